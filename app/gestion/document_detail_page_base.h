#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "gestion/document_detail_view.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LoadPane;

// What the detail pages of the documents share: the load pane over the
// detail view (its content kept while it loads again), one guard for the
// actions that change data, and the pages of the linked documents.
class DocumentDetailPageBase : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // One action of the document, as the kit's press named "document-action":
    // refused while another runs; the document read again after a success;
    // a failure told, and after an unknown outcome the document read again
    // before any action is offered (a credit note made all the same shows).
    // The action is given the handle its write goes with.
    QCoro::Task<void> _pressAction(WriteStep<QCoro::Task<void>()> action);
    // True while one of the document's actions runs (the kit's press).
    bool isBusy() const;
    DocumentDetailView* view() const { return _view; }

    // An object of the answer under key, else none.
    static std::optional<Json> answerBlock(const Json& answer, const char* key);
    // The "message" of an action's answer, else the fallback.
    static QString answerMessage(const Json& answer, const QString& fallback);

protected:
    // progressKey names the pane's progress bar; reload is what "Réessayer" runs.
    DocumentDetailPageBase(const QString& title, const char* progressKey, QWidget* parent);

    virtual QCoro::Task<void> _reload() = 0;
    QCoro::Task<void> _actThenReload(WriteHandle write, WriteStep<QCoro::Task<void>()> action);
    virtual void _redraw() = 0;
    // The view drawn with params, made the first time, shown in the pane.
    void _showView(DocumentDetailParams params);
    // Opens page over this one, from a link of the document.
    void _openPage(QWidget* page);
    void _snack(const QString& text);

    LoadPane* _pane = nullptr;
    DocumentDetailView* _view = nullptr;
    std::shared_ptr<DocumentSectionStates> _sections = std::make_shared<DocumentSectionStates>();
};
