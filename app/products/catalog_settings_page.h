#pragma once

#include "core/widgets/after_unknown.h"

#include "core/utils/json.h"
#include "products/allergens_panel.h"
#include "products/catalog_definitions.h"
#include "products/services/products_service.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SettingsSectionPicker;
class TiskrelDecoratedField;
class TiskrelScreenScaffold;

// The catalog's reference entities, one kind at a time: a flat list, the
// category tree, or the allergen register. Without a kind it offers the kind
// picker and starts on the categories; embedded, it is the bare column.
class CatalogSettingsPage : public QWidget {
    Q_OBJECT
public:
    CatalogSettingsPage(ProductsService service, bool embedded = false, std::optional<QString> kind = std::nullopt,
                        QWidget* parent = nullptr);

    const CatalogDefinition& selected() const { return *_selected; }
    const QList<Json>& entities() const { return _entities; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& integrationFilter() const { return _filter; }
    const QSet<qint64>& collapsed() const { return _collapsed; }
    // Null when embedded.
    TiskrelScreenScaffold* scaffold() const { return _scaffold; }
    SettingsSectionPicker* picker() const { return _picker; }
    AllergensSettingsPanel* allergensPanel() const { return _allergens; }

    QCoro::Task<void> _load(bool silent = false);
    QCoro::Task<void> _select(int index);
    QCoro::Task<void> _edit(std::optional<Json> entity);
    QCoro::Task<void> _delete(WriteHandle write, Json entity);
    void _setFilter(std::optional<QString> filter);
    void _toggleCollapsed(qint64 id);

    static constexpr int kIndent = 24;

private:
    void _redraw();
    void _showKind();
    QWidget* _body();
    QWidget* _categoryTreeView(QWidget* parent);
    QWidget* _flatList(QWidget* parent);
    QWidget* _messagePane(const QString& text, QWidget* parent);

    ProductsService _service;
    bool _embedded;
    std::optional<QString> _kind;
    const CatalogDefinition* _selected;
    QList<Json> _entities;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _filter;
    QSet<qint64> _collapsed;
    // Answers of a load that another one has replaced are dropped.
    int _loadGeneration = 0;

    TiskrelScreenScaffold* _scaffold = nullptr;
    SettingsSectionPicker* _picker = nullptr;
    QVBoxLayout* _area;
    QPointer<QWidget> _card;
    QPointer<AllergensSettingsPanel> _allergens;
    QLabel* _cardIcon = nullptr;
    QLabel* _cardTitle = nullptr;
    QScrollArea* _cardBody = nullptr;
};

// The create or edit form of one reference entity (key "catalog-entity-dialog").
// Closes with true once saved.
class CatalogEntityDialog : public QWidget {
    Q_OBJECT
public:
    using Close = std::function<void(bool)>;

    // readAgain reads the list behind again after a new entry's save whose
    // answer never came (the save is then not offered again).
    CatalogEntityDialog(ProductsService service, const CatalogDefinition& definition, std::optional<Json> entity, Close close,
                        AfterUnknown::Step readAgain, QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions() const;
    QString text(const QString& key) const;
    void setText(const QString& key, const QString& text);
    bool isActive() const;
    bool isSaving() const;
    const std::optional<QString>& error() const { return _error; }
    QString fieldError(const QString& key) const;

    QCoro::Task<void> _save();

    static constexpr int kWidth = 620;

private:
    void _redraw();
    AfterUnknown _afterUnknown() const;

    ProductsService _service;
    CatalogDefinition _definition;
    std::optional<Json> _entity;
    Close _close;
    AfterUnknown::Step _readAgain;
    QMap<QString, QWidget*> _controllers;
    QMap<QString, TiskrelDecoratedField*> _decorations;
    QCheckBox* _active;
    std::optional<QString> _error;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};
