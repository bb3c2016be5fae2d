/*
 * Builds the panel shown in place of content that failed to load, in one of four layouts fixed at
 * construction. The card form hands its look to a TiskrelMessageCard and borrows that card's
 * labels and button; the other forms create their own and arrange them as a strip or a column.
 * Both paths fill the same message and button pointers and finish in setMessage, so the text is
 * filtered alike in each form. The retry button is created even without a callback and is then
 * merely hidden, so retryButton() still has something to return.
 */
#include "core/widgets/error_view.h"

#include "core/http/plain_error_message.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/notices.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QLabel* errorText(QWidget* parent, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

} // namespace

ErrorView::ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : ErrorView(Form::page, message, std::move(onRetry), {}, {}, parent)
{
}

ErrorView::ErrorView(Form form, const QString& message, std::function<void()> onRetry, const QString& title, const QString& icon,
                     QWidget* parent)
    : QFrame(parent), _form(form)
{
    // Read before onRetry is moved into the lambda below: a moved-from std::function has an
    // unspecified state and can no longer tell whether a callback was given.
    const bool hasRetry = bool(onRetry);
    auto retried = [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    };
    if (form == Form::card) {
        // The card gets an empty body here. The text goes in through setMessage once _message
        // points at the card's own label, so the HTML check covers this form too.
        auto* card = new TiskrelMessageCard(icon, title, QString(), QStringLiteral("Réessayer"), retried, this);
        card->actionButton()->setVisible(hasRetry);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(card);
        _message = card->messageLabel();
        _title = card->titleLabel();
        _retry = card->actionButton();
        setMessage(message);
        return;
    }

    const bool centred = form == Form::page;
    if (centred) {
        _retry = errorRetryButton(retried, this);
    } else {
        _retry = new QPushButton(QStringLiteral("Réessayer"), this);
        _retry->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(_retry, QStringLiteral("text"));
        connect(_retry, &QPushButton::clicked, this, retried);
    }
    // A hidden widget takes no part in a layout, so without a callback the texts get the button's
    // room.
    _retry->setVisible(hasRetry);

    const Qt::Alignment textAlignment = centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(centred ? 8 : 2);
    if (!title.isEmpty()) {
        _title = errorText(this, textAlignment);
        _title->setText(title);
        _title->setFont(centred ? TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold) : TiskrelTheme::font(TiskrelTextStyle::titleSmall));
        texts->addWidget(_title);
    }
    _message = errorText(this, textAlignment);
    // Under a heading the message steps back to the secondary colour; alone it has to carry the
    // error colour itself. The page form keeps the label's default colour. This relies on _title
    // having been set, or left null, just above.
    if (form != Form::page)
        TiskrelTheme::setTextRole(_message, _title ? QStringLiteral("secondary") : QStringLiteral("error"));
    texts->addWidget(_message);

    if (form == Form::row) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(14);
        if (!icon.isEmpty())
            row->addWidget(new TiskrelIconLabel(icon, 24, [](const TiskrelColors& c) { return c.error; }, this), 0, Qt::AlignVCenter);
        // The stretch gives the texts all spare width, which pushes the button to the right edge.
        row->addLayout(texts, 1);
        row->addWidget(_retry, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(0);
        if (centred) {
            column->setContentsMargins(24, 24, 24, 24);
            // Paired with the stretch after the button: the two share the spare height equally and
            // so centre the content vertically.
            column->addStretch(1);
            if (!icon.isEmpty()) {
                column->addWidget(new TiskrelIconLabel(icon, 48, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this), 0,
                                  Qt::AlignHCenter);
                column->addSpacing(10);
            }
        } else {
            column->setContentsMargins(0, 0, 0, 0);
        }
        column->addLayout(texts);
        column->addSpacing(centred ? 14 : 4);
        column->addWidget(_retry, 0, centred ? Qt::AlignHCenter : Qt::AlignLeft);
        if (centred)
            column->addStretch(1);
    }
    setMessage(message);
}

// May be called again to replace the text. Trimming serves the HTML check alone: a message that
// passes is shown with its own spaces, and one made only of spaces still counts as non-empty and
// keeps its label visible.
void ErrorView::setMessage(const QString& message)
{
    // The frame's texts are French sentences; a page that slipped through is not one.
    _message->setText(looksLikeHtml(message.trimmed()) ? QStringLiteral("Réponse invalide du serveur.") : message);
    _message->setVisible(!message.isEmpty());
}

ErrorView* ErrorView::withKeys(const QString& key, const QString& retryKey, const QString& messageKey)
{
    // The view's own name is set even when key is empty, whereas the two optional keys leave the
    // existing names alone when empty.
    setObjectName(key);
    if (!retryKey.isEmpty())
        _retry->setObjectName(retryKey);
    if (!messageKey.isEmpty())
        _message->setObjectName(messageKey);
    return this;
}

QPushButton* errorRetryButton(std::function<void()> onRetry, QWidget* parent)
{
    auto* retry = new QPushButton(QStringLiteral("Réessayer"), parent);
    TiskrelTheme::setVariant(retry, QStringLiteral("filled"));
    tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    retry->setCursor(Qt::PointingHandCursor);
    // The connection owns the callback and lasts as long as the button, so whatever the callback
    // captures has to stay valid until the button is destroyed.
    QObject::connect(retry, &QPushButton::clicked, retry, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    return retry;
}
