/*
 * Shows the training catalogue, its sessions with their participants, and the reminders for
 * validities that are running out, and carries out the writes and downloads started from them.
 * Data goes one way: reload() fetches four lists, keeps them together in _data, and _content()
 * builds a new widget tree from them. A write goes from a form dialog through _reported() to the
 * service, and a new reload follows, so the lists show what the service returns and not what was
 * typed. The click handlers and coroutines hold their own Json copies, because a reload can
 * replace _data and the cards while a dialog is still open.
 */
#include "rh/training_management_panel.h"

#include "core/utils/checked_number.h"
#include "core/utils/figures.h"
#include "rh/services/rh_vocabulary.h"
#include <limits>

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"
#include "core/widgets/workspace.h"
#include "rh/rh_blocks.h"
#include "rh/workers_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The typed numbers of the training forms, by the kit's reader.
const typed::Rules kTrainingHours{.decimals = 2};
const typed::Rules& kTrainingMonths = kRhWholeOptional;
// Whole numbers from 1 up, or nothing. A blank field passes, and createSession() then leaves the
// capacity out of the body, while "0" is below the minimum.
const typed::Rules kSessionSeats{.decimals = 0, .min = exact::Decimal::of(1), .required = false};
const typed::Rules& kParticipationScore = kRhTrainingScore;

const QString kTrainingDot = QStringLiteral(" · ");

// The requests run one after the other into a local value. If one throws, the coroutine ends there
// and the caller gets no half-filled data. The service is taken by value so that it lives in the
// coroutine's own frame across the four awaits.
QCoro::Task<RhTrainingsData> rhTrainingsOf(RhService service)
{
    RhTrainingsData data;
    data.catalogue = co_await service.trainings();
    data.sessions = co_await service.trainingSessions();
    data.workers = co_await service.workers();
    data.reminders = co_await service.trainingReminders();
    co_return data;
}

QLabel* rhHeading(const QString& text, QWidget* parent, const char* key)
{
    QLabel* heading = plainLabel(text, parent, key);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    return heading;
}

// The button is made without a parent and gets one from the layout it ends up in, so a caller must
// add it to a layout or own it. The icon's colour is passed as a function of the palette, with
// `filled` captured by value because the function may outlive this call.
QPushButton* rhPanelButton(const QString& key, const QString& text, const QString& icon, bool filled)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

// Drops the page's result, which gives launch() a task without a value. Callers that need to act
// on what the page returns can't use this.
QCoro::Task<void> rhOpened(QWidget* from, QWidget* page) { (void)co_await pushPageForResult(from, page); }

} // namespace

TrainingManagementPanel::TrainingManagementPanel(RhService service, bool openCreate, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _openCreate(openCreate)
{
    // _area must exist before the first reload(), which uses it at once, so the launch comes last.
    // The area gets the same reload() as its callback, and a load started from there takes the
    // same path as the first one.
    setObjectName(QStringLiteral("rh-trainings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

// Qt sends a show event each time the panel comes back into view, for example after a tab change.
// _shownOnce limits the automatic dialog to the first of them, and it is set before the timer is
// armed so that a second show can't arm another.
void TrainingManagementPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    // Once, after the first frame, while the panel is still shown.
    if (_openCreate)
        QTimer::singleShot(0, this, [this] {
            // The timer has the panel as its context, so it doesn't fire once the panel is
            // destroyed. The dialog may open while the first load is still running:
            // createCatalog() reads nothing from _data.
            if (isVisible())
                launch(this, createCatalog());
        });
}

QCoro::Task<void> TrainingManagementPanel::reload()
{
    // The area receives the running load and answers with an optional. Without a value this method
    // stops, and _data stays as the last successful load left it.
    QCoro::Task<std::optional<RhTrainingsData>> loading = _area->load(rhTrainingsOf(_service));
    const std::optional<RhTrainingsData> loaded = co_await std::move(loading);
    if (!loaded)
        co_return;
    // _data comes first, because _content() takes no arguments and reads the lists from there. The
    // order also matters for the buttons, which are enabled or not according to the new lists.
    _data = *loaded;
    _area->showContent(_content());
}

// A reminder without a readable number of days counts as 0 and so isn't expired. The limit is
// strict: 0 is still valid and -0.2 is expired.
bool TrainingManagementPanel::isExpired(const Json& reminder) { return json::doubleOf(json::at(reminder, "days_remaining")).value_or(0) < 0; }

QString TrainingManagementPanel::reminderChip(const Json& reminder)
{
    // The sign is tested on the unrounded value, since abs() removes it. For -3 the text is
    // "Expirée depuis 3 j". For -0.2 the rounded count is 0, which max() lifts to 1, giving
    // "Expirée depuis 1 j".
    const double days = json::doubleOf(json::at(reminder, "days_remaining")).value_or(0);
    // A count past 64 bits reads as the largest there is, never as a cast.
    const qint64 rounded = checked::rounded(std::abs(days)).value_or(std::numeric_limits<qint64>::max());
    // Expired a moment ago is still a day; due within the day is today.
    if (days < 0)
        return QStringLiteral("Expirée depuis %1 j").arg(std::max<qint64>(rounded, 1));
    // Only counts of zero or more get here, so a rounded 0 means today: 0.2 reads "Expire
    // aujourd’hui", and so does a missing count. Then 1 takes the singular "1 j restant" and 5 the
    // plural "5 j restants".
    if (rounded == 0)
        return QStringLiteral("Expire aujourd’hui");
    return rounded == 1 ? QStringLiteral("1 j restant") : QStringLiteral("%1 j restants").arg(rounded);
}

// Joins category, provider and hours with dots. A category of blanks and no provider give "Sans
// catégorie · Interne · " followed by the duration, where a dash stands for a missing figure. The
// word "obligatoire" is added only for a mandatory training.
QString TrainingManagementPanel::catalogueSubtitle(const Json& training)
{
    // An empty category or provider reads as none: "may be empty" in the records.
    const auto orElse = [&training](const char* key, const QString& fallback) {
        const QString value = json::text(training, key).trimmed();
        return value.isEmpty() ? fallback : value;
    };
    QString text = orElse("category", QStringLiteral("Sans catégorie")) + kTrainingDot + orElse("provider", QStringLiteral("Interne")) + kTrainingDot +
                   figures::withUnit(rhFigure(json::at(training, "duration_hours"), QStringLiteral("—")), QStringLiteral("h"));
    if (json::isTrue(training, "mandatory"))
        text += QStringLiteral(" · obligatoire");
    return text;
}

// Takes the name of the nested training first, then the session's own title, then the plain word
// "Formation", so the card has a heading even when the record holds neither.
QString TrainingManagementPanel::sessionTitle(const Json& session)
{
    return json::text(json::objectAt(session, "training"), "name", json::text(session, "title", QStringLiteral("Formation")));
}

// Two lines: the dates, then place and attendance. With no location, three participants and no
// capacity, the second line is "Lieu à confirmer · 3/∞ participant(s)". A participants value that
// isn't an array counts as 0.
QString TrainingManagementPanel::sessionSubtitle(const Json& session)
{
    const Json& participants = json::at(session, "participants");
    const int count = participants.is_array() ? int(participants.size()) : 0;
    const QString location = json::text(session, "location").trimmed();
    return rhShownDate(json::at(session, "starts_at")) + QStringLiteral(" → ") + rhShownDate(json::at(session, "ends_at")) + QLatin1Char('\n') +
           (location.isEmpty() ? QStringLiteral("Lieu à confirmer") : location) + kTrainingDot + QString::number(count) + QLatin1Char('/') +
           json::text(session, "capacity", QStringLiteral("∞")) + QStringLiteral(" participant(s)");
}

QString TrainingManagementPanel::participantSubtitle(const Json& participation)
{
    QString text = rhParticipationStatusLabel(json::text(participation, "status", QStringLiteral("registered"))) + QStringLiteral(" · présence : ") +
                   rhAttendanceLabel(json::text(participation, "attendance", QStringLiteral("unknown")));
    // The test is for null and not for zero, so a score of 0 is still shown as a result, while a
    // participant without a score gets no figure at all.
    if (!json::at(participation, "score").is_null())
        text += kTrainingDot + figures::withUnit(rhFigure(json::at(participation, "score")), QStringLiteral("%"));
    return text;
}

// The same list fills the status choice in updateParticipant(), so a code added to the vocabulary
// appears there without a change in this class.
QList<std::pair<QString, QString>> TrainingManagementPanel::statuses() { return rhParticipationStatuses(); }

// Builds a complete new tree at each call and changes nothing in the old one. Object names end in
// the position within the list, so the same record can have another name after a reload that
// changes the order.
QWidget* TrainingManagementPanel::_content()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-trainings-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    QPushButton* training = rhPanelButton(QStringLiteral("rh-trainings-new-training"), QStringLiteral("Formation"), QStringLiteral("add"), true);
    // The lambda returns the task to onPressRun() instead of launching it, unlike the buttons
    // inside the session cards. The reload passed as `unknown` is the same one the dialog itself
    // is given.
    onPressRun(training, this, [this] { return createCatalog(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    QPushButton* session = rhPanelButton(QStringLiteral("rh-trainings-new-session"), QStringLiteral("Session"), QStringLiteral("event"), false);
    // A session needs a training to belong to. createSession() repeats this test because it takes
    // the first catalogue entry as its default, which must exist.
    session->setEnabled(!_data.catalogue.isEmpty());
    onPressRun(session, this, [this] { return createSession(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    actionRow->addWidget(training);
    actionRow->addWidget(session);
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Développement des compétences"), QStringLiteral("Formations et sessions"),
                                           QStringLiteral("Catalogue, dates, lieux, capacités et participants de la société active."),
                                           QStringLiteral("school"), nullptr, actions));
    column->addWidget(_reminders());

    column->addWidget(rhHeading(QStringLiteral("Catalogue"), content, "rh-trainings-catalogue-heading"));
    int index = 0;
    for (const Json& entry : _data.catalogue) {
        QFrame* card = rhCard(QStringLiteral("rh-catalogue-%1").arg(index++));
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        line->addWidget(new DetailIconBadge(QStringLiteral("menu_book"), DetailTone::primary, 36, card));
        auto* texts = new QVBoxLayout;
        QLabel* title = plainLabel(json::text(entry, "name"), card);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* subtitle = plainLabel(catalogueSubtitle(entry), card);
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        column->addWidget(card);
    }

    column->addWidget(rhHeading(QStringLiteral("Sessions"), content, "rh-trainings-sessions-heading"));
    // Counting starts again at 0 for the sessions. _sessionCard() puts this number in the names of
    // the card and its inner widgets, so it must be unique among the sessions, though not across
    // the two lists.
    index = 0;
    for (const Json& entry : _data.sessions)
        column->addWidget(_sessionCard(entry, index++));
    column->addStretch(1);
    return rhScrollColumn(content);
}

// The panel is there even without reminders: the heading then shows 0 and a message card takes the
// place of the rows. Each row is coloured by isExpired() and worded by reminderChip(), which both
// test for a count below zero, so colour and text agree.
QWidget* TrainingManagementPanel::_reminders()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new TiskrelIconLabel(QStringLiteral("notifications_active"), 22, [](const TiskrelColors& c) { return c.primary; }, inner));
    heading->addWidget(rhHeading(QStringLiteral("Rappels RH · %1").arg(_data.reminders.size()), inner, "rh-reminders-heading"), 1);
    column->addLayout(heading);
    QLabel* line = plainLabel(QStringLiteral("Validités arrivées à échéance ou dans leur période de rappel."), inner);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    column->addWidget(line);
    if (_data.reminders.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("event_available"), QStringLiteral("Aucune échéance à traiter"),
                                             QStringLiteral("Les futurs renouvellements apparaîtront ici dès le début de leur période de rappel."));
        empty->setObjectName(QStringLiteral("rh-reminders-empty"));
        column->addWidget(empty);
    }
    int index = 0;
    for (const Json& reminder : _data.reminders) {
        const bool expired = isExpired(reminder);
        const Json worker = json::objectAt(reminder, "worker");
        // Stays empty when the reminder carries no worker id, as there is then no file to open.
        // The frame gets the empty function, and the later test on `tap` keeps the hand cursor off
        // a row that does nothing.
        std::function<void()> tap;
        if (!json::at(worker, "id").is_null())
            tap = [this, reminder] { openReminder(reminder); };
        auto* card = new TapFrame(tap);
        card->setObjectName(QStringLiteral("rh-reminder-%1").arg(index));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        if (tap)
            card->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        // One tone for both the badge and the chip, so that a row never mixes the expired colour
        // with the ordinary one.
        const DetailTone tone = expired ? DetailTone::danger : DetailTone::accent;
        row->addWidget(new DetailIconBadge(expired ? QStringLiteral("error") : QStringLiteral("repeat"), tone, 36, card));
        auto* texts = new QVBoxLayout;
        QLabel* title = plainLabel(json::text(json::objectAt(reminder, "training"), "name", QStringLiteral("Formation")), card);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* subtitle = plainLabel(json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name") +
                                          QStringLiteral(" · échéance ") + rhShownDate(json::at(reminder, "expires_on"), QStringLiteral("—")),
                                      card);
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(new RhChip(reminderChip(reminder), tone, QStringLiteral("rh-reminder-chip-%1").arg(index)));
        column->addWidget(card);
        ++index;
    }
    auto* panel = new TiskrelSurfacePanel(inner);
    panel->setObjectName(QStringLiteral("rh-reminders"));
    return panel;
}

// Opens the worker's file from the reminder alone, without looking the worker up in _data. A
// worker without an id is refused here too, since this method can be called without passing
// through a card.
void TrainingManagementPanel::openReminder(const Json& reminder)
{
    const Json worker = json::objectAt(reminder, "worker");
    if (json::at(worker, "id").is_null())
        return;
    // The page is found by name in the registry, so its arguments travel as variants: the service
    // as itself, the worker as JSON text that the page has to parse again.
    const PageArgs args{{RhPageArg::service, QVariant::fromValue(_service)}, {RhPageArg::worker, QString::fromUtf8(json::dump(worker))}};
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("WorkerHrFilePage"), args, PageContext{WorkersPanel::fullName(worker), nullptr});
    // Nothing here is reloaded when it closes.
    launch(this, rhOpened(this, page));
}

// The participants are built with the card and kept hidden, so unfolding needs no request. The
// handlers capture the session by value: _data may be replaced between the building of the card
// and a click.
QWidget* TrainingManagementPanel::_sessionCard(const Json& session, int index)
{
    QFrame* card = rhCard(QStringLiteral("rh-session-%1").arg(index));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 8, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new DetailIconBadge(QStringLiteral("event"), DetailTone::primary, 36, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QLabel* title = plainLabel(sessionTitle(session), card);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    QLabel* subtitle = plainLabel(sessionSubtitle(session), card);
    subtitle->setObjectName(QStringLiteral("rh-session-subtitle-%1").arg(index));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    if (json::isTrue(session, "document_available")) {
        auto* download = new QToolButton(card);
        download->setObjectName(QStringLiteral("rh-session-download-%1").arg(index));
        download->setToolTip(QStringLiteral("Télécharger le document préparatoire"));
        download->setAutoRaise(true);
        tiskrelSetButtonIcon(download, QStringLiteral("download"), 22, [](const TiskrelColors& c) { return c.primary; });
        connect(download, &QToolButton::clicked, this, [this, session] { launch(this, downloadSessionDocument(session)); });
        head->addWidget(download, 0, Qt::AlignTop);
    }
    head->addWidget(new RhChip(rhTrainingStatusLabel(json::text(session, "status")), DetailTone::secondary, QStringLiteral("rh-session-status-%1").arg(index)), 0,
                  Qt::AlignTop);
    auto* expand = new QToolButton(card);
    expand->setObjectName(QStringLiteral("rh-session-expand-%1").arg(index));
    expand->setAutoRaise(true);
    tiskrelSetButtonIcon(expand, QStringLiteral("expand_more"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    head->addWidget(expand, 0, Qt::AlignTop);
    column->addLayout(head);

    auto* details = new QWidget(card);
    details->setObjectName(QStringLiteral("rh-session-details-%1").arg(index));
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(gestionDivider(details));
    auto* enrolRow = new QHBoxLayout;
    enrolRow->addStretch(1);
    QPushButton* enrol = rhPanelButton(QStringLiteral("rh-session-enrol-%1").arg(index), QStringLiteral("Inscrire un travailleur"),
                                       QStringLiteral("person_add"), false);
    // Matches the test at the start of addParticipant(), where the first worker is the default
    // choice and the list can't be empty.
    enrol->setEnabled(!_data.workers.isEmpty());
    connect(enrol, &QPushButton::clicked, this, [this, session] { launch(this, addParticipant(session)); });
    enrolRow->addWidget(enrol);
    detailColumn->addLayout(enrolRow);
    const Json& participants = json::at(session, "participants");
    // Keeps the objects and drops any other entry before the rows are made. The "no participant"
    // line therefore also appears for an array that holds no object, and the row numbers in the
    // object names count only the rows that are shown.
    QList<Json> rows;
    if (participants.is_array())
        for (const Json& participation : participants)
            if (participation.is_object())
                rows.append(participation);
    if (rows.isEmpty())
        detailColumn->addWidget(plainLabel(QStringLiteral("Aucun participant inscrit"), details, "rh-session-no-participant"));
    int rowIndex = 0;
    for (const Json& participation : rows) {
        const Json worker = json::objectAt(participation, "worker");
        auto* row = new QHBoxLayout;
        QString first = json::text(worker, "first_name");
        // The initial of the first name, or "?" when there is none, so that the circle is never
        // blank.
        QLabel* avatar = plainLabel(first.isEmpty() ? QStringLiteral("?") : first.left(1), details);
        avatar->setObjectName(QStringLiteral("rh-participant-avatar-%1-%2").arg(index).arg(rowIndex));
        avatar->setFixedSize(32, 32);
        avatar->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setRole(avatar, QStringLiteral("avatar"));
        row->addWidget(avatar);
        auto* lines = new QVBoxLayout;
        lines->addWidget(plainLabel(first + QLatin1Char(' ') + json::text(worker, "last_name"), details));
        QLabel* line = plainLabel(participantSubtitle(participation), details);
        line->setObjectName(QStringLiteral("rh-participant-subtitle-%1-%2").arg(index).arg(rowIndex));
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        lines->addWidget(line);
        row->addLayout(lines, 1);
        auto* edit = new QToolButton(details);
        edit->setObjectName(QStringLiteral("rh-participant-edit-%1-%2").arg(index).arg(rowIndex));
        edit->setToolTip(QStringLiteral("Mettre à jour"));
        edit->setAutoRaise(true);
        tiskrelSetButtonIcon(edit, QStringLiteral("edit"), 20, [](const TiskrelColors& c) { return c.primary; });
        // `participation` is a reference to an entry of the local `rows`, which is gone when this
        // method returns. Capturing it by value gives the handler a copy that lives as long as the
        // connection.
        connect(edit, &QToolButton::clicked, this, [this, participation] { launch(this, updateParticipant(participation)); });
        row->addWidget(edit);
        detailColumn->addLayout(row);
        ++rowIndex;
    }
    // Each new card starts folded. As a reload rebuilds the cards, one that was open closes again
    // after a write.
    details->hide();
    column->addWidget(details);
    // With `details` as its context, the connection ends when that widget does. The icon is chosen
    // after the change and so from the new state: opening a folded card shows "expand_less",
    // closing it brings back "expand_more".
    connect(expand, &QToolButton::clicked, details, [details, expand] {
        details->setVisible(!details->isVisible());
        tiskrelSetButtonIcon(expand, details->isVisible() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                             [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    });
    return card;
}

// ---- writes

QCoro::Task<RhWrite> TrainingManagementPanel::_reported(QCoro::Task<Json> write)
{
    // The write is awaited before the reload starts, otherwise the lists could be read before the
    // change is in them. An exception that leaves guarded() skips both the reload and the `sent`
    // answer.
    co_await guarded(this, std::move(write));
    // Launched and not awaited: the dialog gets its answer without waiting for the four lists, and
    // the new content arrives later.
    launch(this, reload());
    co_return RhWrite::sent;
}

// Two callbacks share the form's fields: `check` gives the text of a refusal, `write` builds the
// body and sends it. They use the same number rules, so a text accepted by the first can be read
// by the second. With a blank name `check` gives no message and `write` sends nothing.
QCoro::Task<void> TrainingManagementPanel::createCatalog()
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* name = rhFormLine(column, QStringLiteral("Nom"), QStringLiteral("rh-catalog-name"));
    QLineEdit* category = rhFormLine(column, QStringLiteral("Catégorie"), QStringLiteral("rh-catalog-category"));
    QLineEdit* provider = rhFormLine(column, QStringLiteral("Organisme"), QStringLiteral("rh-catalog-provider"));
    QLineEdit* duration = rhFormLine(column, QStringLiteral("Durée en heures"), QStringLiteral("rh-catalog-duration"), {}, {}, true);
    QLineEdit* validity = rhFormLine(column, QStringLiteral("Validité en mois"), QStringLiteral("rh-catalog-validity"), {},
                                     QStringLiteral("Durée de validité en mois"), true);
    QCheckBox* internal = rhFormSwitch(column, QStringLiteral("Parcours interne"), QStringLiteral("rh-catalog-internal"), true);
    QLabel* hint = plainLabel(QStringLiteral("Organisé par l’entreprise"), body, "rh-catalog-internal-hint");
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    column->addWidget(hint);
    // `toggled` fires only on a change, so the hint is created with the text for the switch's
    // starting position, which is on. A different default needs a different first text.
    connect(internal, &QCheckBox::toggled, hint, [hint](bool on) {
        hint->setText(on ? QStringLiteral("Organisé par l’entreprise") : QStringLiteral("Organisme, formation ou examen externe"));
    });
    QCheckBox* mandatory = rhFormSwitch(column, QStringLiteral("Formation obligatoire"), QStringLiteral("rh-catalog-mandatory"), false);
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.check = [name, duration, validity] {
        if (name->text().trimmed().isEmpty())
            return QString();
        return rhNumbersRefusal({{duration, QStringLiteral("Durée en heures"), kTrainingHours},
                                 {validity, QStringLiteral("Validité en mois"), kTrainingMonths}});
    };
    // This lambda isn't a coroutine: it reads all the fields and finishes the body before it
    // returns the task. The widgets are therefore not touched after the first wait, when the
    // dialog could already be gone.
    actions.write = [this, name, category, provider, duration, validity, internal, mandatory](WriteHandle write) -> QCoro::Task<RhWrite> {
        if (name->text().trimmed().isEmpty())
            return rhSkipped();
        Json sent = Json::object();
        sent["name"] = json::str(name->text().trimmed());
        sent["category"] = json::str(category->text().trimmed());
        sent["provider"] = json::str(provider->text().trimmed());
        // Dereferenced without a test, so the duration must read as a number here. That rests on
        // `check` having applied the same rule. The one case where `check` skips the numbers, a
        // blank name, has already returned above.
        sent["duration_hours"] = *typed::read(duration->text(), QString(), kTrainingHours).toDouble();
        // An empty validity leaves the key out of the body; it isn't sent as 0 or null.
        if (const std::optional<qint64> months = typed::read(validity->text(), QString(), kTrainingMonths).whole())
            sent["validity_months"] = *months;
        sent["internal"] = internal->isChecked();
        sent["mandatory"] = mandatory->isChecked();
        return _reported(_service.createTraining(write, std::move(sent)));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouvelle formation"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-catalog-confirm"), std::move(actions)));
}

QCoro::Task<void> TrainingManagementPanel::createSession()
{
    if (_data.catalogue.isEmpty())
        co_return;
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QList<std::pair<QString, QString>> trainings;
    // Each pair holds the id, then the name to show. The id comes back through currentData() when
    // the form is sent, so two trainings with the same name remain distinct.
    for (const Json& training : _data.catalogue)
        trainings.append({json::textOf(json::at(training, "id")), json::text(training, "name")});
    QComboBox* training = rhFormChoice(column, {}, QStringLiteral("rh-session-training"), trainings, trainings.first().first);
    // Both fields start on 1 September of the current year, at 08:00 and 16:00, so the proposed
    // session has its end after its start. These are only starting values for the user to change.
    const QDate firstSeptember(Clock::now().date().year(), 9, 1);
    auto* starts = new RhMomentField(QStringLiteral("Début"), firstSeptember, QTime(8, 0), QStringLiteral("rh-session-starts"));
    auto* ends = new RhMomentField(QStringLiteral("Fin"), firstSeptember, QTime(16, 0), QStringLiteral("rh-session-ends"));
    column->addWidget(starts);
    column->addWidget(ends);
    QLineEdit* location = rhFormLine(column, QStringLiteral("Lieu"), QStringLiteral("rh-session-location"));
    QLineEdit* trainer = rhFormLine(column, QStringLiteral("Formateur"), QStringLiteral("rh-session-trainer"));
    QLineEdit* capacity = rhFormLine(column, QStringLiteral("Capacité"), QStringLiteral("rh-session-capacity"), {}, {}, true);
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // "12 places" used to create a session without a limit.
    actions.check = [capacity] { return rhNumbersRefusal({{capacity, QStringLiteral("Capacité"), kSessionSeats}}); };
    // Collects the fields first and then passes the finished body to _sendSession(), which waits
    // for a file choice. The training's id goes beside the body, not in it.
    actions.write = [this, training, starts, ends, location, trainer, capacity](WriteHandle write) {
        Json sent = Json::object();
        sent["starts_at"] = json::str(starts->iso());
        sent["ends_at"] = json::str(ends->iso());
        // The zone is fixed and sent as a field of its own, whatever the zone of the computer that
        // runs the form.
        sent["timezone"] = "Europe/Brussels";
        sent["location"] = json::str(location->text().trimmed());
        sent["trainer"] = json::str(trainer->text().trimmed());
        if (const std::optional<qint64> seats = typed::read(capacity->text(), QString(), kSessionSeats).whole())
            sent["capacity"] = *seats;
        sent["status"] = "planned";
        return _sendSession(write, training->currentData().toString(), std::move(sent));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouvelle session"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-session-confirm"), std::move(actions)));
}

// Asks for the optional document after the form has been filled in, then sends both together. The
// parameters are taken by value because the coroutine is suspended while the user chooses a file,
// and references could dangle by then.
QCoro::Task<RhWrite> TrainingManagementPanel::_sendSession(WriteHandle write, QString trainingId, Json body)
{
    // Declared outside the try block so that it is still there for the call below. It stays empty
    // when no file comes back, and the session is then created all the same.
    std::optional<RhPickedFile> document;
    try {
        document = co_await rhPickFile(this, QStringLiteral("Document préparatoire"), QStringLiteral("Document préparatoire"));
    } catch (const Cancelled&) {
        // A cancellation must reach the caller as such. Without this branch, placed before the
        // general one, it would be caught there and shown to the user as an error.
        throw;
    } catch (...) {
        // When the file can't be obtained, the reason is shown and `failed` is returned before any
        // request: no session is created and no reload follows.
        showSnackBar(this, errorText(std::current_exception()));
        co_return RhWrite::failed;
    }
    // Without a document the session is sent as JSON.
    co_return co_await _reported(_service.createTrainingSession(write, trainingId, std::move(body), std::move(document)));
}

// The session is taken by value, since the card it came from can be destroyed while the dialog is
// open. The form has no `check`: its only field is a choice that starts on the first worker, so
// there is no typed text to refuse.
QCoro::Task<void> TrainingManagementPanel::addParticipant(Json session)
{
    if (_data.workers.isEmpty())
        co_return;
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QList<std::pair<QString, QString>> workers;
    for (const Json& worker : _data.workers)
        workers.append({json::textOf(json::at(worker, "id")), json::text(worker, "last_name") + QLatin1Char(' ') + json::text(worker, "first_name")});
    QComboBox* worker = rhFormChoice(column, QStringLiteral("Travailleur"), QStringLiteral("rh-enrol-worker"), workers, workers.first().first);
    // Both ids are read before the dialog opens and copied into the callback, so the enrolment
    // goes to the session that was clicked, whatever a reload does to the list meanwhile.
    const QString trainingId = json::textOf(json::at(json::objectAt(session, "training"), "id"));
    const QString sessionId = json::textOf(json::at(session, "id"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.write = [this, worker, trainingId, sessionId](WriteHandle write) {
        Json sent = Json::object();
        sent["training_id"] = json::str(trainingId);
        sent["session_id"] = json::str(sessionId);
        sent["status"] = "registered";
        // The chosen worker is a separate argument, while training and session travel in the body.
        // A new enrolment starts as "registered", the same code the follow-up form assumes when
        // the status is missing.
        return _reported(_service.assignTraining(write, worker->currentData().toString(), std::move(sent)));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Inscrire un travailleur"), body, QStringLiteral("Inscrire"),
                                              QStringLiteral("rh-enrol-confirm"), std::move(actions)));
}

// Opens with the recorded values, or with "registered", "unknown" and "pending" where the record
// has none. Saving sends all three codes, including those left unchanged.
QCoro::Task<void> TrainingManagementPanel::updateParticipant(Json participation)
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QComboBox* status = rhFormChoice(column, QStringLiteral("Statut"), QStringLiteral("rh-follow-status"), statuses(),
                                     json::text(participation, "status", QStringLiteral("registered")));
    QComboBox* attendance = rhFormChoice(column, QStringLiteral("Présence"), QStringLiteral("rh-follow-attendance"),
                                         rhAttendances(), json::text(participation, "attendance", QStringLiteral("unknown")));
    QComboBox* result = rhFormChoice(column, QStringLiteral("Résultat"), QStringLiteral("rh-follow-result"),
                                     rhTrainingResults(), json::text(participation, "result", QStringLiteral("pending")));
    QLineEdit* score = rhFormLine(column, QStringLiteral("Score sur 100 (facultatif)"), QStringLiteral("rh-follow-score"),
                                  json::text(participation, "score"), {}, true);
    const QString id = json::textOf(json::at(participation, "id"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // A score is out of 100: never -5 or 250.
    actions.check = [score] { return rhNumbersRefusal({{score, QStringLiteral("Score sur 100"), kParticipationScore}}); };
    actions.write = [this, id, status, attendance, result, score](WriteHandle write) {
        Json sent = Json::object();
        // Kept in a variable because it is used twice: as the status to send, and to decide on the
        // completion day. For "registered", for instance, the body has no `completed_on` key.
        const QString code = status->currentData().toString();
        sent["status"] = json::str(code);
        sent["attendance"] = json::str(attendance->currentData().toString());
        sent["result"] = json::str(result->currentData().toString());
        // The score key is in the body either way: "75" is sent as the number 75 and an empty
        // field as null. This differs from the validity and the capacity in the other forms, which
        // are left out when empty.
        const std::optional<double> value = typed::read(score->text(), QString(), kParticipationScore).toDouble();
        sent["score"] = value ? Json(*value) : Json(nullptr);
        // The day of each such save, in local time.
        if (code == u"completed" || code == u"passed" || code == u"failed")
            sent["completed_on"] = json::str(Clock::now().date().toString(Qt::ISODate));
        return _reported(_service.updateTrainingParticipant(write, id, std::move(sent)));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Suivi de la participation"), body, QStringLiteral("Enregistrer"),
                                              QStringLiteral("rh-follow-confirm"), std::move(actions)));
}

QCoro::Task<void> TrainingManagementPanel::downloadSessionDocument(Json session)
{
    const QString id = json::textOf(json::at(session, "id"));
    // A copy of the service and the id are all the download needs, so the function built from them
    // doesn't refer to the panel. Nothing is requested until rhDownloadTo() calls it.
    const RhService service = _service;
    // Made before the await: g++ 12 mishandles a capturing lambda inside one.
    std::function<QCoro::Task<QByteArray>()> fetch = [service, id] { return service.downloadTrainingSessionDocument(id); };
    co_await rhDownloadTo(this, json::text(session, "document_name"), QStringLiteral("formation.pdf"), std::move(fetch));
}
