#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QList>

#include <optional>

class LoadPane;
class QScrollArea;
class QVBoxLayout;

// The company's stores: its own points of sale and, with resellers, the
// resellers' stores. Full screen, a card opens the store's activity; embedded
// in the sales settings, a row opens the store's settings.
class StoresPage : public TiskrelListPage {
    Q_OBJECT
public:
    StoresPage(bool embedded = false, bool createAtOpen = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    bool isEmbedded() const { return _embedded; }
    bool isLoading() const;
    bool resellers() const { return _resellers; }
    const QList<Json>& stores() const { return _stores; }
    const std::optional<QString>& error() const;

    // The embedded row's line under the name: code, "Revendeur", "Clôture …", address.
    static QString _rowSubtitle(const Json& store, bool resellers);
    // "Clôture 18 h" for "18:00:00"; none for four characters or fewer.
    static std::optional<QString> _cutoffPart(const Json& value);
    // The card's line: the code, and " · " with the address when it is not blank.
    static QString _cardSubtitle(const Json& store);

    void reload();
    static constexpr int kNarrowBelow = 600;

protected:
    void openCreation() override;
    void fitToWidth() override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _askResellers();
    QCoro::Task<void> _create();
    QCoro::Task<void> _openStore(Json store);
    QCoro::Task<void> _openBackOffice();
    void _setHeaderActions();
    void _redraw();
    QWidget* _card(const Json& store, QWidget* parent);
    QWidget* _row(const Json& store, QWidget* parent);

    bool _embedded;
    std::optional<bool> _narrowActions;
    GestionService _service;
    bool _resellers = true;
    QList<Json> _stores;
    QVBoxLayout* _list;
    QWidget* _listBox;
    LoadPane* _pane;
};
