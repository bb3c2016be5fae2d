#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/list_period.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_document_kind.h"
#include "gestion/gestion_new_document.h"
#include "gestion/services/gestion_service.h"

#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TiskrelFilterPanel;

// The list of one kind of sales document: search and filters applied on
// "Filtrer", cards that open the detail page, the create button (the editor
// on a new document of the matching kind) and, for orders, a selection to
// group or invoice. With `openEditor` the editor opens once after the first frame.
class GestionDocumentsPage : public TiskrelListPage {
    Q_OBJECT
public:
    GestionDocumentsPage(GestionDocumentKind kind, bool openEditor = false, std::optional<GestionService> service = std::nullopt,
                         QWidget* parent = nullptr);

    GestionDocumentKind kind() const { return _kind; }
    PagedList* list() const { return _list; }
    const GestionService& service() const { return _service; }

    // The creatable counterpart of a kind; none for tickets.
    static std::optional<GestionNewDocument> _newType(GestionDocumentKind kind);
    // The status filter's choices (value, label), in order.
    static QList<std::pair<QString, QString>> statusChoices(GestionDocumentKind kind);
    static QString countLabel(GestionDocumentKind kind, qint64 total);
    // The card's title and subtitle.
    static QString cardTitle(GestionDocumentKind kind, const Json& document);
    static QString cardSubtitle(const Json& document);
    // What the list asks for at the next load (the filters as at the last "Filtrer").
    GestionListFilter appliedFilter() const { return _appliedFilter; }
    QString appliedReseller() const { return _appliedReseller; }

    // The selection of orders, in the order ticked.
    bool selecting() const { return _selecting; }
    const QStringList& selectedIds() const { return _selected; }
    void setSelecting(bool on);
    void toggleSelected(const QString& id);
    // True while a grouping or an invoicing of the selection runs.
    bool isBusy() const;

    // "Filtrer": the filters as they stand now, from page 1.
    void applyFilters();
    // From page 1 with the filters last applied.
    void reload();
    QCoro::Task<void> _create();
    // One order ("Regrouper") or one invoice ("Facturer") of the selected
    // orders: the press of either header action.
    QCoro::Task<void> _group(WriteHandle write, bool invoice);

    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QCoro::Task<void> _loadResellers();
    QCoro::Task<void> _pickExactDate();
    QCoro::Task<void> _open(QString id);
    // After a grouping whose answer never came: the selection goes, the
    // list reads again (what was made shows there) before either is offered.
    QCoro::Task<void> _afterUnknownGrouping();
    QCoro::Task<void> _openGrouped(bool invoice, QString id);
    QWidget* _card(const Json& document, QWidget* parent);
    void _publishActions();
    void _refreshDateButton();
    void _sizeFilters();
    void _rebuildCards();

    GestionDocumentKind _kind;
    GestionService _service;

    QString _status;
    QString _locked;
    QString _reseller;
    ListPeriod _period = ListPeriod::all;
    std::optional<QDate> _exactDate;
    GestionListFilter _appliedFilter;
    QString _appliedReseller;

    bool _selecting = false;
    QStringList _selected;

    TiskrelFilterPanel* _panel = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _statusBox = nullptr;
    PeriodDropdown* _periodBox = nullptr;
    QComboBox* _lockBox = nullptr;
    QComboBox* _resellerBox = nullptr;
    QPushButton* _dateButton = nullptr;
    QToolButton* _dateClear = nullptr;
    QPushButton* _apply = nullptr;
    PagedList* _list = nullptr;
};
