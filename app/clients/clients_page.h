#pragma once

#include "clients/services/client_organilog_import_service.h"
#include "clients/clients_page_list.h"
#include "clients/services/clients_service.h"
#include "core/ui/list_page.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"

#include <QList>
#include <QString>

#include <optional>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTimer;
class TiskrelFlowLayout;

// How long the search waits after the last keystroke.
inline Tunable kClientsSearchDebounce{std::chrono::milliseconds(350)};

// The clients of the active company, page by page: searched, filtered by
// status, review, resellers and (where the company lists store customers)
// origin, with an alphabet rail; a client opens its record, "Nouveau client"
// the creation page, "Importer Organilog" uploads an Organilog CSV export.
class ClientsPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit ClientsPage(QString initialQuery = {}, bool openCreate = false, QWidget* parent = nullptr);
    ~ClientsPage() override;

    // What the page holds (tests read it).
    const QList<ClientItem>& clients() const { return _clients; }
    int total() const { return _total; }
    int currentPage() const { return _page; }
    bool hasMore() const { return _hasMore; }
    bool isLoading() const { return _loading; }
    bool isLoadingMore() const { return _loadingMore; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const;
    // The import's press runs, its reload after an unknown outcome included.
    bool isImporting() const;
    const std::optional<QString>& error() const { return _error; }
    bool resellersAvailable() const { return _resellersAvailable; }
    bool showStoreCustomers() const { return _showStoreCustomers; }
    QString status() const { return _status; }
    QString origin() const { return _origin; }
    bool reviewOnly() const { return _reviewOnly; }
    bool resellersOnly() const { return _resellersOnly; }
    ClientsList* list() const { return _list; }
    QLineEdit* searchField() const { return _search; }

    QCoro::Task<void> _load(bool more = false, bool silent = false);
    // Each value given replaces the current one; then the first page again.
    void _setFilters(std::optional<bool> reviewOnly, std::optional<bool> resellersOnly, std::optional<QString> status,
                     std::optional<QString> origin);
    void _searchChanged();
    QCoro::Task<void> _open(ClientItem client);
    QCoro::Task<void> _create();
    QCoro::Task<void> _importOrganilog(WriteHandle write);
    QCoro::Task<void> _detectResellers();
    QCoro::Task<void> _detectStoreCustomers();

    // Appends, in order, the clients of page whose id is not listed yet.
    static void _appendUnseen(QList<ClientItem>& listed, QList<ClientItem> page);
    // The import's counts read as the answer gives them; 0 when missing or null.
    static QString importCount(const Json& answer, const char* key);

protected:
    void openCreation() override;
    void fitToWidth() override;

private:
    void _reload() { launch(this, _load()); }
    void _redraw();
    void _publishActions();

    ClientsService _service;
    ClientOrganilogImportService _importService;

    bool _reviewOnly = false;
    bool _resellersOnly = false;
    bool _resellersAvailable = false;
    bool _showStoreCustomers = false;
    QString _origin;
    QString _status = QStringLiteral("active");
    bool _loading = true;
    bool _loadingMore = false;
    bool _firstPageRunning = false;
    static inline const QString kImportAction = QStringLiteral("clients-import");
    std::optional<bool> _publishedImporting;
    std::optional<QString> _error;
    QList<ClientItem> _clients;
    int _page = 0;
    int _total = 0;
    bool _hasMore = false;
    int _requestCounter = 0;
    int _generation = 0;

    QWidget* _body;
    QLineEdit* _search;
    QTimer* _searchTimer;
    QWidget* _statusSegments;
    QPushButton* _reviewChip;
    QPushButton* _resellersChip;
    QWidget* _originSegments;
    ClientsList* _list;
};
