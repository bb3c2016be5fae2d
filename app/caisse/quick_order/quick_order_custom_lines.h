/*
 * Declares the two dialogs that collect an order line with no single catalog product behind it,
 * each on the till's dialog surface with its fields, an error label and the route it was given.
 */
#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/quick_order/quick_order_state.h"

#include <QMap>
#include <QPointer>

class FocusRoute;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// "Ligne sur mesure": a designation, a price including VAT and a quantity.
class _CustomLineDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    explicit _CustomLineDialog(FocusRoute* route, QWidget* parent = nullptr);
    void _submit();

private:
    FocusRoute* _route;
    QLineEdit* _description;
    QLineEdit* _price;
    QLineEdit* _quantity;
    QLabel* _error;
};

// "Produit composé": a name over counted composable ingredients, priced by their sum.
class _ComposedLineDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    _ComposedLineDialog(QList<Product> candidates, std::optional<QuickCustomLine> existing, FocusRoute* route, QWidget* parent = nullptr);

    QList<Product> _visible() const;
    // Works on one composed item in minor currency units; the number of items is typed apart, in
    // _quantity.
    qint64 _unitMinor() const;
    QStringList _labels() const;
    void _count(const QString& uuid, int by);
    void _submit();

private:
    void _redrawList();

    QList<Product> _candidates;
    bool _editing;
    FocusRoute* _route;
    // Number of units per ingredient uuid; QMap walks them in uuid order, not in the order of
    // _candidates.
    QMap<QString, qint64> _counts;
    QLineEdit* _name;
    QLineEdit* _search;
    QLineEdit* _quantity;
    QLabel* _total;
    QLabel* _error;
    QVBoxLayout* _listHolder;
    // Reads as null once the list widget is destroyed, by its parent for instance.
    QPointer<QWidget> _list;
};
