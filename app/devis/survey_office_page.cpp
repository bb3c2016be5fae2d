/*
 * Loads one survey over the workspace API, keeps the result in members and rebuilds the tab pages
 * from them. The first show starts a load. _loadTask() reads the workspace, then the preparation
 * if editing is allowed, and hands over to _draw() or, with no survey yet, to _showErrorPage().
 * Saves, deletions and closed forms end in another load, so the screen follows the server's
 * answer. Deletions share one press key, whose running state disables the labelled buttons through
 * _drawBusy().
 */
#include "devis/survey_office_page.h"

#include "core/http/backend_answer.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "devis/pv_design_page.h"
#include "devis/survey_office_rules.h"
#include "devis/survey_settings_kit.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QString kOfficeTitle = QStringLiteral("Relevé");

// What one workspace read gave, before it is taken in.
struct OfficeLoad {
    Json survey;
    Json capabilities;
    Json totals;
    std::optional<Json> preparation;
    // Holds a failed preparation read only. When the workspace read itself fails, _loadTask()
    // returns before this struct is used.
    std::optional<QString> error;
};

// Throws when "data" is missing or is not an object, so callers handle a malformed answer in the
// same catch as a failed request. The object is returned by value because the answer may be a
// temporary, as it is for the preparation read.
Json officeData(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw MessageException(backend::unexpectedAnswer());
    return data;
}

} // namespace

// _office is built from the members, since the parameters have already been moved from. This
// relies on _surveyId and _api being declared before _office in the class.
SurveyOfficePage::SurveyOfficePage(QString surveyId, WorkspaceService api, QWidget* parent)
    : TiskrelScreenScaffold(kOfficeTitle, nullptr, parent), _surveyId(std::move(surveyId)), _api(std::move(api)),
      _office(_api, _surveyId)
{
    setObjectName(QStringLiteral("survey-office-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("edit_note"));

    auto* body = new QWidget;
    _stack = new QStackedLayout(body);
    _loading = survey_settings::progress(body);
    _stack->addWidget(_loading);
    setBody(body);
    // Each start or end of a deletion press redraws the busy state, so no deletion code has to
    // switch the buttons itself. The direct call after it sets the first actions, with the PDF one
    // disabled because no survey is held yet.
    onPressRunning(this, _writeKey(), this, [this](bool) { _drawBusy(); });
    _drawBusy();
}

SurveyOfficePage::~SurveyOfficePage() = default;

void SurveyOfficePage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Qt sends a show event each time the page becomes visible again; the flag keeps later ones
    // from starting another load.
    if (!_started) {
        _started = true;
        launch(this, load());
    }
}

// False until a first load succeeds, as are the two tests below: the rules are only asked once
// there is a survey to judge.
bool SurveyOfficePage::editable() const { return _survey && survey_office::editable(*_survey, _capabilities); }

bool SurveyOfficePage::pricingAllowed() const { return _survey && survey_office::pricingAllowed(*_survey, _capabilities); }

bool SurveyOfficePage::photovoltaic() const { return _survey && survey_office::photovoltaic(*_survey); }

QList<Json> SurveyOfficePage::maps(const Json& value) { return json::objects(value); }

bool SurveyOfficePage::isBusy() const { return isPressRunning(this, _writeKey()); }

void SurveyOfficePage::refresh()
{
    if (isBusy())
        return;
    // A load replaces the survey, capabilities, totals and preparation but leaves the references
    // alone, so they have to be dropped here to be fetched anew.
    _references.reset();
    launch(this, load());
}

QCoro::Task<void> SurveyOfficePage::load()
{
    (void)co_await _loadTask();
}

// Returns the failure text of the workspace read, or nothing. A failed preparation read still
// counts as success here: its text goes to the error line and mutate() shows no toast for it.
QCoro::Task<std::optional<QString>> SurveyOfficePage::_loadTask()
{
    // Loads overlap (a save's reload, then the form's): the latest started
    // decides what is shown, whatever the order they end in.
    const int number = ++_loadsStarted;
    // A local copy lives in the coroutine frame, so both requests use the same service across the
    // suspensions.
    const SurveyOfficeService office = _office;
    OfficeLoad next;
    try {
        QCoro::Task<Json> reading = office.workspace();
        const Json answer = co_await guarded(this, std::move(reading));
        next.survey = officeData(answer);
        next.capabilities = json::objectAt(answer, "capabilities");
        next.totals = json::objectAt(answer, "totals");
    } catch (const Cancelled&) {
        // Cancellation must pass through before the general catch, which would otherwise turn it
        // into an error text and draw it.
        throw;
    } catch (const std::exception& failure) {
        const QString text = settingsError(failure);
        // An outdated load leaves the page untouched but still returns its text, so a mutate()
        // waiting on it can report the failure.
        if (number != _loadsStarted)
            co_return text;
        // With a survey already held, the old data stays on screen under the error line. Only a
        // page that has never loaded gives way to the retry screen.
        _error = text;
        if (_survey)
            _draw();
        else
            _showErrorPage(text);
        co_return text;
    }
    // Judged on the values just read, not on the members, which still describe the previous load.
    if (survey_office::editable(next.survey, next.capabilities)) {
        try {
            QCoro::Task<Json> reading = office.preparation();
            next.preparation = officeData(co_await guarded(this, std::move(reading)));
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& failure) {
            next.error = settingsError(failure);
        }
    }
    // Example: load 1 starts, then load 2, so _loadsStarted is 2. If load 2 ends first it is
    // drawn; load 1 then compares 1 with 2 and drops its data. The check comes after the last
    // await, so nothing can interleave with the assignments below.
    if (number != _loadsStarted)
        co_return std::nullopt;
    _survey = std::move(next.survey);
    _capabilities = std::move(next.capabilities);
    _totals = std::move(next.totals);
    _preparation = std::move(next.preparation);
    _error = std::move(next.error);
    _draw();
    co_return std::nullopt;
}

void SurveyOfficePage::_showErrorPage(const QString& text)
{
    // A repeated failure replaces the earlier retry screen. Deletion is deferred to the event
    // loop, since removeWidget() only takes the widget out of the layout.
    if (_failure) {
        _stack->removeWidget(_failure);
        _failure->deleteLater();
    }
    // The whole text is the retry button.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    auto* retry = new QPushButton(text, holder);
    retry->setObjectName(QStringLiteral("survey-office-retry"));
    TiskrelTheme::setVariant(retry, QStringLiteral("text"));
    TiskrelTheme::setTextRole(retry, QStringLiteral("error"));
    connect(retry, &QPushButton::clicked, this, [this] {
        _stack->setCurrentWidget(_loading);
        launch(this, load());
    });
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch(1);
    _failure = holder;
    _stack->addWidget(_failure);
    _stack->setCurrentWidget(_failure);
}

// A failed save throws before the reload and reaches the caller. A failed reload does not: load()
// shows it on the page, and the save's answer is still returned.
QCoro::Task<Json> SurveyOfficePage::office(WriteHandle write, Json change)
{
    const Json body = survey_office::officeBody(_survey.value_or(Json::object()), change);
    QCoro::Task<Json> saving = _office.saveOffice(write, body);
    Json answer = co_await guarded(this, std::move(saving));
    co_await load();
    co_return answer;
}

QCoro::Task<void> SurveyOfficePage::_officeSave(WriteHandle write, Json change) { (void)co_await office(write, std::move(change)); }

// Neither catches nor reloads: a failure goes back to the form that started the write, and form()
// reads the page again once it closes.
QCoro::Task<void> SurveyOfficePage::_send(WriteHandle write, WriteStep<QCoro::Task<Json>()> step)
{
    QCoro::Task<Json> writing = step(write);
    (void)co_await guarded(this, std::move(writing));
}

QCoro::Task<void> SurveyOfficePage::mutate(WriteHandle write, WriteStep<QCoro::Task<Json>()> deletion)
{
    try {
        QCoro::Task<Json> deleting = deletion(write);
        (void)co_await guarded(this, std::move(deleting));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A lost answer is the press's: it tells it and reads the page again.
        if (isOutcomeUnknown(failure))
            throw;
        toast(failure);
        co_return;
    }
    // Reached only after a successful deletion, so this toast speaks of the reload and not of the
    // deletion.
    const std::optional<QString> failed = co_await _loadTask();
    if (failed)
        toast(*failed);
}

void SurveyOfficePage::_wireDeletion(QPushButton* remove, WriteStep<QCoro::Task<Json>()> deletion)
{
    // The shared key makes all delete controls one action, and it is the key isBusy() looks at.
    onPressRun(remove, this, [this, deletion](WriteHandle write) { return mutate(write, deletion); },
               {.unknown = AfterUnknown::reload([this] { return load(); }), .key = _writeKey()});
}

QCoro::Task<std::optional<Json>> SurveyOfficePage::form(WorkspaceFormLayout layout, WorkspaceFormSave save)
{
    WorkspaceFormWrite write{std::move(save), AfterUnknown::reload([this] { return load(); })};
    std::optional<Json> values = co_await guarded(this, workspaceForm(this, std::move(layout), std::move(write)));
    // Saved or not: what the dialog may have changed is read again.
    launch(this, load());
    co_return values;
}

void SurveyOfficePage::toast(const std::exception& failure) { toast(settingsError(failure)); }

void SurveyOfficePage::toast(const QString& text) { showSnackBar(this, text); }

// The button is born in the current busy state and listed in _labelled, so later changes reach it
// through _drawBusy(). Build it from a tab builder: _draw() empties that list just before calling
// them.
QPushButton* SurveyOfficePage::button(const QString& label, std::function<QCoro::Task<void>()> open, const QString& icon, const QString& key)
{
    QPushButton* made = survey_settings::button(label, icon, key, QStringLiteral("outlined"), nullptr);
    _opens(made, std::move(open));
    setPressEnabled(made, !isBusy());
    _labelled.append(made);
    return made;
}

QPushButton* SurveyOfficePage::button(const QString& label, PressWrite write, const QString& icon, const QString& key)
{
    QPushButton* made = survey_settings::button(label, icon, key, QStringLiteral("outlined"), nullptr);
    onPressRun(made, this, std::move(write.run), {.unknown = std::move(write.unknown)});
    setPressEnabled(made, !isBusy());
    _labelled.append(made);
    return made;
}

void SurveyOfficePage::_opens(QPushButton* control, std::function<QCoro::Task<void>()> open)
{
    connect(control, &QPushButton::clicked, this, [this, open = std::move(open)] { launch(this, open()); });
}

void SurveyOfficePage::_drawBusy()
{
    const bool busy = isBusy();
    if (_busyBar)
        _busyBar->setVisible(busy);
    // The list holds QPointers, which turn null when a redraw deletes a button, hence the test
    // before use.
    for (const QPointer<QPushButton>& made : std::as_const(_labelled))
        if (made)
            setPressEnabled(made, !busy);
    setActions({{.key = QStringLiteral("survey-office-refresh"),
                 .icon = QStringLiteral("refresh"),
                 .tooltip = QStringLiteral("Actualiser"),
                 .onPressed = [this] { refresh(); },
                 .enabled = !busy},
                {.key = QStringLiteral("survey-office-pdf"),
                 .icon = QStringLiteral("picture_as_pdf"),
                 .tooltip = QStringLiteral("Fiche d’exécution PDF"),
                 .onPressed = [this] { launch(this, pdf()); },
                 .enabled = _survey.has_value()}});
}

QScrollArea* SurveyOfficePage::_scrolling(QWidget* column, int index)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("survey-office-page-%1").arg(index));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    // A redraw after a save keeps the place the user was reading.
    const int at = index < _scrollAt.size() ? _scrollAt[index] : 0;
    if (at > 0) {
        QScrollBar* bar = scroll->verticalScrollBar();
        // A new scroll area has no range until its content is laid out, and a value set earlier
        // would be clamped to 0. The position is therefore applied at the first range change,
        // once, so that later resizes don't pull the user back.
        connect(
            bar, &QScrollBar::rangeChanged, scroll, [bar, at](int, int) { bar->setValue(at); }, Qt::SingleShotConnection);
    }
    return scroll;
}

PvDesignPage* SurveyOfficePage::pvDesign() const { return _pv; }

int SurveyOfficePage::tabCount() const { return _pages ? _pages->count() : 0; }

QString SurveyOfficePage::tabText(int index) const
{
    // Bounded by the pages and not by the buttons: four buttons always exist, but without the
    // wizard there are three pages and index 3 gives an empty text.
    return index >= 0 && index < tabCount() ? _tabButtons[index]->text() : QString();
}

void SurveyOfficePage::setTab(int index)
{
    if (!_pages)
        return;
    // An index without a page falls back to the first tab. Example: with tab 3 open, a reload that
    // removes the wizard leaves three pages, so 3 becomes 0.
    _tab = index >= 0 && index < _pages->count() ? index : 0;
    _pages->setCurrentIndex(_tab);
    for (int i = 0; i < _tabButtons.size(); ++i)
        _tabButtons[i]->setChecked(i == _tab);
}

void SurveyOfficePage::_draw()
{
    if (!_survey)
        return;
    const QString title = json::text(*_survey, "title");
    setTitle(title.isEmpty() ? kOfficeTitle : title);

    // The frame is built once, on the first successful load; later draws only swap the pages
    // inside it.
    if (!_content) {
        _content = new QWidget;
        auto* column = new QVBoxLayout(_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        _busyBar = new QProgressBar(_content);
        _busyBar->setObjectName(QStringLiteral("survey-office-busy"));
        // An equal minimum and maximum make Qt show a moving bar with no percentage.
        _busyBar->setRange(0, 0);
        _busyBar->setFixedHeight(3);
        _busyBar->setTextVisible(false);
        column->addWidget(_busyBar);
        _errorLine = new QLabel(_content);
        _errorLine->setObjectName(QStringLiteral("survey-office-error"));
        _errorLine->setTextFormat(Qt::PlainText);
        _errorLine->setWordWrap(true);
        _errorLine->setContentsMargins(22, 10, 22, 4);
        TiskrelTheme::setTextRole(_errorLine, QStringLiteral("error"));
        column->addWidget(_errorLine);
        _tabRow = new QWidget(_content);
        _tabRow->setObjectName(QStringLiteral("survey-office-tabs"));
        _tabLayout = new QHBoxLayout(_tabRow);
        _tabLayout->setContentsMargins(22, 12, 22, 4);
        _tabLayout->setSpacing(6);
        const char* icons[] = {"assignment", "construction", "euro", "solar_power"};
        const char* names[] = {"Relevé", "Préparation", "Chiffrage", "Photovoltaïque"};
        for (int i = 0; i < 4; ++i) {
            auto* tab = new QPushButton(QString::fromUtf8(names[i]), _tabRow);
            tab->setObjectName(QStringLiteral("survey-office-tab-%1").arg(i));
            tab->setCheckable(true);
            TiskrelTheme::setVariant(tab, QStringLiteral("tab"));
            tab->setProperty("iconName", QString::fromLatin1(icons[i]));
            connect(tab, &QPushButton::clicked, this, [this, i] { setTab(i); });
            _tabLayout->addWidget(tab);
            _tabButtons.append(tab);
        }
        _tabLayout->addStretch(1);
        column->addWidget(_tabRow);
        _pages = new QStackedWidget(_content);
        column->addWidget(_pages, 1);
        // Empty placeholders give the first draw something to replace at indexes 0 to 2. They are
        // not scroll areas, so the position reading below skips them.
        for (int i = 0; i < 3; ++i)
            _pages->addWidget(new QWidget);
        _stack->addWidget(_content);
    }
    _busyBar->setVisible(isBusy());
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());

    _scrollAt.resize(3);
    // Positions must be read before the old pages are removed, and _scrolling() uses them for the
    // new ones.
    for (int i = 0; i < 3; ++i)
        if (auto* scroll = qobject_cast<QScrollArea*>(_pages->widget(i)))
            _scrollAt[i] = scroll->verticalScrollBar()->value();
    _labelled.clear();
    QWidget* drawn[3] = {_releveTab(), _preparationTab(), _pricingTab()};
    for (int i = 0; i < 3; ++i) {
        QWidget* old = _pages->widget(i);
        _pages->removeWidget(old);
        old->hide();
        old->deleteLater();
        // Inserting at the index just freed keeps the order, so the wizard, when present, stays at
        // index 3.
        _pages->insertWidget(i, _scrolling(drawn[i], i));
    }

    // The wizard is made once: its typed inputs outlive the redraws.
    if (photovoltaic() && !_pv) {
        _pv = new PvDesignPage(_surveyId, PvDesignService(_api), true);
        _pages->addWidget(_pv);
    } else if (!photovoltaic() && _pv) {
        _pages->removeWidget(_pv);
        _pv->deleteLater();
        _pv = nullptr;
    }
    _tabButtons[3]->setVisible(_pv);
    // Removing pages can change the stack's current one, so the chosen tab is set again, after the
    // wizard has been added or removed, when the page count is final.
    setTab(_tab);
    _drawBusy();
    _stack->setCurrentWidget(_content);
}
