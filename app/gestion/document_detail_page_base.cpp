#include "gestion/document_detail_page_base.h"

#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/load_pane.h"

#include <QPointer>

DocumentDetailPageBase::DocumentDetailPageBase(const QString& title, const char* progressKey, QWidget* parent)
    : TiskrelScreenScaffold(title, nullptr, parent)
{
    _pane = new LoadPane(loadPaneProgress(progressKey, 160), [this] { launch(this, _reload()); });
    _pane->setKeepsContent(true);
    setBody(_pane);
}

std::optional<Json> DocumentDetailPageBase::answerBlock(const Json& answer, const char* key)
{
    const Json& value = json::at(answer, key);
    return value.is_object() ? std::optional<Json>(value) : std::nullopt;
}

QString DocumentDetailPageBase::answerMessage(const Json& answer, const QString& fallback)
{
    const Json& message = json::at(answer, "message");
    return message.is_null() || json::textOf(message).isEmpty() ? fallback : json::textOf(message);
}

QCoro::Task<void> DocumentDetailPageBase::_guard(std::function<QCoro::Task<void>()> action)
{
    if (_busy)
        co_return;
    _busy = true;
    _redraw();
    bool failed = false;
    try {
        co_await guarded(this, action());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        failed = true;
        _snack(settingsError(failure));
    }
    if (!failed)
        co_await guarded(this, _reload());
    _busy = false;
    _redraw();
}

void DocumentDetailPageBase::_showView(DocumentDetailParams params)
{
    if (!_view) {
        _view = new DocumentDetailView(std::move(params));
    } else {
        _view->setParams(std::move(params));
    }
    _pane->showContent(_view);
}

void DocumentDetailPageBase::_openPage(QWidget* page)
{
    if (page)
        launch(this, [](QPointer<DocumentDetailPageBase> from, QWidget* opened) -> QCoro::Task<void> {
            if (from)
                co_await pushPageForResult(from, opened);
        }(this, page));
}

void DocumentDetailPageBase::_snack(const QString& text) { showSnackBar(this, text); }
