/*
 * Runs the last-minute risk analysis in three steps: the place with its reference analysis, the
 * checklist, the people present. A position from the place form goes through _located to
 * _askNearby, whose answer redraws the reference tiles and picks the first analysis if none is
 * chosen. _chosen, _points and _workers hold the answers; _sync shows them on the tiles and body()
 * sends them. At the checklist _reportRisk can open a page for a risk, and a risk decided as
 * "stop" sets _stopped, which freezes the points and brings up a banner with the way out.
 */
#include "prevention/safety_lmra_flow.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "prevention/safety_risk_page.h"
#include "prevention/safety_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString lmraText(const Json& record, const char* key) { return json::textOf(json::at(record, key)); }

} // namespace

// ---- the last-minute risk analysis

SafetyLmraFlowPage::SafetyLmraFlowPage(std::shared_ptr<SafetyService> service, Json analysis,
                                       SafetyPlaceForm::PositionSource locate, QWidget* parent)
    : SafetyFlowPage(std::move(service), QStringLiteral("Nouvelle LMRA"), QStringLiteral("LMRA"),
                     {QStringLiteral("Lieu"), QStringLiteral("Check-list"), QStringLiteral("Présents")},
                     QStringLiteral("Valider la LMRA"), parent),
      _analysis(analysis.is_object() ? std::move(analysis) : Json()), _locate(std::move(locate))
{
    // Anything but an object was turned into null above, so is_object() is the one test the other
    // methods need. Given an analysis, the place starts from its data and the analysis counts as
    // chosen already, which keeps _askNearby from picking another.
    _place = new SafetyPlaceController(_analysis, this);
    if (_analysis.is_object() && !json::at(_analysis, "id").is_null())
        _chosen = safetyIdText(json::at(_analysis, "id"));
}

SafetyLmraFlowPage::~SafetyLmraFlowPage() = default;

// The given analysis comes first unless it is among the nearby ones, then those in the order
// received, then one entry for "none of these". Given 7 with 3 and 5 nearby, the ids are 7, 3, 5
// and that last entry; given 3, they are 3, 5 and the last entry.
QStringList SafetyLmraFlowPage::referenceIds() const
{
    QStringList ids;
    const QString given = _analysis.is_object() ? safetyIdText(json::at(_analysis, "id")) : QString();
    bool givenNearby = false;
    for (const Json& entry : _nearby)
        givenNearby = givenNearby || (!given.isEmpty() && safetyIdText(json::at(entry, "id")) == given);
    if (!given.isEmpty() && !givenNearby)
        ids.append(given);
    for (const Json& entry : _nearby)
        ids.append(safetyIdText(json::at(entry, "id")));
    // Without an analysis to refuse there is no "none" either: the list stays empty and
    // _drawReferences hides its box.
    if (!ids.isEmpty())
        ids.append(QString());
    return ids;
}

// Choosing also overwrites the place with the analysis's data, so that what is sent describes one
// and the same site. Used by the tiles and by _askNearby.
void SafetyLmraFlowPage::_choose(const Json& analysis)
{
    _chosen = safetyIdText(json::at(analysis, "id"));
    _place->fill(analysis);
    _sync();
}

// The form's callback is a plain function and cannot wait, so the request is launched as a task
// tied to the page.
void SafetyLmraFlowPage::_located(double latitude, double longitude) { launch(this, _askNearby(latitude, longitude)); }

QCoro::Task<void> SafetyLmraFlowPage::_askNearby(double latitude, double longitude)
{
    // Its own share of the service, which keeps it alive for as long as this request waits.
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<QList<Json>> asking = service->nearby(latitude, longitude);
    QList<Json> found;
    try {
        found = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        // Has to be caught before the catch-all, which would take a cancellation for a failed
        // request and end the task as if all were normal.
        throw;
    } catch (...) {
        // The list stays as it was; nothing is said.
        co_return;
    }
    // Picks the first analysis only when nothing is chosen, so neither the given one nor an
    // earlier tap is overridden.
    _nearby = found;
    if (!_chosen && !_nearby.isEmpty())
        _choose(_nearby.first());
    // New tiles are made without a selection, so the _sync after this is needed even when _choose
    // has just run one on the old tiles.
    _drawReferences();
    _sync();
}

// For a distance of 40, a valid analysis and a valid_lmra that is not null this gives "40 m ·
// valide · LMRA valide". Anything but a true "valid" reads as "expirée", and comparing with
// Json(true) does not throw on another type.
QString SafetyLmraFlowPage::nearbyLine(const Json& analysis)
{
    QString line = lmraText(analysis, "distance") + QStringLiteral(" m · ") +
                   (json::at(analysis, "valid") == Json(true) ? QStringLiteral("valide") : QStringLiteral("expirée"));
    if (!json::at(analysis, "valid_lmra").is_null())
        line += QStringLiteral(" · LMRA valide");
    return line;
}

void SafetyLmraFlowPage::_drawReferences()
{
    // The box is made by _buildSteps; before that there is nothing to draw into.
    if (!_referenceBox)
        return;
    QLayout* layout = _referenceBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    // The map still points at the tiles just deleted, so it is emptied before a _sync can walk
    // through it.
    _references.clear();
    const QStringList ids = referenceIds();
    _referenceBox->setVisible(!ids.isEmpty());
    if (ids.isEmpty())
        return;
    auto* title = plainLabel(QStringLiteral("Analyse de référence"), _referenceBox);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    layout->addWidget(title);
    title->show();
    const QString given = _analysis.is_object() ? safetyIdText(json::at(_analysis, "id")) : QString();
    // key is both the object name and the entry in _references; _sync tells from it which analysis
    // the tile stands for.
    const auto add = [&](const QString& key, const QString& titleText, const QString& line, std::function<void()> tap) {
        auto* tile = new SafetyChoice(titleText, line, false, true, std::nullopt, std::move(tap), _referenceBox);
        tile->setObjectName(key);
        _references.insert(key, tile);
        layout->addWidget(tile);
        tile->show();
    };
    const auto titleOf = [](const Json& record) {
        return lmraText(record, "reference") + QStringLiteral(" — ") + lmraText(record, "client_name");
    };
    if (!ids.isEmpty() && ids.first() == given && !given.isEmpty()) {
        const Json analysis = _analysis;
        add(QStringLiteral("safety-reference-given"), titleOf(_analysis), {}, [this, analysis] { _choose(analysis); });
    }
    for (const Json& entry : _nearby) {
        // The tap holds a copy of the whole analysis, as _choose needs its place data and _nearby
        // is replaced by the next answer.
        const Json analysis = entry;
        add(QStringLiteral("safety-nearby-") + safetyIdText(json::at(entry, "id")), titleOf(entry), nearbyLine(entry),
            [this, analysis] { _choose(analysis); });
    }
    // Clears the choice alone: the place keeps what an earlier choice filled in, and body() leaves
    // analysis_id out.
    add(QStringLiteral("safety-reference-none"), QStringLiteral("Aucune de ces analyses"),
        QStringLiteral("Une analyse sera créée pour ce lieu."), [this] {
            _chosen.reset();
            _sync();
        });
}

// Draws the reported risks anew in the order they came in, each card toned by its decision. Like
// the references, it does nothing until _buildSteps has made the box.
void SafetyLmraFlowPage::_drawRisks()
{
    if (!_riskBox)
        return;
    QLayout* layout = _riskBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    for (const Json& risk : _reported) {
        const QColor tone = safetyTone(lmraText(risk, "decision"));
        QFrame* card = safetyTintCard(tone, 0.08, "safety-risk-card");
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        auto* icon = new QLabel(card);
        icon->setPixmap(materialIcon(QStringLiteral("warning"), 22, tone).pixmap(22, 22));
        icon->setAlignment(Qt::AlignTop);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(lmraText(risk, "decision_label"), card);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        title->setWordWrap(true);
        QLabel* description = plainLabel(lmraText(risk, "description"), card);
        description->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        layout->addWidget(card);
        card->show();
    }
}

// The order of the steps gives the numbers used elsewhere: _check asks by them, and _sync offers
// the risk button on number 1, the checklist.
QList<QWidget*> SafetyLmraFlowPage::_buildSteps()
{
    QList<QWidget*> steps;
    QVBoxLayout* column = nullptr;

    QWidget* place = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Où êtes-vous ?")));
    column->addWidget(new SafetyPlaceForm(
        _place, *_service, [this](double latitude, double longitude) { _located(latitude, longitude); }, _locate));
    _referenceBox = new QWidget;
    _referenceBox->setLayout(safetyFlowList());
    column->addWidget(_referenceBox);
    column->addStretch(1);
    steps.append(place);
    // Called here so that a given analysis has its tile at once, without waiting for a position.
    _drawReferences();

    QWidget* checks = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Check-list de sécurité"),
                                   QStringLiteral("Validez chaque point. Sinon, signalez un risque.")));
    QVBoxLayout* points = safetyFlowList();
    for (const Json& entry : json::objectsAt(_lists, "lmra_points")) {
        const QString id = safetyIdText(json::at(entry, "id"));
        auto* tile = new SafetyChoice(lmraText(entry, "label"), {}, false, false, std::nullopt, [this, id] {
            // Once the site is stopped the checklist is frozen: a tap changes neither _points nor
            // the tile.
            if (_stopped)
                return;
            safetyToggle(_points, id);
            _sync();
        });
        tile->setObjectName(QStringLiteral("safety-point-") + id);
        _tiles.insert(tile->objectName(), tile);
        points->addWidget(tile);
    }
    column->addLayout(points);
    _riskBox = new QWidget;
    _riskBox->setLayout(safetyFlowList());
    column->addWidget(_riskBox);
    column->addStretch(1);
    steps.append(checks);

    QWidget* present = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Qui est présent ?"), QStringLiteral("Cochez les personnes présentes avec vous.")));
    const QList<Json> workers = json::objectsAt(_lists, "workers");
    // An empty list is no obstacle: _check asks nothing of this step, and worker_ids is then sent
    // as an empty array.
    if (workers.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucune autre personne dans la société."), present);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    QVBoxLayout* people = safetyFlowList();
    for (const Json& worker : workers) {
        // This id is taken as plain text and comes back unchanged in worker_ids; the tile's name
        // carries it for _sync.
        const QString id = lmraText(worker, "keycloak_id");
        auto* tile = new SafetyChoice(lmraText(worker, "name"), lmraText(worker, "email"), false, false, std::nullopt,
                                      [this, id] {
                                          safetyToggle(_workers, id);
                                          _sync();
                                      });
        tile->setObjectName(QStringLiteral("safety-worker-") + id);
        _tiles.insert(tile->objectName(), tile);
        people->addWidget(tile);
    }
    column->addLayout(people);
    column->addStretch(1);
    steps.append(present);
    return steps;
}

void SafetyLmraFlowPage::_sync()
{
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        const QString& key = it.key();
        // _tiles holds two kinds of keys, so what is not a point is a worker. The prefixes have 13
        // and 14 characters: "safety-point-4" gives "4".
        const bool selected = key.startsWith(QStringLiteral("safety-point-")) ? _points.contains(key.mid(13))
                                                                              : _workers.contains(key.mid(14));
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
    for (auto it = _references.cbegin(); it != _references.cend(); ++it) {
        // Tested from the special names to the general one: what is neither "none" nor "given" is
        // a nearby tile, whose id follows the 14 characters of "safety-nearby-".
        bool selected = false;
        if (it.key() == QStringLiteral("safety-reference-none"))
            selected = !_chosen;
        else if (it.key() == QStringLiteral("safety-reference-given"))
            selected = _chosen && *_chosen == safetyIdText(json::at(_analysis, "id"));
        else
            selected = _chosen && it.key().mid(14) == *_chosen;
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
    // The button and the banner below live in the frame, which starts as null; the tiles above do
    // not need it.
    if (!frame())
        return;
    // Made once, by the first _sync that finds a frame; later calls only show or hide it. After a
    // stop it is not made at all.
    if (!_riskButton && !_stopped) {
        _riskButton = new QPushButton(QStringLiteral("J’ai un risque"));
        _riskButton->setObjectName(QStringLiteral("safety-report-risk"));
        TiskrelTheme::setVariant(_riskButton, QStringLiteral("text"));
        _riskButton->setCursor(Qt::PointingHandCursor);
        _riskButton->setIcon(materialIcon(QStringLiteral("warning"), 18, QColor(0xFFB45309)));
        _riskButton->setStyleSheet(QStringLiteral("QPushButton { color: #B45309; font-weight: 700; }"));
        connect(_riskButton, &QPushButton::clicked, this, [this] { launch(this, _reportRisk()); });
        frame()->setExtraButton(_riskButton);
    }
    if (_riskButton)
        _riskButton->setVisible(!_stopped && step() == 1);
    // _sync runs after every tap, so the banner is looked up by its object name first and is built
    // a single time.
    if (_stopped && !frame()->findChild<QWidget*>(QStringLiteral("safety-stopped-banner"))) {
        QFrame* banner = safetyTintCard(safetyTone(QStringLiteral("stop")), 0.10, "safety-stopped-banner");
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        QLabel* text = plainLabel(QStringLiteral("Chantier arrêté : le risque est enregistré et le responsable prévenu. "
                                                 "La LMRA ne peut pas être validée."),
                                  banner, "safety-stopped-text");
        text->setWordWrap(true);
        text->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        line->addWidget(text, 1);
        auto* finish = new QPushButton(QStringLiteral("Terminer"), banner);
        finish->setObjectName(QStringLiteral("safety-stopped-finish"));
        TiskrelTheme::setVariant(finish, QStringLiteral("outlined"));
        finish->setCursor(Qt::PointingHandCursor);
        // Closes the page without a record, as no LMRA has been saved.
        connect(finish, &QPushButton::clicked, this, [this] { closePageWithResult(this); });
        line->addWidget(finish);
        frame()->setBanner(banner);
    }
}

QCoro::Task<void> SafetyLmraFlowPage::_reportRisk()
{
    // After a stop no further risk is taken, so _stopped, which is set from the latest risk below,
    // cannot fall back to false through a later one.
    if (_stopped)
        co_return;
    QList<QPair<QString, QString>> decisions;
    const Json& given = json::at(_lists, "risk_decisions");
    if (given.is_object())
        for (auto it = given.begin(); it != given.end(); ++it)
            decisions.append({QString::fromStdString(it.key()), json::textOf(it.value())});
    // The risk page starts from the same place and chosen analysis as the LMRA, taken as they are
    // at the tap.
    Json base = _place->toJson();
    if (_chosen)
        base["analysis_id"] = _chosen->toStdString();
    auto* page = new SafetyRiskPage(_service, decisions, base);
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    // The risk comes back as JSON text. No text, or one that is not a JSON object, leaves the flow
    // as it was.
    const QString text = result.toString();
    if (text.isEmpty())
        co_return;
    const std::optional<Json> risk = json::tryParse(text.toUtf8());
    if (!risk || !risk->is_object())
        co_return;
    _reported.append(*risk);
    _stopped = lmraText(*risk, "decision") == QStringLiteral("stop");
    // Stopped, the LMRA cannot be validated any more: nothing is left to keep.
    if (_stopped)
        TiskrelLeaveGuard::optOut(this);
    // The card is added first; _redraw then brings the frame and its buttons in line with
    // _stopped.
    _drawRisks();
    _redraw();
}

std::optional<QString> SafetyLmraFlowPage::_check(int step) const
{
    switch (step) {
    case 0:
        if (!_place->complete())
            return QStringLiteral("Renseignez le client et l’adresse.");
        break;
    case 1:
        // Goes through the points of the lists, not the ticked ones, so one missing tick is enough
        // to hold the step; a list without points passes.
        for (const Json& entry : json::objectsAt(_lists, "lmra_points"))
            if (!_points.contains(safetyIdText(json::at(entry, "id"))))
                return QStringLiteral("Validez chaque point, ou signalez un risque.");
        break;
    default:
        break;
    }
    return std::nullopt;
}

// analysis_id is present only with a chosen analysis, while point_ids and worker_ids are always
// there, empty if need be, with the ids in the order they were ticked.
Json SafetyLmraFlowPage::body() const
{
    Json body = _place->toJson();
    if (_chosen)
        body["analysis_id"] = _chosen->toStdString();
    Json points = Json::array();
    for (const QString& id : _points)
        points.push_back(id.toStdString());
    body["point_ids"] = std::move(points);
    Json workers = Json::array();
    for (const QString& id : _workers)
        workers.push_back(id.toStdString());
    body["worker_ids"] = std::move(workers);
    return body;
}

// The body is built during the call and the service's own task is handed on, so nothing here
// touches the page after a wait.
QCoro::Task<Json> SafetyLmraFlowPage::_send(WriteHandle write) { return _service->createLmra(write, body()); }

