#pragma once

#include "clients/services/clients_service.h"
#include "core/utils/json.h"
#include "clients/services/client_workspace_service.h"
#include "core/widgets/busy_action.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

// "Documents et activité": a client's file as the management backend sees
// it. Key figures, the documents and activity by section, page by page,
// each row opening its detail page, attachments, and the client actions.
class ClientWorkspace : public QWidget {
    Q_OBJECT
public:
    ClientWorkspace(qint64 clientId, std::function<void(qint64)> onOpenClient, QWidget* parent = nullptr);

    qint64 clientId() const { return _clientId; }
    const std::optional<Json>& workspace() const { return _workspace; }
    const QList<Json>& rows() const { return _rows; }
    const QString& section() const { return _section; }
    const std::optional<QString>& error() const { return _error; }
    int currentPage() const { return _currentPage; }
    int lastPage() const { return _lastPage; }
    bool isBusy() const { return _busy; }
    bool isLoadingMore() const { return _loadingMore; }

    // Reloads the workspace and the first page, or with more the next page.
    void load(bool more = false);
    void _selectSection(const QString& section);
    void action(const QString& key);

    bool _canOpen(const Json& row) const;
    void open(const Json& row);
    void _openAttachment(const Json& row, const Json& attachment);
    void toast(const QString& text);

    static QString _eventDate(const Json& value);
    // A section's label, the key itself when it has none.
    static QString sectionLabel(const QString& key);
    // Whether a width shows the row of section buttons (else the drop-down).
    static bool navigationWide(int width) { return width >= kWideNavigationFrom; }
    // The width the navigation is laid out in.
    int navigationWidth() const;
    QStringList sectionKeys() const;
    // The VAT number the VIES check uses: billing's, else the client's, trimmed.
    QString vatNumber() const;

    static constexpr int kWideNavigationFrom = 700;
    static constexpr int kMargin = 16;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _load(bool more);
    QCoro::Task<void> _action(WriteHandle write, QString key);
    // The press of an action of the header or of its menu, one per key.
    PressHandler _actionRun(const QString& key);
    PressOptions _actionPress(const QString& key);
    QCoro::Task<void> _merge();
    QCoro::Task<void> _invite();
    QCoro::Task<void> _voucher(bool giftCard);
    QCoro::Task<void> _attachment(Json row, Json attachment);
    ClientWorkspaceService& _api();
    void _redraw();
    QWidget* _header();
    QWidget* _figures();
    QWidget* _navigation();
    QWidget* _clientActions();
    QWidget* _errorBlock();
    QWidget* _emptyBlock();
    QWidget* _documentRow(const Json& row);

    qint64 _clientId;
    std::function<void(qint64)> _onOpenClient;
    std::optional<ClientWorkspaceService> _service;
    std::optional<Json> _workspace;
    QList<Json> _rows;
    QString _section;
    std::optional<QString> _error;
    int _currentPage = 1;
    int _lastPage = 1;
    bool _busy = false;
    bool _loadingMore = false;
    std::optional<bool> _shownWide;

    QScrollArea* _scroll;
    QWidget* _content = nullptr;
};

// The open-client callback of a record screen: the record screen of another
// client takes the place of record in its navigator, on the same service.
std::function<void(qint64)> clientRecordReplacer(QWidget* record, ClientsService service);
