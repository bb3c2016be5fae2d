/*
 * Shows a searchable list in a dialog, fed page by page by the caller's loader, and hands back the
 * entry pressed. load() fills the entries and page counters, and _redraw() rebuilds the rows from
 * that state before and after each request. The constructor, the search field, its button and the
 * "more" button all go through load(), where _loading turns away a second request while one runs.
 * Pressing a row closes the route with that entry, which is what workspacePick() awaits.
 */
#include "gestion/widgets/workspace_pick.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "gestion/services/document_reader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Entry rows share one object name, so a lookup by that name can find several of them. The style
// sheet moves the text left, since a push button centres it by default.
QPushButton* workspacePickRow(const QString& text, const char* key)
{
    auto* row = new QPushButton(text);
    row->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(row, QStringLiteral("text"));
    row->setStyleSheet(QStringLiteral("text-align: left;"));
    return row;
}

// Reads a page number out of the answer; what does not read as a whole number gives the fallback,
// so an answer without "meta" still leaves usable counters.
int workspacePickInt(const Json& value, int fallback)
{
    const std::optional<qint64> whole = doc::wholeNumber(value);
    return whole ? int(*whole) : fallback;
}

} // namespace

// The widgets come first, then the first draw, then the first request: _redraw() touches the bar,
// the error label, the search button and the row layout, so all of them must exist by then.
WorkspacePickDialog::WorkspacePickDialog(FocusRoute* route, WorkspacePickLabel label, WorkspacePickLoader loader, QWidget* parent)
    : QWidget(parent), _route(route), _label(std::move(label)), _loader(std::move(loader))
{
    setObjectName(QStringLiteral("workspace-pick"));
    // 512 by 260, fixed, so the dialog keeps its size while rows come and go; longer lists scroll
    // inside.
    setFixedSize(560 - 48, 420 - 160);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("workspace-pick-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher"));
    _searchButton = new QPushButton;
    _searchButton->setObjectName(QStringLiteral("workspace-pick-search-button"));
    _searchButton->setToolTip(QStringLiteral("Rechercher"));
    TiskrelTheme::setVariant(_searchButton, QStringLiteral("icon"));
    tiskrelSetButtonIcon(_searchButton, QStringLiteral("search"), 20, [](const TiskrelColors& c) { return c.primary; });
    // Typing alone loads nothing: the button or the submit key searches.
    connect(_searchButton, &QPushButton::clicked, this, [this] { launch(this, load()); });
    // The return key still works while the search button is disabled during a request; load() then
    // returns at once.
    connect(_search, &QLineEdit::returnPressed, this, [this] { launch(this, load()); });
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_searchButton);
    column->addLayout(searchRow);
    _bar = new QProgressBar;
    // An empty range makes the bar run without a percentage, as the length of a request is not
    // known.
    _bar->setRange(0, 0);
    _bar->setMaximumHeight(3);
    _bar->setTextVisible(false);
    column->addWidget(_bar);
    _errorLabel = plainLabel(QString(), nullptr, "workspace-pick-error");
    _errorLabel->setWordWrap(true);
    column->addWidget(_errorLabel);
    auto* list = new QWidget;
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(2);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("workspace-pick-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _redraw();
    launch(this, load());
}

QList<QWidget*> WorkspacePickDialog::actions() const { return {_cancel}; }

// Replaces the entries with page 1, or with more appends the page after the current one. The
// search text is read from the field when the request is made.
QCoro::Task<void> WorkspacePickDialog::load(bool more)
{
    // A call made while another runs is dropped, not queued.
    if (_loading)
        co_return;
    _loading = true;
    _error.reset();
    _redraw();
    const int asked = more ? _page + 1 : 1;
    // This copy lives in the coroutine's frame, so the callable stays alive across the wait even
    // if the dialog and its member are gone.
    const WorkspacePickLoader loader = _loader;
    try {
        const Json answer = co_await guarded(this, loader(_search->text().trimmed(), asked));
        QList<Json> found = doc::list(answer, "data");
        if (more)
            _entries.append(found);
        else
            _entries = std::move(found);
        const Json& meta = json::at(answer, "meta");
        // Without "current_page" the page asked for is taken as the current one, and without
        // "last_page" the last is 1, so no "more" button is offered.
        _page = workspacePickInt(json::at(meta, "current_page"), asked);
        _lastPage = workspacePickInt(json::at(meta, "last_page"), 1);
    } catch (const Cancelled&) {
        // The dialog is gone at this point: rethrowing skips the lines below, which would touch
        // its members.
        throw;
    } catch (const std::exception& failure) {
        // The page counter is unchanged too: if page 2 fails, _page is still 1 and the next press
        // of "more" asks for page 2 again.
        _error = settingsError(failure); // what was shown stays
    }
    _loading = false;
    _redraw();
}

// Throws away all the rows and builds them anew from _entries, _page, _lastPage, _loading and
// _error.
void WorkspacePickDialog::_redraw()
{
    _bar->setVisible(_loading);
    _searchButton->setEnabled(!_loading);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    while (QLayoutItem* item = _rows->takeAt(0)) {
        // Deleted later, not now: the "more" button reaches this code from its own click and must
        // outlive it. The layout item is ours once taken, and the closing stretch is an item
        // without a widget.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The click handlers hold a guarded pointer, which turns null if the route is destroyed before
    // a press.
    QPointer<FocusRoute> guard(_route);
    auto* none = workspacePickRow(QStringLiteral("Aucun"), "workspace-pick-none");
    connect(none, &QPushButton::clicked, this, [guard] {
        if (guard)
            guard->closeWith(Json{{"id", ""}});
    });
    _rows->addWidget(none);
    for (const Json& entry : _entries) {
        auto* row = workspacePickRow(_label ? _label(entry) : json::text(entry, "id"), "workspace-pick-entry");
        // The entry is captured by value, since a later load replaces or extends _entries.
        connect(row, &QPushButton::clicked, this, [guard, entry] {
            if (guard)
                guard->closeWith(entry);
        });
        _rows->addWidget(row);
    }
    // While a request runs an empty list proves nothing yet, so the "no result" line waits for the
    // end.
    if (_entries.isEmpty() && !_loading)
        _rows->addWidget(plainLabel(QStringLiteral("Aucun résultat."), nullptr, "workspace-pick-empty"));
    // With 3 pages the button shows after pages 1 and 2; after page 3 the test 3 < 3 fails and it
    // is left out.
    if (_page < _lastPage) {
        auto* more = new QPushButton(QStringLiteral("Charger la suite"));
        more->setObjectName(QStringLiteral("workspace-pick-more"));
        TiskrelTheme::setVariant(more, QStringLiteral("outlined"));
        more->setEnabled(!_loading);
        connect(more, &QPushButton::clicked, this, [this] { launch(this, load(true)); });
        _rows->addWidget(more, 0, Qt::AlignLeft);
    }
    _rows->addStretch(1);
}

// The builder holds its own copies of the label and the loader, and the picker it makes takes
// copies in turn, so nothing refers back to the caller's arguments while the dialog is open.
QCoro::Task<std::optional<Json>> workspacePick(QWidget* context, WorkspacePickLabel label, WorkspacePickLoader loader)
{
    FocusRoute::Builder builder = [label, loader](FocusRoute* route) -> QWidget* {
        auto* picker = new WorkspacePickDialog(route, label, loader);
        auto* dialog = new FocusDialog(QStringLiteral("Associer à un chantier"), picker, picker->actions());
        // The picker's body is 512 wide: the frame's own cap would clip it.
        dialog->setMaxWidth(560);
        return dialog;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}
