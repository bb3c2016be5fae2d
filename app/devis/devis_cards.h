#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// A tappable card of the quotes' and surveys' lists, in the surface colour
// with a soft outline; the row is laid inside by the caller.
QPushButton* devisListCard(const QString& key, QWidget* parent);
// A plain-text label of a card, clicks passing through to the card.
QLabel* devisCardText(const QString& text, QWidget* parent, int weight = 400, int pixels = 0);
// Gives a card the height its row asks for (a button ignores its layout).
void devisFitCard(QPushButton* card);
