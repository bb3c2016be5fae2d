#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPair>

class QComboBox;
class QLineEdit;
class QVBoxLayout;
class TiskrelFilterPanel;

// The recurring invoice templates with a search, a status and a frequency
// filter that "Filtrer" applies, each time as a new list; the button that
// creates a template shows while the backend says the user may manage them.
class RecurringInvoicesPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit RecurringInvoicesPage(bool openCreate = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    bool mayManage() const { return _mayManage; }
    const QList<QPair<QString, QString>>& frequencyLabels() const { return _frequencies; }
    static QString countLabel(qint64 total);
    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _load(int page);
    QWidget* _row(const Json& record, QWidget* parent);
    void _reload();
    void _newList();
    void _redrawActions();
    void _fillFrequencies();
    void _sizeFilters();
    QCoro::Task<void> _edit(std::optional<Json> record);
    QCoro::Task<void> _open(Json record);

    GestionService _service;
    QString _status;
    QString _frequency;
    int _reloadCounter = 0;
    bool _mayManage = false;
    QList<QPair<QString, QString>> _frequencies;
    QLineEdit* _search;
    QComboBox* _statusBox;
    QComboBox* _frequencyBox;
    TiskrelFilterPanel* _panel;
    QVBoxLayout* _column;
    PagedList* _list = nullptr;
};
