#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// Read-only cards of a document's detail answer that the detail pages place
// after its payments. Each draws the block it is given and nothing more.

// The document's journey over the Peppol network ("peppol" block; {} when
// the page shows the card without one).
class PeppolTransmissionCard : public QWidget {
    Q_OBJECT
public:
    explicit PeppolTransmissionCard(const Json& peppol, QWidget* parent = nullptr);

    static QString statusLabel(const Json& status);
    QLabel* statusText() const { return _status; }

private:
    QLabel* _status;
};

// What was paid or refunded against the document ("settlement" block).
class SettlementCard : public QWidget {
    Q_OBJECT
public:
    SettlementCard(const Json& settlement, bool refund, const QString& currency, QWidget* parent = nullptr);

    static inline const QColor kSettledColor{0x38, 0x8E, 0x3C};
    bool isSettled() const { return _settled; }
    QLabel* stateText() const { return _state; }

private:
    bool _settled = false;
    QLabel* _state;
};

// The letters sent by post ("sends" of the "postal" block); nothing at all
// when there are none.
class PostalSendsCard : public QWidget {
    Q_OBJECT
public:
    explicit PostalSendsCard(const Json& sends, QWidget* parent = nullptr);

    static QString statusLabel(const QString& status);
    // The second line of a send: date, step, pages and price joined by " · ".
    static QString detailsLine(const Json& send);
    bool isEmpty() const { return _empty; }

private:
    bool _empty = true;
};
