#include "prevention/safety_flows.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/save_bar.h"
#include "prevention/safety_incident_flow.h"
#include "prevention/safety_risk_page.h"
#include "prevention/safety_widgets.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor flowsFaded(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QString flowsRgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QString flowsText(const Json& record, const char* key) { return json::textOf(json::at(record, key)); }

} // namespace

// ---- shared pieces

SafetyTextArea::SafetyTextArea(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), _minLines(minLines), _maxLines(maxLines)
{
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { _fit(); });
    _fit();
}

void SafetyTextArea::_fit()
{
    // The plain layout counts its size in lines.
    const int lines = std::clamp(int(document()->size().height()), _minLines, _maxLines);
    const QFontMetrics metrics(font());
    // The theme's field: 14 pixels of padding and a 1-pixel border, above and below.
    const int height = metrics.lineSpacing() * lines + int(2 * document()->documentMargin()) + 2 * (14 + 1) + 2;
    if (this->height() != height)
        setFixedHeight(height);
}

void SafetyTextArea::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // The style sheet gives the font after construction.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _fit();
}

QWidget* safetyLabelledArea(const QString& label, SafetyTextArea* area)
{
    return tiskrelInputDecoration(area, {.label = label});
}

void safetyToggle(QStringList& ticked, const QString& id)
{
    if (!ticked.removeOne(id))
        ticked.append(id);
}

QString safetyIdText(const Json& value) { return json::textOf(value); }

namespace {

// A step's title in large bold text, with an optional smaller line under it.
QWidget* flowsHeading(const QString& title, const QString& line = {})
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    QLabel* heading = plainLabel(title, box);
    heading->setWordWrap(true);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    column->addWidget(heading);
    if (!line.isEmpty()) {
        QLabel* under = plainLabel(line, box);
        under->setWordWrap(true);
        TiskrelTheme::setTextRole(under, QStringLiteral("secondary"));
        column->addWidget(under);
    }
    return box;
}

// Items stacked 8 pixels apart.
QVBoxLayout* flowsList()
{
    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    return list;
}

// A step's column.
QWidget* flowsStep(QVBoxLayout*& column)
{
    auto* step = new QWidget;
    column = new QVBoxLayout(step);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    return step;
}

QFrame* flowsTintCard(const QColor& tone, qreal alpha, const char* key)
{
    auto* card = new QFrame;
    if (key)
        card->setObjectName(QString::fromLatin1(key));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 14px; }")
                            .arg(card->objectName().isEmpty() ? QStringLiteral("x") : card->objectName(),
                                 flowsRgba(flowsFaded(tone, alpha))));
    return card;
}

} // namespace

// ---- the frame

SafetyFlowFrame::SafetyFlowFrame(QStringList steps, QWidget* parent) : QWidget(parent), _steps(std::move(steps))
{
    setObjectName(QStringLiteral("safety-flow-frame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QWidget(this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(20, 12, 20, 8);
    stripRow->setSpacing(8);
    for (int i = 0; i < _steps.size(); ++i) {
        auto* cell = new QWidget(strip);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(6);
        auto* bar = new QWidget(cell);
        bar->setObjectName(QStringLiteral("safety-flow-bar-%1").arg(i));
        bar->setFixedHeight(5);
        bar->setAttribute(Qt::WA_StyledBackground);
        auto* label = new TiskrelElidedLabel(_steps[i], cell);
        label->setObjectName(QStringLiteral("safety-flow-step-%1").arg(i));
        cellColumn->addWidget(bar);
        cellColumn->addWidget(label);
        stripRow->addWidget(cell, 1);
        _bars.append(bar);
        _labels.append(label);
    }
    column->addWidget(strip);

    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setContentsMargins(20, 0, 20, 0);
    column->addLayout(_bannerSlot);

    _stack = new QStackedWidget(this);
    column->addWidget(_stack, 1);

    auto* bar = new QWidget;
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(20, 8, 20, 16);
    barColumn->setSpacing(10);
    _errorBox = new QFrame(bar);
    _errorBox->setObjectName(QStringLiteral("safety-flow-error"));
    TiskrelTheme::setRole(_errorBox, QStringLiteral("noticeError"));
    auto* errorLine = new QHBoxLayout(_errorBox);
    errorLine->setContentsMargins(14, 10, 14, 10);
    _errorText = plainLabel(QString(), _errorBox, "safety-flow-error-text");
    _errorText->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorText, QStringLiteral("onErrorContainer"));
    errorLine->addWidget(_errorText, 1);
    _errorBox->hide();
    barColumn->addWidget(_errorBox);
    _extraSlot = new QVBoxLayout;
    _extraSlot->setContentsMargins(0, 0, 0, 0);
    barColumn->addLayout(_extraSlot);
    _row = new QHBoxLayout;
    _row->setSpacing(12);
    _back = new QPushButton(QStringLiteral("Retour"), bar);
    _back->setObjectName(QStringLiteral("safety-flow-back"));
    TiskrelTheme::setVariant(_back, QStringLiteral("outlined"));
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QPushButton::clicked, this, [this] {
        if (onBack)
            onBack();
    });
    _row->addWidget(_back);
    _main = nullptr;
    barColumn->addLayout(_row);
    column->addWidget(new TiskrelHideWhileTyping(bar, this));

    TiskrelTheme::keepFresh(this, [this] { _drawStrip(); });
    setButtons(QString(), false, false, false);
    _drawStrip();
}

void SafetyFlowFrame::addStep(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    _stack->addWidget(scroll);
}

QWidget* SafetyFlowFrame::content(int step) const
{
    auto* scroll = qobject_cast<QScrollArea*>(_stack->widget(step));
    return scroll ? scroll->widget() : nullptr;
}

void SafetyFlowFrame::setStep(int step)
{
    _step = step;
    if (step < _stack->count())
        _stack->setCurrentIndex(step);
    _drawStrip();
}

void SafetyFlowFrame::_drawStrip()
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    for (int i = 0; i < _bars.size(); ++i) {
        const QColor fill = i <= _step ? colors.primary : colors.outlineVariant;
        _bars[i]->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 2px;").arg(fill.name()));
        QLabel* label = _labels[i];
        label->setFont(i == _step ? TiskrelTheme::font(TiskrelTextStyle::labelMedium, 800)
                                  : TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        label->setStyleSheet(
            QStringLiteral("color: %1;").arg((i == _step ? colors.primary : colors.onSurfaceVariant).name()));
    }
}

void SafetyFlowFrame::setBanner(QWidget* banner)
{
    if (_banner == banner)
        return;
    if (_banner) {
        _banner->hide();
        _banner->deleteLater();
    }
    _banner = banner;
    if (banner) {
        _bannerSlot->addWidget(banner);
        banner->show();
    }
}

void SafetyFlowFrame::setExtraButton(QWidget* button)
{
    if (_extra == button)
        return;
    if (_extra) {
        _extra->hide();
        _extra->deleteLater();
    }
    _extra = button;
    if (button) {
        _extraSlot->addWidget(button);
        button->show();
    }
}

void SafetyFlowFrame::setError(const std::optional<QString>& message)
{
    _errorText->setText(message.value_or(QString()));
    _errorBox->setVisible(message.has_value());
}

void SafetyFlowFrame::setButtons(const QString& mainLabel, bool hasMain, bool hasBack, bool busy)
{
    _back->setVisible(hasBack);
    _back->setEnabled(!busy);
    // The ring turns for as long as its button lives: a new button each time busy changes.
    if (!_main || busy != _busy) {
        if (_main) {
            _main->hide();
            _main->setObjectName(QString());
            _main->deleteLater();
        }
        _main = new QPushButton(this);
        _main->setObjectName(QStringLiteral("safety-flow-next"));
        TiskrelTheme::setVariant(_main, QStringLiteral("filled"));
        _main->setCursor(Qt::PointingHandCursor);
        _main->setMinimumHeight(44);
        connect(_main, &QPushButton::clicked, this, [this] {
            if (onMain)
                onMain();
        });
        _row->addWidget(_main, 1);
        _main->show();
        if (busy)
            tiskrelButtonRing(_main);
        _busy = busy;
    }
    _main->setText(busy ? QString() : mainLabel);
    _main->setEnabled(!busy && hasMain);
}

// ---- the flow page

SafetyFlowPage::SafetyFlowPage(std::shared_ptr<SafetyService> service, QString title, QString shortName, QStringList steps,
                               QString finalLabel, QWidget* parent)
    : TiskrelScreenScaffold(shortName, nullptr, parent), _service(std::move(service)), _title(std::move(title)),
      _shortName(std::move(shortName)), _steps(std::move(steps)), _finalLabel(std::move(finalLabel))
{
    if (!_service)
        _service = std::make_shared<SafetyService>();
    _showLoading();
}

SafetyFlowPage::~SafetyFlowPage() = default;

void SafetyFlowPage::_showLoading()
{
    _display = Display::loading;
    setTitle(_shortName);
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("grid_view"));
    setBody(loadPaneProgress("safety-flow-loading"));
}

void SafetyFlowPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (!_requested) {
        _requested = true;
        launch(this, _loadLists());
    }
}

QCoro::Task<void> SafetyFlowPage::_loadLists()
{
    _showLoading();
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<Json> asking = service->lists();
    Json lists;
    try {
        lists = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _failure = settingsError(std::current_exception());
        _display = Display::failed;
        auto* pane = new QWidget;
        auto* margin = new QVBoxLayout(pane);
        margin->setContentsMargins(24, 24, 24, 24);
        auto* view = new ErrorView(_failure, [this] { launch(this, _loadLists()); }, pane);
        view->setObjectName(QStringLiteral("safety-flow-lists-error"));
        margin->addWidget(view);
        setBody(pane);
        // Shown now, not on the next turn as a layout would.
        pane->show();
        co_return;
    }
    _lists = lists.is_object() ? lists : Json::object();
    _listsArrived();
    _frame = new SafetyFlowFrame(_steps);
    for (QWidget* content : _buildSteps())
        _frame->addStep(content);
    _frame->onMain = [this] { _next(); };
    _frame->onBack = [this] { _back(); };
    setTitle(_title);
    setEyebrow(QStringLiteral("Prévention"));
    setIcon(QStringLiteral("health_and_safety"));
    setBody(_frame);
    _frame->show();
    _display = Display::frame;
    _redraw();
}

void SafetyFlowPage::_redraw()
{
    if (!_frame)
        return;
    const bool last = _step == int(_steps.size()) - 1;
    _frame->setStep(_step);
    _frame->setError(_error);
    _frame->setButtons(last ? _finalLabel : QStringLiteral("Continuer"), _hasMainAction(), _step > 0, _busy);
    _sync();
}

void SafetyFlowPage::_next()
{
    if (!_frame || _busy || !_hasMainAction())
        return;
    _error = _check(_step);
    _redraw();
    if (_error)
        return;
    if (_step < int(_steps.size()) - 1) {
        ++_step;
        _redraw();
        return;
    }
    launch(this, _finish());
}

void SafetyFlowPage::_back()
{
    if (!_frame || _busy || _step == 0)
        return;
    --_step;
    _error.reset();
    _redraw();
}

QCoro::Task<void> SafetyFlowPage::_finish()
{
    _busy = true;
    _redraw();
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<Json> sending = _send();
    Json saved;
    try {
        saved = co_await guarded(this, std::move(sending));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        const QString text = settingsError(std::current_exception());
        _busy = false;
        _redraw();
        showSnackBar(this, text);
        co_return;
    }
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    if (route.stack && route.page && !route.stack->canPop())
        // The first page of its space (the home shell's create entry): there is
        // nothing to go back to, so what follows the record takes its place.
        if (QWidget* next = _followingRoot()) {
            route.stack->setRoot(next);
            co_return;
        }
    closePageWithResult(this, QString::fromUtf8(json::dump(saved)));
}

// ---- the site analysis

SafetyAnalysisFlowPage::SafetyAnalysisFlowPage(std::shared_ptr<SafetyService> service, Json analysis,
                                               SafetyPlaceForm::PositionSource locate, QWidget* parent)
    : SafetyFlowPage(std::move(service), analysis.is_object() ? QStringLiteral("Compléter l’analyse") : QStringLiteral("Nouvelle analyse"),
                     QStringLiteral("Analyse"),
                     {QStringLiteral("Lieu"), QStringLiteral("Bâtiment"), QStringLiteral("Risques"), QStringLiteral("Contraintes")},
                     QStringLiteral("Enregistrer l’analyse"), parent),
      _analysis(analysis.is_object() ? std::move(analysis) : Json()), _locate(std::move(locate))
{
    _place = new SafetyPlaceController(_analysis, this);
    _customRisk = new SafetyTextArea(2, 4, this);
    _customRisk->setObjectName(QStringLiteral("safety-custom-risk"));
    _customRisk->setPlainText(flowsText(_analysis, "custom_structural_risk"));
    _customRisk->hide();
    _customConstraint = new SafetyTextArea(2, 4, this);
    _customConstraint->setObjectName(QStringLiteral("safety-custom-constraint"));
    _customConstraint->setPlainText(flowsText(_analysis, "custom_constraint"));
    _customConstraint->hide();
}

SafetyAnalysisFlowPage::~SafetyAnalysisFlowPage() = default;

void SafetyAnalysisFlowPage::_listsArrived()
{
    if (_analysis.is_object() && !_prefilled)
        _prefill();
}

void SafetyAnalysisFlowPage::_prefill()
{
    // The record names its choices by label; the flow works with ids.
    const auto idOf = [this](const char* listKey, const QString& label) -> std::optional<QString> {
        for (const Json& entry : safetyMaps(json::at(_lists, listKey)))
            if (flowsText(entry, "label") == label)
                return safetyIdText(json::at(entry, "id"));
        return std::nullopt;
    };
    const QString building = flowsText(_analysis, "building_type");
    _building = building.isEmpty() ? std::nullopt : idOf("building_types", building);
    const auto tickAll = [&](const char* recordKey, const char* listKey, QStringList& ticked) {
        const Json& labels = json::at(_analysis, recordKey);
        if (!labels.is_array())
            return;
        for (const Json& label : labels)
            if (const std::optional<QString> id = idOf(listKey, json::textOf(label)); id && !ticked.contains(*id))
                ticked.append(*id);
    };
    tickAll("structural_risks", "structural_risks", _risks);
    tickAll("specific_constraints", "specific_constraints", _constraints);
    _prefilled = true;
}

QList<QWidget*> SafetyAnalysisFlowPage::_buildSteps()
{
    QList<QWidget*> steps;
    QVBoxLayout* column = nullptr;

    QWidget* place = flowsStep(column);
    column->addWidget(flowsHeading(QStringLiteral("Où se trouve le chantier ?")));
    column->addWidget(new SafetyPlaceForm(_place, *_service, {}, _locate));
    column->addStretch(1);
    steps.append(place);

    QWidget* building = flowsStep(column);
    column->addWidget(flowsHeading(QStringLiteral("Type de bâtiment")));
    QVBoxLayout* buildings = flowsList();
    for (const Json& entry : safetyMaps(json::at(_lists, "building_types"))) {
        const QString id = safetyIdText(json::at(entry, "id"));
        auto* tile = new SafetyChoice(flowsText(entry, "label"), {}, false, true, std::nullopt, [this, id] {
            _building = id;
            _sync();
        });
        tile->setObjectName(QStringLiteral("safety-building-") + id);
        _tiles.insert(tile->objectName(), tile);
        buildings->addWidget(tile);
    }
    column->addLayout(buildings);
    column->addStretch(1);
    steps.append(building);

    const auto ticks = [this](const QString& title, const char* listKey, const QString& prefix, QStringList SafetyAnalysisFlowPage::*ticked,
                              const QString& customLabel, SafetyTextArea* custom) {
        QVBoxLayout* stepColumn = nullptr;
        QWidget* step = flowsStep(stepColumn);
        stepColumn->addWidget(flowsHeading(title, QStringLiteral("Cochez tout ce qui s’applique.")));
        QVBoxLayout* list = flowsList();
        for (const Json& entry : safetyMaps(json::at(_lists, listKey))) {
            const QString id = safetyIdText(json::at(entry, "id"));
            auto* tile = new SafetyChoice(flowsText(entry, "label"), {}, false, false, std::nullopt, [this, id, ticked] {
                safetyToggle(this->*ticked, id);
                _sync();
            });
            tile->setObjectName(prefix + id);
            _tiles.insert(tile->objectName(), tile);
            list->addWidget(tile);
        }
        stepColumn->addLayout(list);
        custom->show();
        stepColumn->addWidget(safetyLabelledArea(customLabel, custom));
        stepColumn->addStretch(1);
        return step;
    };
    steps.append(ticks(QStringLiteral("Risques structurels"), "structural_risks", QStringLiteral("safety-risk-"),
                       &SafetyAnalysisFlowPage::_risks, QStringLiteral("Autre risque"), _customRisk));
    steps.append(ticks(QStringLiteral("Contraintes spécifiques"), "specific_constraints", QStringLiteral("safety-constraint-"),
                       &SafetyAnalysisFlowPage::_constraints, QStringLiteral("Autre contrainte"), _customConstraint));
    return steps;
}

void SafetyAnalysisFlowPage::_sync()
{
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        const QString& key = it.key();
        bool selected = false;
        if (key.startsWith(QStringLiteral("safety-building-")))
            selected = _building && key.mid(16) == *_building;
        else if (key.startsWith(QStringLiteral("safety-risk-")))
            selected = _risks.contains(key.mid(12));
        else if (key.startsWith(QStringLiteral("safety-constraint-")))
            selected = _constraints.contains(key.mid(18));
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
}

std::optional<QString> SafetyAnalysisFlowPage::_check(int step) const
{
    switch (step) {
    case 0:
        if (!_place->complete())
            return QStringLiteral("Renseignez le client et l’adresse.");
        break;
    case 1:
        if (!_building)
            return QStringLiteral("Choisissez un type de bâtiment.");
        break;
    case 2:
        if (_risks.isEmpty() && _customRisk->text().trimmed().isEmpty())
            return QStringLiteral("Cochez au moins un risque structurel ou décrivez-le dans « Autre ».");
        break;
    case 3:
        if (_constraints.isEmpty() && _customConstraint->text().trimmed().isEmpty())
            return QStringLiteral("Cochez au moins une contrainte ou décrivez-la dans « Autre ».");
        break;
    default:
        break;
    }
    return std::nullopt;
}

Json SafetyAnalysisFlowPage::body() const
{
    Json body = _place->toJson();
    body["building_type_id"] = _building ? Json(_building->toStdString()) : Json();
    Json risks = Json::array();
    for (const QString& id : _risks)
        risks.push_back(id.toStdString());
    body["structural_risk_ids"] = std::move(risks);
    body["custom_structural_risk"] = _customRisk->text().trimmed().toStdString();
    Json constraints = Json::array();
    for (const QString& id : _constraints)
        constraints.push_back(id.toStdString());
    body["specific_constraint_ids"] = std::move(constraints);
    body["custom_constraint"] = _customConstraint->text().trimmed().toStdString();
    return body;
}

QCoro::Task<Json> SafetyAnalysisFlowPage::_send()
{
    std::optional<QString> id;
    if (_analysis.is_object() && !json::at(_analysis, "id").is_null())
        id = safetyIdText(json::at(_analysis, "id"));
    return _service->saveAnalysis(body(), id);
}

// ---- the last-minute risk analysis

SafetyLmraFlowPage::SafetyLmraFlowPage(std::shared_ptr<SafetyService> service, Json analysis,
                                       SafetyPlaceForm::PositionSource locate, QWidget* parent)
    : SafetyFlowPage(std::move(service), QStringLiteral("Nouvelle LMRA"), QStringLiteral("LMRA"),
                     {QStringLiteral("Lieu"), QStringLiteral("Check-list"), QStringLiteral("Présents")},
                     QStringLiteral("Valider la LMRA"), parent),
      _analysis(analysis.is_object() ? std::move(analysis) : Json()), _locate(std::move(locate))
{
    _place = new SafetyPlaceController(_analysis, this);
    if (_analysis.is_object() && !json::at(_analysis, "id").is_null())
        _chosen = safetyIdText(json::at(_analysis, "id"));
}

SafetyLmraFlowPage::~SafetyLmraFlowPage() = default;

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
    if (!ids.isEmpty())
        ids.append(QString());
    return ids;
}

void SafetyLmraFlowPage::_choose(const Json& analysis)
{
    _chosen = safetyIdText(json::at(analysis, "id"));
    _place->fill(analysis);
    _sync();
}

void SafetyLmraFlowPage::_located(double latitude, double longitude) { launch(this, _askNearby(latitude, longitude)); }

QCoro::Task<void> SafetyLmraFlowPage::_askNearby(double latitude, double longitude)
{
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<QList<Json>> asking = service->nearby(latitude, longitude);
    QList<Json> found;
    try {
        found = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The list stays as it was; nothing is said.
        co_return;
    }
    _nearby = found;
    if (!_chosen && !_nearby.isEmpty())
        _choose(_nearby.first());
    _drawReferences();
    _sync();
}

QString SafetyLmraFlowPage::nearbyLine(const Json& analysis)
{
    QString line = flowsText(analysis, "distance") + QStringLiteral(" m · ") +
                   (json::at(analysis, "valid") == Json(true) ? QStringLiteral("valide") : QStringLiteral("expirée"));
    if (!json::at(analysis, "valid_lmra").is_null())
        line += QStringLiteral(" · LMRA valide");
    return line;
}

void SafetyLmraFlowPage::_drawReferences()
{
    if (!_referenceBox)
        return;
    QLayout* layout = _referenceBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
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
    const auto add = [&](const QString& key, const QString& titleText, const QString& line, std::function<void()> tap) {
        auto* tile = new SafetyChoice(titleText, line, false, true, std::nullopt, std::move(tap), _referenceBox);
        tile->setObjectName(key);
        _references.insert(key, tile);
        layout->addWidget(tile);
        tile->show();
    };
    const auto titleOf = [](const Json& record) {
        return flowsText(record, "reference") + QStringLiteral(" — ") + flowsText(record, "client_name");
    };
    if (!ids.isEmpty() && ids.first() == given && !given.isEmpty()) {
        const Json analysis = _analysis;
        add(QStringLiteral("safety-reference-given"), titleOf(_analysis), {}, [this, analysis] { _choose(analysis); });
    }
    for (const Json& entry : _nearby) {
        const Json analysis = entry;
        add(QStringLiteral("safety-nearby-") + safetyIdText(json::at(entry, "id")), titleOf(entry), nearbyLine(entry),
            [this, analysis] { _choose(analysis); });
    }
    add(QStringLiteral("safety-reference-none"), QStringLiteral("Aucune de ces analyses"),
        QStringLiteral("Une analyse sera créée pour ce lieu."), [this] {
            _chosen.reset();
            _sync();
        });
}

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
        const QColor tone = safetyTone(flowsText(risk, "decision"));
        QFrame* card = flowsTintCard(tone, 0.08, "safety-risk-card");
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        auto* icon = new QLabel(card);
        icon->setPixmap(materialIcon(QStringLiteral("warning"), 22, tone).pixmap(22, 22));
        icon->setAlignment(Qt::AlignTop);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(flowsText(risk, "decision_label"), card);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        title->setWordWrap(true);
        QLabel* description = plainLabel(flowsText(risk, "description"), card);
        description->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        layout->addWidget(card);
        card->show();
    }
}

QList<QWidget*> SafetyLmraFlowPage::_buildSteps()
{
    QList<QWidget*> steps;
    QVBoxLayout* column = nullptr;

    QWidget* place = flowsStep(column);
    column->addWidget(flowsHeading(QStringLiteral("Où êtes-vous ?")));
    column->addWidget(new SafetyPlaceForm(
        _place, *_service, [this](double latitude, double longitude) { _located(latitude, longitude); }, _locate));
    _referenceBox = new QWidget;
    _referenceBox->setLayout(flowsList());
    column->addWidget(_referenceBox);
    column->addStretch(1);
    steps.append(place);
    _drawReferences();

    QWidget* checks = flowsStep(column);
    column->addWidget(flowsHeading(QStringLiteral("Check-list de sécurité"),
                                   QStringLiteral("Validez chaque point. Sinon, signalez un risque.")));
    QVBoxLayout* points = flowsList();
    for (const Json& entry : safetyMaps(json::at(_lists, "lmra_points"))) {
        const QString id = safetyIdText(json::at(entry, "id"));
        auto* tile = new SafetyChoice(flowsText(entry, "label"), {}, false, false, std::nullopt, [this, id] {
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
    _riskBox->setLayout(flowsList());
    column->addWidget(_riskBox);
    column->addStretch(1);
    steps.append(checks);

    QWidget* present = flowsStep(column);
    column->addWidget(flowsHeading(QStringLiteral("Qui est présent ?"), QStringLiteral("Cochez les personnes présentes avec vous.")));
    const QList<Json> workers = safetyMaps(json::at(_lists, "workers"));
    if (workers.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucune autre personne dans la société."), present);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    QVBoxLayout* people = flowsList();
    for (const Json& worker : workers) {
        const QString id = flowsText(worker, "keycloak_id");
        auto* tile = new SafetyChoice(flowsText(worker, "name"), flowsText(worker, "email"), false, false, std::nullopt,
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
        const bool selected = key.startsWith(QStringLiteral("safety-point-")) ? _points.contains(key.mid(13))
                                                                              : _workers.contains(key.mid(14));
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
    for (auto it = _references.cbegin(); it != _references.cend(); ++it) {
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
    if (!frame())
        return;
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
    if (_stopped && !frame()->findChild<QWidget*>(QStringLiteral("safety-stopped-banner"))) {
        QFrame* banner = flowsTintCard(safetyTone(QStringLiteral("stop")), 0.10, "safety-stopped-banner");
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
        connect(finish, &QPushButton::clicked, this, [this] { closePageWithResult(this); });
        line->addWidget(finish);
        frame()->setBanner(banner);
    }
}

QCoro::Task<void> SafetyLmraFlowPage::_reportRisk()
{
    if (_stopped)
        co_return;
    QList<QPair<QString, QString>> decisions;
    const Json& given = json::at(_lists, "risk_decisions");
    if (given.is_object())
        for (auto it = given.begin(); it != given.end(); ++it)
            decisions.append({QString::fromStdString(it.key()), json::textOf(it.value())});
    Json base = _place->toJson();
    if (_chosen)
        base["analysis_id"] = _chosen->toStdString();
    auto* page = new SafetyRiskPage(_service, decisions, base);
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    const QString text = result.toString();
    if (text.isEmpty())
        co_return;
    const std::optional<Json> risk = json::tryParse(text.toUtf8());
    if (!risk || !risk->is_object())
        co_return;
    _reported.append(*risk);
    _stopped = flowsText(*risk, "decision") == QStringLiteral("stop");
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
        for (const Json& entry : safetyMaps(json::at(_lists, "lmra_points")))
            if (!_points.contains(safetyIdText(json::at(entry, "id"))))
                return QStringLiteral("Validez chaque point, ou signalez un risque.");
        break;
    default:
        break;
    }
    return std::nullopt;
}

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

QCoro::Task<Json> SafetyLmraFlowPage::_send() { return _service->createLmra(body()); }

// ---- registration

void registerSafetyFlowPages()
{
    PageRegistry::registerPage(QStringLiteral("SafetyAnalysisFlowPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyAnalysisFlowPage(safetyServiceOf(args), safetyRecordOf(args), &safetyPosition, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SafetyLmraFlowPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyLmraFlowPage(safetyServiceOf(args), safetyRecordOf(args), &safetyPosition, context.parent);
    });
    // Also the home shell's create entry "incident", which gives no client: a new one.
    PageRegistry::registerPage(QStringLiteral("SafetyIncidentFlowPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyIncidentFlowPage(safetyServiceOf(args), &safetyPosition, context.parent);
    });
}
