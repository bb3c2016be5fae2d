#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class LoadPane;

// One supplier purchase order: status (changed from its chip's menu),
// header, actions (PDF, e-mail, editor, goods receipt), figures, lines,
// receipts, references and work site. The actions follow "can_manage" and
// "can_edit".
class PurchaseDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    PurchaseDetailPage(QString id, GestionService service, QWidget* parent = nullptr);

    enum class State { loading, failed, shown };
    State state() const;
    const std::optional<Json>& order() const { return _order; }
    void reload();
    void changeStatus(const QString& status);

    static constexpr int kHeaderBesideFrom = 560;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _chooseStatus(WriteHandle write);
    QCoro::Task<void> _setStatus(WriteHandle write, QString status);
    PressOptions _statusPress();
    QCoro::Task<void> _openPdf();
    QCoro::Task<void> _send();
    QCoro::Task<void> _edit();
    QCoro::Task<void> _receive();
    QWidget* _content(const Json& order);

    QString _id;
    GestionService _service;
    std::optional<Json> _order;
    LoadPane* _pane;
};
