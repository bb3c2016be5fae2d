#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// A flat button holding a two-line row, as tall as its lines: the theme's
// button height would clip them. The row's key must be set first.
void gestionSettingsRowHeight(QPushButton* row);

// A settings card listing records of some backend: the title, an add button
// when onAdd is given, then one row per record. The owner supplies the load
// and the rows; the card never calls a backend itself. It loads when first
// shown, on "Réessayer", after an add that gives true and when a row asks;
// only the latest load is shown. Keys: "settings-list-add",
// "settings-list-loading", "settings-list-error", "settings-list-retry",
// "settings-list-empty", "settings-list-rows".
class SettingsListCard : public QWidget {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<QList<Json>>()>;
    // One row for a record; reload lets the row's own actions refresh the card.
    using ItemBuilder = std::function<QWidget*(QWidget* context, const Json& item, std::function<void()> reload)>;
    // The add button's action; the card reloads when it gives true.
    using OnAdd = std::function<QCoro::Task<bool>(QWidget* context)>;

    SettingsListCard(QString title, QString subtitle, Load load, ItemBuilder itemBuilder, OnAdd onAdd = {},
                     QString addLabel = {}, QString emptyText = {}, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    const QString& subtitle() const { return _subtitle; }
    const Load& load() const { return _load; }
    const ItemBuilder& itemBuilder() const { return _itemBuilder; }
    const OnAdd& onAdd() const { return _onAdd; }
    const QString& addLabel() const { return _addLabel; }
    const QString& emptyText() const { return _emptyText; }

    bool isLoading() const { return !_items.has_value() && !_failure; }
    const std::optional<QList<Json>>& items() const { return _items; }

    // A new load in place of the pending one; ends when it is over, its
    // failure shown on the card, not passed on.
    QCoro::Task<void> _reload();
    // Starts a reload on the card's behalf.
    void reload();
    QCoro::Task<void> _add();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();

    QString _title;
    QString _subtitle;
    Load _load;
    ItemBuilder _itemBuilder;
    OnAdd _onAdd;
    QString _addLabel;
    QString _emptyText;

    bool _started = false;
    quint64 _generation = 0; // the latest load
    std::optional<QList<Json>> _items;
    std::optional<QString> _failure;

    QWidget* _list;
    QVBoxLayout* _listLayout;
};
