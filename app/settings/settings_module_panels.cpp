/*
 * Draws the company's modules as rows and keeps them in step with the backend's answer. A reload
 * clears the state, shows the progress bar and starts a coroutine; when that ends, it stores
 * either the modules or the failure text and redraws. The redraw picks one view from that state:
 * progress, failure with retry, an empty notice, or one row per module. A counter of loads lets
 * the newest one decide what is shown, so an older answer that arrives late is dropped.
 */
#include "settings/settings_module_panels.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "products/services/products_service.h"
#include "settings/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* settingsPanelText(const QString& text, const char* key, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    // Module labels can come from the backend, so plain text keeps Qt from reading markup in them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The kit's error view, its message under the panel's key.
QWidget* settingsPanelFailure(const QString& text, const char* key, std::function<void()> onRetry)
{
    auto* view = new ErrorView(text, std::move(onRetry));
    view->messageLabel()->setObjectName(QString::fromLatin1(key));
    view->retryButton()->setObjectName(QStringLiteral("settings-panel-retry"));
    return view;
}

QWidget* settingsPanelProgress(const char* key)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->addWidget(tiskrelBusyBar(box, key), 0, Qt::AlignHCenter);
    return box;
}

} // namespace

ModulesSettingsPanel::ModulesSettingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-modules-panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(settingsTitleLabel(QStringLiteral("Modules et accès"), card));
    QLabel* intro = settingsPanelText(QStringLiteral("Les modules activés pour cette société dans Vortan."), nullptr, card);
    TiskrelTheme::setTextRole(intro, QStringLiteral("secondary"));
    column->addWidget(intro);
    _listLayout = new QVBoxLayout();
    _listLayout->setContentsMargins(0, 4, 0, 4);
    column->addLayout(_listLayout);
    QLabel* outro = settingsPanelText(
        QStringLiteral("Un module s’active depuis Vortan. Contacte ton administrateur pour ouvrir ou fermer un accès."), nullptr, card);
    TiskrelTheme::setTextRole(outro, QStringLiteral("secondary"));
    column->addWidget(outro);
    outer->addWidget(new SettingsSurface(card));
    outer->addStretch(1);
    // Must come last: _reload draws the progress bar into _listLayout, which has to exist by then.
    _reload();
}

QCoro::Task<QList<Json>> ModulesSettingsPanel::_load()
{
    if (!_service)
        _service.emplace(BusinessSettingsService(AuthenticatedHttpClient()));
    // A local copy lives in the coroutine's frame, so the awaited call does not rest on the
    // panel's member while suspended.
    const GestionSettingsService service = *_service;
    co_return co_await service.modules();
}

void ModulesSettingsPanel::_reload()
{
    _loading = true;
    _failure.reset();
    _modules.clear();
    // The state was reset above, so this draws the progress bar before the load is launched.
    _redrawList();
    launch(this, _run());
}

QCoro::Task<void> ModulesSettingsPanel::_run()
{
    // Numbers this load. If load 1 is pending when load 2 starts, _loads becomes 2; the answer of
    // load 1 then finds 1 != 2 and leaves without touching the list, the failure or _loading.
    const quint64 load = ++_loads;
    try {
        QList<Json> modules = co_await guarded(this, _load());
        if (load != _loads)
            co_return;
        _modules = std::move(modules);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (load != _loads)
            co_return;
        _failure = settingsError(failure);
    }
    _loading = false;
    _redrawList();
}

QString ModulesSettingsPanel::_iconFor(const QString& key)
{
    if (key == QStringLiteral("surveys"))
        return QStringLiteral("poll");
    if (key == QStringLiteral("interventions"))
        return QStringLiteral("handyman");
    return QStringLiteral("extension");
}

QWidget* ModulesSettingsPanel::_moduleRow(const Json& module)
{
    const QString key = json::text(module, "key");
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("module-") + key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    // The card keeps its light fill in the dark theme: so does the icon's ink.
    auto* icon = new TiskrelIconLabel(_iconFor(key), 22, {}, row);
    icon->setFixedColor(settingsTitleStyle(row).color);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // A null label falls back to the module's key, so the row still has a title.
    const Json& label = json::at(module, "label");
    QLabel* title = settingsPanelText(label.is_null() ? key : json::textOf(label), "settings-module-title", row);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 600));
    texts->addWidget(title);
    const Json& description = json::at(module, "description");
    const QString subtitle = description.is_null() ? QString() : json::textOf(description);
    // A null, empty or blank description gets no label, so the row has no empty second line.
    if (!subtitle.trimmed().isEmpty()) {
        QLabel* second = settingsPanelText(subtitle, "settings-module-description", row);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        texts->addWidget(second);
    }
    line->addLayout(texts, 1);
    const Json& enabled = json::at(module, "enabled");
    // Only a JSON boolean true counts as enabled; null, 1 or "true" gives the other badge. The
    // type test must come first, since get<bool> throws on another type.
    line->addWidget(new ModuleBadge(enabled.is_boolean() && enabled.get<bool>(), row), 0, Qt::AlignVCenter);
    return row;
}

void ModulesSettingsPanel::_redrawList()
{
    if (_list) {
        // The old view is hidden and detached at once but deleted later: the redraw can be started
        // by the retry button inside it, which must outlive its own click. On the first call _list
        // is null and there is nothing to remove.
        _list->hide();
        _list->setParent(nullptr);
        _list->deleteLater();
    }
    if (_loading) {
        _list = settingsPanelProgress("settings-modules-progress");
    } else if (_failure) {
        _list = settingsPanelFailure(*_failure, "settings-modules-error", [this] { _reload(); });
    } else if (_modules.isEmpty()) {
        _list = settingsPanelText(QStringLiteral("Aucun module configuré."), "settings-modules-empty");
    } else {
        _list = new QWidget();
        auto* column = new QVBoxLayout(_list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const Json& module : _modules)
            column->addWidget(_moduleRow(module));
    }
    _listLayout->addWidget(_list);
}
