/*
 * Shows one worker's HR file as four sections (documents, training path, certificates, skills) and
 * runs the dialogs that add to or change them. Building the page starts a reload, which fetches
 * the documents and then the qualifications and hands both to _content to build the four lists.
 * The tab bar and a sideways drag both end in _select, and the chosen index outlives the lists, so
 * a rebuild opens on the same section. The dialogs gather a JSON body or a publication, send it
 * through the service and finish in _reported, which starts a fresh load once the server has
 * answered. Rows are thus redrawn from fetched data, not patched in place.
 */
#include "rh/worker_hr_file_page.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/section_tabs.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "rh/rh_blocks.h"
#include "rh/services/rh_vocabulary.h"
#include "rh/workers_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The add dialog of the training path, kept while it is open: a catalogue
// element created by a first try is assigned, not created again, on the next.
struct RhTrainingForm {
    QComboBox* element = nullptr; // none without catalogue
    // Holds the inputs describing a new catalogue element. It is hidden while an existing element
    // is chosen, and shown from the start when there is no catalogue.
    QWidget* newFields = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* type = nullptr;
    QLineEdit* provider = nullptr;
    QLineEdit* validity = nullptr;
    QCheckBox* internal = nullptr;
    RhDateField* starts = nullptr;
    RhDateField* completed = nullptr;
    RhDateField* expires = nullptr;
    QComboBox* status = nullptr;
    QComboBox* result = nullptr;
    QLineEdit* score = nullptr;
    QLineEdit* reminder = nullptr;
    QCheckBox* remindWorker = nullptr;
    QCheckBox* remindHr = nullptr;
    QPlainTextEdit* notes = nullptr;
    // The id of the element made by _assign, set once that creation succeeds. It lives in the
    // shared form, so a later attempt from the same dialog finds it.
    std::optional<QString> created;

    // The catalogue element chosen, or the one made by a first try.
    std::optional<QString> selected() const
    {
        // Must be tested before the combo box: after a first try the combo still stands on its
        // empty "new element" entry, which would ask for a second creation.
        if (created)
            return created;
        // The entry "Créer un nouvel élément" carries an empty string as data, so an empty value
        // means that no existing element is chosen.
        if (element && !element->currentData().toString().isEmpty())
            return element->currentData().toString();
        // No value tells _assign to create the element first, and tells the dialog's check to look
        // at the validity field too.
        return std::nullopt;
    }
};

namespace {

const QString kHrFileDot = QStringLiteral(" · ");

// The code is what gets sent, the label is what the user reads. The add and edit dialogs share
// this list.
const QList<std::pair<QString, QString>> kResults = {
    {QStringLiteral("pending"), QStringLiteral("En attente")},
    {QStringLiteral("passed"), QStringLiteral("Réussi")},
    {QStringLiteral("failed"), QStringLiteral("Échoué")},
};

QFrame* rhSeparator() { return gestionDivider(); }

QToolButton* rhIconButton(const QString& key, const QString& icon, const QString& tooltip)
{
    // Built without a parent: whoever receives it must put it in a layout or a row that takes it
    // over. The key becomes the object name, so callers append a record id to keep rows apart.
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAutoRaise(true);
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

QWidget* rhSign(const QString& icon)
{
    return new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
}

// The training path's bodies share their second half: the dates left out
// when empty, the score as a decimal, the reminder (60 when empty) and the
// two switches. The numbers are checked by the form (rhParticipationRefusal).
// A score or reminder that does not read, refused in the dialog: a score of
// -5 or 250, or "30 j", used to be sent as null or 60.
QString rhParticipationRefusal(QLineEdit* score, QLineEdit* reminder)
{
    // Returns an empty text when both fields are acceptable; the add dialog's check relies on that
    // to tell a refusal from a pass. Blank fields are left to the two rules passed along with
    // them.
    return rhNumbersRefusal({{score, QStringLiteral("Score sur 100"), kRhTrainingScore},
                             {reminder, QStringLiteral("Premier rappel avant échéance (jours)"), kRhWholeOptional}});
}

void rhParticipationFields(Json& body, const RhDateField* starts, const RhDateField* completed, const RhDateField* expires,
                           const QLineEdit* score, const QLineEdit* reminder, const QCheckBox* remindWorker, const QCheckBox* remindHr)
{
    // Adds to a body that already holds the status and the result. The same three keys serve the
    // add and the edit dialog, so renaming one here changes both requests.
    const std::pair<const char*, const RhDateField*> dates[] = {{"starts_on", starts}, {"completed_on", completed}, {"expires_on", expires}};
    for (const auto& [key, field] : dates)
        if (!field->text().trimmed().isEmpty())
            body[key] = json::str(field->text().trimmed());
    if (!score->text().trimmed().isEmpty()) {
        // A blank score never gets here and leaves the key out. Text that does not read would
        // become null, which is why both dialogs run rhParticipationRefusal as their check.
        const std::optional<double> value = typed::read(score->text(), QString(), kRhTrainingScore).toDouble();
        body["score"] = value ? Json(*value) : Json(nullptr);
    }
    // Unlike the score, the reminder is sent in all cases: "30" gives 30, a blank field gives 60,
    // the same default the dialogs display.
    body["reminder_days_before"] = typed::read(reminder->text(), QString(), kRhWholeOptional).whole().value_or(60);
    body["remind_worker"] = remindWorker->isChecked();
    body["remind_hr"] = remindHr->isChecked();
}

} // namespace

// ---- sliding sections

RhSlidingSections::RhSlidingSections(QList<QWidget*> sections, int current, std::function<void(int)> onDrag, QWidget* parent)
    : QWidget(parent), _sections(std::move(sections)), _current(std::clamp(current, 0, int(_sections.size()) - 1)), _onDrag(std::move(onDrag))
{
    // The starting index is clamped to the list, so 7 with four sections opens the last one, index
    // 3. At least one section is required, since the upper bound would otherwise fall below zero.
    // The clamp reads _sections, not the moved-from parameter, so _sections has to be declared
    // before _current in the class.
    setObjectName(QStringLiteral("rh-hr-sections"));
    for (QWidget* section : _sections) {
        section->setParent(this);
        // The drag is read on the way down to the section's own widgets.
        section->installEventFilter(this);
        // An event filter sees the events of the object it is installed on, not those of its
        // children, so each inner widget needs its own. Widgets added to a section after this
        // point are not covered.
        for (QWidget* inner : section->findChildren<QWidget*>())
            inner->installEventFilter(this);
    }
    _place();
}

void RhSlidingSections::setCurrent(int index)
{
    // An index out of range or already shown changes nothing, so a repeated call does not restart
    // a running slide.
    if (index < 0 || index >= _sections.size() || index == _current)
        return;
    const int from = _current;
    // Set before any animation: _place works from _current, so the new section counts as the shown
    // one even while the old one is still sliding out.
    _current = index;
    // The animations delete themselves once stopped, so _in and _out must be pointers that turn
    // null with their object. Stopping a slide midway does not emit finished, so its own call to
    // _place never comes.
    if (_in)
        _in->stop();
    if (_out)
        _out->stop();
    // Puts the sections at rest in their final state, which also straightens out those left
    // halfway by a stopped slide. If no animation follows, the change is already complete.
    _place();
    // With a slide length of zero, or while the widget is not on screen, the switch is immediate.
    if (kRhSectionSlide.value().count() <= 0 || !isVisible())
        return;
    // The sign gives the direction. With a width of 400, going from section 0 to 2 gives 400: the
    // old one moves from 0 to -400 while the new one comes from 400 to 0. Going back gives -400
    // and mirrors both moves. Sections in between are not shown.
    const int side = index > from ? width() : -width();
    QWidget* leaving = _sections[from];
    QWidget* coming = _sections[index];
    // _place has just hidden the section being left, so it is shown again for the length of the
    // slide.
    leaving->setGeometry(rect());
    leaving->show();
    _out = new QPropertyAnimation(leaving, "pos", this);
    _out->setDuration(kRhSectionSlide.ms());
    _out->setStartValue(QPoint(0, 0));
    _out->setEndValue(QPoint(-side, 0));
    // One handler is enough because both slides last equally long. It hides the section that has
    // moved out and returns it to the full area, ready for its next turn.
    connect(_out, &QPropertyAnimation::finished, this, [this] { _place(); });
    _in = new QPropertyAnimation(coming, "pos", this);
    _in->setDuration(kRhSectionSlide.ms());
    _in->setStartValue(QPoint(side, 0));
    _in->setEndValue(QPoint(0, 0));
    _out->start(QAbstractAnimation::DeleteWhenStopped);
    _in->start(QAbstractAnimation::DeleteWhenStopped);
}

// Defines the resting state: each section fills the whole area and just the current one is
// visible. Hidden sections are sized too, so they already fit when a slide brings them in.
void RhSlidingSections::_place()
{
    for (int index = 0; index < _sections.size(); ++index) {
        _sections[index]->setGeometry(rect());
        _sections[index]->setVisible(index == _current);
    }
}

void RhSlidingSections::resizeEvent(QResizeEvent* event)
{
    // No layout manages the sections, so they must be resized by hand. During a slide this also
    // hides the section on its way out.
    QWidget::resizeEvent(event);
    _place();
}

bool RhSlidingSections::eventFilter(QObject* watched, QEvent* event)
{
    // The press is noted but passed on, so buttons and rows keep working. Global coordinates are
    // used because press and release may be reported by different widgets, each with its own
    // origin.
    if (event->type() == QEvent::MouseButtonPress) {
        _pressedAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && _pressedAt) {
        const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *_pressedAt;
        // Cleared at the first release, so a release that travels on to an outer watched widget
        // finds no press and is not judged twice.
        _pressedAt.reset();
        // A drag must be long enough and clearly horizontal: beyond the minimum distance, 90
        // across and 40 down passes since 90 > 80, while 90 across and 50 down does not since 90 <
        // 100. This leaves vertical scrolling alone.
        if (std::abs(moved.x()) >= kDragDistance && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
            // Moving left brings in the next section, moving right the previous one. The section
            // is not changed here: the index goes to _onDrag, so that the page can move its tabs
            // along with it.
            const int next = _current + (moved.x() < 0 ? 1 : -1);
            if (next >= 0 && next < _sections.size() && _onDrag)
                _onDrag(next);
            // The release is swallowed after a drag, even at the first or last section where
            // nothing moves, so the widget under the pointer does not take it for a click.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the page

WorkerHrFilePage::WorkerHrFilePage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(WorkersPanel::fullName(worker), nullptr, parent), _worker(std::move(worker)), _service(std::move(service))
{
    // The base class is built before the members, so fullName reads the worker while the parameter
    // is still intact; it is moved into _worker afterwards.
    setObjectName(QStringLiteral("rh-hr-file"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("folder"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The order here is the index used everywhere else: it must match the list given to
    // RhSlidingSections in _content, and the number of tabs must match kSectionCount.
    const QList<TiskrelSectionTab> tabs{{QStringLiteral("Documents"), QStringLiteral("description")},
                                        {QStringLiteral("Parcours"), QStringLiteral("school")},
                                        {QStringLiteral("Certificats"), QStringLiteral("workspace_premium")},
                                        {QStringLiteral("Compétences"), QStringLiteral("psychology")}};
    _tabs = new TiskrelSectionTabs(tabs, 0, [this](int index) { _select(index); });
    _tabs->setObjectName(QStringLiteral("rh-hr-tabs"));
    column->addWidget(_tabs);
    // No retry: the pane offers "Retour" only.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area, 1);
    setBody(body);
    // The load runs on after the constructor returns, so until it ends the page has tabs but no
    // sections.
    launch(this, reload());
}

QString WorkerHrFilePage::workerId() const { return json::textOf(json::at(_worker, "id")); }

// Gives the sections just while they are what the load area shows, and null otherwise, for
// instance before the first load has ended. Callers must test the result.
RhSlidingSections* WorkerHrFilePage::sections() const { return _area->content() == _sections ? _sections.data() : nullptr; }

void WorkerHrFilePage::_select(int index)
{
    // Tab clicks and drags both arrive here. Since _selected is updated before the tabs and
    // sections are told, a call coming back with the same index stops at this test.
    if (index < 0 || index >= kSectionCount || index == _selected)
        return;
    _selected = index;
    _tabs->setSelectedIndex(index);
    // A tab can be chosen before the first load has ended. There is nothing to slide then, but
    // _selected is kept and _content opens on it.
    if (_sections)
        _sections->setCurrent(index);
}

namespace {

// The arguments are taken by value because the coroutine pauses: references could be gone by the
// time it resumes.
QCoro::Task<std::pair<QList<Json>, Json>> rhHrFileOf(RhService service, QString workerId)
{
    // The two requests run one after the other, and a failure of either one throws, so the page
    // never builds a file from half the data.
    QList<Json> documents = co_await service.workerDocuments(workerId);
    Json qualifications = co_await service.workerQualifications(workerId);
    co_return std::make_pair(std::move(documents), std::move(qualifications));
}

} // namespace

QCoro::Task<void> WorkerHrFilePage::reload()
{
    QCoro::Task<std::optional<std::pair<QList<Json>, Json>>> loading = _area->load(rhHrFileOf(_service, workerId()));
    const std::optional<std::pair<QList<Json>, Json>> loaded = co_await std::move(loading);
    // No value means the load brought nothing to show, so the content is not replaced.
    if (!loaded)
        co_return;
    // All four lists are built anew each time, so pointers to earlier rows or sections must not be
    // kept across a reload.
    _area->showContent(_content(loaded->first, loaded->second));
}

// Starts the reload without waiting for it: the caller goes on, and a dialog can finish, while the
// lists are still being fetched.
void WorkerHrFilePage::_reloadSoon() { launch(this, reload()); }

// Each list gets its records, an icon, a title and subtitle function and an add action, then
// optionally a builder for the end of a row and an action for the row itself. The callbacks copy
// the record they need, because they run long after the data passed in here has gone.
QWidget* WorkerHrFilePage::_content(const QList<Json>& documents, const Json& qualifications)
{
    auto* documentsList = new _AdminList(
        documents, QStringLiteral("description"), [](const Json& d) { return json::text(d, "title"); }, &documentSubtitle,
        [this] { launch(this, publishDocument()); },
        [this](const Json& document) -> QWidget* {
            const QString id = json::textOf(json::at(document, "id"));
            // Withdrawing is offered for published documents; whatever other status a document
            // has, it gets the "Retiré" chip in place of the button.
            if (json::text(document, "status") != u"published")
                return new RhChip(QStringLiteral("Retiré"), DetailTone::secondary, QStringLiteral("rh-document-withdrawn-") + id);
            QToolButton* withdraw = rhIconButton(QStringLiteral("rh-document-withdraw-") + id, QStringLiteral("visibility_off"),
                                                 QStringLiteral("Retirer sans supprimer"));
            // If the outcome of the request stays unknown, the file is read again, so the row
            // shows what the server really holds instead of a guess.
            onPressRun(withdraw, this, [this, document](WriteHandle write) { return withdrawDocument(write, document); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            return withdraw;
        });
    documentsList->setObjectName(QStringLiteral("rh-hr-documents"));

    auto* path = new _AdminList(
        json::objectsAt(qualifications, "trainings"), QStringLiteral("school"), [](const Json& e) { return json::text(e, "name"); },
        &_trainingPathSubtitle, [this] { launch(this, addTraining()); },
        [this](const Json& entry) -> QWidget* {
            auto* end = new QWidget;
            auto* line = new QHBoxLayout(end);
            line->setContentsMargins(0, 0, 0, 0);
            const Json& session = json::at(entry, "session");
            // An entry need not come with a session, so the type is tested before its fields are
            // read.
            if (session.is_object() && json::isTrue(session, "document_available")) {
                QToolButton* download = rhIconButton(QStringLiteral("rh-path-download-") + json::textOf(json::at(entry, "participant_id")),
                                                     QStringLiteral("download"), QStringLiteral("Télécharger le document"));
                connect(download, &QToolButton::clicked, this, [this, entry] { launch(this, downloadSessionDocument(entry)); });
                line->addWidget(download);
            }
            // This is a plain sign, not a button: editing is started by the row's own action,
            // given as the last argument.
            line->addWidget(rhSign(QStringLiteral("edit")));
            return end;
        },
        [this](const Json& entry) { launch(this, editTraining(entry)); });
    path->setObjectName(QStringLiteral("rh-hr-path"));

    auto* certificates = new _AdminList(
        json::objectsAt(qualifications, "certificates"), QStringLiteral("workspace_premium"), [](const Json& c) { return json::text(c, "name"); },
        [](const Json& c) { return json::text(c, "issuer"); }, [this] { launch(this, addCertificate()); },
        [](const Json& certificate) -> QWidget* {
            // Null leaves the end of the row empty. The row's action is attached to each
            // certificate all the same, so downloadCertificate tests for a document again.
            return json::isTrue(certificate, "document_available") ? rhSign(QStringLiteral("download")) : nullptr;
        },
        [this](const Json& certificate) { launch(this, downloadCertificate(certificate)); });
    certificates->setObjectName(QStringLiteral("rh-hr-certificates"));

    auto* skills = new _AdminList(
        json::objectsAt(qualifications, "skills"), QStringLiteral("psychology"), [](const Json& s) { return json::text(s, "name"); },
        [](const Json& s) { return QStringLiteral("Niveau ") + json::text(s, "level") + QStringLiteral("/5"); },
        [this] { launch(this, addSkill()); });
    skills->setObjectName(QStringLiteral("rh-hr-skills"));

    for (QWidget* list : {static_cast<QWidget*>(documentsList), static_cast<QWidget*>(path), static_cast<QWidget*>(certificates),
                          static_cast<QWidget*>(skills)})
        list->setContentsMargins(16, 8, 16, 16);
    // Must follow the order of the tabs. Passing _selected keeps the user on the same section
    // after a save has rebuilt the lists.
    _sections = new RhSlidingSections({documentsList, path, certificates, skills}, _selected, [this](int index) { _select(index); });
    return _sections;
}

QString WorkerHrFilePage::documentSubtitle(const Json& document)
{
    // A document without a version counts as the first and reads "v1". Category, visibility and
    // status go through the shared vocabulary, so codes are not shown raw by this code.
    QString text = rhDocumentCategoryLabel(json::text(document, "category")) + QStringLiteral(" · v") + json::text(document, "version", QStringLiteral("1")) +
                   kHrFileDot + rhDocumentVisibilityLabel(json::text(document, "visibility")) + kHrFileDot +
                   rhDocumentStatusLabel(json::text(document, "status"));
    // Any value other than null counts as done; the date itself is not shown. A document viewed
    // but not yet acknowledged thus ends in "· consulté".
    if (!json::at(document, "first_viewed_at").is_null())
        text += QStringLiteral(" · consulté");
    if (!json::at(document, "acknowledged_at").is_null())
        text += QStringLiteral(" · accusé reçu");
    return text;
}

QList<std::pair<QString, QString>> WorkerHrFilePage::statuses() { return rhTrainingStatuses(); }

QString WorkerHrFilePage::statusLabel(const QString& code) { return rhTrainingStatusLabel(code); }

QString WorkerHrFilePage::_trainingPathSubtitle(const Json& entry)
{
    // The entry describes the training, its "pivot" this worker's part in it: status, dates and
    // reminders. The first line of text draws on both, the second on the pivot alone.
    const Json pivot = json::objectAt(entry, "pivot");
    QStringList first{json::isTrue(entry, "internal") ? QStringLiteral("Interne") : QStringLiteral("Externe"),
                      json::text(entry, "category", QStringLiteral("Formation"))};
    const QString provider = json::text(entry, "provider").trimmed();
    if (!provider.isEmpty())
        first << provider;
    first << statusLabel(json::text(pivot, "status", QStringLiteral("planned")));
    // Filled just when there is a completion or expiry date. With neither, the subtitle stays on
    // one line, without a trailing line break.
    QStringList second;
    const QString completed = json::text(pivot, "completed_on").trimmed();
    if (!completed.isEmpty())
        second << QStringLiteral("terminée/réussie le ") + rhShownDate(json::at(pivot, "completed_on"));
    const QString expires = json::text(pivot, "expires_on").trimmed();
    if (!expires.isEmpty()) {
        // Reminders are listed inside this branch because they count back from the expiry date and
        // mean nothing without one.
        second << QStringLiteral("valable jusqu’au ") + rhShownDate(json::at(pivot, "expires_on"));
        // Nothing but an explicit false turns a reminder off; a null value counts as on. The edit
        // dialog ticks its boxes by the same rule, so the row and the dialog agree.
        if (json::at(pivot, "remind_hr") != Json(false))
            second << QStringLiteral("rappel RH ") + json::text(pivot, "reminder_days_before", QStringLiteral("60")) + QStringLiteral(" j avant");
        if (json::at(pivot, "remind_worker") != Json(false))
            second << QStringLiteral("rappel travailleur actif");
    }
    QString text = first.join(kHrFileDot);
    if (!second.isEmpty())
        text += QLatin1Char('\n') + second.join(kHrFileDot);
    return text;
}

// ---- writes

QCoro::Task<RhWrite> WorkerHrFilePage::_reported(QCoro::Task<Json> write)
{
    // The answer is dropped, since the reload fetches the new state. If the request fails, the
    // exception leaves here, so neither the reload nor the "sent" result follows and the caller
    // deals with it.
    co_await guarded(this, std::move(write));
    _reloadSoon();
    co_return RhWrite::sent;
}

QCoro::Task<void> WorkerHrFilePage::withdrawDocument(WriteHandle write, Json document)
{
    // At once, without a confirmation: the document stays on record.
    (void)co_await _reported(_service.withdrawDocument(write, json::textOf(json::at(document, "id"))));
}

QCoro::Task<void> WorkerHrFilePage::publishDocument()
{
    // The file comes first because the form proposes its name as the title; without a file the
    // form is not opened.
    std::optional<RhPickedFile> file;
    try {
        file = co_await rhPickFile(this, QStringLiteral("Publier un document"), QStringLiteral("Documents"));
    } catch (const Cancelled&) {
        // A cancelled task is not an error to show the user, so it is passed on before the general
        // handler can turn it into a message.
        throw;
    } catch (...) {
        showSnackBar(this, errorText(std::current_exception()));
        co_return;
    }
    if (!file)
        co_return;
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    // The name the server gets: what follows the last separator.
    QLineEdit* title = rhFormLine(column, QStringLiteral("Titre"), QStringLiteral("rh-publish-title"), url::baseName(file->path));
    auto* description = rhMessageField(2, 2, "rh-publish-description");
    column->addWidget(tiskrelInputDecoration(description, {.label = QStringLiteral("Description")}));
    QComboBox* category = rhFormChoice(column, {}, QStringLiteral("rh-publish-category"),
                                       rhDocumentCategories(), QStringLiteral("document"));
    QComboBox* visibility = rhFormChoice(column, QStringLiteral("Visibilité"), QStringLiteral("rh-publish-visibility"),
                                         rhDocumentVisibilities(), QStringLiteral("worker"));
    QComboBox* confidentiality = rhFormChoice(column, QStringLiteral("Confidentialité"), QStringLiteral("rh-publish-confidentiality"),
                                              {{QStringLiteral("internal"), QStringLiteral("Interne")},
                                               {QStringLiteral("confidential"), QStringLiteral("Confidentiel")},
                                               {QStringLiteral("highly_confidential"), QStringLiteral("Très confidentiel")}},
                                              QStringLiteral("confidential"));
    QCheckBox* acknowledge = rhFormSwitch(column, QStringLiteral("Accusé de réception requis"), QStringLiteral("rh-publish-acknowledge"), false);
    const RhPickedFile chosen = *file;
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // The fields are read when the write runs, not when the form is built, so each attempt sends
    // what is typed at that moment. The file stays the one picked at the start.
    actions.write = [this, chosen, title, description, category, visibility, confidentiality, acknowledge](WriteHandle write) {
        return _publish(write, RhPublication{.title = title->text().trimmed(),
                                      .category = category->currentData().toString(),
                                      .description = description->toPlainText().trimmed(),
                                      .visibility = visibility->currentData().toString(),
                                      .requiresAcknowledgement = acknowledge->isChecked(),
                                      .confidentiality = confidentiality->currentData().toString(),
                                      .file = chosen});
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Publier un document"), body, QStringLiteral("Publier"),
                                              QStringLiteral("rh-publish-confirm"), std::move(actions)));
}

// A coroutine of its own, with arguments by value: they are kept in its frame and outlast the
// lambda that made the call, which a coroutine lambda's captures would not.
QCoro::Task<RhWrite> WorkerHrFilePage::_publish(WriteHandle write, RhPublication publication)
{
    co_return co_await _reported(_service.publishDocument(write, workerId(), std::move(publication)));
}

QCoro::Task<void> WorkerHrFilePage::addTraining()
{
    QList<Json> catalogue;
    try {
        // Fetched afresh at each opening, and before any dialog appears; on failure the user gets
        // a message and no form.
        catalogue = co_await guarded(this, _service.trainings());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, errorText(std::current_exception()));
        co_return;
    }
    // Shared by the check, the write and _assign, so that the id stored by one attempt is still
    // there for the next.
    auto form = std::make_shared<RhTrainingForm>();
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    if (!catalogue.isEmpty()) {
        QList<std::pair<QString, QString>> entries{{QString(), QStringLiteral("Créer un nouvel élément")}};
        for (const Json& training : catalogue)
            entries.append({json::textOf(json::at(training, "id")),
                            json::text(training, "name") + kHrFileDot +
                                (json::isTrue(training, "internal") ? QStringLiteral("interne") : QStringLiteral("externe"))});
        // Entry 0 is "create new", so entry 1 is the first real training. It is preselected, which
        // is why the new element's fields start hidden below.
        form->element = rhFormChoice(column, QStringLiteral("Élément du catalogue"), QStringLiteral("rh-path-element"), entries,
                                     entries[1].first);
    }
    QVBoxLayout* fresh = nullptr;
    form->newFields = rhFormColumn(fresh);
    form->name = rhFormLine(fresh, QStringLiteral("Nom"), QStringLiteral("rh-path-name"), {}, QStringLiteral("Intitulé de la formation"));
    QList<std::pair<QString, QString>> types;
    for (const char* type : {"Formation", "Examen", "Habilitation", "Certification"})
        types.append({QString::fromUtf8(type), QString::fromUtf8(type)});
    form->type = rhFormChoice(fresh, QStringLiteral("Type"), QStringLiteral("rh-path-type"), types, QStringLiteral("Formation"));
    form->provider = rhFormLine(fresh, QStringLiteral("Organisme ou centre"), QStringLiteral("rh-path-provider"));
    form->validity = rhFormLine(fresh, QStringLiteral("Validité standard en mois"), QStringLiteral("rh-path-validity"), {}, QStringLiteral("24"), true);
    form->internal = rhFormSwitch(fresh, QStringLiteral("Parcours interne"), QStringLiteral("rh-path-internal"), false);
    QLabel* internalHint = plainLabel(QStringLiteral("Formation ou examen externe"), form->newFields, "rh-path-internal-hint");
    TiskrelTheme::setTextRole(internalHint, QStringLiteral("secondary"));
    fresh->addWidget(internalHint);
    connect(form->internal, &QCheckBox::toggled, internalHint, [internalHint](bool on) {
        internalHint->setText(on ? QStringLiteral("Organisé par l’entreprise") : QStringLiteral("Formation ou examen externe"));
    });
    column->addWidget(form->newFields);
    form->newFields->setVisible(!form->element);
    if (form->element) {
        QWidget* fields = form->newFields;
        QComboBox* element = form->element;
        // The container serves as the context object, so the connection ends with it and the
        // lambda cannot run on a deleted widget. The route is asked to lay itself out again
        // because showing or hiding the fields changes the height needed.
        connect(element, &QComboBox::currentIndexChanged, fields, [fields, element] {
            fields->setVisible(element->currentData().toString().isEmpty());
            if (FocusRoute* route = FocusRoute::of(fields))
                route->relayout();
        });
    }
    column->addWidget(rhSeparator());
    form->starts = new RhDateField(QStringLiteral("Date de début"), {}, QStringLiteral("rh-path-starts"));
    form->completed = new RhDateField(QStringLiteral("Date de réussite ou de fin"), {}, QStringLiteral("rh-path-completed"));
    form->expires = new RhDateField(QStringLiteral("Valable jusqu’au (calcul automatique si vide)"), {}, QStringLiteral("rh-path-expires"));
    for (QWidget* date : {static_cast<QWidget*>(form->starts), static_cast<QWidget*>(form->completed), static_cast<QWidget*>(form->expires)})
        column->addWidget(date);
    QList<std::pair<QString, QString>> firstStatuses;
    // A new entry offers these five statuses, while the edit dialog offers the full list.
    // Filtering statuses() keeps its labels and order in one place.
    for (const auto& entry : statuses())
        if (QStringList{"planned", "in_progress", "completed", "passed", "failed"}.contains(entry.first))
            firstStatuses.append(entry);
    form->status = rhFormChoice(column, QStringLiteral("Statut"), QStringLiteral("rh-path-status"), firstStatuses, QStringLiteral("planned"));
    form->result = rhFormChoice(column, QStringLiteral("Résultat"), QStringLiteral("rh-path-result"), kResults, QStringLiteral("pending"));
    form->score = rhFormLine(column, QStringLiteral("Score sur 100 (facultatif)"), QStringLiteral("rh-path-score"), {}, {}, true);
    column->addWidget(rhSeparator());
    form->reminder = rhFormLine(column, QStringLiteral("Premier rappel avant échéance (jours)"), QStringLiteral("rh-path-reminder"),
                                QStringLiteral("60"), {}, true);
    form->remindWorker = rhFormSwitch(column, QStringLiteral("Rappeler le travailleur"), QStringLiteral("rh-path-remind-worker"), true);
    form->remindHr = rhFormSwitch(column, QStringLiteral("Ajouter aux rappels RH"), QStringLiteral("rh-path-remind-hr"), true);
    form->notes = rhMessageField(2, 4, "rh-path-notes");
    column->addWidget(tiskrelInputDecoration(form->notes, {.label = QStringLiteral("Notes RH")}));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.check = [form] {
        const QString refusal = rhParticipationRefusal(form->score, form->reminder);
        // An empty text means the form may be sent. With an element already chosen or created, the
        // validity field is not used, so what was typed in it must not block the save; it is
        // checked just when a creation will follow.
        if (!refusal.isEmpty() || form->selected())
            return refusal;
        return rhNumbersRefusal({{form->validity, QStringLiteral("Validité standard en mois"), kRhWholeOptional}});
    };
    actions.write = [this, form](WriteHandle write) { return _assign(write, form); };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Ajouter au parcours de formation"), body, QStringLiteral("Ajouter au parcours"),
                                              QStringLiteral("rh-path-confirm"), std::move(actions), 620));
}

QCoro::Task<RhWrite> WorkerHrFilePage::_assign(WriteHandle write, std::shared_ptr<RhTrainingForm> form)
{
    // Two requests may be needed: create the element, then assign it. This first step is skipped
    // when the form already has an id, be it chosen in the list or kept from an earlier attempt.
    if (!form->selected()) {
        const QString name = form->name->text().trimmed();
        // Without a name there is nothing to create or assign, so the write ends before anything
        // is sent.
        if (name.isEmpty())
            co_return RhWrite::skipped;
        Json training = Json::object();
        training["name"] = json::str(name);
        training["category"] = json::str(form->type->currentData().toString());
        const QString provider = form->provider->text().trimmed();
        training["provider"] = provider.isEmpty() ? Json(nullptr) : Json(json::str(provider));
        training["internal"] = form->internal->isChecked();
        // A blank validity leaves the key out, whereas a blank provider is sent as null.
        if (const std::optional<qint64> months = typed::read(form->validity->text(), QString(), kRhWholeOptional).whole())
            training["validity_months"] = *months;
        Json created;
        try {
            created = co_await guarded(this, _service.createTraining(write, std::move(training)));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // An answer that never came is no refusal: the save step reads
            // the file again instead of offering a second creation.
            if (isOutcomeUnknown(std::current_exception()))
                throw;
            // A plain refusal is shown here and the assignment is not tried, since there is no id
            // to assign.
            showSnackBar(this, errorText(std::current_exception()));
            co_return RhWrite::failed;
        }
        // Kept: a retry after a refused assignment does not create it twice.
        form->created = json::textOf(json::at(created, "id"));
    }
    Json body = Json::object();
    // There is always an id by now: either one was chosen or the step above has stored it.
    // Removing that assignment would make this read an empty optional.
    body["training_id"] = json::str(*form->selected());
    body["status"] = json::str(form->status->currentData().toString());
    body["result"] = json::str(form->result->currentData().toString());
    rhParticipationFields(body, form->starts, form->completed, form->expires, form->score, form->reminder, form->remindWorker, form->remindHr);
    const QString notes = form->notes->toPlainText().trimmed();
    if (!notes.isEmpty())
        body["notes"] = json::str(notes);
    co_return co_await _reported(_service.assignTraining(write, workerId(), std::move(body)));
}

QCoro::Task<void> WorkerHrFilePage::editTraining(Json entry)
{
    // The form is filled from the pivot, the worker's own part, while the title and participant id
    // come from the entry around it. The catalogue element itself is not changed here.
    const Json pivot = json::objectAt(entry, "pivot");
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    auto* starts = new RhDateField(QStringLiteral("Date de début"), json::text(pivot, "starts_on"), QStringLiteral("rh-edit-starts"));
    auto* completed = new RhDateField(QStringLiteral("Date de réussite ou de fin"), json::text(pivot, "completed_on"), QStringLiteral("rh-edit-completed"));
    auto* expires = new RhDateField(QStringLiteral("Valable jusqu’au"), json::text(pivot, "expires_on"), QStringLiteral("rh-edit-expires"));
    column->addWidget(starts);
    column->addWidget(completed);
    column->addWidget(expires);
    QComboBox* status = rhFormChoice(column, QStringLiteral("Statut"), QStringLiteral("rh-edit-status"), statuses(),
                                     json::text(pivot, "status", QStringLiteral("planned")));
    QComboBox* result = rhFormChoice(column, QStringLiteral("Résultat"), QStringLiteral("rh-edit-result"), kResults,
                                     json::text(pivot, "result", QStringLiteral("pending")));
    QLineEdit* score = rhFormLine(column, QStringLiteral("Score sur 100 (facultatif)"), QStringLiteral("rh-edit-score"), json::text(pivot, "score"), {}, true);
    column->addWidget(rhSeparator());
    QLineEdit* reminder = rhFormLine(column, QStringLiteral("Premier rappel avant échéance (jours)"), QStringLiteral("rh-edit-reminder"),
                                     json::text(pivot, "reminder_days_before", QStringLiteral("60")), {}, true);
    // Ticked unless the stored value is exactly false, so a reminder that was never set opens as
    // on.
    QCheckBox* remindWorker = rhFormSwitch(column, QStringLiteral("Rappeler le travailleur"), QStringLiteral("rh-edit-remind-worker"),
                                       json::at(pivot, "remind_worker") != Json(false));
    QCheckBox* remindHr = rhFormSwitch(column, QStringLiteral("Ajouter aux rappels RH"), QStringLiteral("rh-edit-remind-hr"),
                                   json::at(pivot, "remind_hr") != Json(false));
    QPlainTextEdit* notes = rhMessageField(2, 4, "rh-edit-notes");
    notes->setPlainText(json::text(pivot, "notes"));
    column->addWidget(tiskrelInputDecoration(notes, {.label = QStringLiteral("Notes RH")}));
    const QString participant = json::textOf(json::at(entry, "participant_id"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.check = [score, reminder] { return rhParticipationRefusal(score, reminder); };
    // Captures the participant id rather than the entry: it is all the request needs to find the
    // record, and the rest comes from the fields.
    actions.write = [this, participant, starts, completed, expires, status, result, score, reminder, remindWorker, remindHr, notes](WriteHandle write) {
        Json sent = Json::object();
        sent["status"] = json::str(status->currentData().toString());
        sent["result"] = json::str(result->currentData().toString());
        rhParticipationFields(sent, starts, completed, expires, score, reminder, remindWorker, remindHr);
        // Sent even when empty, unlike in the add dialog: leaving the key out would not tell the
        // server that existing notes were erased.
        sent["notes"] = json::str(notes->toPlainText().trimmed());
        return _update(write, participant, std::move(sent));
    };
    (void)co_await guarded(this, rhFormDialog(this, json::text(entry, "name", QStringLiteral("Parcours de formation")), body,
                                              QStringLiteral("Enregistrer"), QStringLiteral("rh-edit-confirm"), std::move(actions), 580));
}

// Like _publish, holds its arguments in its own frame, so the body built in the dialog's lambda
// stays alive until the answer comes.
QCoro::Task<RhWrite> WorkerHrFilePage::_update(WriteHandle write, QString participantId, Json body)
{
    co_return co_await _reported(_service.updateTrainingParticipant(write, participantId, std::move(body)));
}

QCoro::Task<void> WorkerHrFilePage::downloadSessionDocument(Json entry)
{
    const Json session = json::objectAt(entry, "session");
    // Tested here as well as where the button is made, so the method can be called for any entry;
    // without a document it does nothing.
    if (!json::isTrue(session, "document_available"))
        co_return;
    const QString id = json::textOf(json::at(session, "id"));
    // The fetch works on copies of the service and the id, not on the page, so it does not depend
    // on the page's members when it runs.
    const RhService service = _service;
    // Made before the await: g++ 12 mishandles a capturing lambda inside one.
    std::function<QCoro::Task<QByteArray>()> fetch = [service, id] { return service.downloadTrainingSessionDocument(id); };
    co_await rhDownloadTo(this, json::text(session, "document_name"), QStringLiteral("formation.pdf"), std::move(fetch));
}

QCoro::Task<void> WorkerHrFilePage::downloadCertificate(Json certificate)
{
    // This is the usual end for a tapped certificate that has no file, as each row has the action.
    if (!json::isTrue(certificate, "document_available"))
        co_return;
    const QString id = json::textOf(json::at(certificate, "id"));
    // A certificate's document is requested by worker and certificate together, so both ids are
    // copied for the fetch.
    const QString worker = workerId();
    const RhService service = _service;
    std::function<QCoro::Task<QByteArray>()> fetch = [service, worker, id] { return service.downloadCertificateDocument(worker, id); };
    co_await rhDownloadTo(this, json::text(certificate, "document_name"), QStringLiteral("certificat.pdf"), std::move(fetch));
}

QCoro::Task<void> WorkerHrFilePage::addCertificate()
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* name = rhFormLine(column, QStringLiteral("Nom"), QStringLiteral("rh-certificate-name"));
    QLineEdit* issuer = rhFormLine(column, QStringLiteral("Organisme"), QStringLiteral("rh-certificate-issuer"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // Only the two texts are gathered here. The file is asked for in _certify, after the form is
    // confirmed, the reverse of the order used for publishing a document.
    actions.write = [this, name, issuer](WriteHandle write) {
        Json sent = Json::object();
        sent["name"] = json::str(name->text().trimmed());
        sent["issuer"] = json::str(issuer->text().trimmed());
        return _certify(write, std::move(sent));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Ajouter un certificat"), body, QStringLiteral("Enregistrer"),
                                              QStringLiteral("rh-certificate-confirm"), std::move(actions)));
}

QCoro::Task<RhWrite> WorkerHrFilePage::_certify(WriteHandle write, Json body)
{
    std::optional<RhPickedFile> file;
    try {
        file = co_await rhPickFile(this, QStringLiteral("Certificat"), QStringLiteral("Certificat"));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, errorText(std::current_exception()));
        // A failing picker ends the write before any request, which differs from choosing no file:
        // that goes on with an empty optional.
        co_return RhWrite::failed;
    }
    // Without a file the certificate is still created.
    co_return co_await _reported(_service.addCertificate(write, workerId(), std::move(body), std::move(file)));
}

QCoro::Task<void> WorkerHrFilePage::addSkill()
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* name = rhFormLine(column, QStringLiteral("Compétence"), QStringLiteral("rh-skill-name"));
    QList<std::pair<QString, QString>> levels;
    // The data is the bare number as text and the label adds the scale, so level 3 is stored as
    // "3" and shown as "3 / 5".
    for (int level = 1; level <= 5; ++level)
        levels.append({QString::number(level), QStringLiteral("%1 / 5").arg(level)});
    QComboBox* level = rhFormChoice(column, QStringLiteral("Niveau"), QStringLiteral("rh-skill-level"), levels, QStringLiteral("1"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.write = [this, name, level](WriteHandle write) {
        Json sent = Json::object();
        sent["name"] = json::str(name->text().trimmed());
        // The combo holds text but the level is sent as a number: "3" becomes 3. The loop above
        // provides just 1 to 5, so the conversion cannot fail.
        sent["level"] = level->currentData().toString().toInt();
        // No extra step is needed before the request, so _reported is returned directly; workerId
        // is read at the time of the save.
        return _reported(_service.setSkill(write, workerId(), std::move(sent)));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Ajouter une compétence"), body, QStringLiteral("Enregistrer"),
                                              QStringLiteral("rh-skill-confirm"), std::move(actions)));
}
