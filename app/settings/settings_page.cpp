/*
 * Shows the settings of one area: loads them, switches between a progress bar, a load error and
 * the content, and runs writes for the content. The first successful load creates the content,
 * with callbacks that lead back into the page; later redraws hand it the current data. That data
 * is a shared constant snapshot, replaced whole by a load or by the answer to saved application
 * settings. The write coroutines here tell a refusal in a snack bar and rethrow a failure whose
 * outcome is unknown. The load error view and the painted module badge are built here too.
 */
#include "settings/settings_page.h"

#include "core/session/app_session.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/company_switch.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "settings/settings_company.h"
#include "settings/settings_content.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

SettingsLoadErrorView::SettingsLoadErrorView(std::function<void()> onRetry, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-load-error"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new TiskrelIconLabel(QStringLiteral("warning_amber"), 64, {}, this);
    icon->setFixedColor(QColor(0xFFFFA000));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Impossible de charger les réglages"), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 600));
    column->addWidget(title);
    // The failure and "Réessayer" are the kit's error view, under the title.
    _view = new ErrorView(QString(), std::move(onRetry), this);
    // The outer column already gives 24 px on each side, so the kit view's own margins are
    // dropped.
    _view->layout()->setContentsMargins(0, 0, 0, 0);
    _view->messageLabel()->setObjectName(QStringLiteral("settings-load-error-text"));
    TiskrelTheme::setTextRole(_view->messageLabel(), QStringLiteral("secondary"));
    _view->retryButton()->setObjectName(QStringLiteral("settings-load-retry"));
    column->addWidget(_view);
    column->addStretch(1);
}

void SettingsLoadErrorView::setError(const QString& text) { _view->setMessage(text); }

QString SettingsLoadErrorView::errorText() const { return _view->messageLabel()->text(); }

ModuleBadge::ModuleBadge(bool enabled, QWidget* parent) : QWidget(parent), _enabled(enabled)
{
    setObjectName(QStringLiteral("settings-module-badge"));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ModuleBadge::text() const { return _enabled ? QStringLiteral("Activé") : QStringLiteral("Non activé"); }

QSize ModuleBadge::sizeHint() const
{
    // Uses the same font as paintEvent, so the two have to change together. A text 40 wide and 14
    // high gives 64 by 24: 12 px free on each side, 5 above and below.
    const QFontMetrics metrics(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 600));
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 10};
}

void ModuleBadge::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QColor tone = _enabled ? c.primary : c.error;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each edge so that the 1 px border, centred on its path, falls on
    // whole pixels. At 64 by 24 the pill is 63 by 23 and its radius 11.5, which makes the ends
    // half circles.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = tone;
    fill.setAlphaF(0.12);
    QColor border = tone;
    border.setAlphaF(0.35);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(tone);
    painter.setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 600));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SettingsPage::SettingsPage(SettingsArea area, std::optional<int> section, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Paramètres"), nullptr, parent), _area(area), _sectionIndex(section)
{
    setObjectName(QStringLiteral("settings-page"));
    setEyebrow(settingsAreaLabel(area));
    setIcon(settingsAreaIcon(area));

    _states = new QStackedWidget();
    _progress = new QWidget();
    auto* progress = new QVBoxLayout(_progress);
    progress->addStretch(1);
    progress->addWidget(tiskrelBusyBar(_progress, "settings-page-progress"), 0, Qt::AlignHCenter);
    progress->addStretch(1);
    _errorView = new SettingsLoadErrorView([this] { reload(true); });
    _states->addWidget(_progress);
    _states->addWidget(_errorView);
    setBody(new SettingsAppearance(_states));

    _redraw();
    reload(true);
}

QList<TiskrelSectionTab> SettingsPage::interventionTabs()
{
    QList<TiskrelSectionTab> tabs;
    for (const SettingsSection& section : _interventionSections())
        tabs.append(section.tab());
    return tabs;
}

void SettingsPage::showSection(int section)
{
    // An unset index differs from any number, so a first call goes through. Before the data is
    // there, the index is just remembered, and the content is built with it later.
    if (_sectionIndex == section)
        return;
    _sectionIndex = section;
    _redraw();
}

const SettingsService& SettingsPage::service()
{
    // Created on first use and then kept; the coroutines copy it, so that their awaited call does
    // not depend on the page's member.
    if (!_service)
        _service.emplace(_area == SettingsArea::chantiers);
    return *_service;
}

void SettingsPage::reload(bool showLoader) { launch(this, _reload(showLoader)); }

QCoro::Task<void> SettingsPage::_reload(bool showLoader)
{
    // Each load takes a number, and an answer counts just while its number is the latest: with 1
    // pending and 2 started, 1 is dropped, be it data or a failure. The newest load clears
    // _loading, even when a quiet reload overtook one that showed the loader.
    const quint64 number = ++_loadNumber;
    if (showLoader) {
        _loading = true;
        _error.reset();
        _redraw();
    }
    const SettingsService loader = service();
    try {
        SettingsData loaded = co_await guarded(this, loader.load());
        // A later load took over: its answer is the one kept.
        if (number != _loadNumber)
            co_return;
        // A new snapshot replaces the pointer; whoever still holds the former one keeps reading
        // unchanged data.
        _data = std::make_shared<const SettingsData>(std::move(loaded));
        _error.reset();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (number != _loadNumber)
            co_return;
        // The sections loaded before stay on screen.
        _error = errorText(failure);
    }
    _loading = false;
    _redraw();
}

void SettingsPage::_redraw()
{
    // Loader and error view appear only while there is no data; after a first success, _loading
    // and _error no longer change what is drawn here.
    if (!_data) {
        if (_loading) {
            _states->setCurrentWidget(_progress);
        } else {
            _errorView->setError(_error.value_or(QString()));
            _states->setCurrentWidget(_errorView);
        }
        return;
    }
    if (!_content) {
        // The callbacks below may be called after the page is gone, so they hold a QPointer and
        // test it. Those that return a task are plain functions, not coroutines: self is read
        // before they return, and the member coroutine keeps its own arguments.
        const QPointer<SettingsPage> self(this);
        SettingsContentOperations operations;
        operations.editCompany = [self](Json company) {
            if (self)
                launch(self, self->_editCompany(std::move(company)));
        };
        operations.selectCompany = [self](QString slug) {
            if (self)
                launch(self, self->_selectCompany(std::move(slug)));
        };
        operations.fieldService.saveApplication = [self](WriteHandle write, Json values) -> QCoro::Task<bool> {
            if (!self)
                return SettingsPage::_refused();
            return self->_saveApplication(write, std::move(values));
        };
        operations.fieldService.createConfigEntity = [self](WriteHandle write, QString kind, Json body) -> QCoro::Task<bool> {
            if (!self)
                return SettingsPage::_refused();
            return self->_createConfigEntity(write, std::move(kind), std::move(body));
        };
        operations.fieldService.updateConfigEntity = [self](WriteHandle write, QString kind, qint64 id, Json body) -> QCoro::Task<bool> {
            if (!self)
                return SettingsPage::_refused();
            return self->_updateConfigEntity(write, std::move(kind), id, std::move(body));
        };
        operations.fieldService.deleteConfigEntity = [self](WriteHandle write, QString kind, qint64 id) -> QCoro::Task<bool> {
            if (!self)
                return SettingsPage::_refused();
            return self->_deleteConfigEntity(write, std::move(kind), id);
        };
        operations.fieldService.reload = [self]() -> QCoro::Task<void> {
            if (!self)
                return SettingsPage::_nothing();
            return self->_reload(false);
        };
        operations.users = _userWrites();
        _content = new SettingsContent(_area, _sectionIndex, _data, std::move(operations));
        _states->addWidget(_content);
    } else {
        _content->update(_area, _sectionIndex, _data);
    }
    _states->setCurrentWidget(_content);
}

QCoro::Task<void> SettingsPage::_editCompany(Json company)
{
    const QPointer<SettingsPage> self(this);
    SettingsCompanySave save = [self](WriteHandle write, Json body) { return SettingsPage::_saveCompany(write, self, std::move(body)); };
    const bool saved = co_await guarded(this, showSettingsCompanyDialog(this, std::move(company), std::move(save)));
    if (!saved)
        co_return;
    showSnackBar(this, QStringLiteral("Entreprise enregistrée."));
    co_await _reload(false);
}

QCoro::Task<void> SettingsPage::_saveCompany(WriteHandle write, QPointer<SettingsPage> page, Json body)
{
    if (!page)
        throw Cancelled();
    const SettingsService writer = page->service();
    // Kept and rethrown after the handler, so the dialog still learns of the failure once a
    // refusal has been shown. The page may have gone during the wait, hence the second test of it.
    std::exception_ptr failure;
    try {
        co_await writer.updateCompany(write, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    // A refusal is told here; an answer that never came is the dialog's to
    // tell, once. The dialog stays open on a failure, with what was typed.
    if (failure && page && !isOutcomeUnknown(failure))
        showSnackBar(page, stripExceptionPrefix(errorText(failure)));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsPage::_selectCompany(QString slug)
{
    if (slug.isEmpty())
        co_return;
    // In the shell, its own question: every space's typed work and running
    // writes are asked about before the company changes.
    if (tiskrelSwitchCompany(this, slug))
        co_return;
    try {
        co_await guarded(this, AppSession::instance().selectCompany(slug));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        showSnackBar(this, stripExceptionPrefix(errorText(failure)));
        co_return;
    }
    // The shell usually makes way for the new company and this page is gone
    // by now; while it stands, a fresh page of the company area replaces it.
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    // Replaces the page only while it is the top of its stack; outside a stack, or under another
    // page, it is left alone.
    if (!route.stack || route.stack->top() != route.page)
        co_return;
    auto* fresh = new SettingsPage(SettingsArea::company);
    // With pages [A, settings] the pop leaves [A] and the push gives [A, fresh]; a page that
    // cannot be popped is replaced as root. After the pop just the local route and fresh are used,
    // as this page may be on its way out.
    if (route.stack->canPop()) {
        route.stack->pop();
        route.stack->push(fresh);
    } else {
        route.stack->setRoot(fresh);
    }
}

bool SettingsPage::isSaving() const
{
    // The content exists only after a first load, and its field service part may be null; both are
    // tested before use.
    return _content && (_content->isBusy() || (_content->fieldService() && _content->fieldService()->isWriting()));
}

QCoro::Task<bool> SettingsPage::_refused() { co_return false; }

QCoro::Task<void> SettingsPage::_nothing() { co_return; }

QCoro::Task<bool> SettingsPage::_saveApplication(WriteHandle write, Json values)
{
    // Run by the field service's press, which draws it busy.
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await writer.updateApplicationSettings(write, std::move(values));
    } catch (...) {
        failure = std::current_exception();
    }
    // The write is awaited without guarded, so it can end after the page is gone; self is tested
    // before any member is touched.
    if (!self)
        co_return false;
    // The backend's answer goes into a copy of the snapshot, which saves a reload.
    if (answer && _data)
        _data = std::make_shared<const SettingsData>(_data->copyWith(std::move(*answer)));
    // Redraws after a failure too, handing the content the unchanged data again.
    _redraw();
    if (failure) {
        // No answer: the press reads the page again before the switch is live.
        if (isOutcomeUnknown(failure))
            std::rethrow_exception(failure);
        showSnackBar(this, settingsError(failure));
        co_return false;
    }
    showSnackBar(this, QStringLiteral("Réglages enregistrés."));
    co_return true;
}

// Common end of the three entity writes. True means saved, false means refused or page gone, and
// an unknown outcome is thrown. A QCoro::Task starts when it is created, so the write is already
// under way when it arrives here.
QCoro::Task<bool> SettingsPage::_mutateConfig(QCoro::Task<void> action)
{
    // Run by a press of the page's writes, which draws the page busy.
    const QPointer<SettingsPage> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        showSnackBar(this, QStringLiteral("Modification enregistrée."));
        // The result waits for the fresh data. A failed reload is caught in _reload, so the write
        // still counts as done and true is returned.
        co_await _reload(false);
    }
    if (failure) {
        // No answer: the press or save step that runs it tells it and reads
        // again what it changed; a refusal is told here, once.
        if (isOutcomeUnknown(failure))
            std::rethrow_exception(failure);
        if (self)
            showSnackBar(this, settingsError(failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SettingsPage::_createConfigEntity(WriteHandle write, QString kind, Json body)
{
    const SettingsService writer = service();
    // Awaiting here, rather than returning the task, keeps writer alive in this frame until the
    // write is over; the update and delete below do the same.
    co_return co_await _mutateConfig(writer.createMobileConfigEntity(write, std::move(kind), std::move(body)));
}

QCoro::Task<bool> SettingsPage::_updateConfigEntity(WriteHandle write, QString kind, qint64 id, Json body)
{
    const SettingsService writer = service();
    co_return co_await _mutateConfig(writer.updateMobileConfigEntity(write, std::move(kind), id, std::move(body)));
}

QCoro::Task<bool> SettingsPage::_deleteConfigEntity(WriteHandle write, QString kind, qint64 id)
{
    const SettingsService writer = service();
    co_return co_await _mutateConfig(writer.deleteMobileConfigEntity(write, std::move(kind), id));
}
