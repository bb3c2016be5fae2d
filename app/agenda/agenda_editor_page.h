#pragma once

#include "agenda/services/agenda_service.h"
#include "core/widgets/dialog_save.h"

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QTime>

#include <qcoro/qcorotask.h>

#include <optional>

class AgendaAssignmentPicker;
class FocusRoute;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TiskrelDecoratedField;

// The modal dialog in which a planner creates an appointment or changes one.
// It checks the form, sends one create or update, and closes with true once
// the server took it; it never changes the board itself.
class AgendaEditorPage : public QFrame {
    Q_OBJECT
public:
    struct Inputs {
        AgendaService service;
        QList<AgendaType> types;
        QList<AgendaWorker> workers;
        QList<AgendaResourceOption> resources;
        std::optional<AgendaEventDetail> appointment;
        QDate day;
        std::optional<QString> defaultWorker;
        // Starts reading the agenda again: after a save whose outcome is
        // unknown, so that an appointment recorded all the same shows.
        std::function<void()> reload;
    };

    AgendaEditorPage(FocusRoute* route, Inputs inputs, QWidget* parent = nullptr);

    // Shows the editor over context: true after a save, none when left without one.
    static QCoro::Task<std::optional<bool>> open(QWidget* context, Inputs inputs);

    QSize sizeHint() const override { return {860, 820}; }
    bool hasHeightForWidth() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The request body of the values as they stand.
    Json _body() const;
    // HH:MM on the 24-hour clock.
    static QString _time(QTime time);
    static bool _emailValid(const QString& text);

    // True while the save step runs, its unknown-outcome step included.
    bool isSaving() const { return isDialogSaving(this); }
    const std::optional<QString>& error() const { return _error; }
    const QStringList& workers() const { return _workers; }
    const QList<qint64>& resources() const { return _resources; }
    const QList<AgendaWorker>& workerChoices() const { return _workerChoices; }
    const QList<AgendaResourceOption>& resourceChoices() const { return _resourceChoices; }
    QTime start() const { return _start; }
    QTime end() const { return _end; }
    bool notify() const { return _notify; }
    std::optional<qint64> typeId() const { return _typeId; }
    bool cardsSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _chooseType(int index);
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _pickTime(bool end);
    QCoro::Task<void> _pickClient();
    QCoro::Task<void> _save();
    bool _check();
    void _redraw();
    void _close();

    QPointer<FocusRoute> _route;
    QPointer<QObject> _barrier;
    Inputs _inputs;
    bool _editing;
    bool _series;

    QDate _date;
    QTime _start;
    QTime _end;
    std::optional<qint64> _typeId;
    bool _private = false;
    bool _notify = true;
    std::optional<qint64> _clientId;
    std::optional<QString> _clientUuid;
    QStringList _workers;       // an ordered set
    QList<qint64> _resources;   // an ordered set
    QList<AgendaWorker> _workerChoices;
    QList<AgendaResourceOption> _resourceChoices;
    std::optional<QString> _error;
    QString _scope = QStringLiteral("this");

    QLineEdit* _title;
    QLineEdit* _client;
    QLineEdit* _phone;
    QLineEdit* _email;
    QLineEdit* _address;
    QPlainTextEdit* _description;
    QPlainTextEdit* _note;
    TiskrelDecoratedField* _titleField;
    TiskrelDecoratedField* _emailField;
    QLabel* _banner;
    QPushButton* _dateTile;
    QPushButton* _startTile;
    QPushButton* _endTile;
    QComboBox* _type;
    QPushButton* _pickClientButton;
    QCheckBox* _privateSwitch;
    QCheckBox* _notifySwitch;
    AgendaAssignmentPicker* _workerPicker;
    AgendaAssignmentPicker* _resourcePicker;
    QBoxLayout* _cards;
    QPushButton* _closeButton;
    QPushButton* _cancel;
    QPushButton* _saveButton;
    QWidget* _form;
};
