/*
 * Drives the printer settings dialog and the price label dialog against local TCP listeners, and
 * checks both the texts shown and the exact bytes sent. Each test gets a PrintService from the
 * fixture, opens a dialog on it, presses buttons found by their visible text and polls until a
 * message or a listener's count changes. Receipts and labels go to separate ports, so a test can
 * tell which printer a button reached. Sending is asynchronous: before a stream is compared, the
 * test waits for the listener's closed count, because only then are its bytes complete.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/features/printing/price_label_sheet.h"
#include "caisse/features/printing/printer_settings_sheet.h"
#include "core/ui/snack_bar.h"
#include "printer_listener.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using caisse_kit::PrinterListener;
using namespace std::chrono_literals;

namespace {

// Not in a body the dialog has replaced.
bool current(const QWidget& dialog, const QWidget* widget)
{
    // isHidden() is about the widget itself, so this also works in a dialog that was never shown,
    // where isVisible() would be false for each child. A direct child of the dialog passes without
    // a look at the dialog's own state; for the others only the direct parent is checked.
    return !widget->isHidden() && (widget->parentWidget() == &dialog || !widget->parentWidget()->isHidden());
}

// Callers look for whole label texts with contains(), so the order does not matter. Labels with an
// empty text are left out.
QStringList shownTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty() && current(widget, label))
            texts.append(label->text());
    return texts;
}

// Null means that no current button has exactly this text. The tests use that both to wait for a
// body to be drawn and to check that a button is absent.
QPushButton* buttonNamed(const QWidget& widget, const QString& text)
{
    for (QPushButton* button : widget.findChildren<QPushButton*>())
        if (button->text() == text && current(widget, button))
            return button;
    return nullptr;
}

// The result line of the printer dialog's current body.
const QLabel* messageLine(const QWidget& dialog)
{
    // Several lines can carry this name while a replaced body still exists, so a plain findChild()
    // could return an old one.
    for (const QLabel* line : dialog.findChildren<QLabel*>(QStringLiteral("caisse-printer-message")))
        if (current(dialog, line))
            return line;
    return nullptr;
}

// A body without a result line and an empty result line both read as an empty string.
QString messageOf(const QWidget& dialog) { return messageLine(dialog) ? messageLine(dialog)->text() : QString(); }

// Paper, copies and label size are not set here and keep the defaults of the config types. Tests
// that only use labels pass 0 as the receipt port.
PrinterConfig printersAt(quint16 receiptPort, quint16 labelPort)
{
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = QStringLiteral("127.0.0.1");
    config.port = receiptPort;
    config.labels = LabelPrinterConfig{.enabled = true, .host = QStringLiteral("127.0.0.1"), .port = labelPort};
    return config;
}

class PrinterDialogsTest : public ::testing::Test {
protected:
    PrinterDialogsTest() : database(folder.path()) {}
    // The body of the destructor runs before the members go, so the database is closed while its
    // folder still exists.
    ~PrinterDialogsTest() override { kit::await(database.close()); }

    // Without a config the service gets a PrinterConfigStore to read from, the case of a fresh
    // device. With one it starts from that config and gets no store.
    std::unique_ptr<PrintService> serviceWith(std::optional<PrinterConfig> config)
    {
        // The service reaches the database through the fixture, so it must not outlive it. The
        // tests keep the service in a local variable, which ends first.
        if (!config)
            return std::make_unique<PrintService>([this]() -> AppDatabase& { return database; }, PrinterConfigStore{});
        return std::make_unique<PrintService>([this]() -> AppDatabase& { return database; }, std::nullopt, *config, true);
    }

    // Long enough that the snack bar is still there when a slow run gets to look for its text.
    ScopedTunable snack{kSnackBarDuration, 60s};
    FakePlugins plugins;
    // Must stay before the database: the constructor passes its path on, and members are destroyed
    // in reverse order, so the folder outlasts the database.
    QTemporaryDir folder;
    AppDatabase database;
};

TEST_F(PrinterDialogsTest, AFreshDeviceShowsNoPrinterOnceTheStoredSettingsAreRead)
{
    std::unique_ptr<PrintService> service = serviceWith(std::nullopt);
    PrinterSettingsDialog dialog(nullptr, *service);
    // Checked before the test waits for anything; the wait below gives the stored settings time to
    // arrive.
    EXPECT_NE(dialog.findChild<QProgressBar*>(QStringLiteral("caisse-printer-loading")), nullptr);
    // The search is by object name and ignores visibility, so the bar has to be gone, not merely
    // hidden.
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog.findChild<QProgressBar*>(QStringLiteral("caisse-printer-loading")); }));
    const QStringList texts = shownTexts(dialog);
    EXPECT_TRUE(texts.contains("Aucune imprimante n’est configurée pour cette caisse : les tickets restent en aperçu et en PDF."));
    EXPECT_TRUE(texts.contains("Aucune imprimante d’étiquettes prix n’est configurée pour cette caisse."));
    EXPECT_TRUE(texts.contains("Ces réglages se modifient dans Gestion → Caisses → Paramètres (ou dans la fiche de la caisse) et "
                               "s’appliquent à la prochaine connexion du poste."));
    // With no printer there is nothing to test, so none of the three buttons may be in the current
    // body.
    for (const char* button : {"Imprimer un test", "Ouvrir le tiroir", "Tester l’étiquette"})
        EXPECT_EQ(buttonNamed(dialog, QString::fromUtf8(button)), nullptr) << button;

    // A receipt printer without host and a label printer without host count as none.
    PrinterConfig hostless;
    hostless.kind = PrinterKind::networkEscpos;
    hostless.labels.enabled = true;
    // Awaited before the second dialog is built, so that dialog meets the new config.
    kit::await(service->applyRemote(hostless));
    PrinterSettingsDialog again(nullptr, *service);
    ASSERT_TRUE(kit::waitUntil([&] { return shownTexts(again).contains("Aucune imprimante d’étiquettes prix n’est configurée pour cette caisse."); }));
    EXPECT_TRUE(shownTexts(again).contains("Aucune imprimante n’est configurée pour cette caisse : les tickets restent en aperçu et en PDF."));
}

TEST_F(PrinterDialogsTest, EachTestReachesItsPrinterAndSaysSo)
{
    // The listeners are declared before the service and the dialog, so they are destroyed after
    // them and stay reachable for the whole test.
    PrinterListener receipts;
    PrinterListener labels;
    std::unique_ptr<PrintService> service = serviceWith(printersAt(receipts.port(), labels.port()));
    PrinterSettingsDialog dialog(nullptr, *service);
    ASSERT_TRUE(kit::waitUntil([&] { return buttonNamed(dialog, "Imprimer un test"); }));
    const QStringList texts = shownTexts(dialog);
    // Only addresses and ports were set in the config: the paper width, the drawer rule and the 50
    // × 25 mm label size shown here are defaults.
    for (const QString& text : {QStringLiteral("127.0.0.1:%1").arg(receipts.port()), QStringLiteral("80 mm"), QStringLiteral("ouvert pour les espèces"),
                                QStringLiteral("127.0.0.1:%1").arg(labels.port()), QStringLiteral("50 × 25 mm")})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();

    buttonNamed(dialog, "Imprimer un test")->click();
    // The tests are one press of the kit: a second one meanwhile prints nothing.
    EXPECT_TRUE(buttonNamed(dialog, "Imprimer un test")->property("tkBusy").toBool());
    // That this press printed nothing shows further down: the second receipt stream is the drawer
    // pulse and the closed count stops at 2. Another ticket would have taken that place.
    buttonNamed(dialog, "Imprimer un test")->click();
    // While it runs, every test button and "Fermer" wait.
    EXPECT_FALSE(buttonNamed(dialog, "Ouvrir le tiroir")->isEnabled());
    EXPECT_FALSE(buttonNamed(dialog, "Tester l’étiquette")->isEnabled());
    EXPECT_FALSE(buttonNamed(dialog, "Fermer")->isEnabled());
    ASSERT_TRUE(kit::waitUntil([&] { return messageOf(dialog) == "Ticket de test envoyé."; }));
    EXPECT_EQ(messageLine(dialog)->property("tkText").toString(), "primary");
    EXPECT_TRUE(buttonNamed(dialog, "Fermer")->isEnabled());
    // The message can appear before the listener has handled the end of the connection. The count
    // goes up after the last bytes are stored, so the stream can be compared from here on.
    ASSERT_TRUE(kit::waitUntil([&] { return receipts.closed == 1; }));
    // The expected bytes come from buildReportEscPos, so this fixes which lines the test ticket
    // carries and their order, not how each one is encoded.
    EXPECT_EQ(receipts.streams[0],
              buildReportEscPos(QStringLiteral("TEST IMPRIMANTE"),
                                {ReportLine{.label = QStringLiteral("Adresse"), .value = QStringLiteral("127.0.0.1:%1").arg(receipts.port())},
                                 ReportLine{.label = QStringLiteral("Papier"), .value = QStringLiteral("80 mm"), .bold = true},
                                 ReportLine{.label = QStringLiteral("Accents : é è à ç ô ü")}},
                                48));

    buttonNamed(dialog, "Ouvrir le tiroir")->click();
    ASSERT_TRUE(kit::waitUntil([&] { return messageOf(dialog) == "Impulsion envoyée au tiroir."; }));
    buttonNamed(dialog, "Tester l’étiquette")->click();
    ASSERT_TRUE(kit::waitUntil([&] { return messageOf(dialog) == "Étiquette de test envoyée."; }));
    ASSERT_TRUE(kit::waitUntil([&] { return receipts.closed == 2 && labels.closed == 1; }));
    // The length is given because the third byte is zero: without it the array would end after two
    // bytes.
    EXPECT_EQ(receipts.streams[1], QByteArray("\x1b\x70\x00\x19\xfa", 5));
    // The label is 50 × 25 mm at 8 dots a millimetre, hence a width of 400 and a length of 200.
    // The text block is 368 wide, which is 400 less a margin of 16 on both sides. Accents and the
    // euro sign are written as UTF-8 bytes, the encoding that ^CI28 selects.
    EXPECT_EQ(labels.streams[0], QByteArray("^XA\n^CI28\n^PW400\n^LL200\n"
                                            "^FO16,16\n^A0N,32,32\n^FB368,2,16,L\n^FD\xc3\x89tiquette de test^FS\n"
                                            "^FO16,112\n^A0N,60,60\n^FD12,50 \xe2\x82\xac^FS\n"
                                            "^FO16,232\n^A0N,26,26\n^FDHTVA 10,33 \xe2\x82\xac^FS\n"
                                            "^FO16,284\n^BY2\n^BEN,44,Y,N\n^FD123456789012^FS\n"
                                            "^PQ1\n^XZ\n"));
}

TEST_F(PrinterDialogsTest, UnreachablePrintersNameTheirAddress)
{
    // The port is released when closedPort() returns, so a connection to it is refused and the
    // test need not wait for a timeout.
    const quint16 receiptPort = caisse_kit::closedPort();
    const quint16 labelPort = caisse_kit::closedPort();
    std::unique_ptr<PrintService> service = serviceWith(printersAt(receiptPort, labelPort));
    PrinterSettingsDialog dialog(nullptr, *service);
    ASSERT_TRUE(kit::waitUntil([&] { return buttonNamed(dialog, "Imprimer un test"); }));
    // The drawer is opened through the receipt printer, so its failure must name the receipt port;
    // only the label test names the other one.
    const struct {
        const char* button;
        quint16 port;
    } cases[] = {{"Imprimer un test", receiptPort}, {"Ouvrir le tiroir", receiptPort}, {"Tester l’étiquette", labelPort}};
    for (const auto& c : cases) {
        buttonNamed(dialog, QString::fromUtf8(c.button))->click();
        // The press must clear the previous result at once. The first two cases expect the same
        // sentence, so a message left over from the first would satisfy the wait of the second.
        EXPECT_EQ(messageOf(dialog), QString());
        const QString expected = QStringLiteral("Imprimante injoignable (127.0.0.1:%1). Vérifie l’alimentation et le réseau.").arg(c.port);
        ASSERT_TRUE(kit::waitUntil([&] { return messageOf(dialog) == expected; })) << c.button << " " << messageOf(dialog).toStdString();
        EXPECT_EQ(messageLine(dialog)->property("tkText").toString(), "error");
    }
}

TEST_F(PrinterDialogsTest, ALabelPrinterWithoutReceiptPrinterStillPrintsLabels)
{
    PrinterListener labels;
    // The receipt port of 0 is not used, because the kind is set to none just below.
    PrinterConfig config = printersAt(0, labels.port());
    config.kind = PrinterKind::none;
    std::unique_ptr<PrintService> service = serviceWith(config);
    PrinterSettingsDialog dialog(nullptr, *service);
    ASSERT_TRUE(kit::waitUntil([&] { return buttonNamed(dialog, "Tester l’étiquette"); }));
    // The body is known to be drawn at this point, so a missing button means that it is not
    // offered, not that it is late.
    EXPECT_EQ(buttonNamed(dialog, "Imprimer un test"), nullptr);
    buttonNamed(dialog, "Tester l’étiquette")->click();
    ASSERT_TRUE(kit::waitUntil([&] { return messageOf(dialog) == "Étiquette de test envoyée."; }));
}

TEST_F(PrinterDialogsTest, ThePriceLabelDialogChecksTheCopiesAndPrints)
{
    PrinterListener labels;
    PrinterConfig config = printersAt(0, labels.port());
    // Three copies and a 62 × 29 mm label differ from the defaults, so finding them in the dialog
    // and in the printed label shows that the config was followed.
    config.labels.copies = 3;
    config.labels.widthMm = 62;
    config.labels.heightMm = 29;
    std::unique_ptr<PrintService> service = serviceWith(config);
    Product product;
    product.name = QStringLiteral("Pain de campagne");
    // No barcode is set: the dialog and the label are expected to use the reference in its place.
    product.reference = QStringLiteral("PC-1");
    product.unitTtcMinor = 350;
    product.unitHtMinor = 330;

    QWidget page;
    page.resize(900, 700);
    page.show();
    // The sheet's task ends only when the dialog does, so it cannot be awaited here. This state
    // lets the test work the dialog and check later whether the task is done.
    auto opened = std::make_shared<kit::detail::AwaitState<void>>();
    QCoro::Task<void> showing = kit::detail::drive<void>(openPriceLabelSheet(&page, *service, product, true), opened);
    PriceLabelDialog* dialog = nullptr;
    // The condition also stores the pointer it finds, which the rest of the test uses. Being found
    // is not enough, the dialog must be visible too.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = page.window()->findChild<PriceLabelDialog*>()) && dialog->isVisible(); }));
    kit::deliverPosted(); // what its opening queued is shown
    const QStringList texts = shownTexts(*dialog);
    for (const char* text : {"Étiquette prix", "Pain de campagne", "3,50\u00A0€ TTC · 3,30\u00A0€ HT", "Code-barres : PC-1", "Nombre d’étiquettes"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Imprimante : 127.0.0.1:%1 · 62 × 29 mm").arg(labels.port())));
    auto* copies = dialog->findChild<QLineEdit*>(QStringLiteral("caisse-price-label-copies"));
    EXPECT_EQ(copies->text(), "3");

    // 0 and 51 lie just outside the accepted range of 1 to 50; the others are no whole number at
    // all.
    for (const char* refused : {"0", "51", "abc", " ", "2.5"}) {
        copies->setText(QString::fromUtf8(refused));
        buttonNamed(*dialog, "Imprimer")->click();
        EXPECT_TRUE(shownTexts(*dialog).contains("Indique un nombre d’étiquettes entre 1 et 50.")) << refused;
    }
    // Lets work queued by the refused presses run, so the empty list below means something.
    kit::deliverPosted();
    EXPECT_TRUE(labels.streams.isEmpty());

    // Blanks around the number are accepted, while a blank alone was refused above. Return takes
    // the place of a press on the print button here.
    copies->setText(QStringLiteral(" 3 "));
    QTest::keyClick(copies, Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return opened->done; }));
    // The dialog has done its work by now, so the confirmation is looked for in the page's window.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (const TiskrelSnackBar* bar : page.window()->findChildren<TiskrelSnackBar*>())
            if (bar->text() == "3 étiquettes envoyées à l’imprimante.")
                return true;
        return false;
    }));
    ASSERT_TRUE(kit::waitUntil([&] { return labels.closed == 1; }));
    const PriceLabel printed{.name = product.name, .barcode = QStringLiteral("PC-1"), .currency = QStringLiteral("EUR"), .priceTtcMinor = 350,
                             .priceHtMinor = 330};
    // The refused counts sent nothing: the one stream is the accepted one.
    ASSERT_EQ(labels.streams.size(), 1);
    EXPECT_EQ(labels.streams[0], buildPriceLabelZpl(printed, 3, 62, 29).toUtf8());
}

TEST_F(PrinterDialogsTest, ThePriceLabelDialogShowsPrinterTrouble)
{
    const quint16 port = caisse_kit::closedPort();
    // Neither a barcode nor a reference is set, so no code is left to print and the dialog has to
    // say so.
    Product bare;
    bare.name = QStringLiteral("Sans code");
    const struct {
        PrinterConfig config;
        QString error;
    } cases[] = {
        {PrinterConfig{}, QStringLiteral("Aucune imprimante d’étiquettes configurée pour ce poste.")},
        {printersAt(0, port), QStringLiteral("Imprimante d’étiquettes injoignable (127.0.0.1:%1).").arg(port)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PrintService> service = serviceWith(c.config);
        // Built directly and not through openPriceLabelSheet, so the error and the button can be
        // looked at after the failed print.
        PriceLabelDialog dialog(nullptr, *service, bare, false);
        EXPECT_TRUE(shownTexts(dialog).contains("Aucun code-barres : l’étiquette ne portera que le nom et le prix."));
        // contains() compares whole entries, so this also shows that no price without VAT follows,
        // unlike in the dialog opened with true above.
        EXPECT_TRUE(shownTexts(dialog).contains("0,00\u00A0€ TTC"));
        buttonNamed(dialog, "Imprimer")->click();
        ASSERT_TRUE(kit::waitUntil([&] { return shownTexts(dialog).contains(c.error); })) << c.error.toStdString();
        // The button must come back after a failure, so that the print can be tried again.
        EXPECT_TRUE(buttonNamed(dialog, "Imprimer")->isEnabled());
    }
}

} // namespace
