#pragma once

#include <QPushButton>

// A choice chip: a rounded label that shows selected (a check icon and the
// primary container colours) or not. The owner decides what is selected:
// a click only emits `chosen`.
class TiskrelChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit TiskrelChoiceChip(const QString& label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

signals:
    void chosen();

private:
    void _restyle();

    bool _selected = false;
};
