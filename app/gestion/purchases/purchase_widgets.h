#pragma once

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Pieces the purchase detail pages share.

// A plain, wrapped text with an optional key, bold and scale.
QLabel* purchaseDetailText(const QString& text, const char* key = nullptr, bool bold = false, qreal scale = 1.0);

// A row's text: plain, letting clicks through to its card.
QLabel* purchaseRowText(const QString& text, QWidget* parent, bool bold = false);
// A list row: a flat rounded card that is one button, holding a QHBoxLayout (its layout()).
QPushButton* purchaseRowCard(const QString& key, QWidget* parent);
// The search field of a list, with its lens.
QLineEdit* purchaseSearchField(const QString& key, const QString& hint);

// A detail page's body: a frameless scroll area over a column (given back
// through `column`) that ends in a stretch.
QScrollArea* purchaseScrollBody(QVBoxLayout*& column);
// The centred progress bar shown while a detail loads.
QWidget* purchaseLoadingPane(const QString& key);
// Replaces the shown block at the top of column by next, in a workspace of that width.
void purchaseReplaceShown(QVBoxLayout* column, QPointer<QWidget>& shown, QWidget* next, int maxWidth = 1240);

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
