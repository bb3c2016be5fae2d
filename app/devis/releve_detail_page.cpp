/*
 * Shows one survey as a scrolling page and runs the actions that lead on from it. The first show
 * starts a load; the answer is kept in _survey, and _draw rebuilds the whole content from that
 * JSON. A stacked layout switches between the progress bar, the error view and the content. The
 * buttons run coroutines that await a service or a pushed page, and once the quote list, the
 * office page or the design page closes, the survey is loaded again. Room cards fold by
 * themselves, outside that flow.
 */
#include "devis/releve_detail_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "devis/devis_cards.h"
#include "devis/devis_page.h"
#include "devis/pv_design_page.h"
#include "devis/releve_format.h"
#include "devis/releve_step_chip.h"
#include "devis/survey_office_page.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The page's actions, one at a time: a quote, a copy or the design.
const QString kReleveAction = QStringLiteral("releve-action");

// The plain text format keeps survey text literal: with Qt's automatic detection, a note
// containing markup such as <b> could be rendered as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QPushButton* actionButton(const QString& text, const QString& icon, bool filled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    // The colour callback captures the flag by value because it can run after this function has
    // returned.
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

// A room that folds: the header toggles the lines below it.
class RoomCard : public QFrame {
public:
    // Builds the header and the lines once from the room's JSON; the card keeps no copy of it, so
    // a changed room needs a new card.
    RoomCard(const Json& room, QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("releve-room"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(6);
        _header = new QPushButton(this);
        _header->setObjectName(QStringLiteral("releve-room-header"));
        _header->setFlat(true);
        _header->setCursor(Qt::PointingHandCursor);
        _header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; background: transparent; }"));
        auto* head = new QHBoxLayout(_header);
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(12);
        head->addWidget(new TiskrelIconLabel(QStringLiteral("door_front"), 22, [](const TiskrelColors& c) { return c.primary; }, _header));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(devisCardText(ReleveDetailPage::roomTitle(room), _header, 700));
        QLabel* subtitle = devisCardText(ReleveDetailPage::roomSubtitle(room), _header);
        subtitle->setObjectName(QStringLiteral("releve-room-subtitle"));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        head->addLayout(texts, 1);
        _chevron = new TiskrelIconLabel(QStringLiteral("expand_more"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, _header);
        head->addWidget(_chevron);
        // A QPushButton computes its size hint from its own text and icon, both empty here, and
        // not from a layout placed inside it. Without this minimum the header would be too low for
        // its two lines of text.
        _header->setMinimumHeight(head->sizeHint().height());
        column->addWidget(_header);

        _lines = new QWidget(this);
        _lines->setObjectName(QStringLiteral("releve-room-lines"));
        auto* lines = new QVBoxLayout(_lines);
        lines->setContentsMargins(34, 4, 0, 4);
        lines->setSpacing(6);
        if (const Json& notes = json::at(room, "notes"); !json::textOf(notes).trimmed().isEmpty()) {
            QLabel* note = plainLabel(json::textOf(notes), _lines);
            TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
            lines->addWidget(note);
        }
        const QList<Json> equipment = releve::_maps(json::at(room, "equipment"));
        for (const Json& item : equipment) {
            auto* line = new QHBoxLayout;
            // Only a null designation falls back to the reference item's name; an empty string
            // counts as given and leaves the line's text blank.
            const Json& designation = json::at(item, "designation");
            line->addWidget(plainLabel(designation.is_null() ? releve::_translated(json::at(releve::_map(json::at(item, "reference_item")), "name"))
                                                              : json::textOf(designation),
                                       _lines),
                            1);
            QLabel* quantity = plainLabel(QStringLiteral("× ") + releve::_quantity(json::at(item, "quantity")), _lines, true);
            quantity->setObjectName(QStringLiteral("releve-equipment-quantity"));
            // Wrapping is turned off so that the multiplication sign and the number stay on one
            // line beside a long designation.
            quantity->setWordWrap(false);
            line->addWidget(quantity);
            lines->addLayout(line);
        }
        column->addWidget(_lines);
        // Must come after _lines and _chevron are created, since setExpanded uses both. A room
        // without equipment starts folded even if it has notes, so those appear only after a click
        // on the header.
        setExpanded(!equipment.isEmpty());
        QObject::connect(_header, &QPushButton::clicked, this, [this] { setExpanded(!_expanded); });
        TiskrelTheme::keepFresh(this, [this] {
            const TiskrelColors& c = TiskrelTheme::colors(this);
            // The selector names the card's own object name, so the border and background don't
            // spread to frames or labels inside it. The outline is written with its alpha channel,
            // which a plain name() would drop.
            setStyleSheet(QStringLiteral("QFrame#releve-room { background: %1; border: 1px solid %2; border-radius: 14px; }")
                              .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
        });
    }

    void setExpanded(bool expanded)
    {
        // The state is held in a field because isVisible() also depends on the parents: before the
        // page is shown it would report false for an open card, and the first click would not fold
        // it.
        _expanded = expanded;
        _lines->setVisible(expanded);
        _chevron->setIconName(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
        // The dynamic property lets code that holds only a QWidget pointer read the fold state.
        setProperty("expanded", expanded);
    }

private:
    QPushButton* _header;
    TiskrelIconLabel* _chevron;
    QWidget* _lines;
    bool _expanded = false;
};

} // namespace

// A service that isn't given is default-constructed. Only the loading view is created here; the
// error and content views stay null until a load ends, and no request leaves before the page is
// first shown.
ReleveDetailPage::ReleveDetailPage(QString surveyId, std::optional<DevisService> service, std::optional<GestionService> gestion,
                                   QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Relevé"), nullptr, parent), _surveyId(std::move(surveyId)),
      _service(service.value_or(DevisService())), _gestion(gestion.value_or(GestionService()))
{
    setObjectName(QStringLiteral("releve-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("assignment"));
    // The office page is launched without the shared action key, so isBusy() doesn't count it.
    setActions({{.key = QStringLiteral("releve-office"),
                 .icon = QStringLiteral("edit_note"),
                 .tooltip = QStringLiteral("Édition et chiffrage"),
                 .onPressed = [this] { launch(this, _openOffice()); }}});

    auto* body = new QWidget;
    _stack = new QStackedLayout(body);
    _loading = new QWidget(body);
    auto* centre = new QVBoxLayout(_loading);
    auto* progress = new QProgressBar(_loading);
    // A range of 0 to 0 makes Qt draw a moving bar without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    centre->addWidget(progress, 0, Qt::AlignCenter);
    _stack->addWidget(_loading);
    setBody(body);
}

void ReleveDetailPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Qt sends a show event each time the page reappears, for example when a page above it is
    // closed. The flag limits this to the first load; later ones are asked for explicitly through
    // _reload or _load.
    if (!_started) {
        _started = true;
        _reload();
    }
}

std::optional<Json> ReleveDetailPage::chooseTaxRule(const QList<Json>& rules)
{
    if (rules.isEmpty())
        return std::nullopt;
    const exact::Decimal standard = exact::Decimal::of(21);
    // Rules are tried in list order and the first match wins: rates 6, 21, 21 give the second
    // rule, while 6 and 12 give the first through the fallback below. A rate that can't be read
    // counts as 0 and so never matches.
    for (const Json& rule : rules)
        if (exact::Decimal::read(json::textOf(json::at(rule, "rate"))).value_or(exact::Decimal::of(0)) == standard)
            return rule;
    return rules.front();
}

QString ReleveDetailPage::roomTitle(const Json& room)
{
    // The custom name is trimmed only for the test and returned with its spaces as entered. A
    // blank one gives way to the reference item's name, then to a fixed word, so the title is
    // never empty.
    const QString custom = json::textOf(json::at(room, "custom_name"));
    if (!custom.trimmed().isEmpty())
        return custom;
    const QString reference = releve::_translated(json::at(releve::_map(json::at(room, "reference_item")), "name"));
    return reference.isEmpty() ? QStringLiteral("Pièce") : reference;
}

QString ReleveDetailPage::roomSubtitle(const Json& room)
{
    // Counted through the same filter as the lines RoomCard draws, so the number agrees with what
    // unfolds.
    const qsizetype count = releve::_maps(json::at(room, "equipment")).size();
    // French keeps the singular for zero: "0 équipement", "1 équipement", "2 équipements".
    QString text = QString::number(count) + QStringLiteral(" équipement") + (count >= 2 ? QStringLiteral("s") : QString());
    if (json::isTrue(room, "is_options"))
        text += QStringLiteral(" · Options");
    return text;
}

void ReleveDetailPage::_reload() { launch(this, _load()); }

QCoro::Task<void> ReleveDetailPage::_load()
{
    // Each load takes a new number and compares it after the wait. If load 2 starts while load 1
    // is pending, the answer to 1 finds _request at 2 and leaves without touching the survey or
    // the view, whether it succeeded or failed.
    const int request = ++_request;
    _stack->setCurrentWidget(_loading);
    // The copy lives in the coroutine's frame, so the call doesn't depend on the page's member
    // while it is suspended.
    const DevisService service = _service;
    try {
        Json survey = co_await guarded(this, service.getSurvey(_surveyId));
        if (request != _request)
            co_return;
        _survey = std::move(survey);
        _draw();
    } catch (const Cancelled&) {
        // Cancellation is passed on before the general handler can see it, so it never shows as an
        // error, and no member of the page is touched on the way out.
        throw;
    } catch (const std::exception& failure) {
        if (request != _request)
            co_return;
        // A repeated failure replaces the earlier view. Deletion is deferred because the retry
        // callback belongs to that view and may still be running when this point is reached.
        if (_error) {
            _stack->removeWidget(_error);
            _error->deleteLater();
        }
        _error = new ErrorView(settingsError(failure), [this] { _reload(); });
        _error->setObjectName(QStringLiteral("releve-error"));
        _stack->addWidget(_error);
        _stack->setCurrentWidget(_error);
    }
}

// Builds a new column from _survey and swaps it for the old one. Fold states and the scroll
// position belong to the old widgets, so each reload resets them.
void ReleveDetailPage::_draw()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(12);
    layout->addWidget(_summary());

    for (const auto& [label, key] : {std::pair{"Notes", "general_notes"}, std::pair{"Accès", "access_constraints"},
                                     std::pair{"Notes internes", "internal_notes"}}) {
        const QString value = json::textOf(json::at(_survey, key));
        if (value.trimmed().isEmpty())
            continue;
        auto* note = new QWidget;
        auto* noteColumn = new QVBoxLayout(note);
        // The card adds no room of its own around what it holds.
        noteColumn->setContentsMargins(16, 14, 16, 14);
        noteColumn->setSpacing(6);
        // The labels hold accented characters and are decoded as UTF-8; the keys are plain ASCII,
        // for which Latin-1 is enough.
        noteColumn->addWidget(plainLabel(QString::fromUtf8(label), note, true));
        noteColumn->addWidget(plainLabel(value, note));
        auto* card = new TiskrelWorkspaceCard(note);
        card->setObjectName(QStringLiteral("releve-note-") + QString::fromLatin1(key));
        layout->addWidget(card);
    }

    layout->addSpacing(16);
    QLabel* heading = plainLabel(QStringLiteral("Pièces"), column);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    layout->addWidget(heading);
    // The layout already puts its own spacing of 12 between the heading and the next widget, so a
    // spacer of 8 - 12 = -4 brings the gap to 8.
    layout->addSpacing(8 - layout->spacing());
    const QList<Json> rooms = releve::_maps(json::at(_survey, "rooms"));
    if (rooms.isEmpty())
        layout->addWidget(plainLabel(QStringLiteral("Aucune pièce relevée."), column));
    for (const Json& room : rooms)
        layout->addWidget(new RoomCard(room, column));
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("releve-content"));
    // The column follows the viewport's width, which lets the wrapped labels break their lines
    // instead of forcing a horizontal scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    // The old content is deleted later, not at once, because the reload may have been started by
    // one of its own buttons.
    if (_content) {
        _stack->removeWidget(_content);
        _content->deleteLater();
    }
    _content = scroll;
    _stack->addWidget(_content);
    _stack->setCurrentWidget(_content);
}

// Returns a card without a parent; the layout in _draw takes it over. Everything is read from
// _survey, so it has to be filled first.
QWidget* ReleveDetailPage::_summary()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    const Json& title = json::at(_survey, "title");
    QLabel* titleLabel = plainLabel(title.is_null() ? QStringLiteral("Relevé") : json::textOf(title), inner);
    titleLabel->setObjectName(QStringLiteral("releve-title"));
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    top->addWidget(titleLabel, 1);
    top->addWidget(new ReleveStepChip(json::text(_survey, "workflow_status"), inner), 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(gestionDivider(inner));

    // An empty value becomes a dash, so these rows keep their place whatever the survey lacks.
    const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; };
    column->addWidget(new GestionInfoRow(QStringLiteral("Client"), orDash(releveClientName(_survey)), false, inner));
    column->addWidget(new GestionInfoRow(QStringLiteral("Type"), orDash(releveTypeName(_survey)), false, inner));
    column->addWidget(new GestionInfoRow(QStringLiteral("Numéro"), orDash(releve::_documentNumber(_survey)), false, inner));
    column->addWidget(new GestionInfoRow(QStringLiteral("Relevé le"), frenchDateOfIso(json::at(_survey, "surveyed_at")), false, inner));
    if (const Json& desired = json::at(_survey, "desired_work_date"); !desired.is_null())
        column->addWidget(new GestionInfoRow(QStringLiteral("Travaux souhaités"), frenchDateOfIso(desired), false, inner));
    column->addWidget(new GestionInfoRow(QStringLiteral("Photos"), QString::number(releve::_maps(json::at(_survey, "photos")).size()), false, inner));

    QWidget* buttons = inner;
    QList<QWidget*> shown;
    // The quote is offered at this one step only; after a reload that brings another status, the
    // button is no longer built.
    if (json::text(_survey, "workflow_status") == u"ready_for_pricing") {
        QPushButton* quote = actionButton(QStringLiteral("Créer le devis"), QStringLiteral("request_quote"), true, buttons);
        quote->setObjectName(QStringLiteral("releve-create-quote"));
        // The buttons here share one key, which isBusy() also looks up. When the outcome of a
        // press is unknown, the survey is fetched again so that the page shows its stored state.
        onPressRun(quote, this, [this](WriteHandle write) { return _createQuote(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kReleveAction});
        shown.append(quote);
    }
    QPushButton* copy = actionButton(QStringLiteral("Dupliquer"), QStringLiteral("content_copy"), false, buttons);
    copy->setObjectName(QStringLiteral("releve-duplicate"));
    onPressRun(copy, this, [this](WriteHandle write) { return _duplicate(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kReleveAction});
    shown.append(copy);
    // A type that isn't an object becomes an empty one, so its key doesn't match and the design
    // isn't offered.
    if (json::textOf(json::at(releve::_map(json::at(_survey, "type")), "key")) == u"photovoltaique") {
        QPushButton* pv = actionButton(QStringLiteral("Conception photovoltaïque"), QStringLiteral("solar_power"), false, buttons);
        pv->setObjectName(QStringLiteral("releve-pv-design"));
        onPressRun(pv, this, [this] { return _openPvDesign(); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kReleveAction});
        shown.append(pv);
    }
    auto* panel = new TiskrelFilterPanel(shown, nullptr, 0, inner);
    panel->setObjectName(QStringLiteral("releve-actions"));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setStyleSheet(QStringLiteral("QFrame#releve-actions { border: none; background: transparent; }"));
    column->addWidget(panel);

    auto* card = new TiskrelWorkspaceCard(inner);
    card->setObjectName(QStringLiteral("releve-summary"));
    return card;
}

bool ReleveDetailPage::isBusy() const
{
    // The page keeps no busy flag of its own; the answer comes from the press registered under
    // this page and the shared key.
    return isPressRunning(this, kReleveAction);
}

QCoro::Task<void> ReleveDetailPage::_duplicate(WriteHandle write)
{
    const DevisService service = _service;
    const Json copy = co_await guarded(this, service.duplicateSurvey(write, _surveyId));
    // Comes last because it may take this page off its stack. The new page receives this page's
    // services and loads the copy by its id when shown.
    _replaceBy(new ReleveDetailPage(json::textOf(json::at(copy, "id")), _service, _gestion));
}

void ReleveDetailPage::_replaceBy(QWidget* copy)
{
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    // Replacing requires that this page is itself the stack's entry, is on top and can be popped.
    // If it is embedded in another page, route.page differs and the copy is pushed above instead.
    if (route.stack && route.page == this && route.stack->top() == this && route.stack->canPop()) {
        // The copy takes this page's place: going back leads where this page led.
        TiskrelPageStack* stack = route.stack;
        // The pop has to come first: it removes the top entry, which after the push would be the
        // copy. From here on only locals are used.
        stack->pop();
        stack->push(copy);
        return;
    }
    // Nothing to take the place of: the copy opens above, and what holds
    // this page (the shell's window among others) stays open.
    if (route.stack) {
        route.stack->push(copy);
        return;
    }
    // Without a stack the copy becomes a window of its own. It has no parent to delete it, so
    // closing it must do so.
    copy->setAttribute(Qt::WA_DeleteOnClose);
    copy->resize(window()->size());
    copy->show();
}

// Two requests in sequence: the tax rules, then the conversion under the chosen one. With no rule
// at all it stops after a message, before anything is written.
QCoro::Task<void> ReleveDetailPage::_createQuote(WriteHandle write)
{
    const GestionService gestion = _gestion;
    const QList<Json> rules = co_await guarded(this, gestion.taxRules());
    const std::optional<Json> rule = chooseTaxRule(rules);
    if (!rule) {
        showSnackBar(this, QStringLiteral("Aucune règle de TVA disponible dans Gestion."));
        co_return;
    }
    const DevisService service = _service;
    const Json quote = co_await guarded(this, service.convertSurveyToQuote(write, _surveyId, json::textOf(json::at(*rule, "id"))));
    const QString number = json::textOf(json::at(quote, "document_number"));
    showSnackBar(this, QStringLiteral("Devis ") + number + QStringLiteral(" créé."));
    // The list opens filtered on the new quote; the press ends with the conversion.
    launch(this, _showQuote(number));
}

// The number is taken by value because the coroutine outlives the caller's local; a reference
// would dangle after the first suspension.
QCoro::Task<void> ReleveDetailPage::_showQuote(QString number)
{
    co_await guarded(this, pushPageForResult(this, new DevisPage(number, false)));
    // The conversion may have changed the survey's step, so the summary is fetched again once the
    // list is closed.
    _reload();
}

QCoro::Task<void> ReleveDetailPage::_openOffice()
{
    // Same area, and on this page's own client: both pages send through it.
    co_await guarded(this, pushPageForResult(this, new SurveyOfficePage(_surveyId, _service.workspace())));
    // Reached only when the wait ends normally; a cancelled wait throws past it, and the page is
    // not reloaded.
    _reload();
}

// Run from a button under the shared key, so the press lasts as long as this coroutine and
// isBusy() stays true until the design page closes. The office and the quote list are launched
// outside a press.
QCoro::Task<void> ReleveDetailPage::_openPvDesign()
{
    // Same area: the wizard is pushed as it is, with a service of its own.
    co_await guarded(this, pushPageForResult(this, new PvDesignPage(_surveyId, std::nullopt, false)));
    _reload();
}
