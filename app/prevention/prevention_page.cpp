/*
 * Shows the prevention module as a row of tabs over a stack of slots, and builds a tab's content
 * when it is first shown. The analyses, LMRA and incidents tabs share one filtered list class,
 * which gets a loader, a row builder and its filters from _build. Opening a record or finishing a
 * flow leads to _refresh, which raises the generation, drops the built contents except the
 * settings and rebuilds the visible tab. One service object, created on first use, is shared by
 * the tabs and the pages opened from them.
 */
#include "prevention/prevention_page.h"

#include "core/ui/icons.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/section_tabs.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/choice_chip.h"
#include "prevention/safety_dashboard.h"
#include "prevention/safety_resources.h"
#include "prevention/safety_settings_pages.h"
#include "prevention/safety_widgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by tab number, so the order must match the tabs. The last tab, the settings, has no
// entry; identityOf checks for that before it reads the array.
const char* const kPreventionIdentityWords[] = {"safety-dashboard-", "safety-analyses-", "safety-lmras-", "safety-incidents-",
                                                "safety-resources-"};

// The content of a tab, at most 1240 pixels wide, centred.
QWidget* preventionCentred(QWidget* content)
{
    auto* frame = new QWidget;
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(0, 0, 0, 0);
    // Both spacers have factor 0 and the content factor 1, so the content takes the width first;
    // what remains beyond its maximum goes to the two sides.
    line->addStretch(0);
    content->setMaximumWidth(1240);
    line->addWidget(content, 1);
    line->addStretch(0);
    return frame;
}

// The service is taken by value: the coroutine holds its own share of it, which keeps it alive
// until the answer arrives even if the page is closed meanwhile.
QCoro::Task<PagedResult> preventionAnalysesPage(std::shared_ptr<SafetyService> service, int page, QString search, QString filter)
{
    co_return co_await service->analyses(page, std::move(search), std::move(filter));
}

QCoro::Task<PagedResult> preventionLmrasPage(std::shared_ptr<SafetyService> service, int page, QString search, QString filter)
{
    co_return co_await service->lmras(page, std::move(search), std::move(filter));
}

QCoro::Task<PagedResult> preventionIncidentsPage(std::shared_ptr<SafetyService> service, int page, QString search, QString filter)
{
    // This call takes the filter before the search, unlike the two above. Both are strings, so the
    // compiler would not notice a swap.
    co_return co_await service->incidents(page, std::move(filter), std::move(search));
}

// Lets mouse events through, because the text lies on a card that is itself the button.
QLabel* preventionRowText(const QString& text, QWidget* parent, const char* key, bool title)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (title) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    } else {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

// One record's card: the leading icon, the client, the second line and the badge.
QPushButton* preventionRow(const QString& key, const QString& icon, const QColor& iconColor, const QString& title,
                           const QString& line, const QPair<QString, QString>& badge, QWidget* parent)
{
    auto* card = new QPushButton(parent);
    card->setObjectName(key);
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    card->setAccessibleName(title);
    // The style is built in a callback that reads the card's colours whenever it runs, instead of
    // fixing them once.
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The selector carries the object name, which limits the rule to this card. The outline is
        // written with its alpha channel, which the plain name() form would lose.
        card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    // The callback ignores the colours it is given: the caller chose the icon's colour when it
    // built the row.
    auto* leading = new TiskrelIconLabel(icon, 26, [iconColor](const TiskrelColors&) { return iconColor; }, card);
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(preventionRowText(title, card, "safety-row-title", true));
    texts->addWidget(preventionRowText(line, card, "safety-row-line", false));
    row->addLayout(texts, 1);
    auto* pill = new SafetyBadge(badge.first, badge.second, card);
    pill->setObjectName(QStringLiteral("safety-row-badge"));
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    // A push button computes its size from its own text and icon and ignores a layout placed in
    // it. Without this minimum the card would be too low for its two lines.
    card->setMinimumHeight(row->sizeHint().height());
    return card;
}

// Accepts a list or a single value. ["Chute", null, "Brûlure"] gives "Chute, Brûlure": null
// entries are dropped before joining, so they leave no stray comma.
QString preventionTypeLabels(const Json& value)
{
    if (!value.is_array())
        return json::textOf(value);
    QStringList labels;
    for (const Json& entry : value)
        if (!entry.is_null())
            labels.append(json::textOf(entry));
    return labels.join(QStringLiteral(", "));
}

} // namespace

// ---- the rows' texts

QString prevention::analysisLine(const Json& analysis)
{
    // A count that cannot be read as an integer is shown as 0.
    const qint64 lmras = json::intOf(json::at(analysis, "lmras_count")).value_or(0);
    return json::text(analysis, "reference") + QStringLiteral(" · ") + safetyDate(json::at(analysis, "date")) +
           QStringLiteral(" · ") + json::text(analysis, "building_type", QStringLiteral("À compléter")) + QStringLiteral(" · ") +
           PreventionPage::_plural(lmras, QStringLiteral("LMRA"), QStringLiteral("LMRA"));
}

// The warning sign and number are added for a positive count only; zero or an unreadable count
// leaves the line without them.
QString prevention::lmraLine(const Json& lmra)
{
    QString line = json::text(lmra, "reference") + QStringLiteral(" · ") + safetyDate(json::at(lmra, "date")) +
                   QStringLiteral(" · ") + json::text(lmra, "created_by");
    const qint64 risks = json::intOf(json::at(lmra, "field_risks_count")).value_or(0);
    if (risks > 0)
        line += QStringLiteral(" · ⚠️ ") + QString::number(risks);
    return line;
}

// The date comes from "occurred_at", not from "date" as in the other two lines.
QString prevention::incidentLine(const Json& incident)
{
    return json::text(incident, "reference") + QStringLiteral(" · ") + safetyDate(json::at(incident, "occurred_at")) +
           QStringLiteral(" · ") + preventionTypeLabels(json::at(incident, "type_labels"));
}

// The first text is what the badge shows, the second the code of its tone. Whatever does not count
// as true is presented as expired.
QPair<QString, QString> prevention::validityBadge(const Json& record)
{
    if (json::isTrue(record, "valid"))
        return {QStringLiteral("Valide"), QStringLiteral("valid")};
    return {QStringLiteral("Expirée"), QStringLiteral("expired")};
}

// Text and tone come from two separate fields: the label is the server's wording, the decision's
// code selects the tone. Without a decision the tone is "neutral".
QPair<QString, QString> prevention::decisionBadge(const Json& incident)
{
    const Json& decision = json::at(incident, "responsible_decision");
    return {json::text(incident, "decision_label", QStringLiteral("En attente")),
            decision.is_null() ? QStringLiteral("neutral") : json::textOf(decision)};
}

// Differs from decisionBadge in the undecided case: the icon then uses "pending" where the badge
// uses "neutral".
QString prevention::incidentIconTone(const Json& incident)
{
    const Json& decision = json::at(incident, "responsible_decision");
    return decision.is_null() ? QStringLiteral("pending") : json::textOf(decision);
}

// ---- the filtered list

PreventionFilteredList::PreventionFilteredList(QList<QPair<QString, QString>> filters, Loader loader, RowBuilder rowBuilder,
                                               QString emptyText, TotalLabel totalLabel, QWidget* parent)
    : QWidget(parent), _loader(std::move(loader)), _rowBuilder(std::move(rowBuilder)), _emptyText(std::move(emptyText)),
      _totalLabel(std::move(totalLabel))
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("safety-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher"));
    // Both actions start with an empty icon; the callback below draws them in the field's colours.
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clearAction = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("safety-search-clear"));
    _clearAction->setToolTip(QStringLiteral("Effacer"));
    _clearAction->setVisible(false);
    TiskrelTheme::keepFresh(_search, [field = _search, lens, clear = _clearAction] {
        const QColor ink = TiskrelTheme::colors(field).onSurfaceVariant;
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, ink));
        clear->setIcon(materialIcon(QStringLiteral("close"), 20, ink));
    });
    // Searching starts with the Enter key. Typing alone neither asks the server nor shows the
    // clear action.
    connect(_search, &QLineEdit::returnPressed, this, &PreventionFilteredList::_submit);
    connect(_clearAction, &QAction::triggered, this, &PreventionFilteredList::_clear);
    _column->addWidget(_search);

    auto* chipRow = new QWidget(this);
    auto* chipLine = new QHBoxLayout(chipRow);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    // The empty code means no filter. It matches the "Tous" chip in _redrawChips and reaches the
    // loader as an empty string.
    filters.prepend({QString(), QStringLiteral("Tous")});
    for (const auto& [code, label] : filters) {
        auto* chip = new TiskrelChoiceChip(label, chipRow);
        chip->setObjectName(QStringLiteral("safety-filter-") + (code.isEmpty() ? QStringLiteral("all") : code));
        // The code is copied into the callback because the loop variable is gone when the chip is
        // chosen.
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, code] { _choose(code); });
        chipLine->addWidget(chip);
        _chips.append({code, chip});
    }
    chipLine->addStretch(1);
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidget(chipRow);
    // The height is fixed from the chips' own size, so the scroll area does not compete with the
    // list for the remaining height.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 6);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipRow->setAutoFillBackground(false);
    _column->addWidget(chipScroll);

    _redrawChips();
    // Creates the first list; later calls come from a changed search or filter.
    _newList();
}

// Compares the trimmed text with the search in force: " toit " and then "toit" are the same
// search, so the second Enter keeps the list and its loaded pages.
void PreventionFilteredList::_submit()
{
    const QString search = _search->text().trimmed();
    _clearAction->setVisible(!search.isEmpty());
    if (search == _applied)
        return;
    _applied = search;
    _newList();
}

// Empties the field in every case, but replaces the list only if a search was in force; text that
// was typed and not submitted never affected it.
void PreventionFilteredList::_clear()
{
    _search->clear();
    _clearAction->setVisible(false);
    if (_applied.isEmpty())
        return;
    _applied.clear();
    _newList();
}

// Choosing the current filter again does nothing, so the loaded pages stay. Otherwise _filter must
// change before the two calls, which both read it.
void PreventionFilteredList::_choose(const QString& code)
{
    if (code == _filter)
        return;
    _filter = code;
    _redrawChips();
    _newList();
}

void PreventionFilteredList::_redrawChips()
{
    for (const auto& [code, chip] : _chips)
        chip->setSelected(code == _filter);
}

// A new search or filter gets a new PagedList instead of a reset of the old one, so pages of two
// different queries do not mix in one list.
void PreventionFilteredList::_newList()
{
    // The same identity keeps the loaded pages.
    if (_list && _listIdentity == listIdentity())
        return;
    // Deletion waits for the event loop, so the old list is hidden at once; otherwise it would
    // share the column with its successor until then.
    if (_list) {
        _list->hide();
        _list->deleteLater();
    }
    _listIdentity = listIdentity();
    // The list asks for its pages through _load, which adds the search and filter in force at the
    // time of the request.
    _list = new PagedList([this](int page) { return _load(page); }, _rowBuilder, _emptyText, _totalLabel, 10, QMargins(), this);
    _list->setObjectName(QStringLiteral("safety-list"));
    _column->addWidget(_list, 1);
}

QCoro::Task<PagedResult> PreventionFilteredList::_load(int page)
{
    // Read now: the answer belongs to the list asked for, whatever comes later.
    const Loader loader = _loader;
    const QString search = _applied;
    const QString filter = _filter;
    // No member is read after this wait. The loader's copy lives in the coroutine, so it remains
    // valid even if the widget goes before the answer.
    co_return co_await loader(page, search, filter);
}

// ---- the module

PreventionPage::PreventionPage(int initialTab, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Prévention & sécurité"), nullptr, parent), _selected(std::clamp(initialTab, 0, kTabs - 1))
{
    setObjectName(QStringLiteral("prevention-page"));
    setEyebrow(QStringLiteral("Prévention & sécurité"));
    setIcon(QStringLiteral("health_and_safety"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The position in this list is the tab index that _build, _updateActions and
    // kPreventionIdentityWords rely on. Moving an entry means changing all of them together.
    _tabs = new TiskrelSectionTabs({{QStringLiteral("Tableau de bord"), QStringLiteral("dashboard")},
                                    {QStringLiteral("Analyses"), QStringLiteral("analytics")},
                                    {QStringLiteral("LMRA"), QStringLiteral("checklist")},
                                    {QStringLiteral("Incidents"), QStringLiteral("report")},
                                    {QStringLiteral("Ressources"), QStringLiteral("folder_open")},
                                    {QStringLiteral("Paramètres"), QStringLiteral("settings")}},
                                   _selected, [this](int index) { _selectPage(index); });
    column->addWidget(_tabs);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("prevention-tab-stack"));
    // The slots are empty widgets that stay for the page's lifetime. Contents come and go inside
    // them, so the stack's indexes never shift.
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("prevention-slot-%1").arg(i));
        auto* slotColumn = new QVBoxLayout(slot);
        slotColumn->setContentsMargins(16, 4, 16, 16);
        _slots[i] = slot;
        _stack->addWidget(slot);
    }
    column->addWidget(_stack, 1);
    setBody(inner);

    // Called directly because _selectPage returns early when the index is already the selected
    // one, as it is here.
    _show(_selected);
    _updateActions();
}

PreventionPage::~PreventionPage() = default;

// Created at the first request and then kept, also across _refresh. Loaders hold their own share,
// so it can outlive the page.
std::shared_ptr<SafetyService> PreventionPage::service()
{
    if (!_service)
        _service = std::make_shared<SafetyService>();
    return _service;
}

// Returns the centring frame around the content, not the panel or list itself. It is null for an
// index out of range and for a tab that has not been built yet.
QWidget* PreventionPage::content(int index) const
{
    if (index < 0 || index >= kTabs)
        return nullptr;
    return _contents[std::size_t(index)].data();
}

// With _generation at 3, index 2 gives "safety-lmras-3", so a rebuilt tab has another name than
// the one it replaces. The settings tab and indexes out of range give an empty string.
QString PreventionPage::identityOf(int index) const
{
    if (index < 0 || index >= kTabs - 1)
        return {};
    return QString::fromLatin1(kPreventionIdentityWords[index]) + QString::number(_generation);
}

// Follows French usage, where zero is singular: 0 gives "0 analyse", 1 "1 analyse" and 2 "2
// analyses".
QString PreventionPage::_plural(qint64 count, const QString& singular, const QString& plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count < 2 ? singular : plural);
}

// Creates the content of one tab and returns it inside its centring frame. Storing it and placing
// it in a slot is left to _show.
QWidget* PreventionPage::_build(int index)
{
    const std::shared_ptr<SafetyService> safety = service();
    QWidget* built = nullptr;
    switch (index) {
    case 1: {
        // Each row gets a copy of this function. It refers to the page, which owns the rows
        // through its slots and so outlasts them.
        const std::function<void(QString)> open = [this](QString id) {
            launch(this, _openDetail(QStringLiteral("SafetyAnalysisDetailPage"), std::move(id)));
        };
        built = new PreventionFilteredList(
            {{QStringLiteral("valid"), QStringLiteral("Valides")},
             {QStringLiteral("expired"), QStringLiteral("Expirées")},
             {QStringLiteral("without_lmra"), QStringLiteral("Sans LMRA")}},
            [safety](int page, QString search, QString filter) {
                // The loader holds the service and not the page, so a pending request does not
                // depend on the page.
                return preventionAnalysesPage(safety, page, std::move(search), std::move(filter));
            },
            [open](const Json& record, QWidget* parent) -> QWidget* {
                const QString id = json::text(record, "id");
                QPushButton* row = preventionRow(QStringLiteral("safety-analysis-") + id, QStringLiteral("analytics"),
                                                 TiskrelTheme::colors(parent).primary, json::text(record, "client_name"),
                                                 prevention::analysisLine(record), prevention::validityBadge(record), parent);
                // The row is also the context of the connection, so the callback and its copy of
                // the id go away with it.
                QObject::connect(row, &QPushButton::clicked, row, [open, id] { open(id); });
                return row;
            },
            QStringLiteral("Aucune analyse."),
            [](qint64 total) { return _plural(total, QStringLiteral("analyse"), QStringLiteral("analyses")); });
        break;
    }
    case 2: {
        const std::function<void(QString)> open = [this](QString id) {
            launch(this, _openDetail(QStringLiteral("SafetyLmraDetailPage"), std::move(id)));
        };
        // The first two filters are those of the analyses; the third code differs, and the codes
        // are passed to the service unchanged.
        built = new PreventionFilteredList(
            {{QStringLiteral("valid"), QStringLiteral("Valides")},
             {QStringLiteral("expired"), QStringLiteral("Expirées")},
             {QStringLiteral("with_risk"), QStringLiteral("Avec risque")}},
            [safety](int page, QString search, QString filter) {
                return preventionLmrasPage(safety, page, std::move(search), std::move(filter));
            },
            [open](const Json& record, QWidget* parent) -> QWidget* {
                const QString id = json::text(record, "id");
                QPushButton* row = preventionRow(QStringLiteral("safety-lmra-") + id, QStringLiteral("checklist"),
                                                 TiskrelTheme::colors(parent).primary, json::text(record, "client_name"),
                                                 prevention::lmraLine(record), prevention::validityBadge(record), parent);
                QObject::connect(row, &QPushButton::clicked, row, [open, id] { open(id); });
                return row;
            },
            QStringLiteral("Aucune LMRA."), [](qint64 total) { return _plural(total, QStringLiteral("LMRA"), QStringLiteral("LMRA")); });
        break;
    }
    case 3: {
        const std::function<void(QString)> open = [this](QString id) {
            launch(this, _openDetail(QStringLiteral("SafetyIncidentDetailPage"), std::move(id)));
        };
        built = new PreventionFilteredList(
            {{QStringLiteral("pending"), QStringLiteral("Décision en attente")},
             {QStringLiteral("continue_with_restrictions"), QStringLiteral("Avec restrictions")},
             {QStringLiteral("stopped"), QStringLiteral("Arrêtés")}},
            [safety](int page, QString search, QString filter) {
                return preventionIncidentsPage(safety, page, std::move(search), std::move(filter));
            },
            [open](const Json& record, QWidget* parent) -> QWidget* {
                const QString id = json::text(record, "id");
                // Unlike the other two lists, the icon's colour depends on the record: it follows
                // the decision taken on the incident.
                QPushButton* row = preventionRow(QStringLiteral("safety-incident-") + id, QStringLiteral("report"),
                                                 safetyTone(prevention::incidentIconTone(record)),
                                                 json::text(record, "client_name"), prevention::incidentLine(record),
                                                 prevention::decisionBadge(record), parent);
                QObject::connect(row, &QPushButton::clicked, row, [open, id] { open(id); });
                return row;
            },
            QStringLiteral("Aucun incident."),
            [](qint64 total) { return _plural(total, QStringLiteral("incident"), QStringLiteral("incidents")); });
        break;
    }
    case 0:
        // The dashboard acts on the module through two callbacks: one rebuilds the contents, the
        // other switches to a tab by its index.
        built = new SafetyDashboardPanel(
            safety, [this] { _refresh(); }, [this](int tab) { _selectPage(tab); });
        break;
    // The library and the settings come with their own screens.
    case 4:
        built = new SafetyResourcesPanel(safety);
        break;
    // The settings tab ends here. Callers pass clamped or already selected indexes, so no other
    // value is expected.
    default:
        built = new SafetySettingsPanel(safety);
        break;
    }
    // The name goes on the inner widget, not on the frame. The settings have a constant one
    // because _refresh leaves them in place.
    built->setObjectName(index < kTabs - 1 ? identityOf(index) : QStringLiteral("safety-settings"));
    return preventionCentred(built);
}

// Builds the content if the tab has none, otherwise shows the existing one with its search, filter
// and scroll position. Expects an index within range, since it reads the arrays unchecked.
void PreventionPage::_show(int index)
{
    const std::size_t slot = std::size_t(index);
    if (!_contents[slot]) {
        QWidget* built = _build(index);
        _contents[slot] = built;
        // Adding it to the slot's layout also gives the parentless frame its owner.
        _slots[slot]->layout()->addWidget(built);
    }
    _stack->setCurrentIndex(index);
}

// An index outside the range goes to the nearest tab. _selected changes before the tab bar is
// updated, so a report of the same index coming back through its callback would end at the
// comparison.
void PreventionPage::_selectPage(int index)
{
    index = std::clamp(index, 0, kTabs - 1);
    if (index == _selected)
        return;
    _selected = index;
    _tabs->setSelectedIndex(_selected);
    _show(_selected);
    _updateActions();
}

// Rebuilds the visible tab now and the others when they are next shown. Their lists start again
// from the first page, without search or filter.
void PreventionPage::_refresh()
{
    // Raised before the rebuild, because _build puts the number into the new object names.
    ++_generation;
    // The bound leaves out the last tab, so the settings panel survives with whatever is entered
    // in it.
    for (int i = 0; i < kTabs - 1; ++i) {
        QPointer<QWidget>& built = _contents[std::size_t(i)];
        if (built) {
            built->hide();
            // Deletion is deferred because the call can come from the dashboard itself, through
            // its callback; deleting it at once would destroy an object whose code is still
            // running.
            built->deleteLater();
        }
        // The pointer would otherwise stay set until the event loop deletes the widget, and _show
        // would keep the hidden content instead of building a new one.
        built = nullptr;
    }
    _show(_selected);
}

// Used for the creation flows. A page closed without a result leaves the tabs as they are, with
// their searches and loaded pages.
QCoro::Task<void> PreventionPage::_open(QWidget* page)
{
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    if (result.isValid() && !result.isNull())
        _refresh();
}

// Refreshes after the detail page closes whatever its result, unlike _open, so a change made there
// shows without the page having to report it.
QCoro::Task<void> PreventionPage::_openDetail(QString pageClass, QString id)
{
    PageArgs args = safetyPageArgs(service());
    // The id is added to the common arguments, which are built from the module's shared service.
    args.insert(PageArg::id, id);
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{QStringLiteral("Prévention & sécurité")});
    co_await guarded(this, pushPageForResult(this, page));
    _refresh();
}

// The page is looked up by its class name at run time, so the text must match the registered name;
// the compiler does not check it.
void PreventionPage::_startFlow(const QString& pageClass, const QString& title)
{
    launch(this, _open(PageRegistry::pageOrPlaceholder(pageClass, safetyPageArgs(service()), PageContext{title})));
}

// Must run after _selected changes. The dashboard offers all three actions, each list tab its own
// one, and the resources and settings get an empty list, which removes the previous buttons.
void PreventionPage::_updateActions()
{
    QList<TiskrelHeaderAction> actions;
    if (_selected == 0 || _selected == 1)
        actions.append({.key = QStringLiteral("safety-analysis-new"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("Analyse"),
                        .onPressed = [this] { _startFlow(QStringLiteral("SafetyAnalysisFlowPage"), QStringLiteral("Analyse")); },
                        .filled = true});
    if (_selected == 0 || _selected == 2)
        actions.append({.key = QStringLiteral("safety-lmra-new"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("LMRA"),
                        .onPressed = [this] { _startFlow(QStringLiteral("SafetyLmraFlowPage"), QStringLiteral("LMRA")); },
                        .filled = true});
    if (_selected == 0 || _selected == 3) {
        // Has no onPressed and instead supplies a builder that makes its own button, including the
        // click handling.
        TiskrelHeaderAction incident{.key = QStringLiteral("safety-incident-new"),
                                     .icon = QStringLiteral("report"),
                                     .label = QStringLiteral("Incident")};
        incident.build = [this](QWidget* parent) -> QWidget* {
            auto* button = new QPushButton(QStringLiteral("Incident"), parent);
            button->setCursor(Qt::PointingHandCursor);
            button->setIcon(materialIcon(QStringLiteral("report"), 18, Qt::white));
            // Opaque red whatever the scheme: an incident is a stop sign.
            button->setStyleSheet(QStringLiteral("QPushButton { background: #B91C1C; color: white; border: none;"
                                                 " border-radius: %1px; padding: 8px 16px; font-weight: 600; min-height: 28px; }"
                                                 " QPushButton:hover { background: #991B1B; }")
                                      .arg(TiskrelTheme::kButtonRadius));
            // The page is the receiver, so the connection ends with the page or the button,
            // whichever goes first.
            connect(button, &QPushButton::clicked, this,
                    [this] { _startFlow(QStringLiteral("SafetyIncidentFlowPage"), QStringLiteral("Incident")); });
            return button;
        };
        actions.append(incident);
    }
    setActions(actions);
}
