/*
 * Builds the form that creates a worker or edits an existing one, and sends the result as a single
 * JSON payload. The field and switch tables drive both ends: the constructor makes an input for
 * each entry, and _payload walks the same tables to collect the values. The lists of users and
 * managers arrive later, through coroutines launched at the end of the constructor, which swap a
 * placeholder bar for a combo box. What is picked there is kept in _user and _manager, and
 * _payload reads those instead of the combo boxes. _save builds the payload, waits for the service
 * and closes the page with a true result only when no exception was thrown.
 */
#include "rh/worker_edit_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Upper bound for the height of the notes input, in text lines; a longer note scrolls inside it.
constexpr int kNotesMaxLines = 4;

// Replaces what a box holds by one widget.
void rhHold(QWidget* box, QWidget* content)
{
    // The cast holds only for boxes made by rhBox, which gives them a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    // takeAt hands over the layout item but not the widget in it, so both have to be disposed of
    // here. The widget is hidden at once because deleteLater waits for the event loop, and until
    // then it would still be painted beside the new content.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    column->addWidget(content);
}

// An empty named container that keeps its place in the form while rhHold changes what is inside.
// It has no margins, so the content lines up with the inputs around it.
QWidget* rhBox(const char* key)
{
    auto* box = new QWidget;
    box->setObjectName(QString::fromLatin1(key));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    return box;
}

// The thin bar that stands in for a list still loading.
QWidget* rhThinBar(const char* key)
{
    // Created without a parent; the layout in rhHold gives it one.
    QProgressBar* bar = tiskrelBusyBar(nullptr, key);
    bar->setFixedHeight(4);
    return bar;
}

// The label comes from fields(), so the message names the input as the form shows it, for example
// « Heures par jour ».
QString rhDecimalError(const char* label)
{
    return QStringLiteral("« %1 » doit être un nombre, par exemple 7,6.").arg(QString::fromUtf8(label));
}

} // namespace

// The order here is the order on screen. A key serves as the record's key, the payload's key and
// the end of the input's object name, so changing one changes what is read and sent. Two kinds of
// key are special: those starting with "emergency_" belong to a nested object, and daily_hours and
// internal_hourly_cost are sent as numbers. The other values go out as trimmed text.
const QList<WorkerEditPage::Field>& WorkerEditPage::fields()
{
    static const QList<Field> list{
        {"employee_number", "Matricule interne"},
        {"professional_email", "E-mail professionnel"},
        {"personal_email", "E-mail personnel"},
        {"phone", "Téléphone"},
        {"address", "Adresse"},
        {"postal_code", "Code postal"},
        {"city", "Ville"},
        {"country_code", "Pays (ISO 2 lettres)"},
        {"birth_date", "Date de naissance (AAAA-MM-JJ)"},
        {"language", "Langue"},
        {"job_title", "Fonction"},
        {"department", "Service"},
        {"establishment", "Établissement"},
        {"payroll_number", "Matricule de paie"},
        {"joined_on", "Date d’entrée (AAAA-MM-JJ)"},
        {"left_on", "Date de sortie (AAAA-MM-JJ)"},
        {"daily_hours", "Heures par jour"},
        {"reference_schedule", "Horaire de référence"},
        {"internal_hourly_cost", "Coût horaire interne"},
        {"social_secretariat", "Secrétariat social"},
        {"external_id", "Identifiant externe"},
        {"nfc_badge", "Badge NFC"},
        {"internal_notes", "Remarques internes"},
        {"emergency_name", "Contact d’urgence — nom"},
        {"emergency_phone", "Contact d’urgence — téléphone"},
        {"emergency_relationship", "Contact d’urgence — lien"},
    };
    return list;
}

// Keys inside the record's clocking_configuration object. The constructor makes a check box for
// each one and _payload reads them all back, so both must use this list.
const QList<WorkerEditPage::Switch>& WorkerEditPage::clockingSwitches()
{
    static const QList<Switch> list{
        {"enabled", "Pointage autorisé"},
        {"require_registered_device", "Appareil enregistré obligatoire"},
        {"require_biometric", "Confirmation biométrique locale"},
        {"allow_offline", "Mode hors ligne"},
        {"require_gps", "GPS obligatoire"},
        {"require_selfie", "Selfie obligatoire"},
    };
    return list;
}

// The base class is initialised first, so the title is chosen from the worker parameter before it
// is moved into _worker. After that only _worker may be read.
WorkerEditPage::WorkerEditPage(RhService service, std::optional<Json> worker, QWidget* parent)
    : TiskrelScreenScaffold(worker ? QStringLiteral("Modifier le travailleur") : QStringLiteral("Nouveau travailleur"), nullptr, parent),
      _service(std::move(service)), _worker(std::move(worker))
{
    setObjectName(QStringLiteral("rh-worker-edit"));
    setIcon(QStringLiteral("person_add"));
    const Json record = _worker.value_or(Json::object());

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 28);
    column->setSpacing(14);

    _identity = rhBox("rh-edit-identity");
    column->addWidget(_identity);
    if (isCreation()) {
        rhHold(_identity, rhThinBar("rh-edit-users-progress"));
    } else {
        const QString title = json::text(record, "first_name") + QLatin1Char(' ') + json::text(record, "last_name");
        rhHold(_identity, new TiskrelMessageCard(QStringLiteral("verified_user"), title,
                                                 QStringLiteral("Profil RH lié à l’utilisateur TiskrelID ") + json::text(record, "keycloak_id") +
                                                     QStringLiteral(". Cette identité ne peut pas être remplacée.")));
    }

    // The stored manager is taken over before the list of workers loads. A save made before then,
    // or after that load failed, therefore sends the same manager back instead of clearing it.
    const Json& manager = json::at(record, "manager_worker_id");
    if (!manager.is_null())
        _manager = json::textOf(manager);
    _managerBox = rhBox("rh-edit-manager-box");
    rhHold(_managerBox, rhThinBar("rh-edit-manager-progress"));
    column->addWidget(_managerBox);

    for (const Field& field : fields())
        column->addWidget(_field(field));

    QFrame* clocking = rhCard(QStringLiteral("rh-edit-clocking"));
    auto* clockColumn = new QVBoxLayout(clocking);
    clockColumn->setContentsMargins(14, 14, 14, 14);
    clockColumn->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new TiskrelIconLabel(QStringLiteral("punch_clock"), 22, [](const TiskrelColors& c) { return c.primary; }, clocking));
    QLabel* headingText = plainLabel(QStringLiteral("Configuration individuelle du pointage"), clocking);
    headingText->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    heading->addWidget(headingText, 1);
    clockColumn->addLayout(heading);
    const Json configuration = json::at(record, "clocking_configuration");
    for (const Switch& entry : clockingSwitches()) {
        auto* box = new QCheckBox(QString::fromUtf8(entry.label), clocking);
        box->setObjectName(QStringLiteral("rh-edit-clock-") + QString::fromLatin1(entry.key));
        box->setChecked(json::isTrue(configuration, entry.key));
        clockColumn->addWidget(box);
        _clocking.insert(QString::fromLatin1(entry.key), box);
    }
    column->addWidget(clocking);

    _active = new QCheckBox(QStringLiteral("Travailleur actif"));
    _active->setObjectName(QStringLiteral("rh-edit-active"));
    // Only an explicit boolean false unticks the box. A new worker, or a record whose value is not
    // a boolean, starts as active.
    const Json& active = json::at(record, "active");
    _active->setChecked(!(active.is_boolean() && !active.get<bool>()));
    column->addWidget(_active);

    _saveButton = new QPushButton(QStringLiteral("Enregistrer"));
    _saveButton->setObjectName(QStringLiteral("rh-edit-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("save"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a worker has no key to look it up by; the list reads again once the form closes"),
                .key = QStringLiteral("save")});
    column->addWidget(_saveButton);
    column->addStretch(1);
    setBody(rhScrollColumn(content));

    // The launches come last because both coroutines replace the content of boxes that must
    // already exist. An existing worker's identity is fixed, so the users are loaded only for a
    // creation.
    if (isCreation())
        launch(this, _loadUsers());
    launch(this, _loadWorkers());
}

// Makes the input for one table entry, filled from the record, and registers it in _lines or
// _notes, where fieldText looks it up.
QWidget* WorkerEditPage::_field(const Field& field)
{
    const QString key = QString::fromLatin1(field.key);
    QString value;
    // "emergency_" is 10 characters long, so skipping 10 turns "emergency_phone" into "phone", the
    // key used inside emergency_contact.
    if (key.startsWith(u"emergency_"))
        value = json::text(json::at(_worker.value_or(Json::object()), "emergency_contact"), field.key + 10);
    else
        value = json::text(_worker.value_or(Json::object()), field.key);
    QWidget* input = nullptr;
    if (key == u"internal_notes") {
        _notes = new QPlainTextEdit(value);
        QPlainTextEdit* notes = _notes;
        // One line at first, growing with the text up to four.
        const auto fit = [notes] {
            // Counts wrapped lines, not just paragraphs. A block that has not been laid out yet
            // counts as one. Paragraphs of 1, 3 and 2 lines add up to 6, which is clamped to 4.
            int lines = 0;
            for (QTextBlock block = notes->document()->begin(); block.isValid(); block = block.next())
                lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
            lines = std::clamp(lines, 1, kNotesMaxLines);
            const int margins = int(notes->document()->documentMargin() * 2) + notes->contentsMargins().top() + notes->contentsMargins().bottom();
            notes->setFixedHeight(lines * notes->fontMetrics().lineSpacing() + margins + 14);
        };
        connect(_notes->document(), &QTextDocument::contentsChanged, _notes, fit);
        // Called once by hand, since the initial text was set before the signal was connected.
        fit();
        input = _notes;
    } else {
        auto* line = new QLineEdit(value);
        _lines.insert(key, line);
        input = line;
    }
    input->setObjectName(QStringLiteral("rh-edit-field-") + key);
    return tiskrelInputDecoration(input, {.label = QString::fromUtf8(field.label)});
}

// Returns the text as typed, untrimmed. A key without an input gives an empty string.
QString WorkerEditPage::fieldText(const QString& key) const
{
    if (key == u"internal_notes")
        return _notes ? _notes->toPlainText() : QString();
    const QLineEdit* line = _lines.value(key);
    return line ? line->text() : QString();
}

QCoro::Task<void> WorkerEditPage::_loadUsers()
{
    QList<Json> users;
    try {
        users = co_await guarded(this, _service.companyUsers());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        auto* card = new TiskrelMessageCard(QStringLiteral("error_outline"), QStringLiteral("Utilisateurs indisponibles"),
                                            errorText(std::current_exception()));
        card->setObjectName(QStringLiteral("rh-edit-users-error"));
        rhHold(_identity, card);
        co_return;
    }
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("rh-edit-user"));
    for (const Json& user : users) {
        // A user who already has a worker profile cannot be given a second one, so the list leaves
        // them out.
        if (json::isTrue(user, "has_worker_profile"))
            continue;
        combo->addItem(json::text(user, "prenom") + QLatin1Char(' ') + json::text(user, "nom") + QStringLiteral(" · ") + json::text(user, "email"),
                       json::text(user, "keycloak_id"));
    }
    // Qt selects the first item as soon as it is added. Resetting to -1 makes the choice
    // deliberate, and doing it before the connection leaves _user untouched.
    combo->setCurrentIndex(-1);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
        _user = index < 0 ? std::nullopt : std::optional<QString>(combo->itemData(index).toString());
    });
    rhHold(_identity, tiskrelInputDecoration(combo, {.label = QStringLiteral("Utilisateur TiskrelID de la société")}));
}

// Fills the manager box, for creations and edits alike.
QCoro::Task<void> WorkerEditPage::_loadWorkers()
{
    // A failed load leaves the bar: no manager can be chosen then.
    QList<Json> workers;
    try {
        workers = co_await guarded(this, _service.workers());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        co_return;
    }
    const QString self = _worker ? json::textOf(json::at(*_worker, "id")) : QString();
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("rh-edit-manager"));
    combo->addItem(QStringLiteral("Aucun responsable"));
    for (const Json& worker : workers) {
        const QString id = json::textOf(json::at(worker, "id"));
        // The worker being edited is not offered as their own manager.
        if (_worker && id == self)
            continue;
        combo->addItem(json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name"), id);
        // Shows the stored manager as selected. The signal is connected only after the loop, so
        // this selection does not write to _manager.
        if (_manager && *_manager == id)
            combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
        const QVariant value = combo->itemData(index);
        // Index 0 is "Aucun responsable" and carries no id, so it gives nullopt, as does -1. With
        // two workers listed, index 2 gives the id of the second.
        _manager = index <= 0 || !value.isValid() ? std::nullopt : std::optional<QString>(value.toString());
    });
    rhHold(_managerBox, tiskrelInputDecoration(combo, {.label = QStringLiteral("Responsable")}));
}

// Turns the form into the JSON for the service, and throws FormatException when a numeric field
// cannot be read. Empty inputs are left out on creation; on an edit they are sent as null if the
// record held a value. The manager, the active flag, the switches and the emergency contact are
// sent every time.
Json WorkerEditPage::_payload() const
{
    Json payload = Json::object();
    for (const Field& field : fields()) {
        const QString key = QString::fromLatin1(field.key);
        // These go together into the nested emergency_contact object below, where a blank input is
        // sent as an empty string.
        if (key.startsWith(u"emergency_"))
            continue;
        const QString text = fieldText(key).trimmed();
        if (!text.isEmpty())
            payload[field.key] = json::str(text);
        // Left out, a deleted value would stay on file: it is cleared.
        else if (!isCreation() && !json::textOf(json::at(*_worker, field.key)).trimmed().isEmpty())
            payload[field.key] = nullptr;
    }
    payload["active"] = _active->isChecked();
    payload["manager_worker_id"] = _manager ? Json(json::str(*_manager)) : Json(nullptr);
    Json clocking = Json::object();
    // The lookup is dereferenced without a check: it relies on the constructor having inserted a
    // box for every key of the same table.
    for (const Switch& entry : clockingSwitches())
        clocking[entry.key] = _clocking.value(QString::fromLatin1(entry.key))->isChecked();
    payload["clocking_configuration"] = clocking;
    payload["emergency_contact"] = Json{{"name", json::str(fieldText(QStringLiteral("emergency_name")).trimmed())},
                                        {"phone", json::str(fieldText(QStringLiteral("emergency_phone")).trimmed())},
                                        {"relationship", json::str(fieldText(QStringLiteral("emergency_relationship")).trimmed())}};
    if (isCreation())
        payload["keycloak_id"] = _user ? Json(json::str(*_user)) : Json(nullptr);
    // A second pass replaces the text of the two numeric fields by a double. Fields left out or
    // set to null are skipped, so clearing a number is not reported as a format error.
    for (const Field& field : fields()) {
        const QString key = QString::fromLatin1(field.key);
        if ((key != u"daily_hours" && key != u"internal_hourly_cost") || !payload.contains(field.key) || payload[field.key].is_null())
            continue;
        const std::optional<double> number = rhDecimal(json::textOf(payload[field.key]));
        if (!number)
            throw FormatException(rhDecimalError(field.label));
        payload[field.key] = *number;
    }
    return payload;
}

// The key must be the one given to onPressRun for the save button.
bool WorkerEditPage::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

QCoro::Task<void> WorkerEditPage::_save(WriteHandle write)
{
    // Built before the first co_await, so a format error ends the save before any request, and
    // later typing does not alter what is sent.
    Json payload = _payload();
    if (isCreation())
        co_await guarded(this, _service.createWorker(write, std::move(payload)));
    else
        co_await guarded(this, _service.updateWorker(write, json::textOf(json::at(*_worker, "id")), std::move(payload)));
    // Reached only when the write returned normally; an exception leaves the page open with what
    // was typed.
    closePageWithResult(this, QVariant(true));
}
