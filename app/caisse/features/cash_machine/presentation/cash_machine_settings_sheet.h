#pragma once

#include "caisse/core/ui/caisse_dialog.h"

#include <QPointer>

class CaisseProviders;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "Monnayeur": the till's cash machine settings, read only (they are set in
// the back office), with a connection test. Follows the settings' changes.
class CashMachineSettingsDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    // providers: the till's container the dialog reads (none: no machine).
    CashMachineSettingsDialog(FocusRoute* route, CaisseProviders* providers, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _test();
    void _rebuild();

    QPointer<FocusRoute> _route;
    QPointer<CaisseProviders> _providers;
    QVBoxLayout* _body = nullptr;
    QPushButton* _testButton = nullptr;
    bool _testing = false;
    std::optional<QString> _message;
    bool _failed = false;
};

// Opens the dialog inside the till's container of context; completes when it is closed.
QCoro::Task<void> cashMachineSettingsSheet(QWidget* context);
