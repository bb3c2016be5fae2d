// Received text shown as it is: tooltips that look like markup, names that
// carry bidirectional controls, and "&" in a button's text.

#include "core/ui/elided_label.h"
#include "core/utils/plain_text.h"
#include "support/widget_kit.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// What Qt's tooltip label does with a text: rich text when it looks like
// it, laid out, with every resource it asks for counted.
struct ShownTip : QTextDocument {
    explicit ShownTip(const QString& tip)
    {
        if (Qt::mightBeRichText(tip))
            setHtml(tip);
        else
            setPlainText(tip);
        setTextWidth(400);
        (void)documentLayout()->documentSize();
    }
    QVariant loadResource(int type, const QUrl& name) override
    {
        loaded.append(name);
        return QTextDocument::loadResource(type, name);
    }
    QList<QUrl> loaded;
};

const QStringList kHostileNames = {
    QStringLiteral(R"(<img src="file:///etc/hostname">facture.pdf)"),
    QStringLiteral(R"(<b style="padding:40000000px">devis</b>.pdf)"),
    QStringLiteral("<table><tr><td background=\"/tmp/x.png\">a</td></tr></table>"),
    QStringLiteral("<p>Ligne un\nLigne   deux</p>"),
    QStringLiteral("Dupont & fils <dupont@exemple.be>"),
    QStringLiteral("&lt;b&gt; déjà échappé"),
};

} // namespace

// A name that looks like markup shows as its own characters and asks for no
// picture or style; an ordinary text comes back unchanged.
TEST(PlainToolTip, ShowsTheLiteralTextAndLoadsNothing)
{
    for (const QString& name : kHostileNames) {
        const QString tip = plain_text::toolTip(name);
        ShownTip shown(tip);
        EXPECT_EQ(shown.toPlainText(), name) << name.toStdString();
        EXPECT_TRUE(shown.loaded.isEmpty()) << name.toStdString();
        // Read back as an accessible name or a title, the tip is the text.
        EXPECT_EQ(plain_text::toolTipText(tip), name) << name.toStdString();
    }
    for (const QString& plain : {QStringLiteral("Prévention & sécurité"), QStringLiteral("a < b"), QString()})
        EXPECT_EQ(plain_text::toolTip(plain), plain);
}

// The elided label's own tooltip, given while its text is cut, is its text
// as plain text.
TEST(PlainToolTip, TheElidedLabelsTipShowsItsTextLiterally)
{
    TiskrelElidedLabel label;
    label.resize(60, 24);
    for (const QString& name : kHostileNames) {
        label.setText(name + QStringLiteral(" et une suite assez longue pour être coupée"));
        QHelpEvent hover(QEvent::ToolTip, {5, 5}, label.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&label, &hover);
        ShownTip shown(label.toolTip());
        EXPECT_EQ(shown.toPlainText(), label.text()) << name.toStdString();
        EXPECT_TRUE(shown.loaded.isEmpty()) << name.toStdString();
    }
}

// A sender's name with a right-to-left override before its address: the
// address must be drawn in its own order, character after character.
TEST(BidiControls, ANameCannotReverseTheAddressShownAfterIt)
{
    const QString address = QStringLiteral("pirate@evil.example");
    const QString rlo(QChar(0x202E));
    const QStringList names = {
        QStringLiteral("Service client ") + rlo + QStringLiteral("eb.gni@xiffus "),
        QStringLiteral("Service client ") + QChar(0x2067) + rlo + QStringLiteral("eb.gni@xiffus "),
        QStringLiteral("Service client ") + QChar(0x202B) + rlo + QChar(0x200F) + QStringLiteral("eb.gni@xiffus "),
    };
    const auto drawnInOrder = [&address](const QString& name) {
        const QString shown = name + QStringLiteral("<") + address + QStringLiteral(">");
        QTextLayout layout(shown, QFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
        const qsizetype from = shown.indexOf(address);
        for (qsizetype i = from; i + 1 < from + address.size(); ++i)
            if (line.cursorToX(int(i)) >= line.cursorToX(int(i + 1)))
                return false;
        return true;
    };
    for (const QString& name : names) {
        // The fixture is hostile: as it came, the address is drawn backwards.
        EXPECT_FALSE(drawnInOrder(name));
        EXPECT_TRUE(drawnInOrder(plain_text::withoutBidiControls(name)));
    }
}

TEST(BidiControls, EveryControlGoesAndLettersStay)
{
    const QList<char16_t> controls = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C};
    for (const char16_t control : controls) {
        const QString name = QStringLiteral("Jean") + QChar(control) + QStringLiteral(" Dupont");
        EXPECT_EQ(plain_text::withoutBidiControls(name), QStringLiteral("Jean Dupont")) << int(control);
    }
    const QString letters = QStringLiteral("שרה כהן · سارة · Zoë \u200D\U0001F469\u200D\U0001F4BB");
    EXPECT_EQ(plain_text::withoutBidiControls(letters), letters);
}

// A received name as a button's text keeps its "&" and gives no shortcut.
TEST(ShortcutText, AnAmpersandInAReceivedNameMakesNoShortcut)
{
    for (const QString& name : {QStringLiteral("Dupont & fils"), QStringLiteral("&Supprimer"), QStringLiteral("R&D")}) {
        EXPECT_FALSE(QKeySequence::mnemonic(name).isEmpty()) << name.toStdString();
        QPushButton button(plain_text::withoutShortcut(name));
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << name.toStdString();
        EXPECT_EQ(button.text().replace(QStringLiteral("&&"), QStringLiteral("&")), name);
    }
}

// A received name in a window's title keeps its "[*]", which Qt would take
// for the modified mark and drop.
TEST(PlainWindowTitle, KeepsTheMarkOfTheModifiedPlaceAsText)
{
    for (const QString& name : {QStringLiteral("Recherche Dupont [*] & fils"), QStringLiteral("[*][*]"), QStringLiteral("Sans marque")}) {
        QWidget window;
        (void)window.winId();
        window.setWindowTitle(plain_text::windowTitle(name));
        ASSERT_TRUE(window.windowHandle());
        EXPECT_EQ(window.windowHandle()->title(), name) << name.toStdString();
    }
}
