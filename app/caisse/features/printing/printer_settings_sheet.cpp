/*
 * Shows the till's receipt and label printer settings and lets the user try the printer, the
 * drawer and the label printer. The constructor draws a first body, then _load waits for the
 * service's settings and draws again. Each test button runs through the shared press options into
 * _test, _drawer or _testLabel, which hand their action and success text to _tell. _tell records
 * the result in _message and _messageIsError, and _rebuild recreates the whole body from these
 * members, the settings and the press state.
 */
#include "caisse/features/printing/printer_settings_sheet.h"

#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include <QLayoutItem>
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* printerDialogText(const QString& text, bool small = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (small) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

// A label on the left, its value in bold on the right.
QHBoxLayout* printerDialogRow(const QString& label, const QString& value)
{
    auto* row = new QHBoxLayout;
    // Both sides have the same stretch, so they share the row's width and a long value wraps in
    // its own half.
    row->addWidget(printerDialogText(label), 1);
    auto* shown = printerDialogText(value);
    shown->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shown, 1);
    return row;
}

// The key becomes the object name, by which the button can be found again after the body has been
// recreated.
QPushButton* printerDialogButton(const QString& key, const QString& text, const QString& icon)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

QString printerAddressOf(const QString& host, qint64 port) { return host + u':' + QString::number(port); }

} // namespace

// Fixed sample content, independent of the catalogue. Prices are in minor units: 1250 stands for
// 12.50 EUR and 1033 for 10.33 EUR.
PriceLabel printerTestLabel()
{
    return PriceLabel{.name = QStringLiteral("Étiquette de test"),
                      .barcode = QStringLiteral("1234567890128"),
                      .currency = QStringLiteral("EUR"),
                      .priceTtcMinor = 1250,
                      .priceHtMinor = 1033};
}

PrinterSettingsDialog::PrinterSettingsDialog(FocusRoute* route, PrintService& service, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _service(service)
{
    setObjectName(QStringLiteral("caisse-printer-dialog"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("print"), QStringLiteral("Imprimante et tiroir-caisse")));
    // A placeholder body, needed because _rebuild works by replacing the widget already in the
    // layout.
    _content = new QWidget;
    _body = new QVBoxLayout(_content);
    _body->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _close = new QPushButton(QStringLiteral("Fermer"));
    _close->setObjectName(QStringLiteral("caisse-printer-close"));
    TiskrelTheme::setVariant(_close, QStringLiteral("filled"));
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    actions->addWidget(_close);
    layout->addLayout(actions);
    // The close button and the placeholder must exist by now, as _rebuild uses both. Loading
    // starts after it, so a body is already in place whenever _load finishes.
    _rebuild();
    launch(this, _load());
}

QCoro::Task<void> PrinterSettingsDialog::_load()
{
    co_await guarded(this, _service.ensureLoaded());
    // Cleared before the rebuild, which would otherwise draw the progress bar again.
    _loading = false;
    _rebuild();
}

void PrinterSettingsDialog::_rebuild()
{
    // A fresh body each time: the old one goes at once, not at the next event round.
    auto* content = new QWidget;
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(0, 0, 0, 0);
    // replaceWidget hands back the old layout item, which the caller owns and must delete. The old
    // widget is not deleted with it and is dealt with on the next lines.
    delete layout()->replaceWidget(_content, content);
    _content->hide();
    // Deletion is deferred because a rebuild can start from a press on a button inside this very
    // body; destroying that button while its click is still being handled would crash.
    _content->deleteLater();
    _content = content;
    // Covers the three test buttons at once, since they share one key. The dialog cannot be closed
    // with its button while one of them runs.
    const bool busy = isPressRunning(this, kPrinterAction);
    _close->setEnabled(!busy);
    if (_loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("caisse-printer-loading"));
        // A range of 0 to 0 makes Qt show a moving bar with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(120);
        _body->addWidget(progress, 0, Qt::AlignHCenter);
        // Both ways out of this method end with a new layout pass, because the height changes with
        // the body.
        relayoutCashDialog(this, _route);
        return;
    }
    const PrinterConfig& printer = config();
    if (printer.enabled()) {
        _body->addLayout(printerDialogRow(QStringLiteral("Adresse"), printerAddressOf(printer.host, printer.port)));
        _body->addLayout(printerDialogRow(QStringLiteral("Papier"), QString::number(printer.paperMm) + QStringLiteral(" mm")));
        _body->addLayout(printerDialogRow(QStringLiteral("Tiroir-caisse"), printer.openDrawerOnCash ? QStringLiteral("ouvert pour les espèces")
                                                                                                  : QStringLiteral("non piloté")));
        auto* buttons = new QHBoxLayout;
        QPushButton* test = printerDialogButton(QStringLiteral("caisse-printer-test"), QStringLiteral("Imprimer un test"), QStringLiteral("print"));
        onPressRun(test, this, [this] { return _test(); }, _pressOptions());
        QPushButton* drawer = printerDialogButton(QStringLiteral("caisse-printer-drawer"), QStringLiteral("Ouvrir le tiroir"),
                                                  QStringLiteral("point_of_sale"));
        onPressRun(drawer, this, [this] { return _drawer(); }, _pressOptions());
        buttons->addWidget(test);
        buttons->addWidget(drawer);
        buttons->addStretch(1);
        _body->addLayout(buttons);
    } else {
        _body->addWidget(printerDialogText(
            QStringLiteral("Aucune imprimante n’est configurée pour cette caisse : les tickets restent en aperçu et en PDF.")));
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    _body->addWidget(divider);
    const LabelPrinterConfig& labels = printer.labels;
    // Judged apart from the receipt printer, so either section can show its values while the other
    // says nothing is configured. A label printer switched on without a host counts as not
    // configured.
    if (labels.enabled && !labels.host.isEmpty()) {
        _body->addLayout(printerDialogRow(QStringLiteral("Imprimante d’étiquettes"), printerAddressOf(labels.host, labels.port)));
        _body->addLayout(printerDialogRow(QStringLiteral("Étiquette"), QString::number(labels.widthMm) + QStringLiteral(" × ")
                                                                          + QString::number(labels.heightMm) + QStringLiteral(" mm")));
        auto* buttons = new QHBoxLayout;
        QPushButton* test = printerDialogButton(QStringLiteral("caisse-printer-label-test"), QStringLiteral("Tester l’étiquette"),
                                                QStringLiteral("label"));
        onPressRun(test, this, [this] { return _testLabel(); }, _pressOptions());
        buttons->addWidget(test);
        buttons->addStretch(1);
        _body->addLayout(buttons);
    } else {
        _body->addWidget(printerDialogText(QStringLiteral("Aucune imprimante d’étiquettes prix n’est configurée pour cette caisse.")));
    }
    _body->addWidget(printerDialogText(QStringLiteral("Ces réglages se modifient dans Gestion → Caisses → Paramètres (ou dans la fiche de "
                                                      "la caisse) et s’appliquent à la prochaine connexion du poste."),
                                       true));
    // The message lives in a member, not in a widget, so it survives the body being recreated when
    // a press starts or ends.
    if (_message) {
        auto* message = printerDialogText(*_message);
        message->setObjectName(QStringLiteral("caisse-printer-message"));
        message->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
        TiskrelTheme::setTextRole(message, _messageIsError ? QStringLiteral("error") : QStringLiteral("primary"));
        _body->addWidget(message);
    }
    relayoutCashDialog(this, _route);
}

// The printer's tests are one action of the kit: one at a time, the dialog
// held while each runs. They go to the printer, not to the server.
PressOptions PrinterSettingsDialog::_pressOptions()
{
    // The shared key is what _rebuild looks up to disable the close button, and the busy step
    // calls _rebuild so that the button follows the start and the end of a press.
    return {.unknown = AfterUnknown::nothingToRead("a test print or a drawer pulse goes to the printer and leaves nothing to read back"),
            .key = kPrinterAction,
            .busy = [this](bool) { _rebuild(); }};
}

// Runs one printer action and shows how it went. The previous message is removed first, so an old
// success is not read as the answer to the new attempt. Errors other than a cancellation end as
// text in the dialog and do not reach the caller.
QCoro::Task<void> PrinterSettingsDialog::_tell(std::function<QCoro::Task<void>()> action, QString success, std::optional<QString> address)
{
    _message.reset();
    _rebuild();
    std::optional<QString> failure;
    try {
        QCoro::Task<void> running = action();
        co_await guarded(this, std::move(running));
    } catch (const Cancelled&) {
        // Passing this on skips the lines after the try, which write to the dialog's members and
        // redraw it.
        throw;
    } catch (const SocketException& error) {
        // A message without a system error code is shown as it stands. With such a code, or with
        // no message, the user gets the printer's address and a hint to check power and network.
        if (!error.osError() && !error.message().isEmpty())
            failure = error.message();
        else
            failure = QStringLiteral("Imprimante injoignable (") + address.value_or(printerAddressOf(config().host, config().port))
                    + QStringLiteral("). Vérifie l’alimentation et le réseau.");
    } catch (...) {
        failure = QStringLiteral("Échec de l’impression.");
    }
    // Both members are set before the redraw, which picks the colour from the first and the text
    // from the second. With no failure, the success text is shown in the primary colour.
    _messageIsError = bool(failure);
    _message = failure.value_or(success);
    _rebuild();
}

QCoro::Task<void> PrinterSettingsDialog::_test()
{
    // The settings are copied, so the printed lines all describe the same printer. The last line
    // prints accented letters, letting the user see on paper whether they come out right.
    const PrinterConfig printer = config();
    QList<ReportLine> lines{ReportLine{.label = QStringLiteral("Adresse"), .value = printerAddressOf(printer.host, printer.port)},
                            ReportLine{.label = QStringLiteral("Papier"), .value = QString::number(printer.paperMm) + QStringLiteral(" mm"),
                                       .bold = true},
                            ReportLine{.label = QStringLiteral("Accents : é è à ç ô ü")}};
    PrintService* service = &_service;
    std::function<QCoro::Task<void>()> action = [service, lines] { return service->printReport(QStringLiteral("TEST IMPRIMANTE"), lines); };
    co_await _tell(std::move(action), QStringLiteral("Ticket de test envoyé."));
}

QCoro::Task<void> PrinterSettingsDialog::_drawer()
{
    PrintService* service = &_service;
    // The action captures the service pointer by value rather than this, so it does not touch the
    // dialog itself.
    std::function<QCoro::Task<void>()> action = [service] { return service->openDrawer(); };
    co_await _tell(std::move(action), QStringLiteral("Impulsion envoyée au tiroir."));
}

QCoro::Task<void> PrinterSettingsDialog::_testLabel()
{
    const LabelPrinterConfig labels = config().labels;
    PrintService* service = &_service;
    const int copies = int(labels.copies);
    std::function<QCoro::Task<void>()> action = [service, copies] { return service->printPriceLabels(printerTestLabel(), copies); };
    // The label printer's own address is passed because _tell would otherwise name the receipt
    // printer when the connection fails. The number of copies is the configured one, with no field
    // to change it here.
    co_await _tell(std::move(action), QStringLiteral("Étiquette de test envoyée."), printerAddressOf(labels.host, labels.port));
}

QCoro::Task<void> printerSettingsSheet(QWidget* context, PrintService& service)
{
    // The dialog keeps using the service through this pointer, so the service must outlive it. The
    // task finishes when the dialog closes, and the dialog's result is ignored.
    PrintService* held = &service;
    std::function<QWidget*(FocusRoute*)> builder = [held](FocusRoute* route) -> QWidget* { return new PrinterSettingsDialog(route, *held); };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
