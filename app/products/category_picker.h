#pragma once

#include "products/services/category_tree.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The category dialog: the chosen ids (multiple choice: the selection at
// "Valider", unknown ids kept; single choice: the tapped id, or an empty list
// for "Toutes les catégories"), or none when cancelled. The caller's
// selection is never changed.
QCoro::Task<std::optional<QList<qint64>>> pickCategories(QWidget* context, QList<ProductRef> categories,
                                                         QList<qint64> selected, bool single = false);

// The dialog's body, 620 by 560 (key "category-picker"): search, integration
// chips from two integrations, the selection's chips, then the rows.
class CategoryPickerDialog : public QWidget {
    Q_OBJECT
public:
    using Close = std::function<void(std::optional<QList<qint64>>)>;

    CategoryPickerDialog(QList<ProductRef> categories, QList<qint64> selected, bool single, Close close,
                         QWidget* parent = nullptr);

    // One shown row.
    struct Row {
        qint64 id = 0;
        QString name;
        int depth = 0;
        bool open = false;
        int shownChildren = 0;
    };
    QList<Row> rows() const;

    QList<QWidget*> actions() const;
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    const QList<qint64>& selection() const { return _selected; }
    const products::CategoryTree& tree() const { return _tree; }
    QString searchText() const { return _search; }

    void _setFilter(std::optional<QString> filter);
    void _tapRow(qint64 id);
    void _toggleExpanded(qint64 id);
    void _toggleSelected(qint64 id);

    static constexpr int kWidth = 620;
    static constexpr int kHeight = 560;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool _visible(const ProductRef& category) const;
    bool _matches(const ProductRef& category) const;
    bool _branchMatches(const ProductRef& category) const;
    void _add(const ProductRef& category, int depth, QList<Row>& rows) const;
    void _redraw();
    void _validateLabel();

    products::CategoryTree _tree;
    QList<qint64> _selected;
    bool _single;
    Close _close;
    QString _search;
    std::optional<QString> _filter;
    QList<qint64> _expanded;

    QLineEdit* _searchField;
    QWidget* _chipsRow = nullptr;
    QWidget* _selectionBox;
    QVBoxLayout* _rowsColumn;
    QScrollArea* _scroll;
    QPushButton* _cancel;
    QPushButton* _all = nullptr;
    QPushButton* _validate = nullptr;
};
