/*
 * Supplies the pieces the RH screens are built from: a stack that switches between progress,
 * content and error, the error pane itself, a card list, a key-figure tile, and helpers for values
 * and files. RhLoadArea numbers its loads so that only the newest answer counts, then shows either
 * the caller's widget or an _RhLoadError carrying its retry. Widgets it replaces are hidden at
 * once and deleted later, because the press that caused the change may still be running inside
 * them. The value helpers return a fallback for empty input, while rhWriteFile() reports failure
 * by throwing.
 */
#include "rh/rh_blocks.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/picture_import.h"
#include "core/utils/file_errors.h"
#include "core/utils/typed_number.h"
#include "core/utils/figures.h"
#include "core/utils/french_dates.h"
#include "core/utils/money.h"
#include "core/widgets/tap_frame.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

// ---- load-error pane

_RhLoadError::_RhLoadError(const QString& errorText, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), _refused(isRefusedAccess(errorText)), _retry(std::move(retry))
{
    // The error text only decides between the two wordings, refused access or failed loading; the
    // pane does not display it.
    setObjectName(QStringLiteral("rh-load-error"));
    _card = new QFrame;
    _card->setObjectName(QStringLiteral("rh-load-error-card"));
    TiskrelTheme::setRole(_card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->addWidget(new DetailIconBadge(_refused ? QStringLiteral("lock") : QStringLiteral("cloud_off"),
                                          _refused ? DetailTone::warning : DetailTone::danger, 64, _card),
                      0, Qt::AlignHCenter);
    QLabel* title = plainLabel(_refused ? QStringLiteral("Accès RH indisponible") : QStringLiteral("Chargement impossible"), _card,
                               "rh-load-error-title");
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    column->addWidget(title);
    QLabel* text = plainLabel(_refused ? QStringLiteral("Cette société ne vous donne pas accès au module Ressources humaines. "
                                                        "Vérifiez la société active ou vos droits Vortan.")
                                       : QStringLiteral("Les données RH ne peuvent pas être chargées pour le moment. "
                                                        "Réessayez dans quelques instants."),
                              _card, "rh-load-error-text");
    text->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    column->addWidget(text);

    auto* limit = new QWidget(this);
    auto* limitLayout = new TiskrelMaxWidthLayout(kMaxWidth, limit);
    limitLayout->addWidget(_card);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    outer->addWidget(limit);
    outer->addStretch(1);
    // Needs the card's layout, so it comes last. The pane usually has no page stack around it yet,
    // and showEvent() then adds "Retour" if there is a page to go back to.
    _placeButtons();
}

bool _RhLoadError::isRefusedAccess(const QString& errorText)
{
    // The words below must stay in lower case, since they are sought in the lowered text. "HTTP
    // 403: Forbidden" becomes "http 403: forbidden" and already matches at "forbidden".
    const QString lower = errorText.toLower();
    for (const char* word : {"accès vortan refusé", "access vortan denied", "permission refusée", "permission_denied", "forbidden", "403"})
        if (lower.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

void _RhLoadError::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Whether the navigator can go back is known once the pane stands in it.
    _placeButtons();
}

void _RhLoadError::_placeButtons()
{
    TiskrelPageStack* stack = TiskrelPageStack::of(this);
    const bool canGoBack = stack && stack->canPop();
    // Runs at construction and again on each show, but rebuilds only when the way back has
    // changed. _placed covers the first run, when _canGoBack does not yet describe any row.
    if (_placed && canGoBack == _canGoBack)
        return;
    _placed = true;
    _canGoBack = canGoBack;
    if (_row) {
        // Deletion waits for the event loop, so the old row is hidden now; otherwise it would
        // stand beside the new one until then.
        _row->hide();
        _row->deleteLater();
        _row = nullptr;
    }
    // With neither action there is no row at all, and _row stays null for the next run.
    if (!_retry && !canGoBack)
        return;
    _row = new QWidget(_card);
    _row->setObjectName(QStringLiteral("rh-load-error-buttons"));
    auto* line = new QHBoxLayout(_row);
    line->setContentsMargins(0, 6, 0, 0);
    line->setSpacing(10);
    line->addStretch(1);
    if (_retry) {
        QPushButton* retry = errorRetryButton(_retry, _row);
        retry->setObjectName(QStringLiteral("rh-load-error-retry"));
        line->addWidget(retry);
    }
    if (canGoBack) {
        auto* back = new QPushButton(QStringLiteral("Retour"), _row);
        back->setObjectName(QStringLiteral("rh-load-error-back"));
        tiskrelSetButtonIcon(back, QStringLiteral("arrow_back"), 18, [](const TiskrelColors& c) { return c.primary; });
        // The stack is looked up again at the press, not captured, because the pane may since have
        // been moved or taken out of it.
        connect(back, &QPushButton::clicked, this, [this] {
            if (TiskrelPageStack* current = TiskrelPageStack::of(this))
                current->maybePop();
        });
        line->addWidget(back);
    }
    line->addStretch(1);
    // The cast relies on the constructor having given _card a QVBoxLayout. Appending keeps the
    // buttons under the text.
    static_cast<QVBoxLayout*>(_card->layout())->addWidget(_row);
}

// ---- administration list

_AdminList::_AdminList(const QList<Json>& items, const QString& icon, Text title, Text subtitle, std::function<void()> onAdd,
                       Trailing trailing, Tap onTap, QWidget* parent)
    : QWidget(parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    _add = new QPushButton(QStringLiteral("Ajouter"));
    _add->setObjectName(QStringLiteral("rh-admin-add"));
    TiskrelTheme::setVariant(_add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_add, &QPushButton::clicked, this, [onAdd] {
        if (onAdd)
            onAdd();
    });
    addRow->addWidget(_add);
    column->addLayout(addRow);
    column->addSpacing(2); // 12 with the column's spacing

    int index = 0;
    for (const Json& item : items) {
        // Entries that are no objects are passed over before index moves, so names stay
        // consecutive: object, null, object gives items 0 and 1, matching their places in _cards.
        if (!item.is_object())
            continue;
        // Stays empty without onTap, and the card then gets no hand cursor. Otherwise it holds its
        // own copy of the item, as the list passed in need not outlive the constructor.
        std::function<void()> tap;
        if (onTap)
            tap = [onTap, item] { onTap(item); };
        auto* card = new TapFrame(tap);
        card->setObjectName(QStringLiteral("rh-admin-item-%1").arg(index++));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        if (tap)
            card->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        line->addWidget(new DetailIconBadge(icon, DetailTone::primary, 36, card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* titleLabel = plainLabel(title ? title(item) : QString(), card);
        titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* subtitleLabel = plainLabel(subtitle ? subtitle(item) : QString(), card);
        subtitleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(subtitleLabel, QStringLiteral("secondary"));
        texts->addWidget(titleLabel);
        texts->addWidget(subtitleLabel);
        line->addLayout(texts, 1);
        // The callback may return null for an item that needs nothing at its end. A returned
        // widget becomes the card's child through the layout.
        if (trailing)
            if (QWidget* element = trailing(item))
                line->addWidget(element);
        column->addWidget(card);
        _cards << card;
    }
    column->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(rhScrollColumn(content));
}

// ---- key figure

_RhMetric::_RhMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent) : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    // With the width fixed, a long caption can only grow the tile downwards, so tiles differ in
    // height until the caller evens them out.
    setFixedWidth(kWidth);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(10);
    line->addWidget(new TiskrelIconLabel(icon, 24, [](const TiskrelColors& c) { return c.primary; }, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _value = plainLabel(value, this);
    _value->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    QLabel* caption = plainLabel(label, this);
    caption->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    texts->addWidget(_value);
    texts->addWidget(caption);
    line->addLayout(texts, 1);
}

// ---- load area

RhLoadArea::RhLoadArea(std::function<void()> retry, QWidget* parent, std::function<void()> refresh)
    : QStackedWidget(parent), _retry(std::move(retry)), _refresh(std::move(refresh))
{
    // The progress page is made once and stays in the stack; content and error pages come and go
    // around it.
    _progress = loadPaneProgress("rh-progress");
    addWidget(_progress);
    setCurrentWidget(_progress);
}

void RhLoadArea::keyPressEvent(QKeyEvent* event)
{
    // F5 prefers the refresh and falls back on the retry. With neither, the key goes on to the
    // base class.
    const std::function<void()>& again = _refresh ? _refresh : _retry;
    if (event->key() == Qt::Key_F5 && again) {
        again();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

int RhLoadArea::_begin()
{
    // Each load takes the next number, which makes the ones before it stale.
    _loading = true;
    return ++_number;
}

bool RhLoadArea::_answered(int number)
{
    // With loads 1 and 2 under way, a late answer to 1 is turned away and _loading stays true,
    // because 2 is still expected; the answer to 2 then clears it.
    if (number != _number)
        return false;
    _loading = false;
    return true;
}

void RhLoadArea::showContent(QWidget* content)
{
    _drop(_error);
    // Cleared because the widget is now due for deletion; a later _drop() would otherwise touch a
    // dead pointer.
    _error = nullptr;
    // Showing the same widget again merely brings it to the front. Without this test it would be
    // scheduled for deletion while on screen.
    if (content != _content) {
        _drop(_content);
        _content = content;
        addWidget(content);
    }
    setCurrentWidget(content);
}

void RhLoadArea::showError(const QString& errorText)
{
    _drop(_error);
    _drop(_content);
    _content = nullptr;
    // A screen without retry offers only "Retour".
    const std::function<void()> retry = _retry;
    // An empty retry must stay empty, since the pane decides on its button by testing it; a lambda
    // around nothing would count as set. The copy keeps the action independent of this object's
    // member.
    _error = new _RhLoadError(errorText, retry ? std::function<void()>([retry] { retry(); }) : std::function<void()>());
    addWidget(_error);
    setCurrentWidget(_error);
}

void RhLoadArea::_drop(QWidget* shown)
{
    if (!shown)
        return;
    // Taking a page out of the stack leaves it a child of this widget, so it still has to be
    // hidden and deleted. Not with delete: the retry button being pressed may be inside it.
    removeWidget(shown);
    shown->hide();
    shown->deleteLater();
}

QScrollArea* rhScrollColumn(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off, anything wider could
    // not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
    scroll->setWidget(content);
    return scroll;
}

QFrame* rhCard(const QString& key, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(key);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    return card;
}

std::optional<double> rhDecimal(const QString& typed)
{
    // A minus sign is accepted. The text is read as an exact decimal and becomes a double only at
    // the end; unreadable input gives no value rather than 0.
    const std::optional<exact::Decimal> value = typed::number(typed, {.negative = true});
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

QString rhFigure(const Json& value, const QString& fallback)
{
    // Numbers first, then null, then text: null or "  " gives the fallback, "n/a" comes back as it
    // is.
    if (const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value))
        return figures::number(*number, 2);
    if (value.is_null())
        return fallback;
    const QString text = json::textOf(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString rhShownDate(const Json& value, const QString& fallback)
{
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return fallback;
    // Only a string is read as a date, with the text itself handed along as the fallback. Another
    // kind of value, such as a bare number, is shown unchanged.
    return value.is_string() ? frenchDateTimeOfIso(text, text) : text;
}

QCoro::Task<RhPickedFile> rhReadPicked(QString path)
{
    // These limits apply to pictures: at 4000 x 3000 the longest side comes down to 2000 and the
    // other to 1500.
    const PictureImport pictures{.longestSide = 2000, .quality = 85};
    const GalleryImage read = co_await importPickedFile(std::move(path), pictures, kRhPickedMaxBytes);
    // The name the server gets is the file's own, its suffix what the bytes now are.
    co_return RhPickedFile{read.fileName, read.bytes};
}

void rhWriteFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes beside the target and replaces it only on commit, so a failed open, a short
    // write or a failed commit leaves an existing file as it was. The checks stop at the first
    // failure, whose reason the message then reads from the file object.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw MessageException(QStringLiteral("Enregistrement du fichier impossible : ") + fileErrorText(file));
}

// A message field of min to max lines that takes line breaks.
QPlainTextEdit* rhMessageField(int minLines, int maxLines, const char* key)
{
    auto* field = new QPlainTextEdit;
    field->setObjectName(QString::fromLatin1(key));
    // Heights follow the font as it is now: at 20 pixels a line, 3 to 6 lines give 90 to 150 with
    // the 30 added for the surround.
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(minLines * line + 30);
    field->setMaximumHeight(maxLines * line + 30);
    return field;
}
