/*
 * Shows two settings sections from JSON answers: the manual synchronisation of one shop, and the
 * printing agents, printers and rules. Both keep either the last answer or a failure text, and
 * rebuild their widgets from that state after each change. A started or discovered run becomes
 * _current and a timer polls it until its status is no longer "running", after which the list of
 * runs is read again. Generation counters let answers that arrive late be dropped, so a newer
 * request must raise the counter before it waits. The helpers at the top build the rows and
 * columns both sections share.
 */
#include "settings/webshop_settings_panel.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every text made here wraps, so a long title or error grows downwards instead of widening the
// panel.
QLabel* sectionText(const QString& text, const QString& role, QWidget* parent, const QString& key = {})
{
    QLabel* label = settingsRoleText(text, role, parent, key);
    label->setWordWrap(true);
    return label;
}

// Children may be created without a parent: adding them to the layout hands them to body, which
// then owns them.
QWidget* sectionColumn(const QList<QWidget*>& children, int spacing = 8)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* child : children)
        column->addWidget(child);
    return body;
}

// The icon in the primary colour, or in the tint given (a state's colour).
QWidget* sectionRow(const QString& icon, const QString& title, const QString& subtitle, QWidget* trailing, const QString& key,
                    const QWidget* context, TiskrelColorPick tint = {})
{
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    // A given tint needs the icon label that takes a colour picker. Without one, settingsIcon
    // chooses the colour from context. An empty icon name leaves no gap, as for the printing
    // rules.
    if (!icon.isEmpty() && tint) {
        auto* mark = new TiskrelIconLabel(icon, 22, std::move(tint), row);
        mark->setObjectName(key + QStringLiteral("-icon"));
        line->addWidget(mark);
    } else if (!icon.isEmpty()) {
        line->addWidget(settingsIcon(icon, row, context));
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(sectionText(title, QStringLiteral("label"), row, key + QStringLiteral("-title")));
    if (!subtitle.isEmpty())
        texts->addWidget(sectionText(subtitle, QStringLiteral("secondary"), row, key + QStringLiteral("-subtitle")));
    // The stretch of 1 gives the texts the spare width and pushes the trailing widget to the right
    // edge.
    line->addLayout(texts, 1);
    if (trailing) {
        // The trailing button is made without a parent, and from here on the row owns it and
        // deletes it with itself.
        trailing->setParent(row);
        line->addWidget(trailing);
    }
    return row;
}

// Empties a column before it is drawn again. Only widgets added directly are removed, so callers
// put a nested layout inside a widget first. deleteLater is needed rather than delete because a
// retry button's handler can clear the very view that is still calling it.
void sectionClear(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt hands the layout item to the caller. Deleting it does not delete the widget it
        // pointed to, which is why the two are released separately.
        delete item;
    }
}

// Every status other than the exact text "running" counts as an end, success and failure alike.
bool runEnded(const Json& run)
{
    return json::text(run, "status") != QLatin1String("running");
}

// The service is taken by value so that the coroutine holds its own copy while it waits, whatever
// happens to the section that asked.
QCoro::Task<Json> printingGet(WebshopSettingsService service)
{
    const Json answer = co_await service.printing();
    co_return settingsMap(json::at(answer, "data"));
}

// A null or otherwise non-object value gives an empty name, which the rule texts take as the sign
// to use their next choice.
QString nameOf(const Json& object)
{
    return object.is_object() ? json::text(object, "name") : QString();
}

// The new agent's configuration, shown once: the token lives in this dialog alone.
FocusRoute::Builder agentDialog(QString configuration)
{
    // The builder and the copy handler each hold the text by value, as both run after agentDialog
    // has returned.
    return [configuration](FocusRoute*) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("webshop-agent-configuration"));
        auto* column = new QVBoxLayout(body);
        QLabel* text = settingsRoleText(configuration, QStringLiteral("label"), body, QStringLiteral("webshop-agent-text"));
        // Selectable text allows a part, such as the token alone, to be copied, while "Copier"
        // takes all three lines.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
        column->addSpacing(12);
        column->addWidget(settingsRoleText(QStringLiteral("Le jeton ne sera plus affiché."), QStringLiteral("secondary"), body,
                                           QStringLiteral("webshop-agent-warning")));
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        QPushButton* copy = settingsButton(QStringLiteral("Copier"), QStringLiteral("webshop-agent-copy"), QStringLiteral("text"), body);
        QObject::connect(copy, &QPushButton::clicked, body,
                         [configuration] { QApplication::clipboard()->setText(configuration); });
        QPushButton* close = settingsButton(QStringLiteral("Fermer"), QStringLiteral("webshop-agent-close"), QStringLiteral("text"), body);
        QObject::connect(close, &QPushButton::clicked, body, [body] {
            // The route is looked up at the click because body is not yet inside a dialog when
            // this connection is made.
            if (FocusRoute* route = FocusRoute::of(body))
                route->close();
        });
        line->addWidget(copy);
        line->addWidget(close);
        column->addLayout(line);
        // The buttons stay in the body: "Copier" leaves the dialog open.
        return new FocusDialog(QStringLiteral("Configuration de l’agent"), new SettingsAppearance(body));
    };
}

} // namespace

// ---------------------------------------------------------------- synchronisation

const QList<QPair<QString, QString>>& WebshopSyncSection::scopes()
{
    // The keys are what the server receives and the labels what the user reads. The order matters:
    // chips are created in this order and _redraw matches chip and scope by index.
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("statuses"), QStringLiteral("Statuts")},
        {QStringLiteral("carriers"), QStringLiteral("Transporteurs")},
        {QStringLiteral("customer_groups"), QStringLiteral("Groupes de clients")},
        {QStringLiteral("products"), QStringLiteral("Produits")},
        {QStringLiteral("stocks"), QStringLiteral("Stocks")},
        {QStringLiteral("images"), QStringLiteral("Images")},
        {QStringLiteral("clients"), QStringLiteral("Clients")},
    };
    return table;
}

// _id reads the member _integration, not the parameter, which has already been moved from; this
// relies on _integration being declared before _id. Three scopes start chosen, and the others must
// be picked by hand.
WebshopSyncSection::WebshopSyncSection(Json integration, QWidget* parent)
    : QWidget(parent),
      _integration(std::move(integration)),
      _id(json::optInt(_integration, "id").value_or(0)),
      _webshop(std::make_shared<WebshopService>()),
      _chosen{QStringLiteral("statuses"), QStringLiteral("carriers"), QStringLiteral("customer_groups")},
      _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("webshop-sync"));
    connect(_timer, &QTimer::timeout, this, [this] {
        // A poll still in flight makes this tick wait for the next.
        if (_inFlight || !_current)
            return;
        // The generation travels with the request, so an answer that arrives after a later _watch
        // can be recognised as belonging to the previous one.
        launch(this, _poll(json::optInt(*_current, "id").value_or(0), _watchGeneration));
    });

    auto* chips = new QWidget;
    auto* chipLine = new QHBoxLayout(chips);
    chipLine->setContentsMargins(0, 0, 0, 0);
    for (const auto& [key, label] : scopes()) {
        auto* chip = new TiskrelChoiceChip(label, chips);
        chip->setObjectName(QStringLiteral("webshop-sync-scope-") + key);
        const QString scope = key;
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, scope] { _toggle(scope); });
        chipLine->addWidget(chip);
        _chips.append(chip);
    }
    chipLine->addStretch(1);
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("webshop-sync-progress"));
    // The range matches the percentages that _redraw clamps before setting them.
    _bar->setRange(0, 100);
    _bar->setTextVisible(false);
    // Like the bar, this line has no parent yet; sectionColumn adopts both when the card is put
    // together below.
    _line = sectionText({}, QStringLiteral("secondary"), nullptr, QStringLiteral("webshop-sync-line"));
    auto* buttonLine = new QWidget;
    auto* buttons = new QHBoxLayout(buttonLine);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    _startButton = new QPushButton(QStringLiteral("Lancer la synchronisation"), buttonLine);
    _startButton->setObjectName(QStringLiteral("webshop-sync-start"));
    TiskrelTheme::setVariant(_startButton, QStringLiteral("filled"));
    _startButton->setIcon(materialIcon(QStringLiteral("sync"), 18, TiskrelTheme::colors(this).onPrimary));
    // A write whose answer never came may have started a run: the runs are read again before another start.
    onPressRun(_startButton, this, [this](WriteHandle write) { return _start(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); })});
    buttons->addWidget(_startButton);

    QLabel* title = settingsTitleLabel(QStringLiteral("Synchroniser ") + json::text(_integration, "name"));
    auto* card = new SettingsSurface(sectionColumn({title, chips, _bar, _line, buttonLine}));
    auto* runs = new QWidget;
    _runsColumn = new QVBoxLayout(runs);
    _runsColumn->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SettingsAppearance(sectionColumn({card, runs}, 0)));
    // Drawn only now because _redraw touches the chips, the bar, the line and the start button.
    // _load comes last, as its answer also needs _runsColumn.
    _redraw();
    launch(this, _load());
}

WebshopSyncSection::~WebshopSyncSection()
{
    _timer->stop();
}

bool WebshopSyncSection::isFollowing() const
{
    // False before the first run as well as after an ended one, so in both cases the chips can be
    // changed.
    return _current && !runEnded(*_current);
}

bool WebshopSyncSection::isPolling() const
{
    // This goes by the timer, whereas isFollowing goes by the last known status. _watch starts the
    // timer and _poll stops it when the run ends.
    return _timer->isActive();
}

// For payload.scopes of ["stocks", "other"] the result is "Stocks, other". A payload without a
// scopes array gives an empty text.
QString WebshopSyncSection::_scopesText(const Json& run)
{
    QStringList labels;
    const Json& keys = json::at(json::at(run, "payload"), "scopes");
    if (!keys.is_array())
        return {};
    for (const Json& key : keys) {
        QString text = json::textOf(key);
        // The loop goes on after a match without harm: the labels start with a capital and the
        // keys do not, so a label already put in text cannot match a later key.
        for (const auto& [scope, label] : scopes())
            if (scope == text)
                text = label;
        labels.append(text);
    }
    return labels.join(QStringLiteral(", "));
}

// Gives the creation time in local time, followed by the error when there is one. An unreadable
// time is left empty, and the error is still shown.
QString WebshopSyncSection::_when(const Json& run)
{
    const QString text = json::text(run, "created_at");
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The second attempt is for stamps that the format with milliseconds does not accept.
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    QString when = at.isValid() ? at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
    const QString error = json::text(run, "error");
    if (!error.isEmpty())
        when += QStringLiteral(" · ") + error;
    return when;
}

// The choice is frozen while a run is followed. Scopes keep the order of selection, not that of
// the table: switching "carriers" off and on again turns statuses, carriers, customer_groups into
// statuses, customer_groups, carriers, and _start sends them in that order.
void WebshopSyncSection::_toggle(const QString& key)
{
    if (isFollowing())
        return;
    if (_chosen.contains(key))
        _chosen.removeAll(key);
    else
        _chosen.append(key);
    // Beyond the chips, this updates the start button, which is disabled once no scope is left.
    _redraw();
}

// Sends the chosen scopes, then follows the run whose id comes back. State changes only after a
// usable answer, so an exception on the way leaves _current and the timer as they were.
QCoro::Task<void> WebshopSyncSection::_start(WriteHandle write)
{
    Json body = Json::object();
    body["integration_id"] = _id;
    body["scopes"] = Json::array();
    for (const QString& scope : _chosen)
        body["scopes"].push_back(json::str(scope));
    // A failure goes to the press, which tells it and, when no answer came,
    // reads the runs again before the start is offered.
    const Json answer = co_await guarded(this, _webshop->startSynchronisation(write, _id, body));
    const std::optional<qint64> runId = json::optInt(answer, "id");
    // Without an id there is nothing to poll. Throwing here lets the press report it like any
    // other failed start.
    if (!runId)
        throw FormatException(QStringLiteral("Réponse inattendue du serveur."));
    // A minimal run stands in until the first poll answers. Its status makes isFollowing true at
    // once, which locks the chips and the button, and with no progress in it the section shows 0
    // and "En cours…".
    Json run = Json::object();
    run["id"] = *runId;
    run["status"] = "running";
    _current = std::move(run);
    // _current must be set first, because _watch redraws from it and the timer's ticks take the id
    // to poll from it.
    _watch(*runId);
}

// Begins a new watch over the run in _current and makes any earlier one obsolete. The first poll
// comes one full interval later, 2000 ms by default, not immediately.
void WebshopSyncSection::_watch(qint64 runId)
{
    Q_UNUSED(runId);
    _timer->stop();
    ++_watchGeneration;
    // A poll of the previous watch may still be waiting, and it returns without clearing this
    // flag. Left set, the flag would make every later tick skip its poll.
    _inFlight = false;
    _timer->start(kWebshopSyncPoll.value());
    _redraw();
}

// Asks once for the state of a run and replaces _current with the answer. The flag set at the
// start keeps slow answers from piling up requests.
QCoro::Task<void> WebshopSyncSection::_poll(qint64 runId, quint64 watch)
{
    _inFlight = true;
    std::optional<Json> answer;
    try {
        answer = co_await guarded(this, _webshop->synchronisationStatus(_id, runId));
    } catch (const Cancelled&) {
        // Cancellation must not be swallowed by the handler below, which treats other exceptions
        // as a missed poll.
        throw;
    } catch (...) {
        // A failed poll: the next tick asks again.
    }
    // Checked before the flag is cleared: after a newer _watch, _inFlight describes that watch's
    // polls and an old answer must not touch it.
    if (watch != _watchGeneration)
        co_return;
    _inFlight = false;
    // Nothing after a run's end changes it, nor a poll of a run no longer followed.
    if (!answer || !_current || runEnded(*_current))
        co_return;
    _current = *answer;
    if (runEnded(*_current)) {
        // The end is handled once: polling stops, and the list is read again so that it can show
        // the run with its final state.
        _timer->stop();
        launch(this, _load());
    }
    // Also needed at the end of a run, where it unlocks the chips and the start button.
    _redraw();
}

// Reads the latest runs. It can be running more than once, for instance when a run ends during a
// retry, and only the call started last may write its result.
QCoro::Task<void> WebshopSyncSection::_load()
{
    const quint64 generation = ++_loadGeneration;
    try {
        Json answer = co_await guarded(this, _webshop->synchronisations(_id));
        if (generation != _loadGeneration)
            co_return;
        _runs = std::move(answer);
        _runsFailure.reset();
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a cancelled wait is not displayed as a
        // failed list.
        throw;
    } catch (const std::exception& error) {
        // An outdated failure is dropped just like an outdated answer; otherwise it could wipe out
        // the list a newer call has loaded.
        if (generation != _loadGeneration)
            co_return;
        // The old list goes when the failure is stored, so _redrawRuns finds at most one of the
        // two.
        _runs.reset();
        _runsFailure = settingsError(error);
    }
    _redrawRuns();
    // Picks up a run already under way, as when the section is opened during a synchronisation. A
    // run held in _current is never replaced from here.
    if (_runs && !_current) {
        const Json& active = json::at(*_runs, "activeRun");
        if (active.is_object())
            if (const Json& id = json::at(active, "id"); id.is_number_integer()) {
                // The whole object is kept, not just its id, so its progress is visible before the
                // first poll.
                _current = active;
                _watch(id.get<qint64>());
            }
    }
}

// Brings the controls in line with _chosen and _current. It creates no widgets and leaves the list
// of runs to _redrawRuns, so it can be called on each poll.
void WebshopSyncSection::_redraw()
{
    const bool following = isFollowing();
    for (int index = 0; index < _chips.size(); ++index) {
        _chips[index]->setSelected(_chosen.contains(scopes()[index].first));
        _chips[index]->setEnabled(!following);
    }
    setPressEnabled(_startButton, !following && !_chosen.isEmpty());
    // The bar and its line stay hidden until there is a run, and remain after its end to show the
    // outcome.
    _bar->setVisible(_current.has_value());
    _line->setVisible(_current.has_value());
    if (!_current)
        return;
    const Json progress = settingsMap(json::at(*_current, "progress"));
    const std::optional<double> percent = json::doubleOf(json::at(progress, "percent"));
    // A missing percentage counts as 0 and values outside the range are limited: 140 gives 100,
    // and 62.9 gives 62 because the conversion cuts off the decimals.
    _bar->setValue(int(std::clamp(percent.value_or(0.0), 0.0, 100.0)));
    QString text;
    // Only "failed" shows the run's error. Any other status shows the progress message, or a
    // default text that depends on whether the run is still followed.
    if (json::text(*_current, "status") == QLatin1String("failed")) {
        text = json::text(*_current, "error");
        if (text.isEmpty())
            text = QStringLiteral("Échec de la synchronisation.");
    } else {
        text = json::text(progress, "message");
        if (text.isEmpty())
            text = following ? QStringLiteral("En cours…") : QStringLiteral("Terminée");
    }
    _line->setText(text);
}

void WebshopSyncSection::_redrawRuns()
{
    sectionClear(_runsColumn);
    if (_runsFailure) {
        // A failed list can be asked again: the retry clears the failure while it asks.
        auto* failure = new ErrorView(ErrorView::Form::block, *_runsFailure, [this] {
            _runsFailure.reset();
            _redrawRuns();
            launch(this, _load());
        });
        failure->withKeys(QStringLiteral("webshop-sync-runs-failure"), QStringLiteral("webshop-sync-runs-retry"),
                          QStringLiteral("webshop-sync-runs-error"));
        _runsColumn->addWidget(new SettingsSurface(failure));
        return;
    }
    // Neither a list nor a failure means that the answer is still awaited, and the column stays
    // empty.
    if (!_runs)
        return;
    QList<QWidget*> children{settingsTitleLabel(QStringLiteral("Dernières exécutions"))};
    const QList<Json> runs = settingsList(json::at(*_runs, "runs"));
    if (runs.isEmpty())
        children.append(sectionText(QStringLiteral("Aucune synchronisation manuelle."), QStringLiteral("secondary"), nullptr,
                                    QStringLiteral("webshop-sync-runs-empty")));
    for (int index = 0; index < runs.size(); ++index) {
        const Json& run = runs[index];
        const QString status = json::text(run, "status");
        // Both words count as a good end. Any status that is neither of these nor "running",
        // including an unfamiliar one, gets the error icon and colour.
        const bool done = status == QLatin1String("success") || status == QLatin1String("completed");
        const bool running = status == QLatin1String("running");
        const QString icon = done ? QStringLiteral("check_circle") : running ? QStringLiteral("sync") : QStringLiteral("error");
        // A run that did not end well says so in the error colour.
        TiskrelColorPick tint;
        if (!done && !running)
            tint = [](const TiskrelColors& c) { return c.error; };
        // The name carries the position in the list, so after a reload the same name can belong to
        // another run.
        children.append(sectionRow(icon, _scopesText(run), _when(run), nullptr, QStringLiteral("webshop-sync-run-%1").arg(index), this,
                                   std::move(tint)));
    }
    auto* card = new SettingsSurface(sectionColumn(children));
    card->setObjectName(QStringLiteral("webshop-sync-runs"));
    _runsColumn->addWidget(card);
}

// ---------------------------------------------------------------- printing

WebshopPrintingSection::WebshopPrintingSection(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent)
    : QWidget(parent), _service(service ? WebshopSettingsService(*service) : WebshopSettingsService())
{
    setObjectName(QStringLiteral("webshop-printing"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    launch(this, _load());
}

// A document type other than "delivery_note" is titled as a label. With that type, no carrier and
// an internal carrier named "Navette", the title is "Bon de livraison · Navette".
QString WebshopPrintingSection::_ruleTitle(const Json& rule)
{
    QString title = json::text(rule, "document_type") == QLatin1String("delivery_note") ? QStringLiteral("Bon de livraison")
                                                                                         : QStringLiteral("Étiquette");
    // The carrier's name comes before the internal carrier's, and a rule with neither is shown as
    // applying to all carriers.
    QString carrier = nameOf(json::at(rule, "carrier"));
    if (carrier.isEmpty())
        carrier = nameOf(json::at(rule, "internal_carrier"));
    if (carrier.isEmpty())
        carrier = QStringLiteral("tous transporteurs");
    return title + QStringLiteral(" · ") + carrier;
}

// A rule for the shop "Boutique" without a printer reads "Boutique → aucune imprimante".
QString WebshopPrintingSection::_ruleSubtitle(const Json& rule)
{
    QString printer = nameOf(json::at(rule, "printer"));
    if (printer.isEmpty())
        printer = QStringLiteral("aucune imprimante");
    return nameOf(json::at(rule, "integration")) + QStringLiteral(" → ") + printer;
}

// The result contains the agent's token. It is passed straight to the dialog and must not be
// stored in a member or written to a log.
QString WebshopPrintingSection::_configuration(const Json& data)
{
    return QStringLiteral("Serveur : ") + json::text(data, "server_url") + QLatin1Char('\n') + QStringLiteral("Agent : ") +
           json::text(data, "agent_id") + QLatin1Char('\n') + QStringLiteral("Jeton : ") + json::text(data, "token");
}

void WebshopPrintingSection::_reload()
{
    launch(this, _load());
}

// Loads agents, printers and rules in one request. Of several overlapping calls only the last
// started one writes its result, whether data or failure.
QCoro::Task<void> WebshopPrintingSection::_load()
{
    const quint64 generation = ++_generation;
    // True on opening and after a retry, which clears the failure first. A reload with data
    // present keeps the old lists on screen until the answer comes, so they do not flicker.
    const bool first = !_data && !_failure;
    if (first)
        _redraw();
    try {
        Json data = co_await guarded(this, printingGet(_service));
        if (generation != _generation)
            co_return;
        _data = std::move(data);
        _failure.reset();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (generation != _generation)
            co_return;
        // Data and failure replace each other, which leaves _redraw a single state to draw.
        _data.reset();
        _failure = settingsError(error);
    }
    _redraw();
}

// Rebuilds the whole section as one of three states: waiting, failed or loaded. The code after the
// two early returns may therefore read _data without checking it.
void WebshopPrintingSection::_redraw()
{
    sectionClear(_column);
    if (!_data && !_failure) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("webshop-printing-loading"));
        // An equal minimum and maximum makes Qt show a busy bar without a percentage.
        progress->setRange(0, 0);
        _column->addWidget(progress);
        return;
    }
    if (_failure) {
        auto* failure = new ErrorView(ErrorView::Form::block, *_failure, [this] {
            // Asked again from the start: the progress shows until the answer.
            _failure.reset();
            // Must come after the reset, since _load shows the progress only when it finds neither
            // data nor a failure.
            _reload();
        });
        failure->withKeys(QStringLiteral("webshop-printing-failure"), QStringLiteral("webshop-printing-retry"),
                          QStringLiteral("webshop-printing-error"));
        _column->addWidget(failure);
        return;
    }
    auto* header = new QWidget;
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->addWidget(settingsTitleLabel(QStringLiteral("Agents d’impression"), header), 1);
    auto* add = new QPushButton(QStringLiteral("Nouvel agent"), header);
    add->setObjectName(QStringLiteral("webshop-printing-new-agent"));
    TiskrelTheme::setVariant(add, QStringLiteral("outlined"));
    add->setIcon(materialIcon(QStringLiteral("add"), 18, TiskrelTheme::colors(this).primary));
    // The press itself sends nothing. The write belongs to the dialog opened by _createAgent,
    // which carries its own handling of an unknown outcome.
    onPressRun(add, this, [this] { return _createAgent(); }, {.unknown = AfterUnknown::opensItsOwnSave()});
    headerLine->addWidget(add);
    QList<QWidget*> children{header};
    const QList<Json> agents = settingsList(json::at(*_data, "agents"));
    for (int index = 0; index < agents.size(); ++index) {
        const Json& agent = agents[index];
        // A null value means the agent has never connected and is shown in words instead of a
        // date.
        const Json& seen = json::at(agent, "last_seen_at");
        children.append(sectionRow(json::isTrue(agent, "active") ? QStringLiteral("computer") : QStringLiteral("desktop_access_disabled"),
                                   json::text(agent, "name"),
                                   seen.is_null() ? QStringLiteral("Jamais connecté") : QStringLiteral("Vu le ") + frenchDateTimeOfIso(json::textOf(seen), json::textOf(seen)),
                                   nullptr, QStringLiteral("webshop-printing-agent-%1").arg(index), this));
    }
    children.append(settingsTitleLabel(QStringLiteral("Imprimantes")));
    const QList<Json> printers = settingsList(json::at(*_data, "printers"));
    for (int index = 0; index < printers.size(); ++index)
        children.append(sectionRow(QStringLiteral("print"), json::text(printers[index], "name"), {}, nullptr,
                                   QStringLiteral("webshop-printing-printer-%1").arg(index), this));
    children.append(settingsTitleLabel(QStringLiteral("Règles d’impression")));
    children.append(sectionText(QStringLiteral("La création des règles se fait sur le web Webshop."), QStringLiteral("secondary"), nullptr));
    const QList<Json> routes = settingsList(json::at(*_data, "routes"));
    for (int index = 0; index < routes.size(); ++index) {
        const Json& rule = routes[index];
        QPushButton* remove = settingsIconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                                 QStringLiteral("webshop-printing-rule-delete"), nullptr);
        // The button is pressed after this method has returned, when rule and the local list it
        // refers to are gone, so the handler holds copies of the id and the service.
        const QString ruleId = json::text(rule, "id");
        const WebshopSettingsService service = _service;
        onPressRun(remove, this, [this, service, ruleId](WriteHandle write) { return _deleteRule(write, service, ruleId); },
                   {.unknown = AfterUnknown::reload([this] { return _load(); })});
        children.append(sectionRow({}, _ruleTitle(rule), _ruleSubtitle(rule), remove,
                                   QStringLiteral("webshop-printing-rule-%1").arg(index), this));
    }
    _column->addWidget(new SettingsAppearance(new SettingsSurface(sectionColumn(children))));
}

namespace {

// The agent's creation as the dialog sends it: its data kept for the configuration shown next.
QCoro::Task<void> printingCreateAgent(WriteHandle write, WebshopSettingsService service, Json values, std::shared_ptr<Json> created)
{
    // The dialog's save reports no data of its own, so the agent's data goes back to _createAgent
    // through the shared object. An answer without a data object throws before anything is stored
    // there.
    const Json answer = co_await service.createPrintingAgent(write, std::move(values));
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse inattendue du serveur."));
    *created = data;
}

} // namespace

// Service and id are taken by value because the redraw that follows a reload may destroy the
// button whose handler supplied them.
QCoro::Task<void> WebshopPrintingSection::_deleteRule(WriteHandle write, WebshopSettingsService service, QString id)
{
    // A failed deletion throws here, so the message and the reload below happen only after a
    // success.
    co_await guarded(this, service.deletePrintingRoute(write, id));
    showSnackBar(this, QStringLiteral("Règle supprimée."));
    _reload();
}

// Two dialogs follow one another: the first asks for the name and creates the agent, the second
// shows the configuration that came back. The list is read again only once the second is closed.
QCoro::Task<void> WebshopPrintingSection::_createAgent()
{
    // The section may be destroyed while a dialog is open, so it is checked after each wait before
    // this is used again.
    const QPointer<WebshopPrintingSection> alive(this);
    QList<SettingsField> fields{SettingsField{QStringLiteral("name"), QStringLiteral("Nom du poste"), SettingsFieldType::text}};
    const WebshopSettingsService service = _service;
    // Shared between the save and this coroutine: the save fills it and the code below reads it
    // once the dialog has returned values.
    auto created = std::make_shared<Json>();
    SettingsDialogSave save = [service, created](WriteHandle write, Json values) {
        return printingCreateAgent(write, service, std::move(values), created);
    };
    // When no answer came the agent may exist all the same, so the list is read again to show
    // whether it does.
    SettingsDialogWrite write{std::move(save), AfterUnknown::reload([this] { return _load(); })};
    const std::optional<Json> values =
        co_await showSettingsDialog(this, std::move(fields), QStringLiteral("Nouvel agent d’impression"), Json::object(), std::move(write));
    if (!values || !alive)
        co_return;
    // The configuration lives in this dialog alone: nothing keeps or logs it.
    FocusRoute::Builder builder = agentDialog(_configuration(*created));
    co_await showFocusDialog<bool>(this, std::move(builder));
    if (alive)
        _reload();
}
