#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/utils/write_handle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsSwitchLine;

// Pushes the payments page of one of the company's own stores; without a
// service, the page makes its own.
void openStorePayments(QWidget* context, QString storeId, QString storeName,
                       std::shared_ptr<const BusinessSettingsService> service = nullptr);

// What the cash-machine dialog gives: the body to send, or the ask to delete.
struct _MachineResult {
    Json body = Json::object();
    bool deleted = false;
};

// The page's write of what the cash-machine dialog gives, run while the
// dialog stays open.
using CashMachineWrite = WriteStep<QCoro::Task<void>(_MachineResult)>;

// The body of the cash-machine dialog: "cashdro-name", "cashdro-host",
// "cashdro-port", "cashdro-user", "cashdro-password", "cashdro-pos",
// "cashdro-timeout", the switches "cashdro-https", "cashdro-manual" and
// (editing) "cashdro-active", the buttons "cashdro-delete" (editing a
// machine no till uses), "cashdro-cancel" and "cashdro-save". A required
// field left empty shows "Obligatoire" under it ("cashdro-…-message"). Its
// save and its delete run the page's write by the kit's dialog save step:
// held open meanwhile, closed once written, a refusal shown inside it with
// everything typed kept.
class _CashMachineDialog : public QWidget {
    Q_OBJECT
public:
    explicit _CashMachineDialog(std::optional<Json> machine, CashMachineWrite write = {}, QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions() const;
    QLineEdit* field(const QString& key) const;
    bool isEditing() const { return _machine.has_value(); }

    // The body, or none with "Obligatoire" under each empty required field.
    std::optional<Json> _body();

    static constexpr int kWidth = 440;

private:
    QLineEdit* _line(const QString& key, const QString& label, const QString& hint, const QString& text);
    void _send(_MachineResult result);

    std::optional<Json> _machine;
    CashMachineWrite _write;
    bool _https = false;
    bool _manual = false;
    bool _enabled = true;
    QVBoxLayout* _column;
    QLineEdit* _name;
    QLineEdit* _host;
    QLineEdit* _port;
    QLineEdit* _user;
    QLineEdit* _password;
    QLineEdit* _pos;
    QLineEdit* _timeout;
    QPushButton* _delete = nullptr;
    QPushButton* _cancel;
    QPushButton* _save;
};

// Opens the dialog on a machine (none: a new one); what was written, nothing when cancelled.
QCoro::Task<std::optional<_MachineResult>> askCashMachine(QWidget* context, std::optional<Json> machine, CashMachineWrite write);

// One choice of a till's drop-down field.
struct StoreTillChoice {
    std::optional<QString> id; // none: "Aucun"
    QString text;
    bool selectable = true;
};

// How a store's tills are paid: the accepted methods, each till's terminal
// and cash machine, the store's card terminals and its cash machines. One
// write at a time; each success loads the page again.
class StorePaymentsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    StorePaymentsPage(std::shared_ptr<const BusinessSettingsService> service, QString storeId, QString storeName,
                      QWidget* parent = nullptr);

    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }
    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& loadError() const { return _error; }
    // While the page's write runs.
    bool isBusy() const;
    bool isLoading() const { return _loading; }
    // How many answers the page has shown.
    int answers() const { return _answers; }
    bool ownMethods() const { return _own; }
    const QStringList& chosenMethods() const { return _chosen; }

    QCoro::Task<void> _reload();
    // One write of the page, sent with its press's handle.
    using Write = std::function<QCoro::Task<Json>(WriteHandle)>;
    void _setOwn(bool own);
    void _toggleMethod(const QString& code);
    // {"methods": the chosen codes in the order of the choices, or null}.
    Json _methodsBody() const;
    // The presses' writes: the methods, and a till's terminal or cash machine.
    QCoro::Task<void> _saveMethods(WriteHandle write);
    QCoro::Task<void> _saveTill(WriteHandle write, Json till, const char* key, std::optional<QString> value);
    QCoro::Task<void> _editMachine(std::optional<Json> machine);

    // "Espèces", … or the code itself; a list joined by ", ".
    static QString _methodText(const QString& code);
    static QString _methodsText(const Json& codes);
    static QList<StoreTillChoice> _terminalChoices(const Json& data, const Json& till);
    static QList<StoreTillChoice> _machineChoices(const Json& data, const Json& till);

    static constexpr int kMaxWidth = 920;
    static constexpr int kSideBySideFrom = 560;

private:
    // A press's write, every one the page's one action (one at a time, every
    // control waiting): sent, its success told, saved run (when given), then
    // the page read again. Its failure escapes to the press, which tells it
    // and, when no answer came, reads the page again before it is offered.
    QCoro::Task<void> _write(WriteHandle write, Write action, QString success, std::function<void()> saved = {});
    void _redraw();
    void _takeMethods();
    QWidget* _methodsSection();
    QWidget* _tillsSection();
    QWidget* _terminalsSection();
    QWidget* _machinesSection();

    std::shared_ptr<const BusinessSettingsService> _service;
    QString _storeId;
    QString _storeName;
    std::optional<Json> _data;
    std::optional<QString> _error;
    bool _loading = true;
    quint64 _generation = 0;
    int _answers = 0;
    bool _own = false;
    QStringList _chosen;
    // The methods' body as last read: the choices differ from it until saved.
    std::optional<std::string> _takenMethods;

    QVBoxLayout* _column;
};
