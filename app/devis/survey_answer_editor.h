#pragma once

#include "core/utils/json.h"
#include "core/utils/write_handle.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

// Edits the stored answer to one survey question, whatever it holds, by the
// value's own shape (and the question's options at the top level).
// "Enregistrer" sends {"value": the edited value} through save while the
// dialog stays open, and completes with it once saved; with nothing when the
// dialog is cancelled or dismissed. The caller's value is never changed.
QCoro::Task<std::optional<Json>> editSurveyAnswer(QWidget* context, QList<Json> options, QString label, Json value,
                                                  WriteStep<QCoro::Task<void>(Json)> save);

// The dialog's content: the control of the edited copy, drawn again after
// every change of shape (switches, ticks, list lengths).
class SurveyAnswerDialog : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(Json)>;

    SurveyAnswerDialog(QString label, Json value, QList<Json> options, QWidget* parent = nullptr);

    const Json& value() const { return _value; }
    // An option's value ("value", else "key") and label ("label", "name",
    // "value"; by language: "fr", else the first).
    static Json optionValue(const Json& option);
    static QString optionLabel(const Json& option);
    // The label of an object member.
    static QString memberLabel(const QString& key);

    // Checks every number field; true when all read.
    bool check();
    void redraw();

private:
    Json& _at(const Json::json_pointer& pointer) { return _value[pointer]; }
    // The control of the value at pointer, named by path ("root", "root.rooms.0"...).
    QWidget* input(const Json::json_pointer& pointer, const QString& label, const QString& path);
    QWidget* _card(const QString& label, QWidget* parent);

    QString _label;
    Json _value;
    QList<Json> _options;
    QVBoxLayout* _layout = nullptr;
    QWidget* _root = nullptr;
    QList<QLineEdit*> _numberFields;
};
