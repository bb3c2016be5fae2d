#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/workspace.h"
#include "support/screen_checks.h"
#include "support/source_scan.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

#include <tuple>

TEST(Theme, SwitchesSchemesAndNotifies)
{
    TiskrelTheme::apply(false);
    QSignalSpy spy(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed);
    EXPECT_FALSE(TiskrelTheme::isDark());
    EXPECT_EQ(TiskrelTheme::colors().error, QColor(0xB00020));
    EXPECT_EQ(TiskrelTheme::colors().surface, QColor(Qt::white));

    TiskrelTheme::apply(true);
    EXPECT_TRUE(TiskrelTheme::isDark());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(TiskrelTheme::colors().error, QColor(0xCF6679));
    EXPECT_EQ(TiskrelTheme::colors().surface, QColor(0x121212));
    EXPECT_EQ(TiskrelTheme::colors().primary, QColor(0x2D6AF3));
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), QColor(0x2D6AF3));

    TiskrelTheme::apply(true); // same theme: nothing to tell
    EXPECT_EQ(spy.count(), 1);
    TiskrelTheme::apply(false);
    EXPECT_EQ(spy.count(), 2);
}

// A subtree with colours of its own (the shell stays light in a dark
// application): painting and prepared looks inside it use them, and follow
// a widget that moves in or out.
TEST(Theme, ScopedColoursHoldForTheSubtreeAndFollowAMove)
{
    TiskrelTheme::apply(true);
    TiskrelColors light = TiskrelColors::light();
    light.onSurface = QColor(0x29375D);
    auto root = std::make_unique<QWidget>();
    TiskrelTheme::setScopedColors(root.get(), light);
    QWidget outside;
    auto* page = new QWidget(&outside);
    auto* icon = new TiskrelIconLabel(QStringLiteral("search"), 20, {}, page);
    QColor seen;
    TiskrelTheme::keepFresh(icon, [icon, &seen] { seen = TiskrelTheme::colors(icon).onSurface; });

    EXPECT_EQ(icon->currentColor(), TiskrelTheme::colors().onSurface);
    EXPECT_EQ(seen, TiskrelTheme::colors().onSurface);

    page->setParent(root.get());
    root->show();
    page->show();
    EXPECT_EQ(icon->currentColor(), QColor(0x29375D));
    EXPECT_EQ(seen, QColor(0x29375D)); // refreshed when shown there

    page->setParent(nullptr);
    root.reset(); // the scope goes with its root
    EXPECT_EQ(TiskrelTheme::colors(icon).onSurface, TiskrelTheme::colors().onSurface);
    delete page;
    TiskrelTheme::apply(false);
}

// A card the design draws light in both schemes: while the page around it
// is dark, the fields on it are drawn for a light ground; inside a light
// subtree (the shell) it takes that subtree's colours; a switch reaches it.
TEST(Theme, ALightCardKeepsLightControlsInTheDarkTheme)
{
    TiskrelTheme::apply(true);
    QWidget window;
    window.resize(400, 200);
    auto* column = new QVBoxLayout(&window);
    auto* inside = new QWidget;
    auto* rows = new QVBoxLayout(inside);
    auto* edit = new QLineEdit(QStringLiteral("Dupont"));
    auto* note = new QLabel(QStringLiteral("Référence PC-01"));
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    rows->addWidget(edit);
    rows->addWidget(note);
    column->addWidget(new TiskrelFormCard(inside));
    window.show();
    // A secondary text in the light scheme's grey, not the dark one's (pale on the card).
    EXPECT_EQ(note->palette().color(QPalette::WindowText), TiskrelColors::light().onSurfaceVariant);
    const auto fieldLightness = [edit] { return kit::drawnColorAt(edit, {4, edit->height() / 2}).lightness(); };
    EXPECT_FALSE(TiskrelTheme::colors(edit).dark);
    EXPECT_TRUE(TiskrelTheme::pageColors(edit).dark);
    EXPECT_GT(fieldLightness(), 200);

    TiskrelTheme::apply(false);
    ASSERT_TRUE(kit::waitUntil([&] { return &TiskrelTheme::colors(edit) == &TiskrelTheme::colors(); }));
    EXPECT_GT(fieldLightness(), 200);
    TiskrelTheme::apply(true);
    ASSERT_TRUE(kit::waitUntil([&] { return !TiskrelTheme::colors(edit).dark; }));
    EXPECT_GT(fieldLightness(), 200);

    // Under a light subtree of its own in the dark theme: the subtree's colours.
    TiskrelColors shell = TiskrelColors::light();
    shell.surface = QColor(0xF8F9FD);
    QWidget lightRoot;
    TiskrelTheme::setScopedColors(&lightRoot, shell);
    auto* inner = new QLineEdit(QStringLiteral("Martin"));
    auto* card = new TiskrelFormCard(inner, 16, &lightRoot);
    lightRoot.show();
    EXPECT_EQ(TiskrelTheme::colors(inner).surface, shell.surface);
    EXPECT_TRUE(card->styleSheet().isEmpty());
    TiskrelTheme::apply(false);
}

// Check boxes and radio buttons show their empty mark on the ground of
// either scheme, and on a light card in the dark one.
TEST(Theme, EmptyMarksShowOnEveryGround)
{
    for (const bool dark : {false, true})
        for (const bool onCard : {false, true}) {
            TiskrelTheme::apply(dark);
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            auto* marks = new QWidget;
            auto* row = new QHBoxLayout(marks);
            auto* check = new QCheckBox;
            auto* radio = new QRadioButton;
            row->addWidget(check);
            row->addWidget(radio);
            column->addWidget(onCard ? static_cast<QWidget*>(new TiskrelFormCard(marks)) : marks);
            window.show();
            for (QWidget* mark : {static_cast<QWidget*>(check), static_cast<QWidget*>(radio)}) {
                const QColor ground = kit::drawnColorAt(mark, {0, 0});
                EXPECT_GE(kit::pixelsStandingOut(mark, mark->rect(), ground), 20)
                    << mark->metaObject()->className() << " dark " << dark << " card " << onCard;
            }
        }
    TiskrelTheme::apply(false);
}

TEST(Theme, AStretchedChoiceTakesAPressAnywhereOnItsRow)
{
    TiskrelTheme::apply(false);
    QWidget window;
    window.resize(800, 100);
    auto* row = new QHBoxLayout(&window);
    auto* first = new QRadioButton(QStringLiteral("Un particulier"));
    auto* second = new QRadioButton(QStringLiteral("Une entreprise"));
    first->setChecked(true);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    window.show();
    ASSERT_TRUE(kit::waitUntil([&] { return second->width() > 300; }));
    // Far right of its text: on the row's empty end.
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(second->width() - 4, second->height() / 2));
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
}

TEST(Theme, SoftBorderIsPrimaryAtOpacity)
{
    const TiskrelColors& c = TiskrelColors::light();
    EXPECT_NEAR(tiskrelSoftBorder(c).alphaF(), 0.14, 0.01);
    EXPECT_NEAR(tiskrelSoftBorder(c, 0.3).alphaF(), 0.3, 0.01);
    EXPECT_EQ(tiskrelSoftBorder(c).rgb(), c.primary.rgb());
    EXPECT_NEAR(c.cardOutline().alphaF(), 0.55, 0.01);
}

TEST(Theme, ButtonsAreAtLeast44High)
{
    TiskrelTheme::apply(false);
    QPushButton filled(QStringLiteral("Enregistrer"));
    TiskrelTheme::setVariant(&filled, QStringLiteral("filled"));
    QPushButton outlined(QStringLiteral("Annuler"));
    filled.ensurePolished();
    outlined.ensurePolished();
    EXPECT_GE(filled.sizeHint().height(), 44);
    EXPECT_GE(outlined.sizeHint().height(), 44);
    EXPECT_GE(filled.font().weight(), QFont::Bold);
}

TEST(Theme, FieldTextInTheSurfaceTextColour)
{
    for (bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        QLineEdit edit(QStringLiteral("Dupont"));
        edit.ensurePolished();
        EXPECT_EQ(edit.palette().color(QPalette::Text), TiskrelTheme::colors().onSurface) << dark;
        edit.setEnabled(false);
        EXPECT_NE(edit.palette().color(QPalette::Disabled, QPalette::Text), TiskrelTheme::colors().onSurface) << dark;
    }
    TiskrelTheme::apply(false);
}

namespace {

// How many pixels of the picture are not fully transparent.
int paintedPixels(const QImage& image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return painted;
}

} // namespace

// A role, text role or variant with no rule in the kit's sheets leaves its
// widget in the plain look: a count badge as loose text, an error in the
// body's ink, a tonal button outlined.
TEST(Theme, EveryRoleTheScreensSetHasARule)
{
    QString sheets;
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        sheets += TiskrelTheme::styleSheet(TiskrelTheme::colors()) + FocusPalette::theme(TiskrelTheme::colors()).styleSheet;
    }
    TiskrelTheme::apply(false);

    const QRegularExpression call(QStringLiteral(R"(\bTiskrelTheme::set(Role|TextRole|Variant)\s*\()"));
    const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([A-Za-z]+)"\))re"));
    const QList<source_scan::SourceFile> sources = source_scan::applicationSources();
    ASSERT_GT(sources.size(), 100) << "the sources of app/ are not where TISKREL_SOURCE_DIR says";
    int checked = 0;
    for (const source_scan::SourceFile& file : sources) {
        for (const QRegularExpressionMatch& found : call.globalMatch(file.text)) {
            const QString kind = found.captured(1);
            const QString property = kind == u"Role"       ? QStringLiteral("tkRole")
                                     : kind == u"TextRole" ? QStringLiteral("tkText")
                                                           : QStringLiteral("tkVariant");
            const QStringList arguments = source_scan::callArguments(file.text, found.capturedEnd());
            for (const QRegularExpressionMatch& name : literal.globalMatch(arguments.value(1))) {
                ++checked;
                const QString rule = QStringLiteral("[%1=\"%2\"]").arg(property, name.captured(1));
                EXPECT_TRUE(sheets.contains(rule)) << file.path.toStdString() << ':'
                                                   << source_scan::lineOf(file.text, found.capturedStart()) << ' '
                                                   << rule.toStdString();
            }
        }
    }
    EXPECT_GT(checked, 50);
}

TEST(Icons, NamesResolveAndDraw)
{
    EXPECT_EQ(materialCodepoint(QStringLiteral("arrow_back")), char32_t(0xe5c4));
    EXPECT_EQ(materialCodepoint(QStringLiteral("10k")), char32_t(0xe951));
    EXPECT_EQ(materialCodepoint(QStringLiteral("no_such_icon")), char32_t(0));
    EXPECT_FALSE(materialIconFamily().isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(materialIconFamily()));

    const QImage image = materialPixmap(QStringLiteral("check"), 24, Qt::red, 1).toImage();
    EXPECT_GT(paintedPixels(image), 20);
    EXPECT_TRUE(materialIcon(QStringLiteral("unknown_name"), 24, Qt::red).isNull());
}

// Each size is drawn from one loaded face: the glyph comes out as the icon
// font's own text drawing of it would, centred in its square or in a
// widget's rect, on plain and dense screens alike.
TEST(Icons, EverySizeDrawsAsTheFontsOwnText)
{
    const auto asText = [](char32_t codepoint, int size, QSize area, QRect rect, qreal ratio, bool smooth = false) {
        QPixmap drawn(area * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setFont(materialIconFont(size));
        painter.setPen(Qt::red);
        painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
        painter.end();
        return drawn.toImage();
    };
    const char32_t check = materialCodepoint(QStringLiteral("check"));
    const char32_t home = materialCodepoint(QStringLiteral("home"));
    for (const auto& [codepoint, size, ratio] : {std::tuple{check, 24, 1.0}, {home, 18, 1.0}, {check, 26, 1.0},
                                                 {home, 24, 2.0}, {check, 13, 1.5}}) {
        const QImage drawn = materialPixmap(codepoint, size, Qt::red, ratio).toImage();
        EXPECT_GT(paintedPixels(drawn), 20) << size << " " << ratio;
        EXPECT_EQ(drawn, asText(codepoint, size, {size, size}, {0, 0, size, size}, ratio)) << size << " " << ratio;
    }
    // Widgets draw their icons over shapes, with antialiasing on.
    for (const auto& [size, rect, smooth] : {std::tuple{20, QRect(0, 0, 40, 27), false}, {30, QRect(3, 5, 31, 33), false},
                                             {22, QRect(1, 0, 22, 22), false}, {17, QRect(2, 2, 36, 36), true}}) {
        QPixmap drawn(QSize(44, 44));
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        drawMaterialGlyph(painter, rect, home, size, Qt::red);
        painter.end();
        EXPECT_GT(paintedPixels(drawn.toImage()), 20) << size;
        EXPECT_EQ(drawn.toImage(), asText(home, size, {44, 44}, rect, 1.0, smooth)) << size;
    }
}

// Loaded ahead on a thread (as the start-up does), the icon font is the same
// family and draws; asking twice starts no second load.
TEST(Icons, LoadedAheadTheFontIsTheSameAndDraws)
{
    loadMaterialIconFontAhead();
    loadMaterialIconFontAhead();
    const QString family = materialIconFamily();
    EXPECT_EQ(family, QStringLiteral("Material Icons"));
    EXPECT_TRUE(QFontDatabase::families().contains(family));
    const QImage image = materialPixmap(QStringLiteral("check"), 24, Qt::red, 1).toImage();
    EXPECT_GT(paintedPixels(image), 20);
}
