#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QFrame>

class QLabel;

// The status block of an order: a box tinted and bordered in the status
// colour, a flag icon and the status label in bold. The large form (the
// order page) adds the caption "Statut actuel de la commande".
class WebshopOrderStatus : public QFrame {
    Q_OBJECT
public:
    WebshopOrderStatus(const Json& order, bool large = false, QWidget* parent = nullptr);

    // The server's colour when it is exactly "#" and six hexadecimal digits,
    // else the theme's primary colour.
    static QColor colorFor(const QWidget* context, const Json& order);

    QString label() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Json _order;
    QString _text;
};
