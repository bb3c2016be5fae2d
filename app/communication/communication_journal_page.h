#pragma once

#include "communication/services/communication_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

class PagedList;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QWidget;
struct PagedResult;

// The follow-up of what the messaging engine sent: one quota chip per
// channel, a recipient search applied on Enter, channel and status menus,
// and the endless list of messages; a row opens the message sheet. Without
// a service the page makes its own at first use.
class CommunicationJournalPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit CommunicationJournalPage(std::optional<CommunicationService> service = std::nullopt, QWidget* parent = nullptr);

    int generation() const { return _generation; }
    PagedList* list() const { return _list; }
    QLineEdit* searchField() const { return _search; }

    // The chip text of a quota entry.
    static QString quotaText(const Json& entry);
    // The row's subtitle: date, kind, subject and error joined by " · ".
    static QString rowSubtitle(const Json& row);
    static QString countText(qint64 total);

    static constexpr int kSearchWidth = 260;

private:
    CommunicationService& _serviceInUse();
    QCoro::Task<void> _loadQuotas();
    void _drawQuotas();
    void _reload();
    QCoro::Task<PagedResult> _loadPage(int page, QString query, QString channel, QString status);
    QWidget* _row(const Json& row, QWidget* parent);
    void _open(const QString& id);

    std::optional<CommunicationService> _service;
    QVBoxLayout* _column;
    QWidget* _quotaBox;
    QLineEdit* _search;
    QComboBox* _channelMenu;
    QComboBox* _statusMenu;
    PagedList* _list = nullptr;
    // The search as last submitted: the pages of one list keep it whatever
    // the field holds meanwhile.
    QString _query;
    QString _channel;
    QString _status;
    int _generation = 0;
    QList<Json> _quotas;
};
