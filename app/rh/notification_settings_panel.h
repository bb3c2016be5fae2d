#pragma once

#include "core/utils/json.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class RhLoadArea;

// "Notifications RH": the templates and rules the backend sends by, each
// created through a dialog that stays open and busy until the answer, and
// the workers' push devices, each revoked with one press.
class NotificationSettingsPanel : public QWidget {
    Q_OBJECT
public:
    NotificationSettingsPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }
    RhLoadArea* area() const { return _area; }

    // The texts trimmed, then the channels: "in_app", "push", "email" as chosen.
    static Json templateBody(const QString& code, const QString& name, const QString& title, const QString& body, bool push, bool email);
    // The template id as text, each number a whole one or 0.
    static Json ruleBody(const QString& event, const QString& templateId, const QString& audience, const QString& delay, const QString& interval,
                         const QString& count);
    static QString deviceTitle(const Json& device);
    static QString deviceSubtitle(const Json& device);

    QCoro::Task<void> reload();
    QCoro::Task<void> createTemplate();
    // Only with a template; without a supported event it opens nothing.
    QCoro::Task<void> createRule();
    QCoro::Task<void> revoke(WriteHandle write, QString id);

private:
    QWidget* _content(const Json& configuration, const QList<Json>& devices);
    QCoro::Task<RhWrite> _written(QCoro::Task<Json> write);

    RhService _service;
    bool _embedded;
    RhLoadArea* _area;
    Json _configuration = Json::object();
};
