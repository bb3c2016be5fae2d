#pragma once

#include "core/utils/json.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The pieces of a document's card in a list page (orders, invoices, work
// sites...); the page lays out what the card holds.

// The card: a flat button named key, on the surface with the card outline
// and rounded corners.
QPushButton* gestionListCard(const QString& key, QWidget* parent);
// A text of the card: plain, of weight (and of pixels, when given); taps reach the card.
QLabel* gestionCardText(const QString& text, QWidget* parent, int weight, int pixels = 0);
// The lock of a document whose "locked" is true, named key; null otherwise.
QWidget* gestionCardLock(const Json& document, int size, const QString& key, QWidget* parent);
