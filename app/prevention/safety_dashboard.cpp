/*
 * Shows the prevention dashboard and the reminder dialog that can open over it. The panel loads
 * one answer from the service and builds a whole new content tree from it: contact cards, key
 * figures, then four sections of rows. A reminder in the answer is opened once per panel, and a
 * flag on the panel keeps later loads from opening it again. The dialog sends its report through a
 * callback before it closes its route, and the panel sends one itself only when the dialog gave no
 * result. A click on a row pushes a detail page, and a result from that page calls the refresh
 * callback.
 */
#include "prevention/safety_dashboard.h"

#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/load_pane.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_details.h"
#include "prevention/safety_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A negative weight keeps the weight that the text style has by itself.
QLabel* dashboardText(const QString& text, QWidget* parent, const char* key, TiskrelTextStyle style, int weight = -1)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setWordWrap(true);
    label->setFont(weight < 0 ? TiskrelTheme::font(style) : TiskrelTheme::font(style, weight));
    return label;
}

// A flat card with the faint outline, radius 16.
QWidget* dashboardCard(const char* key, QWidget* parent = nullptr)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QString::fromLatin1(key));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the card's object name as it is when the closure runs, so a card renamed
    // afterwards loses its background and outline until the closure runs again.
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                                .arg(card->objectName(), c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    return card;
}

// Accepts a list or a single value: a list of two texts such as "Chute" and "Coupure" reads
// "Chute, Coupure", null reads as empty, and another value as its own text.
QString dashboardTypes(const Json& value)
{
    if (value.is_array())
        return safetyTexts(value).join(QStringLiteral(", "));
    return value.is_null() ? QString() : json::textOf(value);
}

} // namespace

// ---- the reminder dialog

SafetyReminderDialog::SafetyReminderDialog(const Json& reminder, FocusRoute* route, SafetyReminderReport report, QWidget* parent)
    : QFrame(parent), _reminder(reminder), _report(std::move(report)), _route(route)
{
    setObjectName(QStringLiteral("safety-reminder-dialog"));
    // The same 460 is used in _redraw to measure the texts; change both together.
    setProperty(FocusRoute::kMaxWidthProperty, 460);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    // The reminder's colour, radius 18, under the picture or the emoji.
    auto* tile = new SafetyColourTile(safetyColor(json::at(reminder, "color")), 64, 18, this);
    tile->setObjectName(QStringLiteral("safety-reminder-tile"));
    _emoji = new QLabel(safetyReminderEmoji(json::at(reminder, "icon")), tile);
    _emoji->setObjectName(QStringLiteral("safety-reminder-emoji"));
    _emoji->setTextFormat(Qt::PlainText);
    _emoji->setAlignment(Qt::AlignCenter);
    QFont emojiFont = font();
    emojiFont.setPixelSize(30);
    _emoji->setFont(emojiFont);
    // Placed by hand rather than by a layout, so that the picture can lie on exactly the same 64
    // px square.
    _emoji->setGeometry(0, 0, 64, 64);
    // Created after the emoji, the picture is stacked above it. With no picture widget _picture
    // stays null and the emoji remains; otherwise _redraw runs once the picture has settled, to
    // take it away if it gave nothing.
    if (SafetyImage* picture = safetyImage(json::at(reminder, "image_url"), 64, tile)) {
        _picture = picture;
        picture->move(0, 0);
        connect(picture, &SafetyImage::settled, this, [this] { _redraw(); });
    }
    column->addWidget(tile, 0, Qt::AlignHCenter);

    QLabel* title = dashboardText(json::text(reminder, "title"), this, "safety-reminder-title", TiskrelTextStyle::titleLarge, 800);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* inner = new QWidget;
    auto* texts = new QVBoxLayout(inner);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    QLabel* eyebrow = dashboardText(QStringLiteral("Rappel du jour"), inner, "safety-reminder-eyebrow", TiskrelTextStyle::labelMedium);
    eyebrow->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(eyebrow, QStringLiteral("secondary"));
    texts->addWidget(eyebrow);
    const QString summary = json::text(reminder, "summary");
    if (!summary.isEmpty()) {
        QLabel* line = dashboardText(summary, inner, "safety-reminder-summary", TiskrelTextStyle::bodyLarge);
        line->setAlignment(Qt::AlignCenter);
        texts->addWidget(line);
    }
    // Made even for an empty body, since _redraw reads its text and sets its visibility without a
    // null check. It stays hidden until the reader asks for it.
    _body = dashboardText(json::text(reminder, "body"), inner, "safety-reminder-body", TiskrelTextStyle::bodyMedium);
    _body->hide();
    texts->addWidget(_body);
    texts->addStretch(1);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(inner);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Has to come after setWidget, which turns this property on; otherwise the texts would get an
    // opaque ground over the dialog's painted surface.
    inner->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    _skip = new QPushButton(QStringLiteral("Plus tard"), this);
    _skip->setObjectName(QStringLiteral("safety-reminder-skip"));
    _skip->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(_skip, QStringLiteral("text"));
    // The report is a statistic: sent again it could count twice, and a
    // failure is neither said nor retried; the dialog closes either way.
    const AfterUnknown unknown = AfterUnknown::nothingToRead("the reminder's report is a statistic, closed over and never sent again");
    // _read is looked at when the button is pressed, not now. The same button therefore reports
    // "skip" while it says "Plus tard" and "review" once the text has been opened and it says
    // "Fermer".
    onPressRun(_skip, this,
               [this](WriteHandle write) { return _close(write, _read ? QStringLiteral("review") : QStringLiteral("skip")); },
               {.unknown = unknown, .key = QStringLiteral("safety-reminder-close")});
    buttons->addWidget(_skip);
    // With a body the second button only reveals it, and closing is left to the first button.
    // Without one there is nothing to open, so it closes at once and reports "review".
    if (!json::text(reminder, "body").isEmpty()) {
        _readButton = new QPushButton(QStringLiteral("Lire"), this);
        _readButton->setObjectName(QStringLiteral("safety-reminder-read"));
        connect(_readButton, &QPushButton::clicked, this, &SafetyReminderDialog::_markRead);
    } else {
        _readButton = new QPushButton(QStringLiteral("Compris"), this);
        _readButton->setObjectName(QStringLiteral("safety-reminder-ok"));
        onPressRun(_readButton, this, [this](WriteHandle write) { return _close(write, QStringLiteral("review")); },
                   {.unknown = unknown, .key = QStringLiteral("safety-reminder-close")});
    }
    _readButton->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(_readButton, QStringLiteral("filled"));
    buttons->addWidget(_readButton);
    column->addLayout(buttons);
    // Comes last because _redraw uses the scroll area, the body and both buttons.
    _redraw();
}

// isHidden is true only after an explicit hide, so the answer also holds before the dialog is on
// screen, where isVisible would be false. A picture still loading counts as shown.
bool SafetyReminderDialog::showsEmoji() const { return !_picture || _picture->isHidden(); }

QString SafetyReminderDialog::emoji() const { return _emoji->text(); }

// Waits for the report before closing, so the route is still open while it is being sent. The
// action is both the word reported and the result that showSafetyReminder returns.
QCoro::Task<void> SafetyReminderDialog::_close(WriteHandle write, QString action)
{
    if (_report) {
        try {
            // Cancelled is passed on, so the route below is not touched after a cancellation.
            // Other failures end here and the dialog closes as if the report had gone through.
            co_await guarded(this, _report(write, action));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Neither shown nor retried.
        }
    }
    if (_route)
        _route->closeWith(action);
}

void SafetyReminderDialog::_markRead()
{
    // Nothing sets this back to false: once opened, the text stays open until the dialog closes.
    _read = true;
    _redraw();
}

// Brings the widgets in line with _read and the picture's state. It may run many times and in any
// order: at the end of the constructor, when the picture settles and when the text is opened.
void SafetyReminderDialog::_redraw()
{
    // A picture that gave nothing leaves the emoji under it.
    if (_picture && !_picture->hasPicture() && !_picture->isLoading())
        _picture->hide();
    _skip->setText(_read ? QStringLiteral("Fermer") : QStringLiteral("Plus tard"));
    // Only the "Lire" button is hidden here, as "Compris" never sets _read.
    if (_read && _readButton)
        _readButton->hide();
    // Must be set before the height is measured below, because the layout leaves hidden widgets
    // out of its height.
    _body->setVisible(_read && !_body->text().isEmpty());
    // The texts take the height they need, up to a share of the screen; beyond it they scroll.
    const int inside = 460 - 48;
    // The width measured is 460 less the two side margins of 24, that is 412. Texts needing less
    // than kTextsMaxHeight get exactly their height; taller ones get that limit and scroll.
    _scroll->setMinimumHeight(std::min(kTextsMaxHeight, _scroll->widget()->layout()->totalHeightForWidth(inside)));
    // The body may just have appeared or the height changed, so the route has to place the dialog
    // again.
    if (_route)
        _route->relayout();
}

void SafetyReminderDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Same radius as the fill below; the corners outside the path are left unpainted so what lies
    // behind shows through.
    path.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(path, TiskrelTheme::colors(this).surface);
}

QCoro::Task<std::optional<QString>> showSafetyReminder(QWidget* context, Json reminder, SafetyReminderReport report)
{
    // The builder copies the reminder and the callback, so it does not depend on this coroutine's
    // own variables.
    FocusRoute::Builder builder = [reminder, report](FocusRoute* route) -> QWidget* {
        // A click on the barrier leaves the reminder open.
        route->dismissByBarrier(false);
        auto* dialog = new SafetyReminderDialog(reminder, route, report);
        dialog->setFocus();
        return dialog;
    };
    // The result is the action given to closeWith, "review" or "skip". It is empty when the route
    // closes without one, and _showReminder relies on that difference.
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}

// ---- the key figures

int safetyDashboardColumns(int width) { return width >= 900 ? 3 : 2; }

QWidget* safetyDashboardFigures(const QList<Json>& cards, QWidget* parent)
{
    auto* grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("safety-dashboard-figures"));
    // The column count follows the width of the grid: 899 pixels give two columns, 900 give three.
    // Six cards thus take three rows or two, without being built again.
    auto* layout = new TiskrelColumnsLayout([](int width, int) { return safetyDashboardColumns(width); }, 10, 10, grid);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Json& card : cards) {
        QWidget* figure = dashboardCard("safety-dashboard-figure", grid);
        auto* column = new QVBoxLayout(figure);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(4);
        QLabel* label = dashboardText(json::text(card, "label"), figure, "safety-figure-label", TiskrelTextStyle::labelLarge);
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        column->addWidget(label);
        column->addWidget(dashboardText(json::text(card, "value"), figure, "safety-figure-value", TiskrelTextStyle::headlineSmall, 900));
        column->addWidget(dashboardText(json::text(card, "description"), figure, "safety-figure-description", TiskrelTextStyle::bodySmall));
        layout->addWidget(figure);
    }
    return grid;
}

// ---- the panel

SafetyDashboardPanel::SafetyDashboardPanel(std::shared_ptr<SafetyService> service, std::function<void()> refresh,
                                           std::function<void(int)> selectTab, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _refresh(std::move(refresh)), _selectTab(std::move(selectTab))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The pane's own reload action takes the same path as F5 and the first load.
    _pane = new LoadPane(loadPaneProgress("safety-dashboard-progress"), [this] { _reload(); }, this);
    _pane->setKeepsContent(true);
    _pane->setErrorKey(QStringLiteral("safety-dashboard-error"));
    column->addWidget(_pane);
    // The pull-down of the list.
    auto* pull = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 works only while the focus is in the panel or one of its children, so it does not fire
    // from elsewhere in the window.
    pull->setContext(Qt::WidgetWithChildrenShortcut);
    connect(pull, &QShortcut::activated, this, &SafetyDashboardPanel::_reload);
    // Has to stay after the pane is created, since _load uses it.
    _reload();
}

void SafetyDashboardPanel::_reload() { launch(this, _load()); }

QCoro::Task<void> SafetyDashboardPanel::_load()
{
    // The local copy keeps the service alive across the wait, even if the panel goes away
    // meanwhile.
    const std::shared_ptr<SafetyService> service = _service;
    // No answer ends the load here: the content, the count of answers and the reminder are left as
    // they were.
    const std::optional<Json> answer = co_await _pane->load(service->dashboard());
    if (!answer)
        co_return;
    ++_answers;
    _pane->showContent(_content(*answer));
    const Json& reminder = json::at(*answer, "reminder");
    if (reminder.is_object() && !_reminderShown) {
        // The reference reads from the answer, which ends with this coroutine; the timer fires
        // later and needs its own copy.
        const Json copy = reminder;
        // Once the frame is drawn, and only while the panel is still shown.
        QTimer::singleShot(0, this, [this, copy] {
            // The flag is tested again because two loads can each queue a timer before either
            // fires, and only the first may open the dialog. If the panel is hidden at that moment
            // the flag stays false, so a later load can still offer the reminder.
            if (isVisible() && !_reminderShown)
                launch(this, _showReminder(copy));
        });
    }
}

QCoro::Task<void> SafetyDashboardPanel::_showReminder(Json reminder)
{
    // Set before the first wait, so that a timer already queued finds it true. It is not cleared
    // when the dialog closes.
    _reminderShown = true;
    const QDateTime shownAt = Clock::nowUtc();
    // The report callback holds this copy and the id rather than the panel, so it needs nothing
    // from the panel when it runs.
    const std::shared_ptr<SafetyService> service = _service;
    const QString id = json::text(reminder, "id");
    // The seconds the dialog was open, whole, as the press that closes it starts.
    SafetyReminderReport report = [service, id, shownAt](WriteHandle write, QString action) {
        // The division drops the rest: 12,900 ms count as 12 seconds. A clock set back while the
        // dialog was open would give a negative time, which becomes 0.
        const qint64 seconds = std::max<qint64>(0, shownAt.msecsTo(Clock::nowUtc()) / 1000);
        return service->reminderAction(write, id, action, int(seconds));
    };
    // A result means that a button closed the dialog and _close has already tried to send the
    // report. Returning then keeps the same showing from being reported twice.
    const std::optional<QString> result = co_await guarded(this, showSafetyReminder(this, reminder, report));
    if (result)
        co_return;
    // Closed by Escape: no control sends it, a named job reports it skipped.
    // An unknown outcome is left as it is, like a failure: the report is a
    // statistic, and sent again it could count twice.
    const qint64 seconds = std::max<qint64>(0, shownAt.msecsTo(Clock::nowUtc()) / 1000);
    try {
        // Declared inside the try and before the call, so the job lives until the wait on its
        // handle has ended, and a failure to create it is swallowed as well.
        const BackgroundWrite job("compte rendu du rappel du jour fermé sans réponse (durée d’affichage)");
        co_await service->reminderAction(job.handle(), id, QStringLiteral("skip"), int(seconds));
    } catch (...) {
        // Neither shown nor retried.
    }
}

// Opens the page registered under a class name for one record. The strings are taken by value
// because the row that launched this may be replaced while the page is open.
QCoro::Task<void> SafetyDashboardPanel::_open(QString pageClass, QString id)
{
    PageArgs args = safetyPageArgs(_service);
    args.insert(PageArg::id, id);
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{QStringLiteral("Prévention & sécurité")});
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    // Leaving the page without a result changes nothing. A variant can be valid and still hold a
    // null, so both are tested before the refresh.
    if (result.isValid() && !result.isNull() && _refresh)
        _refresh();
}

QWidget* SafetyDashboardPanel::_content(const Json& dashboard)
{
    // Built without a parent; the caller hands the finished tree to the pane.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("safety-dashboard-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("safety-dashboard-content"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(14);

    const Json& contact = json::at(dashboard, "contact");
    const QString contactText = json::text(contact, "contact_text");
    // The contact and the incident procedure are independent: each card appears only when its own
    // text is not empty. A procedure title without a text shows nothing.
    if (!contactText.isEmpty()) {
        QWidget* card = dashboardCard("safety-dashboard-contact");
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(16, 14, 16, 14);
        line->setSpacing(12);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("support_agent"), 22, [](const TiskrelColors& c) { return c.primary; }, card),
                        0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(dashboardText(QStringLiteral("Contact prévention"), card, "safety-contact-title", TiskrelTextStyle::titleSmall, 800));
        texts->addWidget(dashboardText(contactText, card, "safety-contact-text", TiskrelTextStyle::bodyMedium));
        line->addLayout(texts, 1);
        column->addWidget(card);
    }
    const QString procedure = json::text(contact, "incident_procedure_text");
    if (!procedure.isEmpty()) {
        const QString title = json::text(contact, "incident_procedure_title");
        // The title alone has a fallback: a procedure with text but no title is headed "En cas
        // d’incident".
        QWidget* card = safetyTintedCard(safetyTone(QStringLiteral("pending")), QStringLiteral("warning"),
                                         title.isEmpty() ? QStringLiteral("En cas d’incident") : title, procedure);
        card->setProperty("safetyProcedure", true);
        column->addWidget(card);
    }
    column->addWidget(safetyDashboardFigures(json::objectsAt(dashboard, "cards")));
    auto* sections = new QVBoxLayout;
    // No spacing here, as each SafetyBlock already leaves 14 px below itself.
    sections->setSpacing(0);
    // The number after the empty text is the tab that "Tout voir" selects through _selectTab: 3, 2
    // and 1 for incidents, LMRA and analyses. The risks pass -1 and get no button. These must
    // follow the order of the tabs in whatever provides the callback.
    sections->addWidget(_section(QStringLiteral("Incidents récents"), json::objectsAt(dashboard, "incidents"),
                                 QStringLiteral("Aucun incident sur la période."), 3, QStringLiteral("incident")));
    sections->addWidget(_section(QStringLiteral("LMRA qui expirent cette semaine"), json::objectsAt(dashboard, "expiring_lmras"),
                                 QStringLiteral("Aucune LMRA n’expire dans les 7 jours."), 2, QStringLiteral("lmra")));
    sections->addWidget(_section(QStringLiteral("Risques signalés"), json::objectsAt(dashboard, "field_risks"),
                                 QStringLiteral("Aucun risque signalé sur la période."), -1, QStringLiteral("risk")));
    sections->addWidget(_section(QStringLiteral("Analyses récentes"), json::objectsAt(dashboard, "analyses"),
                                 QStringLiteral("Aucune analyse sur la période."), 1, QStringLiteral("analysis")));
    column->addLayout(sections);
    // Takes up the spare height, so short content stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// The kind does two jobs: it chooses how _row reads each entry and it forms the object names, so a
// renamed kind changes both.
QWidget* SafetyDashboardPanel::_section(const QString& title, const QList<Json>& rows, const QString& empty, int tab,
                                        const QString& kind)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (rows.isEmpty())
        column->addWidget(dashboardText(empty, list, "safety-dashboard-empty", TiskrelTextStyle::bodySmall));
    for (const Json& row : rows)
        column->addWidget(_row(kind, row));
    // Stays null for a section without a tab, which SafetyBlock accepts as no trailing element.
    QPushButton* all = nullptr;
    if (tab >= 0) {
        all = new QPushButton(QStringLiteral("Tout voir"));
        all->setObjectName(QStringLiteral("safety-dashboard-all-") + kind);
        all->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(all, QStringLiteral("text"));
        connect(all, &QPushButton::clicked, this, [this, tab] {
            if (_selectTab)
                _selectTab(tab);
        });
    }
    auto* block = new SafetyBlock(title, list, all);
    // Replaces the general name that SafetyBlock gave itself; "incident" gives
    // "safety-dashboard-incidents". The styled card inside has its own name, so its look is not
    // affected.
    block->setObjectName(QStringLiteral("safety-dashboard-") + kind + QStringLiteral("s"));
    return block;
}

// Runs in two steps: the kind first decides the line, badge, tone and page class, then one common
// part builds the widgets from them. A new kind needs its own branch, or it falls into the last
// one and is treated as an analysis.
QWidget* SafetyDashboardPanel::_row(const QString& kind, const Json& row)
{
    const QString id = json::text(row, "id");
    const QString sep = QStringLiteral(" · ");
    QString line;
    QString badge = json::text(row, "status");
    QString tone = QStringLiteral("neutral");
    QString pageClass;
    if (kind == QLatin1String("incident")) {
        line = json::text(row, "reference") + sep + json::text(row, "date") + sep + dashboardTypes(json::at(row, "types"));
        pageClass = QStringLiteral("SafetyIncidentDetailPage");
    } else if (kind == QLatin1String("lmra")) {
        line = json::text(row, "reference");
        // The badge shows the end date in place of the status read above.
        badge = QStringLiteral("jusqu’au ") + json::text(row, "date");
        tone = QStringLiteral("pending");
        pageClass = QStringLiteral("SafetyLmraDetailPage");
    } else if (kind == QLatin1String("risk")) {
        // The line break is a separator for the loop below, which puts the description in a label
        // of its own. No page class is set, so a risk cannot be clicked.
        line = json::text(row, "reference") + sep + json::text(row, "date") + QLatin1Char('\n') + json::text(row, "description");
    } else {
        line = json::text(row, "reference") + sep + json::text(row, "date") + sep + json::text(row, "risk");
        // Compares the displayed French word exactly: "Valide" gives the valid tone, and any other
        // text, an empty one included, gives the expired tone.
        tone = badge == QStringLiteral("Valide") ? QStringLiteral("valid") : QStringLiteral("expired");
        pageClass = QStringLiteral("SafetyAnalysisDetailPage");
    }

    QWidget* holder = nullptr;
    const QString key = QStringLiteral("safety-dashboard-") + kind + QLatin1Char('-') + id;
    if (pageClass.isEmpty()) {
        holder = new QWidget;
    } else {
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
        // The class and id are captured by value, as the click comes long after this method has
        // returned.
        connect(button, &QPushButton::clicked, this, [this, pageClass, id] { launch(this, _open(pageClass, id)); });
        holder = button;
    }
    holder->setObjectName(key);
    // The button carries no text of its own, only labels laid over it, so the title is given here
    // for screen readers.
    holder->setAccessibleName(json::text(row, "title"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = dashboardText(json::text(row, "title"), holder, "safety-dashboard-row-title", TiskrelTextStyle::titleSmall, 700);
    // Lets the mouse through to the button underneath; otherwise the label would take the click
    // and the page would not open. The other labels and the badge do the same.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    // A risk's description goes under its reference: three lines at most in all.
    const QStringList parts = line.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        auto* second = new TiskrelElidedLabel(parts[i], holder);
        second->setObjectName(i == 0 ? QStringLiteral("safety-dashboard-row-line") : QStringLiteral("safety-dashboard-row-more"));
        second->setTextFormat(Qt::PlainText);
        second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        second->setAttribute(Qt::WA_TransparentForMouseEvents);
        second->setMaximumLines(i == 0 ? 1 : 2);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        // A risk without a description still ends in a line break and splits in two, the second
        // part empty; hiding that label keeps it from leaving a gap.
        if (i > 0 && parts[i].isEmpty())
            second->hide();
        texts->addWidget(second);
    }
    layout->addLayout(texts, 1);
    auto* pill = new SafetyBadge(badge, tone, holder);
    pill->setObjectName(QStringLiteral("safety-dashboard-row-badge"));
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(pill, 0, Qt::AlignVCenter);
    // A push button takes its size from its own text and icon, not from a layout placed on it.
    // Without this minimum the rows could be squeezed and their texts cut off.
    holder->setMinimumHeight(layout->sizeHint().height());
    return holder;
}
