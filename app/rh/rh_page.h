#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/services/rh_service.h"

#include <QPointer>

#include <array>
#include <optional>

class QStackedWidget;
class TiskrelSectionTabs;

// What the page opens at start: the worker editor or the training form.
enum class RhCreate { worker, training };

// "Ressources humaines": seven sections behind one row of tabs. A section's
// panel is built the first time its tab is chosen and kept, with its data
// and scroll, for the page's lifetime; every panel works through the page's
// one service.
class RhPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit RhPage(int initialPage = 0, std::optional<RhCreate> create = std::nullopt, QWidget* parent = nullptr);

    static constexpr int kTabCount = 7;

    int selectedIndex() const { return _selected; }
    // The panel of that tab, null until it is built.
    QWidget* panel(int index) const;
    void _select(int index);

    // The registry names of the panels that come with later screens, by tab;
    // each is handed "service" and, for the trainings, "openCreate".
    static QString panelClass(int index);
    static QString tabLabel(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    RhService& _service();
    QWidget* _build(int index);
    QCoro::Task<void> _openWorkerEditor();

    std::optional<RhService> _rh;
    std::optional<RhCreate> _create;
    int _selected;
    bool _shownOnce = false;
    TiskrelSectionTabs* _tabs;
    QStackedWidget* _panels;
    std::array<QPointer<QWidget>, kTabCount> _slots;
};
