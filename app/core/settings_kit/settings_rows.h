#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SettingsSwitch;

// The rows and cards the company and field-service sections are drawn
// with. All are passive: they show what they are given and report what the
// user does through their callbacks; a control whose callback is absent is
// disabled. Panels and dividers take the shell palette (canvas, line, ink).
using SettingsAction = std::function<void()>;

// The children in a column at full width; the action, when given, aligned
// right above them with 12 pixels below it.
class SettingsDetailCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDetailCard(const QList<QWidget*>& children, QWidget* action = nullptr, QWidget* parent = nullptr);
};

// A line between two rows of a group: 1 pixel of `line`, 58 from the leading edge.
class SettingsGroupDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroupDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {58, 1}; }

    static constexpr int kIndent = 58;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded panel (radius 14, `canvas`, 1-pixel `line` border) of rows separated by dividers.
class SettingsGroup : public QFrame {
    Q_OBJECT
public:
    explicit SettingsGroup(const QList<QWidget*>& children, QWidget* parent = nullptr);

    // The children with a divider between each two consecutive ones.
    static QList<QWidget*> _withDividers(const QList<QWidget*>& children);

    static constexpr int kRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A list's title in the settings title style, then "Ajouter" ("settings-crud-add").
class SettingsCrudHeader : public QWidget {
    Q_OBJECT
public:
    SettingsCrudHeader(const QString& title, SettingsAction onAdd = {}, QWidget* parent = nullptr);
};

// Icon, title and, when not empty, the value as a second line.
class SettingsValueRow : public QWidget {
    Q_OBJECT
public:
    SettingsValueRow(const QString& icon, const QString& title, const QString& value, QWidget* parent = nullptr);
};

// Icon, title and a switch ("settings-switch"), disabled unless enabled.
class SettingsSwitchRow : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString& icon, const QString& title, bool value, bool enabled,
                      std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    SettingsSwitch* control() const { return _switch; }

private:
    SettingsSwitch* _switch;
};

// Icon, title, a slider of `steps` steps from minimum to maximum as second
// line, and the value with its unit at the right ("settings-slider-value").
// The slider stands at the value clamped to its range; the text tells the
// value as given. onChanged gets every position of a drag, onChangeEnd the
// one where it ends.
class SettingsSliderRow : public QWidget {
    Q_OBJECT
public:
    SettingsSliderRow(const QString& icon, const QString& title, int value, int minimum, int maximum, int steps, QString unit,
                      bool enabled, std::function<void(int)> onChanged, std::function<void(int)> onChangeEnd,
                      QWidget* parent = nullptr);
    void setValue(int value);
    QSlider* slider() const { return _slider; }
    QString valueText() const;
    // The value of a slider position (0 … steps), rounded.
    int valueAt(int position) const;

private:
    void _report(bool ended);
    void _end();

    int _minimum, _maximum, _steps;
    QString _unit;
    std::function<void(int)> _onChanged, _onChangeEnd;
    QSlider* _slider;
    QLabel* _value;
};

// The same for a decimal value: two decimals with a decimal comma; the
// callbacks get the position unrounded.
class SettingsDoubleSliderRow : public QWidget {
    Q_OBJECT
public:
    SettingsDoubleSliderRow(const QString& icon, const QString& title, double value, double minimum, double maximum, int steps,
                            QString unit, bool enabled, std::function<void(double)> onChanged,
                            std::function<void(double)> onChangeEnd, QWidget* parent = nullptr);
    void setValue(double value);
    QSlider* slider() const { return _slider; }
    QString valueText() const;
    double valueAt(int position) const;

    // "0,42 €/km".
    static QString _text(double value, const QString& unit);

private:
    void _report(bool ended);
    void _end();

    double _minimum, _maximum;
    int _steps;
    QString _unit;
    std::function<void(double)> _onChanged, _onChangeEnd;
    QSlider* _slider;
    QLabel* _value;
};

// Icon, title and a 130-wide time field ("settings-time-field"). Every edit
// that leaves two digits, ":" and two digits (once trimmed) calls onChanged
// with that text; anything else calls nothing. The field takes the value
// once: later values do not overwrite what is being typed.
class SettingsTimeRow : public QWidget {
    Q_OBJECT
public:
    SettingsTimeRow(const QString& icon, const QString& title, const QString& value, bool enabled,
                    std::function<void(QString)> onChanged, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }

    static bool _isTime(const QString& trimmed);

private:
    QLineEdit* _field;
};

// One entity of a list: a colour dot or a symbol tile, the title (600), the
// subtitle when not empty, "Modifier" and "Supprimer" icon buttons.
class SettingsCrudRow : public QWidget {
    Q_OBJECT
public:
    SettingsCrudRow(const QString& icon, const QColor& color, bool showColor, const QString& title, const QString& subtitle,
                    SettingsAction onEdit = {}, SettingsAction onDelete = {}, QWidget* parent = nullptr);
};

// An entity with its dependent ones, collapsed at first: the expanded part
// holds the children (or "Aucun élément lié.") and a button with addLabel.
class SettingsExpandableCrudRow : public QWidget {
    Q_OBJECT
public:
    SettingsExpandableCrudRow(const QString& icon, const QColor& color, const QString& title, const QString& subtitle,
                              SettingsAction onEdit, SettingsAction onDelete, const QList<QWidget*>& children,
                              const QString& addLabel, SettingsAction onAdd = {}, QWidget* parent = nullptr);
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QWidget* _body;
    QToolButton* _arrow;
};

// A dependent entity inside an expandable row: a soft rounded box with the
// title (700), the subtitle and the two icon buttons.
class SettingsInlineCrudChild : public QFrame {
    Q_OBJECT
public:
    SettingsInlineCrudChild(const QString& title, const QString& subtitle, SettingsAction onEdit = {}, SettingsAction onDelete = {},
                            QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One job sheet with its questions, collapsed at first.
class SettingsJobSheetCrudChild : public QFrame {
    Q_OBJECT
public:
    using QuestionText = std::function<QString(const Json& question)>;
    using QuestionAction = std::function<void(const Json& question)>;

    SettingsJobSheetCrudChild(const QString& title, const QString& subtitle, const QList<Json>& questions, QuestionText labelOf,
                              QuestionText subtitleOf, SettingsAction onEdit = {}, SettingsAction onDelete = {},
                              SettingsAction onAddQuestion = {}, QuestionAction onEditQuestion = {},
                              QuestionAction onDeleteQuestion = {}, QWidget* parent = nullptr);
    bool isExpanded() const;
    void setExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _body;
    QToolButton* _arrow;
};
