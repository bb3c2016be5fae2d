/*
 * Loads the user's rights, the saved dock arrangement and the company's features, then shows the
 * dock editor built from them. The panel holds one view at a time, progress, failure or editor,
 * and _redraw() picks it from the loading and failure state. _load() therefore sets that state
 * before each redraw, and a retry simply runs it again.
 */
#include "focus/menu_settings_panel.h"

#include "core/session/company_features_service.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The kit's error view under the keys the settings' panels share.
QWidget* menuPanelFailure(const QString& text, std::function<void()> onRetry)
{
    auto* view = new ErrorView(text, std::move(onRetry));
    view->messageLabel()->setObjectName(QStringLiteral("settings-menu-error"));
    view->retryButton()->setObjectName(QStringLiteral("settings-panel-retry"));
    return view;
}

QWidget* menuPanelProgress()
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->addWidget(tiskrelBusyBar(box, "settings-menu-progress"), 0, Qt::AlignHCenter);
    return box;
}

} // namespace

MenuSettingsPanel::MenuSettingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-menu-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    launch(this, _load());
}

QCoro::Task<void> MenuSettingsPanel::_load()
{
    // Numbers the loads so that only the latest may change the panel. If load 2 starts while load
    // 1 is waiting, load 1 finds 1 != 2 and leaves without touching the state.
    const quint64 load = ++_loads;
    _loading = true;
    _failure.reset();
    _redraw();
    if (!_accessService)
        _accessService.emplace(AuthenticatedHttpClient());
    if (!_preferenceService)
        _preferenceService.emplace(AuthenticatedHttpClient());
    const AccessService access = *_accessService;
    const DockPreferenceService preferences = *_preferenceService;
    try {
        // Results wait in locals until all three calls have succeeded, so a failure halfway does
        // not mix new rights with an old arrangement.
        UserAccess rights = co_await guarded(this, access.load());
        DockPreferences arrangement = co_await guarded(this, preferences.load());
        const CompanyFeaturesService companyFeatures;
        const CompanyFeatures features = co_await guarded(this, companyFeatures.features());
        if (load != _loads)
            co_return;
        _access = std::move(rights);
        _preferences = std::move(arrangement);
        _horeca = features.horeca;
        _productOrder = features.productOrder;
    } catch (const Cancelled&) {
        // Caught ahead of the general case so that a cancellation is passed on and not shown as an
        // error.
        throw;
    } catch (const std::exception& failure) {
        if (load != _loads)
            co_return;
        _failure = settingsError(failure);
    }
    _loading = false;
    _redraw();
}

QList<FocusFamily> MenuSettingsPanel::_families() const
{
    return focusAllowedFamilies(focusFamilies(), _access, _horeca, _productOrder);
}

// Replaces the current view with the one for the present state. The editor reports each change
// back into _preferences, so an editor built later starts from the latest arrangement.
void MenuSettingsPanel::_redraw()
{
    if (_view) {
        _view->hide();
        _view->setParent(nullptr);
        // Deletion is deferred because the redraw may come from the old view's own retry button,
        // whose click is still being handled.
        _view->deleteLater();
    }
    // The editor is the same widget as the view just discarded, so its pointer must not outlive
    // it.
    _editor = nullptr;
    if (_loading) {
        _view = menuPanelProgress();
    } else if (_failure) {
        _view = menuPanelFailure(*_failure, [this] { launch(this, _load()); });
    } else {
        // No service: the editor makes its own and saves each change itself.
        _editor = new DockCustomizePage(_families(), _preferences.value_or(DockPreferences()),
                                        [this](DockPreferences changed) { _preferences = std::move(changed); }, nullptr, true);
        _view = _editor;
    }
    _column->addWidget(_view);
}
