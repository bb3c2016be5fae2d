/*
 * Shows a client's documents and activity by section, and loads them from the server. _load reads
 * the workspace (sections, rights, figures), then one page of the current section's history, and
 * keeps the answers in _workspace, _section, _rows and the page numbers. _redraw then rebuilds the
 * whole content from those members, so a change of state shows only once it has run. _busy lets
 * one load run at a time and disables the controls meanwhile. Rows open other pages, attachments
 * go to the PDF viewer or the save dialog, and the function at the end swaps one client's record
 * for another's.
 */
#include "clients/client_workspace.h"

#include "clients/client_detail_page.h"
#include "clients/client_record_kit.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/error_view.h"
#include "core/widgets/export_file.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_viewer_page.h"
#include "gestion/services/commercial_document_service.h"
#include "gestion/services/gestion_document_kind.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_status_labels.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ties a key of the server's statistics to the caption of its tile.
struct WorkspaceFigure {
    const char* key;
    const char* label;
};
// Tiles appear in this order. The first three are amounts and the last a plain count; _figures
// tells them apart by key, so another count added here needs a case there too.
const WorkspaceFigure kWorkspaceFigures[] = {
    {"invoiced_minor", "Facturé"}, {"paid_minor", "Payé"}, {"due_minor", "Solde"}, {"overdue_invoices", "Factures en retard"}};

// An unknown key gives nothing rather than a default, because callers differ: sectionLabel shows
// the key itself, while _errorBlock speaks of the history in general.
std::optional<QString> workspaceSectionLabel(const QString& key)
{
    static const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("surveys"), QStringLiteral("Relevés")},       {QStringLiteral("quotes"), QStringLiteral("Devis")},
        {QStringLiteral("orders"), QStringLiteral("Commandes")},      {QStringLiteral("deliveries"), QStringLiteral("Livraisons")},
        {QStringLiteral("invoices"), QStringLiteral("Factures")},     {QStringLiteral("credit-notes"), QStringLiteral("Avoirs")},
        {QStringLiteral("payments"), QStringLiteral("Paiements")},    {QStringLiteral("documents"), QStringLiteral("Documents")},
        {QStringLiteral("activity"), QStringLiteral("Activité")}};
    for (const auto& [k, label] : labels)
        if (k == key)
            return label;
    return std::nullopt;
}

// The type of a single row, in the singular, as opposed to the section keys: "credit_note" here,
// "credit-notes" there. A type not listed gives nothing, and the row then shows no kind.
std::optional<QString> workspaceKindLabel(const QString& type)
{
    if (type == u"quote")
        return QStringLiteral("Devis");
    if (type == u"invoice")
        return QStringLiteral("Facture");
    if (type == u"survey")
        return QStringLiteral("Relevé");
    if (type == u"order")
        return QStringLiteral("Commande");
    if (type == u"delivery_note")
        return QStringLiteral("Livraison");
    if (type == u"credit_note")
        return QStringLiteral("Avoir");
    return std::nullopt;
}

// The first of the keys present (not null) in the row, as text.
QString workspaceFirstText(const Json& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::optional<QString> text = json::optText(row, key))
            return *text;
    return {};
}

// Returns the value itself and not its text, so that the caller can test it for null and format
// it. The result is a reference taken from row, so row must stay alive while it is used.
const Json& workspaceFirstValue(const Json& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (!json::at(row, key).is_null())
            return json::at(row, key);
    return json::at(row, "");
}

// Empties a layout, nested ones included. takeAt hands over the item but not its widget, so each
// is disposed of separately; a stretch has neither widget nor layout and only its item is deleted.
void workspaceClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so the old widget is hidden at once, or it
            // would show over the new content until then.
            widget->hide();
            // Not a plain delete: a redraw can start inside the click of a button that stands in
            // this very layout, such as "Actualiser", and that button must survive until its
            // handler returns.
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            workspaceClearLayout(inner);
        }
        delete item;
    }
}

QLabel* workspaceSmall(const QString& text, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// A row block: the whole block reacts to a tap when it can be opened.
class WorkspaceRowBlock : public QFrame {
public:
    WorkspaceRowBlock(std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        if (_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // As on the summary cards, a release outside the block does nothing. Attachment buttons
        // accept their own clicks, so pressing one doesn't open the row as well.
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// The scroll area, its content and the column must exist before the first _redraw, which casts the
// content's layout. The first load then starts by itself, so the owner has nothing to call.
ClientWorkspace::ClientWorkspace(qint64 clientId, std::function<void(qint64)> onOpenClient, QWidget* parent)
    : QWidget(parent), _clientId(clientId), _onOpenClient(std::move(onOpenClient))
{
    setObjectName(QStringLiteral("client-workspace"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("client-workspace-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Always shown, so that the viewport keeps its width whatever the height of the content.
    // navigationWidth depends on it, and a bar that came and went could switch the navigation
    // between its two forms.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TiskrelTheme::setRole(_scroll, QStringLiteral("transparent"));
    _content = new QWidget;
    TiskrelTheme::setRole(_content, QStringLiteral("transparent"));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(12);
    _scroll->setWidget(_content);
    outer->addWidget(_scroll);

    // The desktop's stand-in for the pull-down: the refresh key.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence::Refresh);
    // The key works only while the focus is in the workspace or one of its children, so it doesn't
    // clash with a refresh elsewhere in the window.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The lambda also drops the checked flag that triggered carries: connected directly, it would
    // arrive as load's "more".
    connect(refresh, &QAction::triggered, this, [this] { load(); });
    addAction(refresh);

    _redraw();
    load();
}

// The service is made at its first use and kept for the life of the workspace.
ClientWorkspaceService& ClientWorkspace::_api()
{
    if (!_service)
        _service.emplace(WorkspaceService(AuthenticatedHttpClient()));
    return *_service;
}

QString ClientWorkspace::sectionLabel(const QString& key) { return workspaceSectionLabel(key).value_or(key); }

// The keys in the server's order, which is also the order of the tabs. The list is empty until a
// workspace has been read.
QStringList ClientWorkspace::sectionKeys() const
{
    QStringList keys;
    if (_workspace)
        for (const Json& key : json::listAt(*_workspace, "sections"))
            keys.append(json::textOf(key));
    return keys;
}

// The billing number first, then the client's own, both trimmed, so a number made of spaces counts
// as none. Empty before the first answer, which also keeps the VIES button out of the header.
QString ClientWorkspace::vatNumber() const
{
    if (!_workspace)
        return {};
    const Json client = json::objectAt(*_workspace, "client");
    const QString billing = json::text(json::objectAt(client, "billing"), "vat_number").trimmed();
    return billing.isEmpty() ? json::text(client, "vat_number").trimmed() : billing;
}

// The width left between the two side margins of the content, which is what the choice between
// tabs and list is made on.
int ClientWorkspace::navigationWidth() const { return _scroll->viewport()->width() - 2 * kMargin; }

// Callers hold the workspace alive (guarded awaits, QPointer): once it is
// gone nothing reaches here.
void ClientWorkspace::toast(const QString& text) { showSnackBar(this, text); }

// ---- loading

void ClientWorkspace::load(bool more)
{
    // A request made during a load is dropped, not queued. A QCoro task starts running as soon as
    // it is called, and _load sets _busy before its first await, so two calls in a row can't both
    // get through.
    if (_busy)
        return;
    launch(this, _load(more));
}

// Without "more" it reads the workspace again and then page 1 of the section; with it, only the
// next page, added to the rows on hand. A failure ends in _error and not in an exception;
// Cancelled alone goes through.
QCoro::Task<void> ClientWorkspace::_load(bool more)
{
    // Set before the redraw below, so that the controls come out disabled and the progress bar
    // shows.
    _busy = true;
    // Kept after the load ends: the retry button reads it to repeat the same kind of load.
    _loadingMore = more;
    _error.reset();
    _redraw();
    // Copies held by the coroutine itself, so that the requests don't depend on members across the
    // awaits.
    const ClientWorkspaceService api = _api();
    const qint64 clientId = _clientId;
    try {
        if (!more) {
            const Json answer = co_await guarded(this, api.workspace(clientId));
            // Stored before the history is asked for. If that second request fails, the header and
            // the figures are already the new ones while the rows remain those of the last
            // successful read.
            _workspace = json::objectAt(answer, "data");
        }
        const QStringList keys = sectionKeys();
        // No section to read, so there is no second request; what an earlier answer left is
        // dropped and _emptyBlock says that no history is accessible.
        if (keys.isEmpty()) {
            _rows.clear();
            _section.clear();
        } else {
            // True on the first load, when _section is still empty, and when a fresh workspace no
            // longer lists the section shown. The first one takes over, and the old rows go with
            // the section they belonged to.
            if (!keys.contains(_section)) {
                _section = keys.first();
                _rows.clear();
                _currentPage = 1;
                _lastPage = 1;
            }
            // From page 2, "more" asks for page 3. A plain reload goes back to page 1, so rows
            // added by later pages are replaced by the first page alone.
            const int page = more ? _currentPage + 1 : 1;
            const Json answer = co_await guarded(this, api.history(clientId, _section, page));
            // Gathered aside and stored in one go. Entries that aren't objects are skipped, since
            // the rows are read by key.
            QList<Json> received;
            for (const Json& row : json::listAt(answer, "data"))
                if (row.is_object())
                    received.append(row);
            if (more)
                _rows += received;
            else
                _rows = received;
            // Without page numbers in the answer this is page 1 of 1, and no "Charger la suite" is
            // offered.
            const Json meta = json::objectAt(answer, "meta");
            _currentPage = int(json::optInt(meta, "current_page").value_or(1));
            _lastPage = int(json::optInt(meta, "last_page").value_or(1));
        }
    } catch (const Cancelled&) {
        // A cancelled load isn't a failure to show: it leaves without writing _error or drawing
        // anything.
        throw;
    } catch (const std::exception& failure) {
        // The rows and page numbers stay as they were, so the list remains readable under the
        // error and a retry of page 3 asks for page 3 again.
        _error = settingsError(failure);
    }
    _busy = false;
    _redraw();
}

void ClientWorkspace::_selectSection(const QString& section)
{
    // Changing _section during a load could put the rows of one section under the title of
    // another, so the choice is ignored until the load is over.
    if (_busy || section == _section)
        return;
    _section = section;
    // Cleared before the load, or the old section's rows would stand under the new tab while
    // waiting. The page numbers go back too, which removes the "Charger la suite" button of the
    // old list.
    _rows.clear();
    _currentPage = 1;
    _lastPage = 1;
    load();
}

// ---- rows

bool ClientWorkspace::_canOpen(const Json& row) const
{
    // Must agree with open, which decides where a row leads: a type added to one needs its branch
    // in the other. In the payments section the type doesn't matter.
    if (_section == u"payments")
        return true;
    const QString type = json::text(row, "document_type");
    if (type == u"quote" || type == u"invoice" || type == u"order" || type == u"delivery_note" || type == u"credit_note")
        return true;
    // A survey row can be opened only through the id of the survey nested in it, so without one it
    // gets no chevron and no tap.
    return type == u"survey" && !json::at(json::objectAt(row, "survey"), "id").is_null();
}

// The document type decides first; the payments section counts only for a row whose type is none
// of those listed. A row that fits no branch opens nothing.
void ClientWorkspace::open(const Json& row)
{
    const QString type = json::text(row, "document_type");
    const QString id = json::text(row, "id");
    // The first of these present names the page that opens; _documentRow uses the same list, so
    // the page carries the title that was tapped.
    const QString title = workspaceFirstText(row, {"document_number", "bank_reference", "title", "id"});
    // Orders, delivery notes and credit notes share one page and differ only by the path of their
    // kind.
    const auto document = [&](GestionDocumentKind kind) {
        client_record::_pushPage(this, QStringLiteral("GestionDocumentDetailPage"),
                                 {{PageArg::variant, gestionDocumentKind::path(kind)}, {PageArg::id, id}}, title);
    };
    if (type == u"quote" || type == u"invoice") {
        // Quotes and invoices share a page as well, told apart by the variant.
        client_record::_pushPage(this, QStringLiteral("CommercialDetailPage"),
                                 {{PageArg::variant, type == u"quote" ? QStringLiteral("quotes") : QStringLiteral("invoices")},
                                  {PageArg::id, id}},
                                 title);
    } else if (type == u"survey") {
        // The page gets the id of the nested survey, not the row's own.
        const Json survey = json::objectAt(row, "survey");
        const Json& surveyId = json::at(survey, "id");
        if (!surveyId.is_null())
            client_record::_pushPage(this, QStringLiteral("ReleveDetailPage"), {{PageArg::id, json::textOf(surveyId)}}, title);
    } else if (type == u"order") {
        document(GestionDocumentKind::orders);
    } else if (type == u"delivery_note") {
        document(GestionDocumentKind::deliveryNotes);
    } else if (type == u"credit_note") {
        document(GestionDocumentKind::creditNotes);
    } else if (_section == u"payments") {
        client_record::_pushPage(this, QStringLiteral("PaymentDetailPage"), {{PageArg::id, id}}, title);
    }
}

// The day goes through the shared French date format and the time is added to the minute, as in "…
// à 09:05". A null or unreadable value gives a text instead of an empty line.
QString ClientWorkspace::_eventDate(const Json& value)
{
    const std::optional<QDateTime> moment = readIsoDateTime(json::textOf(value));
    if (!moment || value.is_null())
        return QStringLiteral("Date indisponible");
    return frenchDateOfIso(moment->toString(Qt::ISODateWithMs)) + QStringLiteral(" à ") + moment->toString(QStringLiteral("HH:mm"));
}

// ---- attachments

void ClientWorkspace::_openAttachment(const Json& row, const Json& attachment) { launch(this, _attachment(row, attachment)); }

namespace {

// The arguments are taken by value because a coroutine can outlast its caller: the copies live in
// its own frame until the answer is there. A plain function also avoids a lambda coroutine, whose
// captures die with the lambda.
QCoro::Task<QByteArray> workspaceFetchPdf(CommercialDocumentService quote, QString attachmentId)
{
    const HttpResponse response = co_await quote.attachment(std::move(attachmentId), true);
    co_return response.body;
}

} // namespace

// The row and attachment are copies for the same reason: a redraw deletes the button that held
// them while the download is still running.
QCoro::Task<void> ClientWorkspace::_attachment(Json row, Json attachment)
{
    // Both ids come from the server: each stays one segment of the path.
    const CommercialDocumentService quote(_api().api(), QStringLiteral("quotes"), json::text(row, "id"));
    const QString attachmentId = json::text(attachment, "id");
    const QString name = json::text(attachment, "name", QStringLiteral("Document"));
    const QString mimeType = json::text(attachment, "mime_type");
    // Either sign is enough: a file named "plan.PDF" sent with a general type still opens in the
    // viewer.
    if (mimeType == u"application/pdf" || name.toLower().endsWith(QLatin1String(".pdf"))) {
        // The loader holds copies and not the workspace, so the viewer can call it without
        // depending on this widget.
        PdfLoader loader = [quote, attachmentId] { return workspaceFetchPdf(quote, attachmentId); };
        co_await openPdfViewer(this, name, std::move(loader), name);
        co_return;
    }
    try {
        const HttpResponse response = co_await guarded(this, quote.attachment(attachmentId, false));
        // No share sheet on this platform: the save dialog (which makes the name safe).
        co_await saveExportFile(response.body, name, mimeType);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // Shown as a passing message and not through _error, which would draw the error block over
        // a list that loaded well and take away "Charger la suite".
        toast(settingsError(failure));
    }
}

// ---- drawing

void ClientWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A redraw rebuilds every widget, so it runs only when the width crosses the limit between
    // tabs and list. Going from wide to narrow costs one redraw, narrowing further none.
    // _shownWide is empty while no navigation is drawn, and then resizing changes nothing.
    const bool wide = navigationWide(navigationWidth());
    if (_shownWide && *_shownWide != wide)
        _redraw();
}

void ClientWorkspace::_redraw()
{
    // The cast relies on the constructor, which gives the content a vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(_content->layout());
    workspaceClearLayout(column);
    column->addWidget(_header());
    if (QWidget* figures = _figures())
        column->addWidget(figures);
    // Cleared first because _navigation sets it only when it draws something; a value left from an
    // earlier drawing would make resizeEvent redraw for nothing.
    _shownWide.reset();
    if (QWidget* navigation = _navigation())
        column->addWidget(navigation);
    if (_busy) {
        QProgressBar* bar = tiskrelBusyBar(nullptr, "client-workspace-progress");
        bar->setFixedHeight(4);
        column->addWidget(bar);
    }
    // The error is added above the rows and doesn't replace them.
    if (_error)
        column->addWidget(_errorBlock());
    // Said only when a load has ended well with no rows: during the first load the list is empty
    // too, but nothing is known yet.
    if (!_busy && _rows.isEmpty() && !_error)
        column->addWidget(_emptyBlock());
    for (const Json& row : std::as_const(_rows))
        column->addWidget(_documentRow(row));
    // On page 2 of 5 the button shows, on 5 of 5 it doesn't. After an error it gives way to the
    // retry button, which asks for the same page when it was a next page that failed.
    if (_currentPage < _lastPage && !_error) {
        auto* more = new QPushButton(QStringLiteral("Charger la suite"));
        more->setObjectName(QStringLiteral("client-workspace-more"));
        TiskrelTheme::setVariant(more, QStringLiteral("tonal"));
        more->setEnabled(!_busy);
        connect(more, &QPushButton::clicked, this, [this] { load(true); });
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

QWidget* ClientWorkspace::_header()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("client-workspace-header"));
    auto* flow = new TiskrelFlowLayout(header, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(QStringLiteral("Documents et activité"), nullptr, "client-workspace-title");
    title->setWordWrap(false);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    flow->addWidget(title);

    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("client-workspace-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setAccessibleName(QStringLiteral("Actualiser"));
    refresh->setFixedSize(40, 40);
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.primary; });
    refresh->setEnabled(!_busy);
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    flow->addWidget(refresh);

    // The server must say true outright; an absent or null right hides the menu.
    if (_workspace && json::at(*_workspace, "can_manage") == Json(true))
        flow->addWidget(_clientActions());
    // Depends on there being a number to check, not on the right to manage the client.
    if (!vatNumber().isEmpty()) {
        auto* vies = new QPushButton(QStringLiteral("Vérifier TVA (VIES)"));
        vies->setObjectName(QStringLiteral("client-workspace-vies"));
        TiskrelTheme::setVariant(vies, QStringLiteral("text"));
        vies->setEnabled(!_busy);
        onPressRun(vies, this, _actionRun(QStringLiteral("vies")), _actionPress(QStringLiteral("vies")));
        flow->addWidget(vies);
    }
    return header;
}

// Reads _workspace without testing it, so it must be called only once one is loaded, as _header
// does.
QWidget* ClientWorkspace::_clientActions()
{
    auto* button = new QPushButton(QStringLiteral("Actions client"));
    button->setObjectName(QStringLiteral("client-workspace-actions"));
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, QStringLiteral("more_vert"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The button is the menu's parent because setMenu doesn't take ownership; this way both go
    // together at the next redraw.
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("client-workspace-actions-menu"));
    QList<QPair<QString, QString>> entries = {{QStringLiteral("merge"), QStringLiteral("Fusionner vers un autre client")},
                                              {QStringLiteral("invite"), QStringLiteral("Inviter au portail")},
                                              {QStringLiteral("supplier"), QStringLiteral("Créer le fournisseur")},
                                              {QStringLiteral("voucher"), QStringLiteral("Créer un code promo")}};
    // Gift cards have a right of their own, on top of the one that shows the menu.
    if (json::at(*_workspace, "can_create_gift_card") == Json(true))
        entries.append({QStringLiteral("gift_card"), QStringLiteral("Créer une carte cadeau")});
    // The key is what ties an entry to its action; the label is only for reading. It also ends the
    // object name, so changing a key changes both.
    for (const auto& [key, label] : entries) {
        QAction* entry = menu->addAction(label);
        entry->setObjectName(QStringLiteral("client-workspace-action-") + key);
        entry->setData(key);
        onActionRun(entry, this, _actionRun(key), _actionPress(key));
    }
    button->setMenu(menu);
    return button;
}

// Gives null when the answer has no statistics, and _redraw then leaves no gap for them.
QWidget* ClientWorkspace::_figures()
{
    if (!_workspace)
        return nullptr;
    const Json& statistics = json::at(*_workspace, "statistics");
    if (!statistics.is_object() || statistics.empty())
        return nullptr;
    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("client-workspace-figures"));
    auto* flow = new TiskrelFlowLayout(figures, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const WorkspaceFigure& figure : kWorkspaceFigures) {
        const Json& value = json::at(statistics, figure.key);
        QString text;
        // A missing figure reads "Indisponible" and not zero, which would be a statement about the
        // client. QByteArray compares the characters of the key, where == on two char pointers
        // would compare addresses. The local variable named figures doesn't hide the namespace:
        // before "::" only namespaces and types are looked up.
        if (value.is_null())
            text = QStringLiteral("Indisponible");
        else if (QByteArray(figure.key) == "overdue_invoices")
            text = json::textOf(value);
        else
            text = figures::amount(value);
        auto* tile = new QFrame;
        tile->setObjectName(QStringLiteral("client-workspace-figure-") + QLatin1String(figure.key));
        TiskrelTheme::setRole(tile, QStringLiteral("metric"));
        tile->setMinimumWidth(150);
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(14, 10, 14, 10);
        inside->setSpacing(2);
        inside->addWidget(workspaceSmall(QString::fromUtf8(figure.label)));
        QLabel* shown = plainLabel(text, nullptr, "client-workspace-figure-value");
        shown->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        inside->addWidget(shown);
        flow->addWidget(tile);
    }
    return figures;
}

// Draws one tab per section when there is room and a drop-down list otherwise. Both show _section
// as selected and report a choice to _selectSection.
QWidget* ClientWorkspace::_navigation()
{
    const QStringList keys = sectionKeys();
    if (keys.isEmpty())
        return nullptr;
    const bool wide = navigationWide(navigationWidth());
    // Remembers which form is on screen, for resizeEvent to compare with.
    _shownWide = wide;
    auto* navigation = new QWidget;
    navigation->setObjectName(QStringLiteral("client-workspace-navigation"));
    navigation->setProperty("wide", wide);
    if (wide) {
        auto* flow = new TiskrelFlowLayout(navigation, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& key : keys) {
            auto* button = new QPushButton(sectionLabel(key));
            button->setObjectName(QStringLiteral("client-workspace-section-") + key);
            button->setMinimumSize(44, 44);
            button->setCheckable(true);
            button->setChecked(key == _section);
            // Read out as selected by assistive technologies.
            button->setAccessibleDescription(key == _section ? QStringLiteral("sélectionné") : QString());
            TiskrelTheme::setVariant(button, QStringLiteral("tab"));
            button->setEnabled(!_busy);
            connect(button, &QPushButton::clicked, this, [this, key, button] {
                // A checkable button has already toggled itself when clicked arrives. This puts it
                // back in line with _section, so pressing the current tab doesn't switch it off.
                // It comes before _selectSection, whose load redraws and discards this button.
                button->setChecked(key == _section);
                _selectSection(key);
            });
            flow->addWidget(button);
        }
        return navigation;
    }
    auto* column = new QVBoxLayout(navigation);
    column->setContentsMargins(0, 0, 0, 0);
    auto* select = new QComboBox;
    select->setObjectName(QStringLiteral("client-workspace-section-select"));
    // The key travels as the item's data, so the choice doesn't depend on the label.
    for (const QString& key : keys)
        select->addItem(sectionLabel(key), key);
    select->setCurrentIndex(int(keys.indexOf(_section)));
    select->setEnabled(!_busy);
    // activated fires only for a choice made by the user, so setting the index above starts no
    // load.
    connect(select, &QComboBox::activated, this, [this, select](int index) { _selectSection(select->itemData(index).toString()); });
    // Which section is shown, not work to keep.
    TiskrelLeaveGuard::optOut(select);
    column->addWidget(tiskrelInputDecoration(select, {.label = QStringLiteral("Afficher")}));
    return navigation;
}

// Needs _error to be set, as _redraw checks before calling it.
QWidget* ClientWorkspace::_errorBlock()
{
    // Without a workspace nothing of the client could be read, so the whole file is named; after
    // that the section is, as in "Impossible de charger factures.", or the history when its key
    // has no label.
    const QString what = !_workspace ? QStringLiteral("le dossier client")
                         : workspaceSectionLabel(_section) ? workspaceSectionLabel(_section)->toLower()
                                                            : QStringLiteral("l’historique");
    // A failed next page is asked for again; any other failure reloads from the start.
    auto* block = new ErrorView(ErrorView::Form::block, *_error, [this] { load(_loadingMore); },
                                QStringLiteral("Impossible de charger ") + what + QStringLiteral("."));
    block->withKeys(QStringLiteral("client-workspace-error"), QStringLiteral("client-workspace-retry"), QStringLiteral("client-workspace-error-text"));
    block->titleLabel()->setObjectName(QStringLiteral("client-workspace-error-title"));
    block->titleLabel()->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Bold));
    TiskrelTheme::setTextRole(block->titleLabel(), QStringLiteral("error"));
    TiskrelTheme::setTextRole(block->messageLabel(), QString());
    block->retryButton()->setEnabled(!_busy);
    return block;
}

QWidget* ClientWorkspace::_emptyBlock()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("client-workspace-empty"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(8);
    column->addWidget(new TiskrelIconLabel(_section == u"activity" ? QStringLiteral("history") : QStringLiteral("folder_open"), 36,
                                           [](const TiskrelColors& c) { return c.onSurfaceVariant; }),
                      0, Qt::AlignHCenter);
    // An empty _section means that the server listed none, which is a different message from a
    // section without rows.
    const QString text = _section.isEmpty() ? QStringLiteral("Aucun historique accessible.")
                                            : QStringLiteral("Aucun élément dans « ") + sectionLabel(_section) + QStringLiteral(" ».");
    QLabel* label = plainLabel(text, nullptr, "client-workspace-empty-text");
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return block;
}

// Builds one row: title and facts for all sections, then the events in "activity" or the
// attachment buttons in "documents". A fact that the row lacks is left out rather than shown
// empty.
QWidget* ClientWorkspace::_documentRow(const Json& row)
{
    const bool canOpen = _canOpen(row);
    std::function<void()> onTap;
    // The lambda keeps its own copy of the row: the reference points into _rows, which the next
    // load replaces.
    if (canOpen)
        onTap = [this, row] { open(row); };
    auto* block = new WorkspaceRowBlock(std::move(onTap));
    block->setObjectName(QStringLiteral("client-workspace-row"));
    block->setProperty("canOpen", canOpen);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new TiskrelIconLabel(_section == u"payments" ? QStringLiteral("payments") : QStringLiteral("description"), 22,
                                        [](const TiskrelColors& c) { return c.primary; }),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString titleText = workspaceFirstText(row, {"document_number", "bank_reference", "title", "id"});
    QLabel* title = plainLabel(titleText, nullptr, "client-workspace-row-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Bold));
    texts->addWidget(title);

    auto* facts = new QWidget;
    facts->setObjectName(QStringLiteral("client-workspace-row-facts"));
    auto* factsFlow = new TiskrelFlowLayout(facts, 10, 4);
    factsFlow->setContentsMargins(0, 0, 0, 0);
    if (std::optional<QString> kind = workspaceKindLabel(json::text(row, "document_type")))
        factsFlow->addWidget(workspaceSmall(*kind, "client-workspace-row-kind"));
    // Documents and payments name their date and amount differently, so both keys are tried, here
    // and for the amount below.
    const Json& date = workspaceFirstValue(row, {"document_date", "payment_date"});
    if (!date.is_null())
        factsFlow->addWidget(workspaceSmall(frenchDateOfIso(date), "client-workspace-row-date"));
    const QString status = json::text(row, "status");
    // A status without a label is shown as the server wrote it.
    if (!status.isEmpty())
        factsFlow->addWidget(workspaceSmall(gestionDocumentStatusLabel(status).value_or(status), "client-workspace-row-status"));
    const Json& amount = workspaceFirstValue(row, {"total_minor", "amount_minor"});
    if (!amount.is_null()) {
        QLabel* money = plainLabel(figures::amount(amount), nullptr, "client-workspace-row-amount");
        money->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, QFont::Bold));
        factsFlow->addWidget(money);
    }
    texts->addWidget(facts);
    top->addLayout(texts, 1);
    if (canOpen) {
        auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        chevron->setObjectName(QStringLiteral("client-workspace-row-chevron"));
        top->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);

    if (_section == u"activity") {
        for (const Json& event : json::listAt(row, "events")) {
            if (!event.is_object())
                continue;
            QString text = json::text(event, "description");
            // A null description falls back to the type of the event, and to "Action" when that is
            // missing as well.
            if (json::at(event, "description").is_null())
                text = json::text(event, "event_type", QStringLiteral("Action"));
            auto* line = new QVBoxLayout;
            // 34 is the 22 of the row's icon plus the 12 of spacing after it, so the events line
            // up under the title. The attachments use the same indent.
            line->setContentsMargins(34, 0, 0, 0);
            line->setSpacing(0);
            line->addWidget(plainLabel(text, nullptr, "client-workspace-event"));
            if (json::has(event, "occurred_at"))
                line->addWidget(workspaceSmall(_eventDate(json::at(event, "occurred_at")), "client-workspace-event-date"));
            column->addLayout(line);
        }
    }
    if (_section == u"documents") {
        auto* buttons = new QWidget;
        auto* flow = new TiskrelFlowLayout(buttons, 8, 6);
        flow->setContentsMargins(34, 0, 0, 0);
        for (const Json& attachment : json::listAt(row, "attachments")) {
            if (!attachment.is_object())
                continue;
            // In a button's text Qt reads "&" as the mark of a keyboard shortcut, so a file name
            // must be cleared of that meaning to show in full.
            auto* button = new QPushButton(plain_text::withoutShortcut(json::text(attachment, "name", QStringLiteral("Document"))));
            button->setObjectName(QStringLiteral("client-workspace-attachment"));
            TiskrelTheme::setVariant(button, QStringLiteral("text"));
            tiskrelSetButtonIcon(button, QStringLiteral("attach_file"), 18, [](const TiskrelColors& c) { return c.primary; });
            // Row and attachment are copied, since both references end with this drawing.
            connect(button, &QPushButton::clicked, this, [this, row, attachment] { _openAttachment(row, attachment); });
            flow->addWidget(button);
        }
        column->addWidget(buttons);
    }
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("client-workspace-divider"));
    divider->setFixedHeight(1);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                   .arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);
    return block;
}

// Makes the function that shows another client in the place of this record. It keeps a guarded
// pointer to the page and its own copy of the service, so it may be called after the record is
// gone, and then does nothing.
std::function<void(qint64)> clientRecordReplacer(QWidget* record, ClientsService service)
{
    QPointer<QWidget> page(record);
    return [page, service](qint64 id) {
        if (!page)
            return;
        // Made without a parent: the stack takes it below, or it becomes a window.
        auto* next = new ClientDetailPage(id, service);
        TiskrelPageStack* stack = TiskrelPageStack::of(page);
        if (stack && stack->top() == page) {
            // Popping before pushing keeps the depth of the stack, so going back leads where it
            // led from the old record. A record at the bottom can't be popped, so the root is
            // replaced instead.
            if (stack->canPop()) {
                stack->pop();
                stack->push(next);
            } else {
                stack->setRoot(next);
            }
            return;
        }
        // A record shown in a window of its own: the new one takes the window's place.
        next->resize(page->size());
        // Shown before the old window closes: Qt quits by default when the last visible window is
        // closed, and for a moment there would be none.
        next->show();
        page->close();
        // close only hides a window unless it is set to delete itself, so the deletion is asked
        // for here, and deferred because the call may come from the page's own code.
        page->deleteLater();
    };
}
