#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QPushButton;

// The pieces the photovoltaic wizard's steps share.

// The buttons at the end of a step's section: from 520 pixels the first at
// the left and the others at the right, narrower one under the other at full
// width, 8 apart. The row keeps its buttons across the change.
class PvStepButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit PvStepButtonRow(const QList<QPushButton*>& buttons, QWidget* parent = nullptr);
    bool isSplit() const { return _split; }

    static constexpr int kSplitFrom = 520;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apply(int width);

    QBoxLayout* _row;
    bool _split = true;
};

enum class PvTone { good, warning, bad };

// A small rounded label in the tone's colour on a faint fill of it.
class PvBadge : public QLabel {
    Q_OBJECT
public:
    PvBadge(const QString& text, PvTone tone, QWidget* parent = nullptr);
    void setState(const QString& text, PvTone tone);
    PvTone tone() const { return _tone; }

private:
    void _restyle();
    PvTone _tone;
};
// The tone's colour in the current scheme.
QColor pvToneColor(PvTone tone, bool dark);
// A filled or outlined button with its icon.
QPushButton* pvButton(const QString& text, const QString& icon, bool filled = false, QWidget* parent = nullptr);
// A plain-text label that wraps.
QLabel* pvText(const QString& text, QWidget* parent = nullptr);
