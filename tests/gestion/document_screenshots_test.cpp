/*
 * Lays out seven fixture documents in the real detail view and saves each as a PNG, so one scheme
 * gives 14 pictures over the two widths. The test parameter is the dark flag, and it picks both
 * the theme and the end of the file name. The clock is pinned before the fixtures are built, since
 * the overdue invoice takes its dates from it. Each view is shown once to learn its width,
 * stretched to the height of its body, then grabbed and checked for drawing faults.
 */
#include "document_fixtures.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/document_cards.h"
#include "gestion/document_detail_view.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>

#include <gtest/gtest.h>

// Draws the document fixtures at a desktop and a phone width, light and dark,
// to PNG files for a look by eye: under $TISKREL_ARTIFACTS/documents when
// set, else a folder of the temporary directory.
namespace {

using namespace document_fixtures;

QString documentShotsFolder()
{
    // An unset variable and an empty one both read as empty, so both lead to the temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-document-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/documents");
    // The result is not checked here: a folder that can't be made shows up later as a failed save
    // in the test.
    QDir().mkpath(base);
    return base;
}

QString signatureUri()
{
    QImage image(280, 120, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before anything is drawn on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1A237E), 4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath path(QPointF(20, 80));
    path.cubicTo(60, 10, 90, 110, 130, 60);
    path.cubicTo(160, 20, 200, 100, 260, 40);
    painter.drawPath(path);
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The name goes into the file name and also picks out the invoice that gets extra cards. It is a
// bare pointer, so it must be a string literal or outlive the list.
struct Fixture {
    const char* name;
    DocumentDetailParams params;
};

// Reads Clock::now(), so call it once SetUp has pinned the clock.
QList<Fixture> fixtures()
{
    // Without relations the view gets an empty object, not null. The callbacks do nothing, as the
    // pictures need the buttons but no click.
    const auto make = [](Json document, const char* label, const char* type, Json relations = Json::object()) {
        DocumentDetailParams p;
        p.document = std::move(document);
        p.relations = std::move(relations);
        p.typeLabel = QString::fromUtf8(label);
        p.fallbackType = QString::fromLatin1(type);
        p.actions = {DetailAction{QStringLiteral("Modifier"), QStringLiteral("edit"), [] {}},
                     DetailAction{QStringLiteral("PDF"), QStringLiteral("picture_as_pdf"), [] {}, true}};
        p.onOpenAttachment = [](const Json&) {};
        return p;
    };
    QList<Fixture> out;
    out.append({"draft-invoice", make(draftInvoice(), "Facture", "invoice")});
    out.append({"overdue-invoice", make(overdueInvoice(Clock::now()), "Facture", "invoice", overdueRelations())});
    out.append({"signed-quote", make(signedQuote(signatureUri()), "Devis", "quote")});
    out.append({"cancelled-order", make(order("cancelled"), "Bon de commande", "order")});
    out.append({"returned-order", make(order("returned"), "Bon de commande", "order")});
    out.append({"credit-note", make(creditNote(), "Avoir", "credit_note")});
    out.append({"sections", make(sectionedDocument(), "Facture pro forma", "proforma")});
    return out;
}

} // namespace

class DocumentScreenshots : public ::testing::TestWithParam<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override { Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::LocalTime)); }
    void TearDown() override
    {
        // Clock and theme outlive the test, so both are put back for the tests that follow.
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
    }
};

TEST_P(DocumentScreenshots, FixturesAtDesktopAndPhoneWidths)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    QList<Fixture> all = fixtures();
    // The page's cards go with the invoice that failed on the Peppol network.
    for (int width : {1200, 420}) {
        for (Fixture& fixture : all) {
            // A copy for each width: the cards made below go into this view's params alone, and
            // the shared fixture stays without them.
            DocumentDetailParams params = fixture.params;
            // Wrapped in QByteArray to compare the text; two plain pointers would compare
            // addresses.
            if (QByteArray(fixture.name) == "overdue-invoice")
                params.extraSections = {new PostalSendsCard(postalSends()),
                                        new SettlementCard(json::parse(R"({"paid_minor": 10650, "balance_minor": 12000, "lines": [
                                            {"date": "2026-02-10", "method": "Virement", "amount_minor": 10650}]})"),
                                                           false, QStringLiteral("EUR")),
                                        new PeppolTransmissionCard(failedPeppol())};
            DocumentDetailView view(params);
            view.resize(width, 900);
            view.show();
            kit::settle(5);
            // The whole body, however long: drawn at its full height.
            QWidget* body = view.body();
            // The height is asked for the viewport's width, not the window's, because wrapping
            // depends on the room the scroll area leaves. A body of 2300 gives a view of 2304, one
            // of 500 stays at 900.
            const int height = body->heightForWidth(view.scrollArea()->viewport()->width());
            view.resize(width, std::max(900, height + 4));
            kit::settle(5);
            const QString file = documentShotsFolder() + QStringLiteral("/%1-%2-%3.png").arg(QString::fromLatin1(fixture.name)).arg(width).arg(scheme);
            EXPECT_TRUE(view.grab().save(file)) << file.toStdString();
            // Checked after the save, so a failing layout still leaves its picture to look at.
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&view, {"document-hero", "document-hero-title", "document-stats", "document-columns"}))
                << fixture.name << " at " << width;
        }
    }
}

// The suffix replaces the index in the test name, which then ends in /Light or /Dark.
INSTANTIATE_TEST_SUITE_P(Schemes, DocumentScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Dark") : std::string("Light"); });
