#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/list_period.h"
#include "core/widgets/paged_list.h"
#include "devis/services/devis_service.h"

#include <optional>

class QComboBox;
class QLineEdit;
class TiskrelFilterPanel;

// The sales invoices of the active company: search and filters applied on
// "Filtrer", cards that open the invoice, and "Nouvelle facture" (the editor
// on a new invoice). With `openEditor` the editor opens once after the first frame.
class FacturesPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit FacturesPage(bool openEditor = false, std::optional<DevisService> service = std::nullopt, QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    GestionListFilter appliedFilter() const { return _applied; }

    static QString countLabel(qint64 total);
    // Cents as "-1 234,56 €"; a text that is no whole number counts as 0.
    // Another currency than EUR ends in its code.
    static QString _money(const Json& amount, const QString& currency = {});
    static QString statusLabel(const QString& status);
    // "Reste …" of an issued invoice with a whole balance above 0, else empty.
    static QString balanceLine(const Json& invoice);
    static QString infoLine(const Json& invoice);

    void applyFilters();
    QCoro::Task<void> _create();

    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _card(const Json& invoice, QWidget* parent);
    QCoro::Task<void> _open(QString id);
    void _sizeFilters();

    DevisService _service;
    QString _status;
    QString _locked;
    ListPeriod _period = ListPeriod::all;
    GestionListFilter _applied;

    TiskrelFilterPanel* _panel = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _statusBox = nullptr;
    PeriodDropdown* _periodBox = nullptr;
    QComboBox* _lockBox = nullptr;
    PagedList* _list = nullptr;
};
