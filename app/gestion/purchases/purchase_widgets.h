#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;

// Pieces the purchase detail pages share.

// A plain, wrapped text with an optional key, bold and scale.
QLabel* purchaseDetailText(const QString& text, const char* key = nullptr, bool bold = false, qreal scale = 1.0);

// A small rounded label beside a status chip ("Régie", "Note de crédit").
QLabel* purchasePill(const QString& text, const char* key);

// A heading: the texts and the total beside them from a width on, else one above the other.
class PurchaseHeaderCard : public QWidget {
    Q_OBJECT
public:
    PurchaseHeaderCard(QWidget* texts, QWidget* total, int besideFrom = kBesideFrom, QWidget* parent = nullptr);

    bool isBeside() const;
    static constexpr int kBesideFrom = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _layout;
    int _besideFrom;
};
