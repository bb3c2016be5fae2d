#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

class PagedList;
class QComboBox;
class QLineEdit;
class QPushButton;
class TiskrelFilterPanel;

// The list of work sites with its search, its status filter and the entry
// to create one; with `create`, the creation page opens once after the
// first frame.
class ChantiersPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit ChantiersPage(bool create = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    // The count line's text for a total.
    static QString countLabel(qint64 total);
    // The panel narrower than this puts the field and the drop-down at its width.
    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _card(const Json& chantier, QWidget* parent);
    void _reload();
    QCoro::Task<void> _create();
    QCoro::Task<void> _open(QString chantierId);
    void _sizeFilters();

    GestionService _service;
    QString _status = QStringLiteral("actifs");
    // What the list asks for: the filters as they stood at the last "Filtrer".
    QString _appliedSearch;
    QString _appliedStatus = QStringLiteral("actifs");
    TiskrelFilterPanel* _panel;
    QLineEdit* _search;
    QComboBox* _statusBox;
    PagedList* _list;
};
