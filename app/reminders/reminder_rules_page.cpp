/*
 * Shows the rules in two tabs and runs the actions offered on them. A load fetches the rules and
 * the right to share into members, and the content below the tabs is then rebuilt from those
 * members in one go. Actions do not patch the list themselves: after a change they load again, so
 * the cards show what the server holds. Calls that can outlast the page are awaited through
 * guarded, and Cancelled is passed on instead of being reported as a failure.
 */
#include "reminders/reminder_rules_page.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/section_tabs.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/notices.h"
#include "reminders/reminder_rule_form_page.h"
#include "reminders/reminder_templates_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "Créer" and the form opened on arrival: one new rule at a time.
const QString kCreateKey = QStringLiteral("rule-create");

// Works only inside a catch block, since outside one there is no current exception to read.
QString failureText() { return stripExceptionPrefix(errorText(std::current_exception())); }

// The round badge of a card: primary container colours when the rule is
// active, neutral ones when it is not.
class RuleAvatar : public QWidget {
public:
    // The state is fixed at construction: the lambda copies it for the icon and the member keeps
    // it for the disc. A changed rule gets a new card, so no setter is needed.
    RuleAvatar(const QString& icon, bool active, QWidget* parent) : QWidget(parent), _active(active)
    {
        setFixedSize(44, 44);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new TiskrelIconLabel(icon, 22, [active](const TiskrelColors& c) {
            return active ? c.onPrimaryContainer : c.onSurfaceVariant;
        }, this), 0, Qt::AlignCenter);
    }

protected:
    // The colours are looked up at each paint, so a change of theme needs no more than a repaint.
    // The fixed square of 44 by 44 makes the ellipse a circle.
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_active ? colors.primaryContainer : colors.surfaceContainerHigh);
        painter.drawEllipse(rect());
    }

private:
    bool _active;
};

// A small label in a rounded capsule.
class RulePill : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The capsule goes first and QLabel then draws the text over it.
    void paintEvent(QPaintEvent* event) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surfaceContainerHigh);
        // Half the height as radius turns both ends into half circles: a pill 22 high gets a
        // radius of 11.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // QLabel opens its own painter on this widget, and two painters may not be active on one
        // device, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The button shows only an icon, so the tooltip text also serves as its accessible name. That one
// gets the raw text, while the tooltip goes through a helper because Qt tooltips can interpret
// markup.
QToolButton* cardButton(const QString& key, const QString& icon, const QString& tooltip, TiskrelColorPick color, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    tiskrelSetButtonIcon(button, icon, 20, std::move(color));
    return button;
}

QLabel* centredText(const QString& text, const char* key)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    return label;
}

} // namespace

// The column and the tabs must exist before the first redraw, which adds its content to that
// column. The load starts last, once there is something for its result to replace.
ReminderRulesPage::ReminderRulesPage(bool create, bool recurring, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Mes règles de rappel"), nullptr, parent), _openOnStart(create), _recurring(recurring),
      _tab(recurring ? 1 : 0)
{
    setObjectName(QStringLiteral("reminder-rules-page"));
    setSubtitle(QStringLiteral("Automatismes et rappels récurrents."));
    setEyebrow(QStringLiteral("Organisation"));
    setIcon(QStringLiteral("rule"));
    setActions({{.key = QStringLiteral("rules-library"), .icon = QStringLiteral("local_library"), .label = QStringLiteral("Bibliothèque"),
                 .onPressed = [this] { launch(this, _openLibrary()); }}});

    auto* createButton = new QPushButton(QStringLiteral("Créer"));
    createButton->setObjectName(QStringLiteral("rules-create"));
    TiskrelTheme::setVariant(createButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(createButton, QStringLiteral("add"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(createButton, this, [this] { return _create(); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kCreateKey});
    setFloatingActionButton(createButton);

    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    // The tab order has to match the order in which _redraw fills the stack, 0 for automatic and 1
    // for recurring, because one index drives both.
    _tabs = new TiskrelSectionTabs({{QStringLiteral("Automatiques"), QStringLiteral("auto_awesome")},
                                    {QStringLiteral("Récurrents"), QStringLiteral("event_repeat")}},
                                   _tab, [this](int index) { _select(index); });
    _column->addWidget(_tabs);
    setBody(inner);

    // Pulling the list down is F5 here.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] {
        // F5 does nothing during the first load or while the error button is showing. Later loads
        // leave _loading false, so F5 can start one beside another; _loadNumber sorts out which
        // one counts.
        if (!_loading && !_error)
            launch(this, _load());
    });

    // _loading starts out true, so this first draw shows the progress bar.
    _redraw();
    launch(this, _load());
}

// A page can be shown several times, for instance after being hidden. _createScheduled is set
// before the timer is started, so the form opens by itself once at most.
void ReminderRulesPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (_openOnStart && !_createScheduled) {
        _createScheduled = true;
        // The zero timer lets the show event finish before another page is pushed. With this as
        // its context, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { runPress(nullptr, this, [this] { return _create(); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kCreateKey}); });
    }
}

// Out-of-range values are pulled in, so -1 gives 0 and 5 gives 1. During the first load or an
// error there is no stack; the index is then only remembered, and _redraw applies it when it
// builds the lists.
void ReminderRulesPage::_select(int index)
{
    _tab = std::clamp(index, 0, 1);
    _tabs->setSelectedIndex(_tab);
    if (_views)
        _views->setCurrentIndex(_tab);
}

// Any frequency other than weekly or monthly reads as daily, and a missing time reads as 09:00. A
// monthly rule without a time therefore gives "Chaque mois · 09:00".
QString ReminderRulesPage::_secondLine(const ReminderRuleModel& rule)
{
    if (rule.type != u"recurring")
        return rule.description;
    const QString frequency = json::text(rule.recurrence, "frequency");
    const QString word = frequency == u"weekly"    ? QStringLiteral("Chaque semaine")
                         : frequency == u"monthly" ? QStringLiteral("Chaque mois")
                                                   : QStringLiteral("Chaque jour");
    return word + QStringLiteral(" · ") + json::text(rule.recurrence, "time", QStringLiteral("09:00"));
}

// Builds one of three contents from the members: progress bar, error button or the two lists.
// Nothing is carried over from the old widgets, so the lists are back at the top after each load.
void ReminderRulesPage::_redraw()
{
    if (_content) {
        _content->hide();
        // Deletion waits for the event loop, because the redraw may stem from a button or switch
        // inside this very content. Hiding it first keeps old and new from showing together in the
        // meantime.
        _content->deleteLater();
    }
    // It pointed into the content just discarded; _select tests it for null and must not reach the
    // dying stack.
    _views = nullptr;
    if (_loading) {
        auto* holder = new QWidget;
        auto* line = new QVBoxLayout(holder);
        QProgressBar* bar = tiskrelBusyBar(holder, "rules-progress");
        bar->setMaximumWidth(240);
        line->addWidget(bar, 0, Qt::AlignCenter);
        _content = holder;
    } else if (_error) {
        auto* holder = new QWidget;
        auto* line = new QVBoxLayout(holder);
        // The message is the label of the retry button itself. It stays up while the retry runs,
        // since a load redraws only at its end.
        auto* retry = new QPushButton(*_error);
        retry->setObjectName(QStringLiteral("rules-error"));
        TiskrelTheme::setVariant(retry, QStringLiteral("filled"));
        tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
        connect(retry, &QPushButton::clicked, this, [this] { launch(this, _load()); });
        line->addWidget(retry, 0, Qt::AlignCenter);
        _content = holder;
    } else {
        _views = new QStackedWidget;
        _views->addWidget(_list(QStringLiteral("automatic")));
        _views->addWidget(_list(QStringLiteral("recurring")));
        // A new stack starts on its first page, so the tab in use has to be set again.
        _views->setCurrentIndex(_tab);
        _content = _views;
    }
    _column->addWidget(_content, 1);
}

// Keeps the order of _rules and lists only exact matches of type. Returns a bare label when there
// are none, otherwise a scroll area; neither has a parent until the stack adopts it.
QWidget* ReminderRulesPage::_list(const QString& type)
{
    QList<ReminderRuleModel> shown;
    for (const ReminderRuleModel& rule : _rules)
        if (rule.type == type)
            shown.append(rule);
    if (shown.isEmpty())
        return centredText(type == u"automatic" ? QStringLiteral("Aucune règle automatique.")
                                                : QStringLiteral("Créez votre premier rappel récurrent."),
                           type == u"automatic" ? "rules-empty-automatic" : "rules-empty-recurring");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The bottom margin keeps the last card clear of the floating button.
    column->setContentsMargins(16, 8, 16, 96);
    column->setSpacing(10);
    for (const ReminderRuleModel& rule : shown)
        column->addWidget(_card(rule));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rules-list-") + type);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is why the horizontal bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
    scroll->setWidget(content);
    return scroll;
}

QWidget* ReminderRulesPage::_pill(const QString& text, const QString& key)
{
    auto* pill = new RulePill(text);
    // QLabel would otherwise guess the format and could render text that looks like markup.
    pill->setTextFormat(Qt::PlainText);
    pill->setObjectName(key);
    pill->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700));
    pill->setContentsMargins(10, 3, 10, 3);
    // Maximum stops the pill from growing past its text when the row has room to spare.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

// Object names end in the rule id, as in "rule-card-7", which keeps the widgets of different cards
// apart. The lambdas copy the rule, since a load may replace both _rules and this card while an
// action is still waiting.
QWidget* ReminderRulesPage::_card(const ReminderRuleModel& rule)
{
    const QString id = QString::number(rule.id);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("rule-card-") + id);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 8);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    const bool recurring = rule.type == u"recurring";
    top->addWidget(new RuleAvatar(recurring ? QStringLiteral("event_repeat") : QStringLiteral("auto_awesome"), rule.active, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(rule.title, card);
    title->setObjectName(QStringLiteral("rule-title-") + id);
    QFont titleFont = TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    QLabel* second = plainLabel(_secondLine(rule), card);
    second->setObjectName(QStringLiteral("rule-line-") + id);
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(second);
    top->addLayout(texts, 1);
    auto* active = new SettingsSwitch(rule.active, card);
    active->setObjectName(QStringLiteral("rule-active-") + id);
    // isChecked is read when the press runs, not when the card is built, so _toggle receives the
    // position the user has just chosen.
    onPressRun(active, this, [this, rule, active](WriteHandle write) { return _toggle(write, rule, active->isChecked()); }, {.unknown = AfterUnknown::reload([this] { return _load(); })});
    top->addWidget(active, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    // Every scope other than "company" is shown as the user's own.
    bottom->addWidget(_pill(rule.scope == u"company" ? QStringLiteral("Toute la société") : QStringLiteral("Mes éléments"),
                            QStringLiteral("rule-scope-") + id));
    if (rule.pendingCount >= 1)
        bottom->addWidget(_pill(QString::number(rule.pendingCount) + QStringLiteral(" en attente"), QStringLiteral("rule-pending-") + id));
    bottom->addStretch(1);
    const TiskrelColorPick muted = [](const TiskrelColors& c) { return c.onSurfaceVariant; };
    if (_mayShare) {
        QToolButton* share = cardButton(QStringLiteral("rule-share-") + id, QStringLiteral("share"), QStringLiteral("Partager comme modèle"), muted, card);
        // A shared template is not found again from here: once its answer
        // never came the button stays spent, so it is never shared twice.
        onPressRun(share, this, [this, rule](WriteHandle write) { return _share(write, rule); },
                   {.unknown = AfterUnknown::notOfferedAgain("a template shared is listed only on the templates page")});
        bottom->addWidget(share);
    }
    QToolButton* edit = cardButton(QStringLiteral("rule-edit-") + id, QStringLiteral("edit"), QStringLiteral("Modifier"), muted, card);
    // Opening the form writes nothing by itself, so a plain launch without a WriteHandle is enough
    // here.
    connect(edit, &QToolButton::clicked, this, [this, rule] { launch(this, _edit(rule)); });
    bottom->addWidget(edit);
    QToolButton* remove = cardButton(QStringLiteral("rule-delete-") + id, QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                     [](const TiskrelColors& c) { return c.error; }, card);
    onPressRun(remove, this, [this, rule](WriteHandle write) { return _delete(write, rule); }, {.unknown = AfterUnknown::reload([this] { return _load(); })});
    bottom->addWidget(remove);
    column->addLayout(bottom);
    return card;
}

// Both answers are gathered in locals and put into the members only after the last wait, so no
// redraw can see new rules with an old share right.
QCoro::Task<void> ReminderRulesPage::_load()
{
    // If loads 1 and 2 overlap and 2 answers first, 2 is applied; when 1 comes back it finds 1 !=
    // 2 and leaves without touching anything.
    const int number = ++_loadNumber;
    QList<ReminderRuleModel> rules;
    bool mayShare = false;
    std::optional<QString> failure;
    try {
        rules = co_await guarded(this, _service.rules());
        // The sources only decide whether sharing is offered. Their failure has its own handler so
        // that it cannot hide rules that did arrive.
        try {
            const Json sources = co_await guarded(this, _service.sources());
            mayShare = json::isTrue(sources, "can_view_company");
        } catch (const Cancelled&) {
            // Without this the catch-all below would take a cancellation for an ordinary failure
            // and carry on.
            throw;
        } catch (...) {
            mayShare = false; // no share button; nothing to report
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failure = failureText();
    }
    if (number != _loadNumber)
        co_return; // a newer load has started: its answer is the one to show
    _loading = false;
    // A failure leaves the previous rules in place, but the error button covers them until a load
    // succeeds and resets _error.
    if (failure) {
        _error = failure;
    } else {
        _rules = std::move(rules);
        _mayShare = mayShare;
        _error.reset();
    }
    _redraw();
}

// The parameters are values because the coroutine outlives the call, and the card that started it
// may be gone by the time it resumes.
QCoro::Task<void> ReminderRulesPage::_toggle(WriteHandle write, ReminderRuleModel rule, bool value)
{
    Json body = Json::object();
    body["active"] = value;
    try {
        co_await guarded(this, _service.saveRule(write, body, rule.id));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The switch must not keep a position the server refused.
        tellFailure(this, std::current_exception(), failureText());
    }
    // Runs after a failure too: the redraw sets the switch from the stored state.
    co_await _load();
}

// The result of the form is ignored and the list is loaded even if nothing was saved.
QCoro::Task<void> ReminderRulesPage::_edit(ReminderRuleModel rule)
{
    co_await guarded(this, pushPageForResult(this, new ReminderRuleFormPage(rule, std::nullopt, std::nullopt)));
    co_await _load();
}

// Nothing is sent before the user confirms. After a failure the list is not loaded again, unlike
// in _toggle, because the card has not changed its look.
QCoro::Task<void> ReminderRulesPage::_delete(WriteHandle write, ReminderRuleModel rule)
{
    const bool confirmed =
        co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Supprimer ce rappel ?"), rule.title, QStringLiteral("Supprimer")));
    if (!confirmed)
        co_return;
    try {
        co_await guarded(this, _service.deleteRule(write, rule.id));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        tellFailure(this, std::current_exception(), failureText());
        co_return;
    }
    co_await _load();
}

// The categories are fetched at each press, and a failure there is reported like one of the
// sharing itself. The list is not loaded afterwards, as no card shows whether its rule was shared.
QCoro::Task<void> ReminderRulesPage::_share(WriteHandle write, ReminderRuleModel rule)
{
    try {
        const ReminderTemplateLibrary library = co_await guarded(this, _service.templates());
        QList<TiskrelChoice> choices;
        for (const auto& [key, label] : library.categories)
            choices.append({key, label});
        const std::optional<QString> category = co_await guarded(
            this, tiskrelChooseOne(this, QStringLiteral("Partager « ") + rule.title + QStringLiteral(" »"), choices));
        // Closing the choice without picking ends here, before anything is written.
        if (!category)
            co_return;
        co_await guarded(this, _service.shareTemplate(write, rule.id, *category));
        showSnackBar(this, QStringLiteral("Modèle partagé avec la société"));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, failureText());
    }
}

// A page opened for recurring rules keeps proposing that type even from the automatic tab.
// Otherwise tab 0 passes no type and leaves the choice to the form.
QCoro::Task<void> ReminderRulesPage::_create()
{
    const std::optional<QString> initialType =
        _tab == 1 || _recurring ? std::optional<QString>(QStringLiteral("recurring")) : std::nullopt;
    co_await guarded(this, pushPageForResult(this, new ReminderRuleFormPage(std::nullopt, initialType, std::nullopt)));
    co_await _load();
}

QCoro::Task<void> ReminderRulesPage::_openLibrary()
{
    co_await guarded(this, pushPageForResult(this, new ReminderTemplatesPage));
    // Rules can be added from a template while the library is open, so the list is read again on
    // return.
    co_await _load();
}
