#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/services/rh_service.h"

#include <QMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// "Nouveau travailleur" or "Modifier le travailleur": a worker's
// administrative fields, emergency contact, manager, clocking configuration
// and active flag. A new profile is linked to a company user, a link that
// cannot change afterwards. Closes with true once saved.
class WorkerEditPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // Without a worker record, the page creates one.
    explicit WorkerEditPage(RhService service, std::optional<Json> worker = std::nullopt, QWidget* parent = nullptr);

    bool isCreation() const { return !_worker; }
    bool isSaving() const;

    // The fields' keys and labels, in the order shown and sent.
    struct Field {
        const char* key;
        const char* label;
    };
    static const QList<Field>& fields();
    struct Switch {
        const char* key;
        const char* label;
    };
    static const QList<Switch>& clockingSwitches();

    // The text of a field, as typed.
    QString fieldText(const QString& key) const;
    // What a save sends; throws a French error when a number does not read.
    Json _payload() const;
    QCoro::Task<void> _save(WriteHandle write);

private:
    QWidget* _field(const Field& field);
    QCoro::Task<void> _loadUsers();
    QCoro::Task<void> _loadWorkers();

    RhService _service;
    std::optional<Json> _worker;
    QMap<QString, QLineEdit*> _lines;
    QPlainTextEdit* _notes = nullptr;
    QMap<QString, QCheckBox*> _clocking;
    QCheckBox* _active;
    std::optional<QString> _manager;
    std::optional<QString> _user;
    QWidget* _identity;
    QWidget* _managerBox;
    QPushButton* _saveButton;
};
