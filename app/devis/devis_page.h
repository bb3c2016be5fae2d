#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "devis/services/devis_service.h"

#include <optional>

class QComboBox;
class QLineEdit;
class TiskrelFilterPanel;

// The quotes of the active company: a search field and a status filter
// applied by "Filtrer", the paged quote cards (a card opens the quote), and
// "Nouveau devis", the editor on a new quote. With `create` the editor opens
// once, after the first show.
class DevisPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit DevisPage(QString initialQuery = {}, bool create = false, std::optional<DevisService> service = std::nullopt,
                       QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    QString appliedQuery() const { return _appliedQuery; }
    QString appliedStatus() const { return _appliedStatus; }

    // The statuses of the filter: value sent and label.
    static const QList<std::pair<QString, QString>>& statuses();
    // Cents (a number, or a text read as a real number; else 0) as the
    // French amount of Belgium: "1 234,56 €", narrow no-break spaces between
    // thousands, a no-break space before the sign.
    static QString _money(const Json& value);
    // The date, "valable jusqu’au …" when given, and the title when not blank.
    static QString metaLine(const Json& quote);

    void _refilter();
    QCoro::Task<void> _create();

    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    void fitToWidth() override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _card(const Json& quote, QWidget* parent);
    QWidget* _badge(const QString& status, QWidget* parent);
    QCoro::Task<void> _open(QString id);

    DevisService _service;
    QString _status;
    QString _appliedQuery;
    QString _appliedStatus;

    TiskrelFilterPanel* _panel = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _statusBox = nullptr;
    PagedList* _list = nullptr;
};
