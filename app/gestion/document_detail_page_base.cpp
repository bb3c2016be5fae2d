/*
 * Runs the shared life of a document page, from loading to changing it. _pressAction starts a
 * press under one fixed key, and its handler goes through _actThenReload, which runs the action
 * and then the subclass's _reload. isBusy asks about that same key, so a _redraw made during the
 * press can draw the actions as busy.
 */
#include "gestion/document_detail_page_base.h"

#include "core/widgets/busy_action.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/load_pane.h"

#include <QPointer>

DocumentDetailPageBase::DocumentDetailPageBase(const QString& title, const char* progressKey, QWidget* parent)
    : TiskrelScreenScaffold(title, nullptr, parent)
{
    // _reload is pure virtual here, so the closure leaves the call for later; the constructor
    // itself must not make it.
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

namespace {

const QString kDocumentAction = QStringLiteral("document-action");

} // namespace

bool DocumentDetailPageBase::isBusy() const { return isPressRunning(this, kDocumentAction); }

QCoro::Task<void> DocumentDetailPageBase::_actThenReload(WriteHandle write, WriteStep<QCoro::Task<void>()> action)
{
    // The order matters: the reload must read what the action has finished writing.
    co_await guarded(this, action(write));
    co_await guarded(this, _reload());
}

QCoro::Task<void> DocumentDetailPageBase::_pressAction(WriteStep<QCoro::Task<void>()> action)
{
    PressHandler handler = [this, action](WriteHandle write) { return _actThenReload(write, action); };
    PressOptions options{.unknown = AfterUnknown::reload([this] { return _reload(); }), .key = kDocumentAction};
    // A QCoro task starts running when it is created, so the press is already under way before it
    // is awaited and isBusy can answer true in the redraw below.
    QCoro::Task<bool> pressing = awaitPress(nullptr, this, std::move(handler), std::move(options));
    // Started: the actions are drawn busy until it ends.
    _redraw();
    const bool ran = co_await guarded(this, std::move(pressing));
    if (ran)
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
    // The page and the pointer are passed as arguments because a coroutine copies its parameters
    // into its frame, while captures would die with the temporary lambda.
    if (page)
        launch(this, [](QPointer<DocumentDetailPageBase> from, QWidget* opened) -> QCoro::Task<void> {
            if (from)
                co_await pushPageForResult(from, opened);
        }(this, page));
}

void DocumentDetailPageBase::_snack(const QString& text) { showSnackBar(this, text); }
