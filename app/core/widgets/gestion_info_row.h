#pragma once

#include <QWidget>

class QLabel;

// A label and value row: the label takes the free width in the muted text
// colour, the value stands at the end in bold (black when emphasised).
class GestionInfoRow : public QWidget {
    Q_OBJECT
public:
    GestionInfoRow(const QString& label, const QString& value, bool emphasis = false, QWidget* parent = nullptr);

    QLabel* labelWidget() const { return _label; }
    QLabel* valueWidget() const { return _value; }
    bool emphasis() const { return _emphasis; }

private:
    QLabel* _label;
    QLabel* _value;
    bool _emphasis;
};

class QFont;
class QFrame;
// A one-pixel soft line between blocks of a card.
QFrame* gestionDivider(QWidget* parent = nullptr);
// Scales a font, whether its size is in points or in pixels.
void gestionScaleFont(QFont& font, qreal factor);
