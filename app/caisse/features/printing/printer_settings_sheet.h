#pragma once

#include "core/widgets/busy_action.h"

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/print_service.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

// What the till prints on, read-only (the back office sets it), with a
// test of the receipt printer, of the drawer and of the label printer.
class PrinterSettingsDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    PrinterSettingsDialog(FocusRoute* route, PrintService& service, QWidget* parent = nullptr);

    // The settings in force in the service; the dialog keeps no copy.
    const PrinterConfig& config() const { return _service.config(); }

private:
    QCoro::Task<void> _load();
    void _rebuild();
    // One runner for the three tests; address names the printer in the unreachable text.
    // Runs one of the printer's tests and tells how it went.
    QCoro::Task<void> _tell(std::function<QCoro::Task<void>()> action, QString success, std::optional<QString> address = std::nullopt);
    PressOptions _pressOptions();
    static inline const QString kPrinterAction = QStringLiteral("printer-action");
    QCoro::Task<void> _test();
    QCoro::Task<void> _drawer();
    QCoro::Task<void> _testLabel();

    QPointer<FocusRoute> _route;
    PrintService& _service;
    bool _loading = true;
    std::optional<QString> _message;
    bool _messageIsError = false;
    QWidget* _content = nullptr;
    QVBoxLayout* _body = nullptr;
    QPushButton* _close = nullptr;
};

// Shows the dialog (a tap outside closes it); completes when it closes.
QCoro::Task<void> printerSettingsSheet(QWidget* context, PrintService& service);

// The label the label test prints.
PriceLabel printerTestLabel();
