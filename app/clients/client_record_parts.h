#pragma once

#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"
#include "core/widgets/after_unknown.h"
#include "core/widgets/dialog_save.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// What the dialogs of the record's addresses and contacts share: the error
// line, "Annuler" and "Enregistrer" (children until the dialog frame takes
// them into its row of actions), and the saving state they show.
class ClientRecordDialog : public QWidget {
    Q_OBJECT
public:
    QList<QWidget*> actions() const;
    bool isSaving() const { return isDialogSaving(this); }
    const std::optional<QString>& error() const { return _error; }
    // Reads the record's section again after a save whose outcome is
    // unknown, so that a card recorded all the same shows there.
    void setReadAgain(std::function<void()> readAgain) { _readAgain = std::move(readAgain); }

protected:
    ClientRecordDialog(FocusRoute* route, QWidget* parent);
    // What an unknown outcome of this dialog's save does.
    AfterUnknown _afterUnknown() const { return AfterUnknown::reloadStarted(_readAgain); }
    // The error line (key errorKey) at the end of column, then the two
    // buttons; "Enregistrer" runs save.
    void _addEnd(QVBoxLayout* column, const char* errorKey, const char* cancelKey, const char* saveKey, std::function<void()> save);
    // The buttons and the error line as the saving state stands.
    void _redrawEnd();

    FocusRoute* _route;
    std::function<void()> _readAgain;
    std::optional<QString> _error;
    QLabel* _errorLabel = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _ok = nullptr;
};

// What the record's addresses and contacts sections share: the list of
// cards under its title with "Ajouter", the dialogs opened over the record
// screen and the archiving, each change ending with onChanged.
class ClientRecordSection : public QWidget {
    Q_OBJECT
protected:
    // screen: the record screen, which owns the requests and opens the links.
    ClientRecordSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                        std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent);

    // The cards (none: the empty line, its icon and text), under the title,
    // with "Ajouter" (key addKey, icon addIcon) that opens a new one.
    void _build(const QString& title, const QString& subtitle, const QList<QWidget*>& cards, const QString& noneIcon,
                const QString& noneText, const char* addKey, const QString& addIcon);
    virtual void _add() = 0;

    // Opens builder over the record screen; onChanged once it closes with a T.
    template <typename T>
    void _openDialog(FocusRoute::Builder builder)
    {
        launch(_owner(), _dialogTask<T>(_screen ? _screen : QPointer<QWidget>(this), std::move(builder), _onChanged));
    }
    // The press of a card's "Archiver": archives without a question, then
    // onChanged; an unknown outcome reads the record again.
    PressWrite _archiveWith(WriteStep<QCoro::Task<void>()> archive) const;

    ClientItem _client;
    ClientsService _service;
    std::function<void()> _onChanged;
    std::function<void(const QString&)> _onMessage;
    QPointer<QWidget> _screen;

private:
    QObject* _owner();
    template <typename T>
    static QCoro::Task<void> _dialogTask(QPointer<QWidget> screen, FocusRoute::Builder builder, std::function<void()> onChanged)
    {
        QWidget* context = screen.data();
        const std::optional<T> saved = co_await guarded(context, showFocusDialog<T>(context, std::move(builder)));
        if (saved && onChanged)
            onChanged();
    }
    static QCoro::Task<void> _archiveTask(QCoro::Task<void> archive, std::function<void()> onChanged);
};
