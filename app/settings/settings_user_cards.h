#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/after_unknown.h"
#include "settings/services/settings_service.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsTextController;

// How long the contact card waits after the last change before it saves.
inline Tunable kUserProfileSaveDelay{std::chrono::milliseconds(750)};

// The contact details of one user ("Coordonnées"), saved by themselves a
// moment after typing stops: only the keys that differ from what was last
// stored, one save at a time and one more queued. Key: the keycloak id.
class VortanUserProfileCard : public QWidget {
    Q_OBJECT
public:
    using Save = WriteStep<QCoro::Task<void>(Json changes)>;
    using Reset = WriteStep<QCoro::Task<void>()>;

    VortanUserProfileCard(const Json& user, bool editable, Save save, Reset reset, QWidget* parent = nullptr);

    // A new record from the page: taken only when no save runs or waits.
    void setUser(const Json& user);

    // The five texts of a record, the colour normalised.
    static QMap<QString, QString> _profileFrom(const Json& user);
    QMap<QString, QString> _currentProfile() const;
    static bool _validEmail(const QString& email);

    void _scheduleSave();
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _autoSave();
    // The card is about to go (another user chosen): a change still waiting
    // for its delay, or queued behind a running save, is sent at once through
    // `owner`, which stays, so that nothing typed is lost.
    void flushPendingSave(QObject* owner);
    // A change sent as the card goes: a refusal is told at `place`.
    static QCoro::Task<void> _sendLeaving(QPointer<QWidget> place, Save save, Json changes);
    QCoro::Task<void> _confirmPasswordReset(WriteHandle write);

    bool isSaving() const { return _saving; }
    bool isSaved() const { return _saved; }
    bool hasPendingTimer() const { return _timer.isActive(); }
    int remainingDelayMs() const { return _timer.remainingTime(); }
    const std::optional<QString>& error() const { return _error; }
    const QMap<QString, QString>& lastSaved() const { return _lastSaved; }
    QLineEdit* field(const QString& key) const;
    SettingsTextController* colorController() const { return _color; }
    QString statusText() const;

private:
    void _fill(const QMap<QString, QString>& profile);
    // The keys of profile that differ from what was last stored.
    Json _changesFrom(const QMap<QString, QString>& profile) const;
    void _refresh();

    bool _editable;
    Save _onSave;
    Reset _onReset;
    QMap<QString, QLineEdit*> _fields;
    SettingsTextController* _color;
    QMap<QString, QString> _lastSaved;
    QTimer _timer;
    bool _saving = false;
    bool _savePending = false;
    bool _applying = false;
    bool _saved = true;
    std::optional<QString> _error;

    QLabel* _statusIcon;
    QLabel* _status;
    QLabel* _emailError;
    QPushButton* _resetButton;
    QList<QWidget*> _inputs;
};

// The password and PIN of one user, set by an administrator. The PIN status
// is asked once. Key "security-" + keycloak id.
class UserSecurityCard : public QWidget {
    Q_OBJECT
public:
    UserSecurityCard(SettingsService service, QString userId, QWidget* parent = nullptr);

    // While the PIN's removal runs (the dialogs draw their own writes).
    bool isBusy() const;
    static const QString kUserSecurityWrite;
    // "…", "Statut indisponible", "Défini" or "Aucun code".
    QString pinStatusText() const;

    QCoro::Task<void> _loadPin();
    QCoro::Task<void> _setPin();
    QCoro::Task<void> _removePin(WriteHandle write);
    QCoro::Task<void> _password();

    // The checks of the two dialogs; none when the input is fine.
    static std::optional<QString> _pinError(const QString& pin, const QString& confirmation);
    static std::optional<QString> _passwordError(const QString& password, const QString& confirmation);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The PIN's state read again after a write whose answer never came.
    AfterUnknown _pinReadAgain();
    void _redraw();

    SettingsService _service;
    QString _userId;
    enum class PinState { pending, failed, set, none } _pin = PinState::pending;
    // Every button of the card waits for a write of the PIN or password.
    bool _started = false;
    QVBoxLayout* _column;
    QPointer<QWidget> _view;
};
