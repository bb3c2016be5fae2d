#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "products/services/products_service.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ProductSegments;

// A vertical list that the user reorders by dragging a row's handle (the
// drag starts at once from it). A drop reports the row's old index and its
// final one; a drop on its own place reports nothing.
class ProductOrderList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString key; // the row's stable key, its object name
        QString title;
        std::optional<QString> subtitle;
        bool highlighted = false;
    };

    explicit ProductOrderList(const QString& key, QWidget* parent = nullptr);

    void setRows(const QList<Row>& rows);
    // Off while the order is being saved: the handles do not drag.
    void setDragEnabled(bool enabled);
    bool dragEnabled() const { return _dragEnabled; }

    int count() const { return int(_rows.size()); }
    QAbstractButton* rowAt(int index) const { return _rows.value(index); }
    QWidget* handleAt(int index) const;
    QScrollArea* scrollArea() const { return _scroll; }

    std::function<void(int from, int to)> onMoved;
    std::function<void(int index)> onTapped;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int _targetIndex(int contentY) const;

    QScrollArea* _scroll;
    QWidget* _content;
    QVBoxLayout* _column;
    QList<QAbstractButton*> _rows;
    bool _dragEnabled = true;
    QAbstractButton* _dragged = nullptr;
    int _dragFrom = -1;
};

// The editor of the catalog's display order: the categories in an order of
// the company's own, and inside each category its products, reordered by
// dragging and saved whole at once. Moves are blocked while a save runs, so
// an order shown as saved is the one that was sent.
class ProductOrderPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    enum class OrderList { categories, products };

    explicit ProductOrderPage(QWidget* parent = nullptr);

    // None until the first answer.
    const std::optional<QList<Json>>& categories() const { return _categories; }
    // The products of the selected category, or none without categories.
    QList<Json> products() const;
    int selectedIndex() const { return _selected; }
    bool changed() const { return _changed; }
    // True while the press of "Enregistrer l’ordre" runs.
    bool saving() const;
    const std::optional<QString>& error() const { return _error; }
    bool narrowShowsProducts() const { return _narrowProducts; }
    bool isWide() const { return _wide; }

    ProductOrderList* categoriesList() const { return _categoriesList; }
    ProductOrderList* productsList() const { return _productsList; }
    QPushButton* saveButton() const { return _saveButton; }

    // One move, as a drop reports it. Ignored while a save runs.
    void reorder(OrderList list, int from, int to);
    void selectCategory(int index);
    void save();
    void reload();

    // The rows of the save, in the order shown: categories with "position"
    // from 1, and the products of each with "display_order" from 1. An "id"
    // that is not a number fails.
    static std::pair<Json, Json> orderRows(const QList<Json>& categories);
    // A copy of the answer to work on: objects only in "products".
    static QList<Json> workingCopy(const QList<Json>& answer);

    static constexpr int kSideBySideFrom = 720;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _save(WriteHandle write);
    PressOptions _savePress();
    void _redraw();
    void _applyWidth();
    QWidget* _panel(ProductOrderList* list, QLabel*& heading, QLabel*& count, const char* key);

    ProductsService _service;
    std::optional<QList<Json>> _categories;
    std::optional<QString> _error;
    int _selected = 0;
    bool _changed = false;
    bool _narrowProducts = false;
    bool _wide = true;

    QStackedLayout* _states;
    QWidget* _progressPage;
    QWidget* _messagePage;
    QVBoxLayout* _messageLayout;
    QPointer<QWidget> _message;
    QWidget* _editor;
    ProductSegments* _narrowSwitch;
    QWidget* _categoriesPanel;
    QWidget* _productsPanel;
    QLabel* _categoriesHeading;
    QLabel* _categoriesCount;
    QLabel* _productsHeading;
    QLabel* _productsCount;
    ProductOrderList* _categoriesList;
    ProductOrderList* _productsList;
    QLabel* _changedText;
    QPushButton* _saveButton;
    QWidget* _saveProgress;
};
