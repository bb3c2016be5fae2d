#pragma once

#include "core/widgets/after_unknown.h"

#include "core/utils/json.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FocusRoute;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;

// A choice of a drop-down field: the value stored and its label.
using WorkspaceChoice = QPair<QString, QString>;

// What a quick form asks: its fields in order (key, label), the first values,
// the drop-down fields' choices, the keys read as numbers and those that must
// be filled.
struct WorkspaceFormLayout {
    QString title;
    QList<QPair<QString, QString>> fields;
    Json initial = Json::object();
    QMap<QString, QList<WorkspaceChoice>> choices;
    QSet<QString> numeric;
    QSet<QString> requiredFields;
};

// The save step, given the values; a failure keeps the form open with its
// text. Must not be a capturing coroutine lambda: call a function that
// returns the task.
using WorkspaceFormSave = WriteStep<QCoro::Task<void>(Json values)>;

// A form that writes: the save step and what its unknown outcome does.
struct WorkspaceFormWrite {
    WorkspaceFormSave save;
    AfterUnknown unknown;
};

// The quick form of the screens working on one record. Keys ending in
// "_date" or "_at" take their value from a date picker only.
class WorkspaceFormDialog : public QWidget {
    Q_OBJECT
public:
    WorkspaceFormDialog(FocusRoute* route, WorkspaceFormLayout layout, std::optional<WorkspaceFormWrite> onSave,
                        QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    bool isSaving() const { return _saving; }
    const std::optional<QString>& error() const { return _error; }
    // The field of a key (a line edit, a combo box or a date edit).
    QWidget* input(const QString& key) const;

    void _save();
    // One member per field, in order: numbers (null when blank), else the trimmed text.
    Json _values() const;
    // The message under the field, empty when it is fine.
    QString _check(const QString& key) const;

    static bool isDateKey(const QString& key);
    static constexpr int kWidth = 560;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _saveTask(Json values);
    QCoro::Task<void> _pickDate(QPointer<QLineEdit> line);
    QString _textOf(const QString& key) const;
    void _redraw();

    FocusRoute* _route;
    WorkspaceFormLayout _layout;
    std::optional<WorkspaceFormWrite> _onSave;
    bool _saving = false;
    std::optional<QString> _error;

    QProgressBar* _bar;
    QVBoxLayout* _noticeBox;
    QMap<QString, QWidget*> _inputs;
    QMap<QString, TiskrelDecoratedField*> _decorated;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};

// Opens the form over context: the values when saved, none when cancelled.
QCoro::Task<std::optional<Json>> workspaceForm(QWidget* context, WorkspaceFormLayout layout,
                                               std::optional<WorkspaceFormWrite> onSave = std::nullopt);

// A plain list to choose from: the index of the chosen entry, none when
// dismissed. With no entry the list shows emptyText alone.
QCoro::Task<std::optional<int>> workspaceChoice(QWidget* context, QString title, QStringList entries, QString emptyText = {});
