/*
 * Runs multi-step forms that end in one saved record. SafetyFlowFrame draws the step strip, the
 * scrolling step contents and the button bar, and knows nothing of the data. SafetyFlowPage loads
 * the choice lists when first shown, has its subclass build the steps, then moves through them:
 * _next checks the current step and either advances or sends, and _redraw copies the page's state
 * into the frame. SafetyAnalysisFlowPage fills in the hooks for the site analysis, keeping the
 * choices as id texts from which _sync selects the tiles and body() builds the request. The step
 * number is the index shared by the strip, the stack and _check, so their order must agree.
 */
#include "prevention/safety_flows.h"

#include "core/http/failure_kinds.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/save_bar.h"
#include "prevention/safety_incident_flow.h"
#include "prevention/safety_lmra_flow.h"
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

// Works on its own copy, so the caller's colour keeps its alpha.
QColor flowsFaded(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Writes the alpha as a fraction with three decimals, which QColor::name() would leave out: pure
// red at 0.12 gives "rgba(255, 0, 0, 0.120)".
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
    // Tab leaves the field instead of typing a tab character, so the form can be walked with the
    // keyboard.
    setTabChangesFocus(true);
    // The vertical policy is fixed because _fit alone decides the height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { _fit(); });
    _fit();
}

// Grows with the text between _minLines and _maxLines; beyond the maximum the text scrolls inside.
// With limits of 2 and 4, a line spacing of 20 and a document margin of 4, one line of text still
// gives 20 * 2 + 8 + 30 + 2 = 80 pixels, and six lines give 20 * 4 + 40 = 120.
void SafetyTextArea::_fit()
{
    // The plain layout counts its size in lines.
    const int lines = std::clamp(int(document()->size().height()), _minLines, _maxLines);
    const QFontMetrics metrics(font());
    // The theme's field: 14 pixels of padding and a 1-pixel border, above and below.
    const int height = metrics.lineSpacing() * lines + int(2 * document()->documentMargin()) + 2 * (14 + 1) + 2;
    // Skipped when nothing changed, as this runs on each edit and a new fixed height makes the
    // layouts around it work again.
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

// removeOne tells whether the id was there, so a single search decides both cases. Toggling "3" in
// [3, 7] leaves [7], and toggling it again gives [7, 3]: the list is in the order of ticking and
// holds an id once.
void safetyToggle(QStringList& ticked, const QString& id)
{
    if (!ticked.removeOne(id))
        ticked.append(id);
}

// Tiles, prefilled choices and the record's own id all pass through here, so ids are compared as
// texts of the same form.
QString safetyIdText(const Json& value) { return json::textOf(value); }

// A step's title in large bold text, with an optional smaller line under it.
QWidget* safetyFlowHeading(const QString& title, const QString& line)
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
QVBoxLayout* safetyFlowList()
{
    // Has no parent yet: the caller must add it to a layout, which then takes ownership.
    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    return list;
}

// A step's column.
QWidget* safetyFlowStep(QVBoxLayout*& column)
{
    // The new layout belongs to the returned widget, and column is only pointed at it. A caller
    // can therefore reuse one variable for several steps, but must fill a step before asking for
    // the next.
    auto* step = new QWidget;
    column = new QVBoxLayout(step);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    return step;
}

QFrame* safetyTintCard(const QColor& tone, qreal alpha, const char* key)
{
    auto* card = new QFrame;
    if (key)
        card->setObjectName(QString::fromLatin1(key));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so with a key the fill and the rounded corners apply to the
    // card and do not spread to frames placed inside it.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 14px; }")
                            .arg(card->objectName().isEmpty() ? QStringLiteral("x") : card->objectName(),
                                 flowsRgba(flowsFaded(tone, alpha))));
    return card;
}

// ---- the frame

SafetyFlowFrame::SafetyFlowFrame(QStringList steps, QWidget* parent) : QWidget(parent), _steps(std::move(steps))
{
    // From top to bottom: the strip, the slot for a banner, the stack of steps that takes the
    // spare height, and the bar with the error, the extra button and the row of buttons. Only the
    // stack changes with the step.
    setObjectName(QStringLiteral("safety-flow-frame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QWidget(this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(20, 12, 20, 8);
    stripRow->setSpacing(8);
    // _bars and _labels get one entry per step name, in the same order, which is what lets
    // _drawStrip walk both with one index.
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
        // An equal stretch gives the steps equal widths whatever the length of their names.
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
    // onBack is looked up at the click, so the page can set it after the frame is built, and a
    // click before that does nothing.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (onBack)
            onBack();
    });
    _row->addWidget(_back);
    // Stays null until setButtons, called at the end of this constructor, makes the button.
    _main = nullptr;
    barColumn->addLayout(_row);
    column->addWidget(new TiskrelHideWhileTyping(bar, this));

    TiskrelTheme::keepFresh(this, [this] { _drawStrip(); });
    // Needs _row and _back to exist already: this first call also creates the main button and puts
    // it to the right of the back button. The frame starts with no back button and no main action.
    setButtons(QString(), false, false, false);
    _drawStrip();
}

// The order of the calls gives the step numbers. The scroll area takes ownership of the content
// and, being resizable, keeps it at the width of the page, which is why there is no horizontal
// bar.
void SafetyFlowFrame::addStep(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    _stack->addWidget(scroll);
}

// Undoes the wrapping of addStep. A step out of range gives null, since the stack has no widget
// there and the cast passes null on.
QWidget* SafetyFlowFrame::content(int step) const
{
    auto* scroll = qobject_cast<QScrollArea*>(_stack->widget(step));
    return scroll ? scroll->widget() : nullptr;
}

// A step past the last page leaves the stack where it is but is still drawn: with 4 steps, step 4
// fills all four bars and highlights no label.
void SafetyFlowFrame::setStep(int step)
{
    _step = step;
    if (step < _stack->count())
        _stack->setCurrentIndex(step);
    _drawStrip();
}

// Bars fill up to and including the current step, while only the current label is bold and
// coloured. At step 1 of 4, bars 0 and 1 are filled, 2 and 3 are pale, and label 1 stands out.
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

// Takes over the banner and drops the one before it; null just empties the slot. Passing the
// current banner again changes nothing, so this can be called on each refresh. A banner that was
// replaced is about to be deleted and must not be passed in again.
void SafetyFlowFrame::setBanner(QWidget* banner)
{
    if (_banner == banner)
        return;
    if (_banner) {
        // Hidden at once because deleteLater waits for the event loop, and both banners would show
        // until then. The delay also lets a banner finish handling the click that replaced it.
        _banner->hide();
        _banner->deleteLater();
    }
    _banner = banner;
    if (banner) {
        _bannerSlot->addWidget(banner);
        banner->show();
    }
}

// Follows the same rules as setBanner: the frame owns the button, the same pointer is ignored and
// null removes it.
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

// The presence of a message decides, not its length: no value hides the box, while an empty text
// would show it empty.
void SafetyFlowFrame::setError(const std::optional<QString>& message)
{
    _errorText->setText(message.value_or(QString()));
    _errorBox->setVisible(message.has_value());
}

void SafetyFlowFrame::setButtons(const QString& mainLabel, bool hasMain, bool hasBack, bool busy)
{
    // The back button is hidden rather than disabled where there is no way back, and only disabled
    // while a request runs, so the row does not jump during a send.
    _back->setVisible(hasBack);
    _back->setEnabled(!busy);
    // One main button for the frame's life: the kit's press holds it (its
    // ring, not pressable) while the final request runs.
    if (!_main) {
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
    }
    _main->setText(mainLabel);
    // Goes through the kit's press rather than setEnabled, as the press is what holds this button
    // while a request runs.
    setPressEnabled(_main, hasMain);
}

// ---- the flow page

SafetyFlowPage::SafetyFlowPage(std::shared_ptr<SafetyService> service, QString title, QString shortName, QStringList steps,
                               QString finalLabel, QWidget* parent)
    : TiskrelScreenScaffold(shortName, nullptr, parent), _service(std::move(service)), _title(std::move(title)),
      _shortName(std::move(shortName)), _steps(std::move(steps)), _finalLabel(std::move(finalLabel))
{
    // A caller may pass no service; the page then makes its own, so the code below can use
    // _service without a test.
    if (!_service)
        _service = std::make_shared<SafetyService>();
    // Redraws as the send starts or ends, because the back button depends on isBusy(), which
    // changes without any step changing.
    onPressRunning(this, kSafetyFlowSend, this, [this](bool) { _redraw(); });
    _showLoading();
}

SafetyFlowPage::~SafetyFlowPage() = default;

// Used at construction and again at each retry, where the new body takes the place of the error
// pane. The short name stands as the title until the steps are there.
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
    // A page can be shown many times, but the lists are asked for once; later attempts come from
    // the error view. Waiting for the first show also means the subclass is fully constructed when
    // its hooks are called.
    if (!_requested) {
        _requested = true;
        launch(this, _loadLists());
    }
}

QCoro::Task<void> SafetyFlowPage::_loadLists()
{
    _showLoading();
    // The coroutine keeps its own share of the service, so the service lives as long as the
    // request, whatever becomes of the page.
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<Json> asking = service->lists();
    Json lists;
    try {
        lists = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        // Passed on untouched: a cancelled load shows no error and leaves the page's state alone.
        throw;
    } catch (...) {
        _failure = settingsError(std::current_exception());
        _display = Display::failed;
        auto* pane = new QWidget;
        auto* margin = new QVBoxLayout(pane);
        margin->setContentsMargins(24, 24, 24, 24);
        // A retry starts the whole method again, beginning with the loading display.
        auto* view = new ErrorView(_failure, [this] { launch(this, _loadLists()); }, pane);
        view->setObjectName(QStringLiteral("safety-flow-lists-error"));
        margin->addWidget(view);
        setBody(pane);
        // Shown now, not on the next turn as a layout would.
        pane->show();
        co_return;
    }
    // An answer of another type is replaced by an empty object, so the hooks can look up their
    // keys in _lists without testing its type.
    _lists = lists.is_object() ? lists : Json::object();
    // Comes after _lists is set and before the first _redraw: the analysis turns its recorded
    // labels into ids here, and that redraw selects the tiles from them.
    _listsArrived();
    _frame = new SafetyFlowFrame(_steps);
    // _buildSteps must return one widget per name in _steps, in the same order, or the strip and
    // the stack would show different steps.
    for (QWidget* content : _buildSteps())
        _frame->addStep(content);
    _frame->onMain = [this] { _next(); };
    _frame->onBack = [this] { _back(); };
    setTitle(_title);
    setEyebrow(QStringLiteral("Prévention"));
    setIcon(QStringLiteral("health_and_safety"));
    setBody(_frame);
    _frame->show();
    // Every tile and field of the steps is work the page asks before dropping.
    TiskrelLeaveGuard::trackInputs(_frame);
    _display = Display::frame;
    _redraw();
}

// The one place where the page's state reaches the frame, so code that changes _step or _error
// calls it afterwards. Before the lists arrive there is no frame and it does nothing. With 4
// steps, step 3 shows _finalLabel and the others "Continuer", and step 0 has no back button.
void SafetyFlowPage::_redraw()
{
    if (!_frame)
        return;
    const bool last = _step == int(_steps.size()) - 1;
    _frame->setStep(_step);
    _frame->setError(_error);
    _frame->setButtons(last ? _finalLabel : QStringLiteral("Continuer"), _hasMainAction(), _step > 0, isBusy());
    _sync();
}

void SafetyFlowPage::_next()
{
    if (!_frame || isBusy() || !_hasMainAction())
        return;
    // Only the current step is checked, since _next moves on from a step only once its check has
    // passed. The redraw comes before the return so that a new error appears and an old one goes.
    _error = _check(_step);
    _redraw();
    if (_error)
        return;
    if (_step < int(_steps.size()) - 1) {
        ++_step;
        _redraw();
        return;
    }
    // The key must be the one isBusy() asks about and the constructor listens to; with another,
    // the buttons would stay active during the send. The step does not change, so after a failure
    // the user is still on the last step.
    runPress(_frame->mainButton(), this, [this](WriteHandle write) { return _finish(write); }, {.unknown = _unknownSend(), .key = kSafetyFlowSend});
}

// Asks the running press itself rather than keeping a flag, so there is nothing to reset when a
// send fails.
bool SafetyFlowPage::isBusy() const { return isPressRunning(this, kSafetyFlowSend); }

// The answer for records being created; a subclass whose send can be repeated under a known id
// overrides it.
AfterUnknown SafetyFlowPage::_unknownSend() const
{
    return AfterUnknown::notOfferedAgain("a new record has no key to look it up by: the list, opened anew, shows whether it was recorded");
}

void SafetyFlowPage::_back()
{
    if (!_frame || isBusy() || _step == 0)
        return;
    // No check is made on the way back, so an incomplete step can be left. The error belonged to
    // that step and goes with it.
    --_step;
    _error.reset();
    _redraw();
}

QCoro::Task<void> SafetyFlowPage::_finish(WriteHandle write)
{
    // Lives as long as the coroutine, so the mark is lifted on each way out, exceptions included.
    const TiskrelLeaveGuard::Writing writing(this);
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<Json> sending = _send(write);
    Json saved;
    try {
        saved = co_await guarded(this, std::move(sending));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The press tells the failure, everything typed kept.
        _sendUnseen = _sendUnseen || isUnanswered(std::current_exception());
        throw;
    }
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    // Three outcomes: a page with something under it closes with the saved record; a root page is
    // replaced by what _followingRoot() gives; a root page for which that is null falls through to
    // the normal close.
    if (route.stack && route.page && !route.stack->canPop())
        // The first page of its space (the home shell's create entry): there is
        // nothing to go back to, so what follows the record takes its place.
        if (QWidget* next = _followingRoot()) {
            route.stack->setRoot(next);
            co_return;
        }
    // The result travels as JSON text, so whoever opened the page has to parse it to read the
    // record.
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
    // _analysis is null unless an object was given, and this decides between completing and
    // creating in the rest of the class. The controller and the two text areas are made here,
    // before the lists load, so they exist whatever step is shown.
    _place = new SafetyPlaceController(_analysis, this);
    _customRisk = new SafetyTextArea(2, 4, this);
    _customRisk->setObjectName(QStringLiteral("safety-custom-risk"));
    _customRisk->setPlainText(flowsText(_analysis, "custom_structural_risk"));
    // Without a layout yet, a visible child would be drawn over the corner of the page;
    // _buildSteps places it in its step and shows it again.
    _customRisk->hide();
    _customConstraint = new SafetyTextArea(2, 4, this);
    _customConstraint->setObjectName(QStringLiteral("safety-custom-constraint"));
    _customConstraint->setPlainText(flowsText(_analysis, "custom_constraint"));
    _customConstraint->hide();
}

SafetyAnalysisFlowPage::~SafetyAnalysisFlowPage() = default;

void SafetyAnalysisFlowPage::_listsArrived()
{
    // Done once: filling in again would bring back choices the user had since removed.
    if (_analysis.is_object() && !_prefilled)
        _prefill();
}

void SafetyAnalysisFlowPage::_prefill()
{
    // The record names its choices by label; the flow works with ids.
    const auto idOf = [this](const char* listKey, const QString& label) -> std::optional<QString> {
        // Labels must match exactly, and the first match wins.
        for (const Json& entry : json::objectsAt(_lists, listKey))
            if (flowsText(entry, "label") == label)
                return safetyIdText(json::at(entry, "id"));
        return std::nullopt;
    };
    const QString building = flowsText(_analysis, "building_type");
    // A type that is not in the lists leaves _building empty, so _check asks the user for one at
    // step 1.
    _building = building.isEmpty() ? std::nullopt : idOf("building_types", building);
    const auto tickAll = [&](const char* recordKey, const char* listKey, QStringList& ticked) {
        const Json& labels = json::at(_analysis, recordKey);
        // A record without this list simply ticks nothing.
        if (!labels.is_array())
            return;
        // Labels without a match are passed over and repeated ones ticked once: with A as id 4 and
        // B as id 9, the labels A, B, A give [4, 9].
        for (const Json& label : labels)
            if (const std::optional<QString> id = idOf(listKey, json::textOf(label)); id && !ticked.contains(*id))
                ticked.append(*id);
    };
    tickAll("structural_risks", "structural_risks", _risks);
    tickAll("specific_constraints", "specific_constraints", _constraints);
    _prefilled = true;
}

// Builds the four steps in the order of the names given to the constructor, which is also the
// order of the cases in _check. Tiles are made unselected; the _redraw that follows sets them
// through _sync.
QList<QWidget*> SafetyAnalysisFlowPage::_buildSteps()
{
    QList<QWidget*> steps;
    QVBoxLayout* column = nullptr;

    QWidget* place = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Où se trouve le chantier ?")));
    // The form edits _place, and _check and body() read from that controller, not from the form.
    column->addWidget(new SafetyPlaceForm(_place, *_service, {}, _locate));
    column->addStretch(1);
    steps.append(place);

    QWidget* building = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Type de bâtiment")));
    QVBoxLayout* buildings = safetyFlowList();
    for (const Json& entry : json::objectsAt(_lists, "building_types")) {
        const QString id = safetyIdText(json::at(entry, "id"));
        // The click only records the choice. _sync then sets the tiles from it, which also
        // unselects the building chosen before.
        auto* tile = new SafetyChoice(flowsText(entry, "label"), {}, false, true, std::nullopt, [this, id] {
            _building = id;
            _sync();
        });
        // The object name doubles as the key in _tiles and carries the id, which _sync cuts out
        // again, so this prefix and the one there must change together.
        tile->setObjectName(QStringLiteral("safety-building-") + id);
        _tiles.insert(tile->objectName(), tile);
        buildings->addWidget(tile);
    }
    column->addLayout(buildings);
    column->addStretch(1);
    steps.append(building);

    // Builds either of the two tick-list steps. The list is passed as a pointer to member, so the
    // click handlers change the page's own _risks or _constraints and not a copy.
    const auto ticks = [this](const QString& title, const char* listKey, const QString& prefix, QStringList SafetyAnalysisFlowPage::*ticked,
                              const QString& customLabel, SafetyTextArea* custom) {
        QVBoxLayout* stepColumn = nullptr;
        QWidget* step = safetyFlowStep(stepColumn);
        stepColumn->addWidget(safetyFlowHeading(title, QStringLiteral("Cochez tout ce qui s’applique.")));
        QVBoxLayout* list = safetyFlowList();
        for (const Json& entry : json::objectsAt(_lists, listKey)) {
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
        // Undoes the hide() of the constructor, now that the field is going into a layout.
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
    // Each key is a prefix followed by an id, and the number given to mid() is the length of that
    // prefix: 16, 12 or 18. "safety-risk-7" thus gives "7", which is looked up in _risks. A longer
    // or shorter prefix needs its number changed too.
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        const QString& key = it.key();
        bool selected = false;
        if (key.startsWith(QStringLiteral("safety-building-")))
            selected = _building && key.mid(16) == *_building;
        else if (key.startsWith(QStringLiteral("safety-risk-")))
            selected = _risks.contains(key.mid(12));
        else if (key.startsWith(QStringLiteral("safety-constraint-")))
            selected = _constraints.contains(key.mid(18));
        // Tiles already in the right state are left alone, so one click touches only those that
        // change.
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
}

// Returns the message to show, or nothing when the step may be left. The steps with tick lists
// accept either a tick or a description, and a description made only of spaces does not count.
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

// Sends the whole form each time, on top of the fields of the place. Ids go as JSON strings, in
// the order of ticking, and unused parts go empty rather than missing: with risks 4 and 9 ticked
// and no description, the request has ["4", "9"] and "".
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

QCoro::Task<Json> SafetyAnalysisFlowPage::_send(WriteHandle write)
{
    std::optional<QString> id;
    // An id makes this a save of that record; without one, even when an analysis was given, it is
    // sent as new. _unknownSend makes the same test and must stay in step with it.
    if (_analysis.is_object() && !json::at(_analysis, "id").is_null())
        id = safetyIdText(json::at(_analysis, "id"));
    // body() is evaluated at this call, so the request holds the form as it was when the send
    // began.
    return _service->saveAnalysis(write, body(), id);
}

AfterUnknown SafetyAnalysisFlowPage::_unknownSend() const
{
    // Under a known id a repeated save writes the same record, so there is nothing to look up
    // first; without one, the base class's answer for new records applies.
    if (_analysis.is_object() && !json::at(_analysis, "id").is_null())
        return AfterUnknown::nothingToRead("the whole analysis is put again under its id, harmlessly");
    return SafetyFlowPage::_unknownSend();
}

// ---- registration

void registerSafetyFlowPages()
{
    // Each factory reads the service and the record from the page's arguments, and the new page
    // belongs to the parent given by the context. safetyPosition is passed as a function, so no
    // position is asked for at this point.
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
