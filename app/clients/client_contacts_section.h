#pragma once

#include "clients/models/client_models.h"
#include "clients/client_record_parts.h"
#include "clients/services/clients_service.h"
#include "core/ui/focus_dialog.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TiskrelDecoratedField;

// The contact dialog of the record. "Enregistrer" checks the e-mail, saves
// the contact itself and closes with it as stored; a refused save stays open
// with what was typed.
class ClientContactDialog : public ClientRecordDialog {
    Q_OBJECT
public:
    // privateClient: the client's stored type is not "entreprise" ("Lien de
    // parenté" in place of "Fonction").
    ClientContactDialog(FocusRoute* route, std::optional<ClientContact> contact, bool privateClient, qint64 clientId,
                        ClientsService service, QWidget* screen, QWidget* parent = nullptr);

    QString title() const;
    QString emailError() const;

    // The contact "Enregistrer" sends.
    ClientContact _result() const;
    void _save();

    static constexpr int kWidth = 700;

private:
    QCoro::Task<void> _saveTask();
    void _redraw();

    std::optional<ClientContact> _contact;
    qint64 _clientId;
    ClientsService _service;
    QPointer<QWidget> _screen;
    QString _gender;

    QComboBox* _genderBox;
    QLineEdit* _lastName;
    QLineEdit* _firstName;
    QLineEdit* _relationship;
    QLineEdit* _role;
    QLineEdit* _email;
    QLineEdit* _mobile;
    QLineEdit* _fixed;
    QPlainTextEdit* _notes;
    QCheckBox* _primary;
    TiskrelDecoratedField* _emailField;
};

// The small dialog that completes a contact's missing e-mail ("email") or
// mobile number (any other kind): one field, Enter or "Enregistrer" saves a
// copy of the contact that differs in that field only. An invalid e-mail
// closes it with the rule's message; a refused save stays open.
class ClientContactQuickAdd : public ClientRecordDialog {
    Q_OBJECT
public:
    ClientContactQuickAdd(FocusRoute* route, ClientContact contact, QString kind, qint64 clientId, ClientsService service,
                          std::function<void(const QString&)> onMessage, QWidget* parent = nullptr);

    QString title() const;
    QLineEdit* field() const { return _field; }

    void _confirm();

    static constexpr int kFieldWidth = 420;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _saveTask(ClientContact changed);
    void _redraw();

    ClientContact _contact;
    QString _kind;
    qint64 _clientId;
    ClientsService _service;
    std::function<void(const QString&)> _onMessage;

    QLineEdit* _field;
};

// The "Contacts" section: one card per contact of the record, "Ajouter",
// edit in the dialog, call, mail, complete a missing e-mail or mobile,
// archive without a question. Every change ends with onChanged.
class ClientContactsSection : public ClientRecordSection {
    Q_OBJECT
public:
    ClientContactsSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                          std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent = nullptr);

    void _edit(std::optional<ClientContact> contact);
    PressWrite _archive(const ClientContact& contact) const;
    void _quickAdd(const ClientContact& contact, const QString& kind);

    // "DUPONT Marie", else the display name.
    static QString cardTitle(const ClientContact& contact);
    // Relationship, role, e-mail and phone, those not blank, joined by " • ".
    static QString cardSubtitle(const ClientContact& contact);

private:
    void _add() override { _edit(std::nullopt); }
};
