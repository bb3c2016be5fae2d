#pragma once

#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TiskrelDecoratedField;

// The "Coordonnées" section of a client's record: type, civility and names
// or company name, phones, e-mail, document language and note, saved in one
// update. A save that ends after the section closed still reaches onSaved.
class ClientIdentitySection : public QWidget {
    Q_OBJECT
public:
    // screen: the record screen, which owns the save (and the links it opens).
    ClientIdentitySection(const ClientItem& client, ClientsService service, std::function<void(const ClientItem&)> onSaved,
                          std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent = nullptr);

    bool isSaving() const;
    const QString& type() const { return _type; }
    const QString& gender() const { return _gender; }
    // The language sent: the record's until the user picks one.
    const QString& language() const { return _language; }

    // The thirteen keys of the update, in order.
    Json _body() const;
    // The press of "Enregistrer": the e-mail checked, then the update.
    QCoro::Task<void> _save(WriteHandle write);

private:
    void _showType();
    void _checkEmail();

    ClientItem _client;
    ClientsService _service;
    std::function<void(const ClientItem&)> _onSaved;
    std::function<void(const QString&)> _onMessage;
    QPointer<QWidget> _screen;

    QString _type;
    QString _gender;
    QString _language;

    QComboBox* _typeBox;
    QComboBox* _genderBox;
    QComboBox* _languageBox;
    QLineEdit* _firstName;
    QLineEdit* _lastName;
    QLineEdit* _company;
    QLineEdit* _email;
    QLineEdit* _mobile;
    QLineEdit* _fixed;
    QPlainTextEdit* _notes;
    QToolButton* _callFixed;
    QToolButton* _callMobile;
    QToolButton* _sendMail;
    TiskrelDecoratedField* _emailField;
    QList<QWidget*> _personFields;
    QWidget* _companyField;
    QPushButton* _saveButton;
};
