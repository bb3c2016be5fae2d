/*
 * Supplies the agenda's screens with failure messages fit to show, theme-styled labels and a
 * centred placeholder, which builds its title and body with the label helper.
 */
#include "agenda/agenda_kit.h"

#include "core/ui/icons.h"
#include "core/utils/exceptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace agenda {

// Strips one prefix only: "Exception:  Refus" loses 10 characters, then 2 blanks, and gives
// "Refus". A text without the prefix keeps its leading blanks.
QString failureText(std::exception_ptr failure)
{
    static const QString prefix = QStringLiteral("Exception:");
    QString message = errorText(std::move(failure));
    if (message.startsWith(prefix)) {
        message = message.mid(prefix.size());
        qsizetype blanks = 0;
        while (blanks < message.size() && message.at(blanks).isSpace())
            ++blanks;
        message = message.mid(blanks);
    }
    return message;
}

QLabel* text(const QString& text, QWidget* parent, TiskrelTextStyle style, int weight)
{
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses, and would draw a text that holds tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

QWidget* emptyState(const QString& icon, const QString& title, const QString& message, const char* key, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(key));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 40, 24, 40);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which centres the content.
    column->addStretch(1);
    auto* glyph = new TiskrelIconLabel(icon, 48, [](const TiskrelColors& c) { return c.primary; }, box);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    QLabel* heading = text(title, box, TiskrelTextStyle::titleMedium, QFont::DemiBold);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    QLabel* body = text(message, box);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    TiskrelTheme::setTextRole(body, QStringLiteral("secondary"));
    column->addWidget(body);
    column->addStretch(1);
    return box;
}


} // namespace agenda
