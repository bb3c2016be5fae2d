/*
 * Shows a filtered, paged list of clients and lets the user open, create or import them. The
 * filter controls write to the page's members, _load asks the service for a page by those members
 * and stores the answer in them, and _redraw carries them on to the chips, the header actions and
 * the list widget. Loads may overlap, so a request counter decides whose answer may still be
 * stored. Two lookups started beside the first load bring in the reseller chip and the origin row
 * when the server's answers call for them.
 */
#include "clients/clients_page.h"

#include "clients/client_detail_page.h"
#include "clients/clients_page_route.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QAction>
#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct ClientsSegment {
    QString label;
    QString key; // the filter value
};

void clientsChoiceLook(QPushButton* button)
{
    TiskrelTheme::setVariant(button, button->isChecked() ? QStringLiteral("filled") : QStringLiteral("outlined"));
}

// A row of segments of which exactly one is chosen; a tap reports its value.
QWidget* clientsSegments(const QString& name, const QList<ClientsSegment>& segments, const QString& chosen,
                         std::function<void(const QString&)> onChosen)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("clients-") + name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (const ClientsSegment& segment : segments) {
        auto* button = new QPushButton(segment.label, row);
        // An empty key means no filter and is named "all": the origin row's first button is
        // clients-origin-all, the status row's first is clients-status-active.
        button->setObjectName(QStringLiteral("clients-%1-%2").arg(name, segment.key.isEmpty() ? QStringLiteral("all") : segment.key));
        button->setCheckable(true);
        button->setChecked(segment.key == chosen);
        button->setCursor(Qt::PointingHandCursor);
        clientsChoiceLook(button);
        group->addButton(button);
        QObject::connect(button, &QPushButton::toggled, button, [button](bool) { clientsChoiceLook(button); });
        const QString key = segment.key;
        // clicked fires once for each tap, whereas toggled fires both for the button that loses
        // the choice and for the one that gains it; so toggled drives the look and clicked the
        // report. A tap on the button already chosen is reported again.
        QObject::connect(button, &QPushButton::clicked, row, [onChosen, key] { onChosen(key); });
        line->addWidget(button);
    }
    return row;
}

// Unlike the segments, a chip does not follow its own toggled signal: _redraw sets its state and
// look from the page's members after each click.
QPushButton* clientsChip(const QString& label, const char* key)
{
    auto* chip = new QPushButton(label);
    chip->setObjectName(QString::fromLatin1(key));
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    clientsChoiceLook(chip);
    return chip;
}

// The Organilog action while an upload runs: a small ring, disabled.
QWidget* clientsImportingAction(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("clients-import"));
    button->setEnabled(false);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(8);
    auto* ring = new QProgressBar(button);
    ring->setObjectName(QStringLiteral("clients-import-progress"));
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(18, 18);
    line->addWidget(ring);
    auto* text = new QLabel(QStringLiteral("Importer Organilog"), button);
    text->setTextFormat(Qt::PlainText);
    line->addWidget(text);
    // A QPushButton takes its size hint from its own text and icon, which are empty here, so the
    // width has to come from the layout inside it.
    button->setMinimumWidth(line->sizeHint().width());
    return button;
}

} // namespace

ClientsPage::ClientsPage(QString initialQuery, bool openCreate, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Clients"), openCreate, parent)
{
    setObjectName(QStringLiteral("clients-page"));
    setEyebrow(QStringLiteral("Relation client"));
    setIcon(QStringLiteral("people"));

    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setSpacing(12);

    auto* filters = new QWidget;
    auto* flow = new TiskrelFlowLayout(filters, 10, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("clients-search"));
    _search->setPlaceholderText(QStringLiteral("Nom, adresse, téléphone…"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    _searchTimer = new QTimer(this);
    _searchTimer->setSingleShot(true);
    connect(_searchTimer, &QTimer::timeout, this, &ClientsPage::_reload);
    // textEdited reports typing but not setText, so putting in the initial query below does not
    // start the timer.
    connect(_search, &QLineEdit::textEdited, this, &ClientsPage::_searchChanged);
    // Enter loads at once; a pending timer still runs.
    connect(_search, &QLineEdit::returnPressed, this, &ClientsPage::_reload);
    flow->addWidget(_search);

    _statusSegments = clientsSegments(QStringLiteral("status"),
                                      {{QStringLiteral("Actifs"), QStringLiteral("active")},
                                       {QStringLiteral("Archivés"), QStringLiteral("archived")},
                                       {QStringLiteral("Tous"), QStringLiteral("all")}},
                                      _status, [this](const QString& key) { _setFilters(std::nullopt, std::nullopt, key, std::nullopt); });
    flow->addWidget(_statusSegments);
    _reviewChip = clientsChip(QStringLiteral("À vérifier"), "clients-review");
    connect(_reviewChip, &QPushButton::clicked, this, [this](bool on) { _setFilters(on, std::nullopt, std::nullopt, std::nullopt); });
    flow->addWidget(_reviewChip);
    _resellersChip = clientsChip(QStringLiteral("Revendeurs"), "clients-resellers");
    connect(_resellersChip, &QPushButton::clicked, this, [this](bool on) { _setFilters(std::nullopt, on, std::nullopt, std::nullopt); });
    flow->addWidget(_resellersChip);
    _originSegments = clientsSegments(QStringLiteral("origin"),
                                      {{QStringLiteral("Tous"), QString()},
                                       {QStringLiteral("Société"), QStringLiteral("company")},
                                       {QStringLiteral("Magasins et revendeurs"), QStringLiteral("stores")}},
                                      _origin, [this](const QString& key) { _setFilters(std::nullopt, std::nullopt, std::nullopt, key); });
    flow->addWidget(_originSegments);
    column->addWidget(filters);

    ClientsListActions actions;
    actions.loadMore = [this] { launch(this, _load(true)); };
    actions.refresh = [this] { launch(this, _load(false, true)); };
    actions.retry = [this] { _reload(); };
    actions.open = [this](const ClientItem& client) { launch(this, _open(client)); };
    _list = new ClientsList(std::move(actions));
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("clients-panel"));
    TiskrelTheme::setRole(panel, QStringLiteral("panel"));
    auto* framed = new QVBoxLayout(panel);
    framed->setContentsMargins(0, 0, 0, 0);
    framed->addWidget(_list);
    column->addWidget(panel, 1);
    setBody(_body);

    // Start: the query, then the first page and the two detections side by side.
    _search->setText(initialQuery);
    fitToWidth();
    // The import's control shows its progress while its press runs.
    onPressRunning(this, kImportAction, this, [this](bool) { _redraw(); });
    _redraw();
    launch(this, _load());
    launch(this, _detectResellers());
    launch(this, _detectStoreCustomers());
}

// The timer is a child object, which the base class deletes after this class's members are gone.
// Stopping it first keeps a pending search from calling _reload on a page being torn down.
ClientsPage::~ClientsPage() { _searchTimer->stop(); }

void ClientsPage::openCreation() { launch(this, _create()); }

void ClientsPage::fitToWidth()
{
    const bool narrow = width() < 720;
    // At a width of 600 the margins are 16 and the search field takes 600 - 32 = 568; below 152 it
    // stops shrinking at 120. From 720 on the margins are 28 and the field is 420 wide.
    const int side = narrow ? 16 : 28;
    _body->layout()->setContentsMargins(side, 4, side, 20);
    _search->setFixedWidth(narrow ? std::max(120, width() - 2 * side) : 420);
}

// Starting a running single-shot timer begins its interval anew, so a burst of keystrokes leads to
// one timeout after the last of them.
void ClientsPage::_searchChanged() { _searchTimer->start(kClientsSearchDebounce); }

bool ClientsPage::isSearchPending() const { return _searchTimer->isActive(); }

// nullopt leaves a filter as it is, while false and an empty string are real values that must be
// stored. A tap on the origin row passes only origin, and the other three filters keep their
// state.
void ClientsPage::_setFilters(std::optional<bool> reviewOnly, std::optional<bool> resellersOnly, std::optional<QString> status,
                              std::optional<QString> origin)
{
    if (reviewOnly)
        _reviewOnly = *reviewOnly;
    if (resellersOnly)
        _resellersOnly = *resellersOnly;
    if (status)
        _status = *status;
    if (origin)
        _origin = *origin;
    _redraw();
    _reload();
}

QCoro::Task<void> ClientsPage::_load(bool more, bool silent)
{
    // A next page is refused while another load runs or when the last page is in. A first page is
    // never refused: it takes over instead.
    if (more && (_firstPageRunning || _loadingMore || !_hasMore))
        co_return;
    // One counter over first and next pages: a first-page load supersedes
    // whatever is under way, so no older answer lands in the newer list.
    const int number = ++_requestCounter;
    if (more) {
        _loadingMore = true;
    } else {
        _firstPageRunning = true;
        _loading = !silent;
        _error.reset();
    }
    _redraw();

    ClientsService::ListOptions options;
    options.reviewOnly = _reviewOnly;
    options.resellersOnly = _resellersOnly;
    options.status = _status;
    // _page moves only when an answer is accepted. With page 2 in, more asks for page 3, and after
    // a failure it asks for 3 again.
    options.page = more ? _page + 1 : 1;
    options.mainList = true;
    options.origin = _showStoreCustomers ? _origin : QString();
    const ClientsService service = _service;
    try {
        ClientListPage answer = co_await guarded(this, service.list(_search->text(), options));
        // Say a next page is request 4 and a filter change starts request 5: answer 4 then returns
        // here without touching the rows or the flags, since request 5 now owns the flags and
        // clears them at its end.
        if (number != _requestCounter)
            co_return;
        if (more) {
            _appendUnseen(_clients, std::move(answer.items));
        } else {
            _clients = std::move(answer.items);
            // Counts replacements of the rows, not additions, so the list widget can tell a new
            // list from a longer one.
            ++_generation;
        }
        _page = answer.currentPage;
        _total = answer.total;
        _hasMore = answer.currentPage < answer.lastPage;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (number != _requestCounter)
            co_return;
        // A failed next page leaves the rows in place and only reports itself; a failed first page
        // sets _error, which _redraw passes to the list.
        if (more)
            showSnackBar(this, QStringLiteral("Chargement interrompu : ") + errorText(failure));
        else
            _error = errorText(failure);
    }
    // All three flags are cleared whichever kind of load ends, because a first page may have
    // overtaken a next page that left _loadingMore set.
    _loading = false;
    _loadingMore = false;
    _firstPageRunning = false;
    _redraw();
}

// Appends, in order, the clients whose id is not listed yet. Paging by number can repeat a row
// when the server's list shifts between two requests. With 7 and 5 listed, a page of 5, 3, 3 adds
// a single 3.
void ClientsPage::_appendUnseen(QList<ClientItem>& listed, QList<ClientItem> page)
{
    QSet<qint64> ids;
    ids.reserve(listed.size() + page.size());
    for (const ClientItem& client : std::as_const(listed))
        ids.insert(client.id);
    for (ClientItem& client : page)
        if (!ids.contains(client.id)) {
            ids.insert(client.id);
            listed.append(std::move(client));
        }
}

QCoro::Task<void> ClientsPage::_detectResellers()
{
    const ClientsService service = _service;
    const bool enabled = co_await guarded(this, service.resellersEnabled());
    if (!enabled)
        co_return;
    try {
        const QList<ClientItem> resellers = co_await guarded(this, service.resellers());
        if (!resellers.isEmpty()) {
            // Only a non-empty answer reveals the chip. A failure of this request is swallowed,
            // since the list works without it.
            _resellersAvailable = true;
            _redraw();
        }
    } catch (const Cancelled&) {
        // Has to come before catch (...), which would otherwise swallow the cancellation as if it
        // were a failed lookup.
        throw;
    } catch (...) {
    }
}

QCoro::Task<void> ClientsPage::_detectStoreCustomers()
{
    const ClientsService service = _service;
    try {
        const Json settings = co_await guarded(this, service.settings());
        // Only a JSON true counts: a missing key, the text "true" or the number 1 leaves the
        // origin row hidden. The iterator is read only when settings is an object and the key was
        // found.
        const auto found = settings.is_object() ? settings.find("show_store_customers") : settings.end();
        if (settings.is_object() && found != settings.end() && found->is_boolean() && found->get<bool>()) {
            _showStoreCustomers = true;
            _redraw();
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

// Takes the client by value because the coroutine outlasts the callback that started it, and the
// row may be replaced meanwhile. The first page is read again afterwards, as the record may have
// changed.
QCoro::Task<void> ClientsPage::_open(ClientItem client)
{
    auto* record = new ClientDetailPage(client.id, _service);
    co_await guarded(this, clientsPushRoute(this, record));
    co_await _load();
}

QCoro::Task<void> ClientsPage::_create()
{
    // Read again after a creation, and after one whose answer never came:
    // it may have made the client all the same.
    auto unknown = std::make_shared<bool>(false);
    const std::optional<ClientItem> created = co_await guarded(this, openClientCreatePage(this, unknown));
    if (created || *unknown)
        co_await _load();
}

// Turns one count of the import's answer into display text: absent or null gives "0", the number
// 12 and the text "12" both give 12, while 12.5 or a word gives a dash.
QString ClientsPage::importCount(const Json& answer, const char* key)
{
    if (!answer.is_object() || !answer.contains(key) || answer.at(key).is_null())
        return QStringLiteral("0");
    // A count is a whole number, written as every figure; anything else
    // (a fraction, an object, a word) is no count and shows as a dash.
    const Json& value = answer.at(key);
    if (value.is_number()) {
        // Beyond what an exact decimal holds, a whole double is still a count.
        const double number = value.get<double>();
        // The double serves to test for wholeness; the figure is written from the exact decimal
        // where one can be made, so large counts are not rounded by the double.
        if (!std::isfinite(number) || number != std::trunc(number))
            return QStringLiteral("—");
        if (const std::optional<exact::Decimal> count = exact::Decimal::fromJson(value))
            return figures::number(*count, 0);
        return figures::number(number, 0);
    }
    if (value.is_string())
        if (const std::optional<exact::Decimal> count = exact::Decimal::readTyped(json::qstr(value.get<std::string>()));
            count && count->decimals() == 0)
            return figures::number(*count, 0);
    return QStringLiteral("—");
}

QCoro::Task<void> ClientsPage::_importOrganilog(WriteHandle write)
{
    const std::optional<QString> path = co_await guarded(this, FileDialogs::openFile(QStringLiteral("Importer Organilog")));
    if (!path || path->isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun fichier sélectionné."));
        co_return;
    }
    // The base name under either separator: only the name goes to the server.
    const QString name = url::baseName(*path);
    // Lowercased for the comparison, so a name ending in .CSV passes as well.
    if (!name.toLower().endsWith(QStringLiteral(".csv"))) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner un fichier CSV Organilog."));
        co_return;
    }
    QFile file(*path);
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        showSnackBar(this, QStringLiteral("Import Organilog impossible : le fichier ") + name + QStringLiteral(" ne peut pas être lu."));
        co_return;
    }
    bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        showSnackBar(this, QStringLiteral("Le fichier ") + name + QStringLiteral(" est vide."));
        co_return;
    }

    const ClientOrganilogImportService importer = _importService;
    std::optional<Json> answer;
    try {
        answer = co_await guarded(this, importer.importCsv(write, std::move(bytes), name));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A file sent without an answer may have been imported: the press
        // tells it and reads the list again before it offers the import. A
        // refusal goes on to it in the import's words.
        if (isOutcomeUnknown(failure))
            throw;
        throw Exception(QStringLiteral("Import Organilog impossible : ") + errorText(failure));
    }
    showSnackBar(this, QStringLiteral("Import Organilog terminé : %1 créés, %2 mis à jour, %3 ignorés.")
                           .arg(importCount(*answer, "created_count"), importCount(*answer, "updated_count"),
                                importCount(*answer, "skipped_count")));
    co_await _load();
}

bool ClientsPage::isImporting() const { return isPressRunning(this, kImportAction); }

// Runs at every _redraw, but the header actions are set again only when the importing state has
// changed, so loads and filter changes leave them alone.
void ClientsPage::_publishActions()
{
    const bool importing = isImporting();
    if (_publishedImporting == importing)
        return;
    _publishedImporting = importing;
    QList<TiskrelHeaderAction> actions;
    TiskrelHeaderAction import{.key = kImportAction, .icon = QStringLiteral("upload"),
                               .label = QStringLiteral("Importer Organilog"),
                               .press = PressWrite{[this](WriteHandle write) { return _importOrganilog(write); }, AfterUnknown::reload([this] { return _load(); })},
                               .pressOwner = this};
    if (importing)
        import.build = [](QWidget* parent) { return clientsImportingAction(parent); };
    actions.append(import);
    actions.append({.key = QStringLiteral("clients-create"), .icon = QStringLiteral("person_add"), .label = QStringLiteral("Nouveau client"),
                    .onPressed = [this] { launch(this, _create()); }, .filled = true});
    setActions(actions);
}

// Carries the members to the widgets, so a method changes the members first and calls this after.
// The status and origin choices are not set here: their button groups keep them.
void ClientsPage::_redraw()
{
    _publishActions();
    {
        const QSignalBlocker quiet(_reviewChip);
        _reviewChip->setChecked(_reviewOnly);
        clientsChoiceLook(_reviewChip);
    }
    {
        const QSignalBlocker quiet(_resellersChip);
        _resellersChip->setChecked(_resellersOnly);
        clientsChoiceLook(_resellersChip);
    }
    // While the reseller filter is on, the chip stays visible even if no resellers were detected,
    // so it can be switched off again.
    _resellersChip->setVisible(_resellersAvailable || _resellersOnly);
    _originSegments->setVisible(_showStoreCustomers);

    ClientsListInputs inputs;
    inputs.loading = _loading;
    inputs.error = _error;
    inputs.clients = _clients;
    inputs.total = _total;
    inputs.hasMore = _hasMore;
    inputs.loadingMore = _loadingMore;
    inputs.generation = _generation;
    _list->setInputs(std::move(inputs));
}
