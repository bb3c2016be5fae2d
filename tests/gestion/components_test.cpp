/*
 * Checks the small shared pieces of the document screens: status labels, tones and chips,
 * information rows and the error view. A status code leads along two separate paths, one to a
 * label and one to a tone that picks the colours, and a chip joins them. Shared codes have one
 * label everywhere, while the quote workflow's codes get theirs from the document function alone.
 * Two helpers compute a contrast ratio to judge whether derived colours can be read.
 */
#include "core/ui/theme.h"
#include "core/utils/status_labels.h"
#include "core/widgets/error_view.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "gestion/gestion_pages.h"
#include "gestion/services/gestion_status_labels.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye sees it. Black gives 0 and white 1.
double relativeLuminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The lighter colour is always the numerator, so the order of the arguments does not matter. The
// ratio runs from 1 for equal luminance to 21 for black on white, (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(GestionStatus, LabelsAndTones)
{
    // Codes that both label functions know and must word the same way. A code missing from the
    // shared table stops the test at the ASSERT, with its name in the message.
    const QStringList codes{"draft", "issued", "confirmed", "processing", "ready", "shipped", "completed", "returned", "cancelled",
                            "pending", "paid", "active", "paused", "ended", "open", "investigating", "decided", "closed",
                            "submitted", "archived", "accepted", "refused", "ordered", "delivered", "invoiced", "review", "validated"};
    for (const QString& code : codes) {
        ASSERT_TRUE(statusLabel(code)) << code.toStdString();
        EXPECT_EQ(gestionDocumentStatusLabel(code), statusLabel(code));
    }
    EXPECT_EQ(statusLabel(QStringLiteral("completed")), QStringLiteral("Terminée"));
    EXPECT_EQ(statusLabel(QStringLiteral("ended")), QStringLiteral("Terminée"));
    EXPECT_EQ(statusLabel(QStringLiteral("review")), QStringLiteral("À vérifier"));
    // The quote workflow's codes are for document screens only.
    const QList<QPair<QString, QString>> quotes{{"to_validate", "À valider"}, {"sent", "Envoyé"}, {"rejected", "Refusé"}, {"expired", "Expiré"}};
    for (const auto& [code, label] : quotes) {
        EXPECT_FALSE(statusLabel(code));
        EXPECT_EQ(gestionDocumentStatusLabel(code), label);
    }
    for (const char* code : {"draft", "pending", "paused"})
        EXPECT_EQ(gestionStatusTone(QString::fromLatin1(code)), GestionStatusTone::pending) << code;
    for (const char* code : {"cancelled", "refused", "returned"})
        EXPECT_EQ(gestionStatusTone(QString::fromLatin1(code)), GestionStatusTone::negative) << code;
    // Standard is also the tone of codes without a special one, the empty code included. Note that
    // "rejected" lands here whereas "refused" is negative.
    for (const char* code : {"paid", "rejected", "on_hold", ""})
        EXPECT_EQ(gestionStatusTone(QString::fromLatin1(code)), GestionStatusTone::standard) << code;
}

// The kit's chips carry the kit's labels: no area has to hand them over.
TEST(GestionStatus, ChipsShowTheKitsLabelElseTheCode)
{
    EXPECT_EQ(GestionStatusChip(QStringLiteral("cancelled")).text(), "Annulée");
    // A code without a shared label is shown as it is, so a new status from the backend stays
    // visible instead of leaving an empty chip.
    EXPECT_EQ(GestionStatusChip(QStringLiteral("on_hold")).text(), "on_hold");
    // The quote workflow's words stay the documents' own.
    EXPECT_EQ(GestionStatusChip(QStringLiteral("to_validate")).text(), "to_validate");
    EXPECT_EQ(gestionDocumentStatusLabel(QStringLiteral("to_validate")), QStringLiteral("À valider"));
}

TEST(GestionStatus, ChipTextAndColours)
{
    // The chips take their colours from the current theme, so it is set before they are built; an
    // earlier test may have left another one.
    TiskrelTheme::apply(false);
    const TiskrelColors& light = TiskrelTheme::colors();
    // The given label replaces the text but not the tone: "draft" is still pending and gets the
    // tertiary container colours.
    GestionStatusChip reserved(QStringLiteral("draft"), QStringLiteral("En réserve"));
    EXPECT_EQ(reserved.text(), "En réserve");
    EXPECT_EQ(reserved.colors().background, light.tertiaryContainer());
    EXPECT_EQ(reserved.colors().text, light.onTertiaryContainer());
    GestionStatusChip unknown(QStringLiteral("on_hold"));
    EXPECT_EQ(unknown.text(), "on_hold");
    EXPECT_EQ(unknown.colors().background, light.primaryContainer);
    EXPECT_EQ(GestionStatusChip(QString()).text(), "—");
    GestionStatusChip cancelled(QStringLiteral("cancelled"));
    EXPECT_EQ(cancelled.text(), "Annulée");
    EXPECT_EQ(cancelled.colors().background, light.errorContainer);
    EXPECT_EQ(cancelled.colors().text, light.onErrorContainer);
    EXPECT_EQ(cancelled.font().weight(), 800);
    EXPECT_EQ(cancelled.font().pixelSize(), 12);
    const QFontMetrics metrics(cancelled.font());
    // Measured with the chip's own font so that the expectation holds whatever font is installed:
    // 20 px are added to the text's width and 10 px to its height.
    EXPECT_EQ(cancelled.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Annulée")) + 20, metrics.height() + 10));

    // A scheme without containers falls back on the plain colours.
    TiskrelColors bare = light;
    // An invalid QColor stands for a container that the scheme does not define.
    bare.errorContainer = QColor();
    bare.primaryContainer = QColor();
    // Background and text must fall back together: error for the one, and onPrimary with the plain
    // primary for the other, or the text could become unreadable on its new background.
    EXPECT_EQ(gestionStatusColors(GestionStatusTone::negative, bare).background, light.error);
    EXPECT_EQ(gestionStatusColors(GestionStatusTone::standard, bare).text, light.onPrimary);
}

TEST(GestionStatus, DerivedTertiaryContainerReadsInBothSchemes)
{
    for (const TiskrelColors& colors : {TiskrelColors::light(), TiskrelColors::darkScheme()}) {
        const QColor container = colors.tertiaryContainer();
        EXPECT_NE(container, colors.tertiary);
        EXPECT_NE(container, colors.surface);
        // 4.5 is the WCAG AA minimum for text of normal size. The flag in the message tells which
        // scheme failed.
        EXPECT_GE(contrast(container, colors.onTertiaryContainer()), 4.5) << colors.dark;
        // The text colour may change in lightness but must keep the hue of the tertiary colour it
        // comes from.
        EXPECT_EQ(colors.onTertiaryContainer().hslHue(), colors.tertiary.hslHue());
    }
}

TEST(GestionComponents, InfoRowAndErrorView)
{
    // The value carries markup on purpose: with the plain text format the tags are displayed as
    // characters and not interpreted. The error message below is tested in the same way.
    GestionInfoRow plain(QStringLiteral("Total HTVA"), QStringLiteral("<b>1 200,00 €</b>"));
    GestionInfoRow emphasised(QStringLiteral("Total TVAC"), QStringLiteral("1 452,00 €"), true);
    EXPECT_EQ(plain.labelWidget()->text(), "Total HTVA");
    EXPECT_EQ(plain.valueWidget()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.valueWidget()->font().weight(), 700);
    EXPECT_EQ(emphasised.valueWidget()->font().weight(), 900);
    EXPECT_EQ(plain.labelWidget()->property("tkText").toString(), "secondary");
    EXPECT_EQ(plain.layout()->contentsMargins().top(), 4);

    int retries = 0;
    ErrorView view(QStringLiteral("<i>Gestion API 500.</i>"), [&retries] { ++retries; });
    view.show();
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.layout()->contentsMargins(), QMargins(24, 24, 24, 24));
    QWidget* retry = kit::byText(&view, QStringLiteral("Réessayer"));
    // Looking the button up by its text and comparing it with the accessor proves that the visible
    // button is the one wired to the callback. A failed lookup also stops here, before the clicks.
    ASSERT_EQ(retry, view.retryButton());
    kit::click(retry);
    // A second click must call back again: the button is not used up by the first.
    kit::click(retry);
    EXPECT_EQ(retries, 2);
    ErrorView silent(QStringLiteral("x"), {});
    kit::click(silent.retryButton()); // no callback: nothing happens
}
