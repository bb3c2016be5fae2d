/*
 * Builds a static page: the module's name, enlarged and bold, above a fixed French notice, both
 * centred.
 */
#include "core/ui/module_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

const QString ModulePlaceholderPage::kMessage =
    QString::fromUtf8("Ce module n’est pas encore disponible dans cette version.");

ModulePlaceholderPage::ModulePlaceholderPage(const QString& moduleName, QWidget* parent)
    : QWidget(parent), _moduleName(moduleName)
{
    setObjectName(QStringLiteral("focus-module-placeholder"));
    auto* layout = new QVBoxLayout(this);
    // An equal stretch here and after the message keeps the two labels vertically centred at any
    // height.
    layout->addStretch(1);

    auto* title = new QLabel(moduleName, this);
    title->setObjectName(QStringLiteral("focus-module-placeholder-title"));
    // Plain text shows a name containing markup as typed; the label's default would detect and
    // render it.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    // The theme sizes fonts in pixels: the point size then reads -1.
    QFont font = title->font();
    // Scales whichever unit the font really uses: 20 px becomes 28, while 10 pt becomes 14.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * 1.4));
    else
        font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    auto* message = new QLabel(kMessage, this);
    message->setObjectName(QStringLiteral("focus-module-placeholder-message"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);

    layout->addStretch(1);
}
