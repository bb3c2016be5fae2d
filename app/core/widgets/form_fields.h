#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

class TiskrelColumnsLayout;
class TiskrelIconLabel;

// Form fields in rows: two a row when the width holds two minimum widths and
// the 16-pixel gap (576 for the usual 280), else one; 16 pixels between
// fields, 18 between rows.
class TiskrelFieldGrid : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelFieldGrid(const QList<QWidget*>& fields = {}, int minFieldWidth = 280, QWidget* parent = nullptr);

    void addField(QWidget* field);
    int columnsAt(int width) const;

    static int columnsFor(int width, int minFieldWidth) { return width >= 2 * minFieldWidth + 16 ? 2 : 1; }

private:
    TiskrelColumnsLayout* _layout;
    int _minFieldWidth;
};

// A labelled form row: from 680 pixels the label block (icon and label, 180
// wide) beside the field, centred vertically; narrower, the label block above
// the field, 8 pixels apart, the field at full width.
class TiskrelFormRow : public QWidget {
    Q_OBJECT
public:
    TiskrelFormRow(const QString& label, QWidget* field, const QString& icon = {}, int labelWidth = 180, QWidget* parent = nullptr);

    QWidget* field() const { return _field; }
    QWidget* labelBlock() const { return _labelBlock; }
    bool isBeside() const;

    static constexpr int kBesideFrom = 680;

private:
    QWidget* _labelBlock;
    QPointer<QWidget> _field;
};

// The decoration of the kit's text fields. The field itself is styled by the
// theme (filled, 13-radius outline, 14 by 15 inner margin).
struct TiskrelInputDecoration {
    QString label{};
    QString hintText{};
    QString prefixIcon{};
    QString suffixIcon{};
    QString errorText{};
};

// A field with its label above and its error text below.
class TiskrelDecoratedField : public QWidget {
    Q_OBJECT
public:
    TiskrelDecoratedField(QWidget* field, const TiskrelInputDecoration& decoration, QWidget* parent = nullptr);

    QWidget* field() const { return _field; }
    void setLabel(const QString& label);
    void setErrorText(const QString& error);
    QString errorText() const;
    QLabel* labelWidget() const { return _label; }
    QLabel* errorWidget() const { return _error; }

private:
    QPointer<QWidget> _field;
    QLabel* _label;
    QLabel* _error;
};

// Applies the decoration to a QLineEdit, QTextEdit, QPlainTextEdit, QComboBox
// or spin box (hint as placeholder; icons on line edits and editable combo
// boxes) and returns the field wrapped with its label and error text.
TiskrelDecoratedField* tiskrelInputDecoration(QWidget* field, const TiskrelInputDecoration& decoration = {});
