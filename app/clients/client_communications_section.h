#pragma once

#include "clients/models/client_models.h"
#include "communication/services/communication_service.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class ClientSectionScaffold;
class QVBoxLayout;

// The "Communications" section: the messages the company sent to the
// client through the messaging hub, 30 a page, filtered by channel; a tap
// opens one in the hub's message sheet. The last load asked wins: the
// answers of loads it superseded are dropped.
class ClientCommunicationsSection : public QWidget {
    Q_OBJECT
public:
    explicit ClientCommunicationsSection(const ClientItem& client, QWidget* parent = nullptr);

    const QList<Json>& rows() const { return _rows; }
    const std::optional<QString>& channel() const { return _channel; }
    int currentPage() const { return _currentPage; }
    int lastPage() const { return _lastPage; }
    int total() const { return _total; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }

    void _load(bool more = false);
    // The chip of that channel ("Tous": none) chosen.
    void _choose(std::optional<QString> channel);

    // The client's e-mail addresses (once, lower-cased), then its phone
    // numbers in E.164 form, at most 50.
    static QStringList _recipients(const ClientItem& client);
    // The label of a channel key; empty for a key outside the table.
    static QString channelLabel(const QString& channel);
    static QString statusLabel(const QString& status);
    static QString messageTitle(const Json& message);
    static QString messageSubtitle(const Json& message);

    static constexpr int kMaxRecipients = 50;

private:
    QCoro::Task<void> _loadTask(bool more);
    CommunicationService& _service();
    void _redraw();

    ClientItem _client;
    std::optional<CommunicationService> _communication;
    QList<Json> _rows;
    std::optional<QString> _channel;
    int _currentPage = 1;
    int _lastPage = 1;
    int _total = 0;
    bool _loading = true;
    std::optional<QString> _error;
    quint64 _loadNumber = 0;

    ClientSectionScaffold* _scaffold;
    QVBoxLayout* _list;
};
