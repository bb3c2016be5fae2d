#pragma once

#include "communication/services/mail_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TiskrelDecoratedField;

// The server a new mailbox starts on, IMAP and SMTP alike (configuration
// key MAIL_DEFAULT_SERVER_HOST).
QString mailboxDefaultServerHost();

// How long the person search waits after the last key.
inline Tunable kMailboxPersonSearchWait{std::chrono::milliseconds(300)};

// The connection state of a mailbox summary, first rule that applies.
struct MailboxState {
    QString icon;
    QString text;
    enum class Tone { muted, error, success } tone;
};
MailboxState mailboxState(const Json& mailbox);
// "Personne n’y a accès", "1 personne", "N personnes".
QString mailboxPeopleText(const Json& mailbox);

// One mailbox summary; a tap opens its form.
class MailboxCard : public QFrame {
    Q_OBJECT
public:
    MailboxCard(const Json& mailbox, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
};

// "Boîtes mail": the company's shared mailboxes with their connection state;
// the form page of one (or of a new one) reads the list again however it closes.
class MailboxesSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit MailboxesSettingsPanel(QWidget* parent = nullptr);

    void _reload();
    QCoro::Task<void> _open(std::optional<QString> id);
    bool isLoading() const { return _loading; }
    int loads() const { return _number; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _run(int number);
    void _show(QWidget* widget);
    QWidget* _draw(const QList<Json>& mailboxes);

    std::optional<MailService> _service;
    const MailService& _mail();
    QVBoxLayout* _column;
    QPointer<QWidget> _shown;
    bool _started = false;
    bool _loading = false;
    int _number = 0;
};

// A shared mailbox added or edited: address, password, servers, folders,
// signature and the colleagues who may use it; a stored one is tested and
// deleted here too. The password is typed only, never filled nor logged.
class MailboxFormPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    MailboxFormPage(MailService service, std::optional<QString> id = std::nullopt, QWidget* parent = nullptr);
    ~MailboxFormPage() override;

    static const QList<QPair<QString, QString>>& securities();

    bool _editing() const { return _id.has_value(); }
    QCoro::Task<void> _load();
    bool _validate();
    Json _body() const;
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _test(WriteHandle write);
    QCoro::Task<void> _delete(WriteHandle write);
    void _onSearch();
    void _addUser(const Json& collaborator);
    void _removeUser(int index);

    bool isLoading() const { return _loading; }
    // While its save, test or delete runs (their one press).
    bool isBusy() const;
    QString errorText() const { return _error; }
    const QList<Json>& users() const { return _users; }
    const QList<Json>& results() const { return _results; }
    int searches() const { return _searchCounter; }
    bool serversOpen() const;
    bool foldersOpen() const;

private:
    QWidget* _buildForm();
    void _redraw();
    void _drawPeople();
    QCoro::Task<void> _search(QString text, int number);

    MailService _service;
    std::optional<QString> _id;
    std::optional<Json> _detail;
    QList<Json> _users;
    QList<Json> _results;
    bool _loading = false;
    // The buttons other than the pressed one wait for its write.
    QString _error;
    int _searchCounter = 0;
    QTimer* _searchDelay;

    QWidget* _progress;
    QWidget* _form;
    QLabel* _errorLabel = nullptr;
    QLabel* _lastError = nullptr;
    QLineEdit* _label = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _imapHost = nullptr;
    QLineEdit* _imapPort = nullptr;
    QComboBox* _imapSecurity = nullptr;
    QLineEdit* _smtpHost = nullptr;
    QLineEdit* _smtpPort = nullptr;
    QComboBox* _smtpSecurity = nullptr;
    QLineEdit* _sentFolder = nullptr;
    QLineEdit* _archiveFolder = nullptr;
    QLineEdit* _trashFolder = nullptr;
    QPlainTextEdit* _signature = nullptr;
    QLineEdit* _searchField = nullptr;
    QAbstractButton* _active = nullptr;
    QList<QPair<QLineEdit*, TiskrelDecoratedField*>> _boxes;
    QWidget* _servers = nullptr;
    QWidget* _serversBody = nullptr;
    QLabel* _serversSubtitle = nullptr;
    QWidget* _folders = nullptr;
    QWidget* _foldersBody = nullptr;
    QVBoxLayout* _peopleColumn = nullptr;
    QVBoxLayout* _resultsColumn = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _testButton = nullptr;
    QPushButton* _deleteButton = nullptr;
};
