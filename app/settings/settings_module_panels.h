#pragma once

#include "core/session/access_service.h"
#include "core/session/user_access.h"
#include "settings/services/gestion_settings_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

// The "Modules" tab of the company settings: the company's modules and
// whether each is on for it in Vortan, read-only.
class ModulesSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ModulesSettingsPanel(QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<QString>& failure() const { return _failure; }
    const QList<Json>& modules() const { return _modules; }

    QCoro::Task<QList<Json>> _load();
    void _reload();

    // The row of one module ("module-" + its key).
    static QWidget* _moduleRow(const Json& module);
    // The leading icon of a module's key.
    static QString _iconFor(const QString& key);

private:
    QCoro::Task<void> _run();
    void _redrawList();

    std::optional<GestionSettingsService> _service;
    QList<Json> _modules;
    std::optional<QString> _failure;
    bool _loading = true;
    quint64 _loads = 0;

    QVBoxLayout* _listLayout;
    QPointer<QWidget> _list;
};
