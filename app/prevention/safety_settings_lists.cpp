/*
 * Lets a manager add, edit, delete and reorder two kinds of settings entries, reference lists and
 * incident types, and shows them read-only to others. On both pages a row or an add button
 * launches _edit, which opens a dialog and hands it a callback leading to _write. A dialog that
 * ends with a result is followed by _refresh, which reads the settings again and replaces _entries
 * and the rows. A new order goes through _sendOrder and _reorder instead. Both dialogs are built
 * by one function, and a shape struct carries their differences.
 */
#include "prevention/safety_settings_lists.h"

#include "core/utils/checked_number.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_settings_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The order counts: position i also picks the label in translationLabels. The code is the end of
// the JSON key and of the field's object name, so "nl" gives "label_nl". The dialog's loops run to
// a fixed 3 and must change with this list.
const char* const kSafetyLanguages[] = {"nl", "en", "es"};

// The write of a page already gone: nothing is sent.
QCoro::Task<bool> safetySettingsNoWrite() { co_return false; }

// An entry's write from its dialog, told as the settings tell a write,
// except an unknown outcome: it goes on to the dialog's save step, which
// says so and does not offer the entry to be sent a second time.
QCoro::Task<bool> safetySettingsEntryWrite(QWidget* context, QCoro::Task<void> action, QString success)
{
    // The page may be destroyed while the write is under way. The write's outcome is still
    // returned then, and just the message is left out.
    const QPointer<QWidget> alive(context);
    try {
        co_await std::move(action);
    } catch (const std::exception& error) {
        if (isOutcomeUnknown(error))
            throw;
        if (alive)
            tellFailure(alive, std::current_exception());
        // False stands for a failure that has already been told here, unlike the rethrown case,
        // which the caller has yet to tell.
        co_return false;
    }
    if (alive && !success.isEmpty())
        showSnackBar(alive, success);
    co_return true;
}

// What differs between the entry dialog of a reference list and that of an
// incident type.
struct SafetySettingsDialogShape {
    // The defaults are those of a reference list; the incident type dialog overrides the width,
    // length, main key and folding.
    QString title;
    int width = 440;
    int maxLength = 500;
    // The JSON key that the main field is read from and written to. A bare pointer, so it must
    // point to text that lives as long as the dialog, such as a literal.
    const char* mainKey = "label";
    QString mainLabel;
    QString mainHint;
    QString mainElement;
    // Reference lists fold their translations under "Traductions".
    bool foldedTranslations = true;
    // In the order of kSafetyLanguages. A missing label shows as empty, because value(i) gives an
    // empty string past the end.
    QStringList translationLabels;
    QString translationElement;
    // Brings the "Actif" switch and leaves the main field without the first focus. Without it the
    // entry is new and is saved as active.
    bool existing = false;
    QString activeLine;
    QString activeElement;
    bool offersDelete = false;
    // Shown under the switch, so it has no effect unless existing is set.
    QString usedNote;
    QString saveLabel;
    QString saveElement;
};

// Asks for confirmation, then sends through the same write callback as a save, with the deleted
// flag set. The frame comes as a QPointer because the dialog can vanish while the question is
// open, which is why it is tested again after the wait.
QCoro::Task<void> safetySettingsEntryDelete(QPointer<QWidget> frame, QString name, SafetyResultWrite write,
                                    std::function<void(bool)> busy)
{
    if (!frame)
        co_return;
    const bool yes = co_await guarded(frame.data(), safetyConfirmDelete(frame.data(), name, true));
    // A "no" keeps the dialog and everything typed in it.
    if (!yes || !frame)
        co_return;
    // The values stay empty: both _write methods look at deleted first and do not read them in
    // that case.
    SafetyReferenceResult result;
    result.deleted = true;
    co_await safetyWriteThenClose(frame.data(), std::move(write), std::move(result), std::move(busy));
}

// Builds the dialog and waits for its result. The write runs from inside the dialog, so a result
// handed back means it has already been done, and the pages take nullopt as nothing to refresh.
// For a new entry the Json is not an object, and shape.existing must agree with that.
QCoro::Task<std::optional<SafetyReferenceResult>> safetySettingsEntryDialog(QWidget* context, SafetySettingsDialogShape shape, Json entry,
                                                                    SafetyResultWrite write)
{
    if (!context)
        co_return std::nullopt;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The text fields that busy() locks during a write. The switch is of another kind and is
    // handled by itself there.
    QList<QWidget*> inputs;

    auto* main = new QLineEdit(json::text(entry, shape.mainKey), body);
    main->setObjectName(shape.mainElement);
    // QLineEdit cuts text that is already longer than the limit. With a limit of 100, a stored
    // name of 120 characters opens with its first 100, and saving sends those.
    main->setMaxLength(shape.maxLength);
    TiskrelDecoratedField* mainField = tiskrelInputDecoration(main, {.label = shape.mainLabel, .hintText = shape.mainHint});
    column->addWidget(mainField);
    inputs.append(main);

    QList<QLineEdit*> translations;
    auto* translationBox = new QWidget(body);
    auto* translationColumn = new QVBoxLayout(translationBox);
    translationColumn->setContentsMargins(0, 0, 0, 0);
    translationColumn->setSpacing(12);
    // Becomes true as soon as one stored translation has text, so that a folded box does not hide
    // it at first.
    bool anyTranslation = false;
    for (int i = 0; i < 3; ++i) {
        const std::string key = std::string("label_") + kSafetyLanguages[i];
        auto* field = new QLineEdit(json::text(entry, key.c_str()), translationBox);
        field->setObjectName(shape.translationElement + QString::fromLatin1(kSafetyLanguages[i]));
        field->setMaxLength(shape.maxLength);
        anyTranslation = anyTranslation || !field->text().isEmpty();
        translationColumn->addWidget(tiskrelInputDecoration(field, {.label = shape.translationLabels.value(i)}));
        translations.append(field);
        inputs.append(field);
    }
    if (shape.foldedTranslations) {
        auto* fold = new QToolButton(body);
        fold->setObjectName(QStringLiteral("safety-translations"));
        fold->setText(QStringLiteral("Traductions"));
        fold->setCheckable(true);
        fold->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        fold->setAutoRaise(true);
        const auto arrow = [fold](bool open) { fold->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); };
        // The box is the context object of the connection, so the slot is dropped if the box is
        // destroyed first.
        QObject::connect(fold, &QToolButton::toggled, translationBox, [translationBox, arrow](bool open) {
            translationBox->setVisible(open);
            arrow(open);
        });
        // Open at first when a translation holds text.
        fold->setChecked(anyTranslation);
        // Set by hand because setChecked(false) on an unchecked button emits no toggled signal.
        // Without these two lines an entry with no translation would start with the box open and
        // no right arrow.
        translationBox->setVisible(anyTranslation);
        arrow(anyTranslation);
        column->addWidget(fold, 0, Qt::AlignLeft);
    }
    // Folding hides the box but takes nothing out of the save: confirm reads the fields whether
    // they are visible or not.
    column->addWidget(translationBox);

    // Stays null for a new entry; confirm and busy both test it before use.
    SettingsSwitchLine* active = nullptr;
    if (shape.existing) {
        active = new SettingsSwitchLine(QStringLiteral("Actif"), shape.activeLine, {}, body);
        active->setObjectName(shape.activeElement);
        SettingsSwitchLine* line = active;
        QObject::connect(active->control(), &QAbstractButton::clicked, active, [line] { line->setValue(!line->value()); });
        active->setValue(safetyIsActive(entry));
        column->addWidget(active);
        if (!shape.usedNote.isEmpty()) {
            QLabel* note = plainLabel(shape.usedNote, body, "safety-type-used");
            note->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
            column->addWidget(note);
        }
    }

    // Holds the buttons in the order given to the dialog: delete when offered, cancel, save.
    // busy() locks the same list, so a button added here is locked during a write too.
    QList<QWidget*> actions;
    QPushButton* remove = nullptr;
    if (shape.offersDelete) {
        remove = new QPushButton(QStringLiteral("Supprimer"), body);
        remove->setObjectName(QStringLiteral("safety-delete"));
        TiskrelTheme::setVariant(remove, QStringLiteral("text"));
        TiskrelTheme::keepFresh(remove, [remove] {
            remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(TiskrelTheme::colors(remove).error.name()));
        });
        actions.append(remove);
    }
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), body);
    cancel->setObjectName(QStringLiteral("safety-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    actions.append(cancel);
    auto* save = new QPushButton(shape.saveLabel, body);
    save->setObjectName(shape.saveElement);
    TiskrelTheme::setVariant(save, QStringLiteral("filled"));
    actions.append(save);

    auto* frame = new FocusDialog(shape.title, new SettingsAppearance(body), actions);
    // The padding is added on both sides so that the shape's width is what remains for the fields.
    frame->setMaxWidth(shape.width + 2 * FocusDialog::kPadding);
    frame->setObjectName(QStringLiteral("safety-entry-dialog"));

    // Turns the whole form off while a write runs and on again after it. Cancel is among the
    // actions, so the dialog cannot be left by that button in the middle of a write. The lists are
    // captured by value because this function object is copied into the save and delete steps.
    const std::function<void(bool)> busy = [inputs, actions, active](bool running) {
        for (QWidget* input : inputs)
            input->setEnabled(!running);
        for (QWidget* button : actions)
            button->setEnabled(!running);
        if (active)
            active->setEnabled(!running);
    };
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] {
        // The frame may not be on a route, so the pointer is tested before closing.
        if (FocusRoute* route = FocusRoute::of(frame))
            route->close();
    });
    const std::string mainKey = shape.mainKey;
    // Checks the main field, gathers the values and starts the write. It captures by value and
    // passes copies of write and busy, so it can run again when a first attempt has failed.
    const auto confirm = [frame, main, mainField, translations, active, save, write, busy, mainKey] {
        // Enter in the main field calls this without passing through the button, so the button's
        // disabled state has to be checked here to stop a second write while one runs.
        if (!save->isEnabled())
            return;
        const std::optional<QString> error = safetyRequiredError(main->text());
        // An empty text clears the error left by an earlier try, so this runs before the early
        // return and not just on failure.
        mainField->setErrorText(error.value_or(QString()));
        if (error)
            return;
        SafetyReferenceResult result;
        // Values are trimmed: "  Chute " is sent as "Chute". An emptied translation is sent as an
        // empty string rather than left out, so the backend receives the clearing.
        result.values[mainKey] = main->text().trimmed().toStdString();
        for (int i = 0; i < 3; ++i)
            result.values[std::string("label_") + kSafetyLanguages[i]] = translations[i]->text().trimmed().toStdString();
        // A new entry has no switch and is sent as active.
        result.values["active"] = active ? active->value() : true;
        launch(frame, safetyWriteThenClose(frame, write, std::move(result), busy));
    };
    QObject::connect(save, &QPushButton::clicked, frame, confirm);
    QObject::connect(main, &QLineEdit::returnPressed, frame, confirm);
    if (remove) {
        // Taken from the stored entry, so the confirmation names what will be deleted even if the
        // field has been changed since.
        const QString name = json::text(entry, shape.mainKey);
        QObject::connect(remove, &QPushButton::clicked, frame, [frame, name, write, busy] {
            launch(frame, safetySettingsEntryDelete(QPointer<QWidget>(frame), name, write, busy));
        });
    }
    const bool focusMain = !shape.existing;
    // The frame is already built, so the builder just returns it. The focus is queued to be set
    // once control is back in the event loop, after this call has returned the frame. An existing
    // entry opens without it.
    FocusRoute::Builder builder = [frame, main, focusMain](FocusRoute*) -> QWidget* {
        if (focusMain)
            QMetaObject::invokeMethod(main, [main] { main->setFocus(); }, Qt::QueuedConnection);
        return frame;
    };
    co_return co_await showFocusDialog<SafetyReferenceResult>(context, builder);
}

// A list row: a card with the title (faded when inactive), the second line
// when there is one, the "Inactif" pill; a tap only for a manager.
QPushButton* safetySettingsEntryCard(const QString& key, const QString& icon, const QString& title, const QString& line, bool active,
                             bool tappable, QWidget* parent)
{
    auto* card = new SafetyCardButton(parent);
    // The style below selects the card by this name, which keeps the border and background off its
    // children. The two must stay equal or the card loses its look.
    card->setObjectName(key);
    card->setAccessibleName(title);
    card->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    card->setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The three texts go through one arg() call, so a percent sign in the key is not taken for
        // a marker. HexArgb keeps the outline's opacity, which a plain name() would drop.
        card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: 14px;"
                                           " text-align: left; padding: 0; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    if (!icon.isEmpty()) {
        auto* leading = new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }, card);
        // Lets clicks on the icon pass through to the card. The two labels below need the same, or
        // a tap on the text would not reach the button.
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, card, "safety-entry-title");
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    if (!active)
        TiskrelTheme::setTextRole(titleLabel, QStringLiteral("hint"));
    texts->addWidget(titleLabel);
    if (!line.isEmpty()) {
        QLabel* second = plainLabel(line, card, "safety-entry-line");
        second->setAttribute(Qt::WA_TransparentForMouseEvents);
        second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    if (!active)
        row->addWidget(safetyInactiveChip(card), 0, Qt::AlignVCenter);
    return card;
}

QPushButton* safetySettingsAddButton(QWidget* parent)
{
    auto* add = new QPushButton(QStringLiteral("Ajouter"), parent);
    add->setObjectName(QStringLiteral("safety-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    return add;
}

QWidget* safetySettingsListBody(SafetyEditableList* list)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 4, 16, 0);
    column->addWidget(list);
    return holder;
}

// Shows a failure of a write's follow-up refresh in the snack bar.
QCoro::Task<void> safetySettingsRefreshTelling(QWidget* context, QCoro::Task<void> refresh)
{
    // A cancelled wait is passed on untouched, since its context is gone and has nowhere to show a
    // message. Other failures end here: the write itself has succeeded, and its caller must not
    // see it as failed.
    try {
        co_await guarded(context, std::move(refresh));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(context, settingsError(std::current_exception()));
    }
}

} // namespace

// Joins the translations that hold text, in the order of the language list. With "Val" in Dutch,
// nothing in English and "Caída" in Spanish the line is "NL : Val · ES : Caída"; with none it is
// empty and the card shows no second line.
QString safetyTranslationsLine(const Json& entry)
{
    QStringList parts;
    for (const char* language : kSafetyLanguages) {
        const QString text = json::text(entry, (std::string("label_") + language).c_str());
        if (!text.trimmed().isEmpty())
            parts.append(QString::fromLatin1(language).toUpper() + QStringLiteral(" : ") + text);
    }
    return parts.join(QStringLiteral(" · "));
}

namespace {
// Reads the count as a double and gives 0 when it is absent, not a number or infinite. The clamp
// to 9.0e15 keeps it well inside qint64, and below 2^53, up to which a double holds whole numbers
// exactly.
qint64 safetySettingsIncidentCount(const Json& type)
{
    const std::optional<double> count = json::doubleOf(json::at(type, "incidents_count"));
    if (!count || !std::isfinite(*count))
        return 0;
    return checked::truncated(std::clamp(*count, -9.0e15, 9.0e15)).value_or(0);
}
} // namespace

// Decides whether the type dialog offers deletion. A type without a readable count passes for
// unused, as its count is 0.
bool safetyTypeUsed(const Json& type) { return safetySettingsIncidentCount(type) > 0; }

QString safetyIncidentCountText(const Json& type)
{
    // Zero and below give "Aucun incident", 1 gives "1 incident" and 2 gives "2 incidents".
    const qint64 count = safetySettingsIncidentCount(type);
    if (count <= 0)
        return QStringLiteral("Aucun incident");
    return QString::number(count) + (count == 1 ? QStringLiteral(" incident") : QStringLiteral(" incidents"));
}

// One id per entry, in list order: that order is what the reorder calls send, so nothing may be
// sorted or skipped here.
QStringList safetyIdsOf(const QList<Json>& entries)
{
    QStringList ids;
    for (const Json& entry : entries)
        ids.append(json::text(entry, "id"));
    return ids;
}

// Turns a reference group into a dialog shape: the group supplies the wording and the entry
// decides between adding and editing. An entry that is not an object means a new one.
QCoro::Task<std::optional<SafetyReferenceResult>> safetyReferenceDialog(QWidget* context, Json group, Json entry,
                                                                        SafetyResultWrite write)
{
    const bool existing = entry.is_object();
    SafetySettingsDialogShape shape;
    shape.title = existing ? QStringLiteral("Modifier") : QStringLiteral("Ajouter ") + json::text(group, "singular");
    shape.mainLabel = json::text(group, "field");
    // A group without its own field name falls back to a general label.
    if (shape.mainLabel.isEmpty())
        shape.mainLabel = QStringLiteral("Libellé");
    shape.mainHint = json::text(group, "placeholder");
    shape.mainElement = QStringLiteral("safety-label");
    shape.translationLabels = {QStringLiteral("Néerlandais"), QStringLiteral("Anglais"), QStringLiteral("Espagnol")};
    shape.translationElement = QStringLiteral("safety-label-");
    shape.existing = existing;
    shape.activeLine = QStringLiteral("Proposé dans les formulaires.");
    shape.activeElement = QStringLiteral("safety-active");
    // Each existing reference entry can be deleted; there is no usage check here, unlike the
    // incident types.
    shape.offersDelete = existing;
    shape.saveLabel = existing ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter");
    shape.saveElement = QStringLiteral("safety-save");
    co_return co_await safetySettingsEntryDialog(context, std::move(shape), std::move(entry), std::move(write));
}

QCoro::Task<std::optional<SafetyReferenceResult>> safetyIncidentTypeDialog(QWidget* context, Json type, SafetyResultWrite write)
{
    const bool existing = type.is_object();
    // A used type loses the delete button and gets the note on deactivating it instead. The test
    // on existing comes first, so a new type is never looked up for a count.
    const bool used = existing && safetyTypeUsed(type);
    SafetySettingsDialogShape shape;
    shape.title = existing ? QStringLiteral("Modifier le type") : QStringLiteral("Ajouter un type d’incident");
    shape.width = 460;
    shape.maxLength = 100;
    // Just the main name has its own key here. The translations still use the "label_" keys of the
    // shared dialog.
    shape.mainKey = "name";
    shape.mainLabel = QStringLiteral("Nom");
    shape.mainHint = QStringLiteral("Nom du risque");
    shape.mainElement = QStringLiteral("safety-type-name");
    shape.foldedTranslations = false;
    shape.translationLabels = {QStringLiteral("Libellé néerlandais"), QStringLiteral("Libellé anglais"),
                              QStringLiteral("Libellé espagnol")};
    shape.translationElement = QStringLiteral("safety-type-label-");
    shape.existing = existing;
    shape.activeLine = QStringLiteral("Proposé à la déclaration d’un incident.");
    shape.activeElement = QStringLiteral("safety-type-active");
    shape.offersDelete = existing && !used;
    if (used)
        shape.usedNote = QStringLiteral("Utilisé par des incidents : désactivez-le plutôt que de le supprimer.");
    shape.saveLabel = existing ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter");
    shape.saveElement = QStringLiteral("safety-type-save");
    co_return co_await safetySettingsEntryDialog(context, std::move(shape), std::move(type), std::move(write));
}

// ---- the reference list page

SafetyReferencesPage::SafetyReferencesPage(std::shared_ptr<SafetyService> service, Json group, bool canManage, QWidget* parent)
    : TiskrelScreenScaffold(json::text(group, "label"), nullptr, parent), _service(std::move(service)), _group(std::move(group)),
      _kind(json::text(_group, "key")), _canManage(canManage), _entries(json::objectsAt(_group, "items"))
{
    // The title is read from the parameter before it is moved, as the base class is initialised
    // first. The kind and the entries are then read from the member _group, which must therefore
    // be declared before them in the class.
    setObjectName(QStringLiteral("safety-references-page"));
    setEyebrow(QStringLiteral("Prévention"));
    setIcon(SafetySettingsPanel::_referenceIcon(_kind));
    if (!_service)
        _service = std::make_shared<SafetyService>();

    SafetyEditableList::Setup setup;
    setup.canManage = _canManage;
    // Role and phone are searched along with the label, so an entry can be found by a number that
    // its row does not show.
    setup.searchText = [](const Json& entry) {
        return json::text(entry, "label") + QLatin1Char(' ') + json::text(entry, "role") + QLatin1Char(' ') +
               json::text(entry, "phone");
    };
    setup.row = [this](const Json& entry, QWidget* parent) { return _row(entry, parent); };
    setup.reorder = [this](QList<Json> entries) { _sendOrder(std::move(entries)); };
    // A null Json is how a new entry is asked for; _edit, the dialog and _write all test
    // is_object() to tell it from an edit.
    setup.add = [this] { launch(this, _edit(Json())); };
    setup.addLabel = QStringLiteral("Ajouter ") + json::text(_group, "singular");
    setup.help = json::text(_group, "help");
    setup.refresh = [this] { return _refresh(); };
    _list = new SafetyEditableList(_entries, std::move(setup));
    setBody(safetySettingsListBody(_list));
    // The floating button and setup.add start the same edit, so a change to one belongs in the
    // other.
    if (_canManage) {
        QPushButton* add = safetySettingsAddButton(this);
        connect(add, &QPushButton::clicked, this, [this] { launch(this, _edit(Json())); });
        setFloatingActionButton(add);
    }
}

QWidget* SafetyReferencesPage::_row(const Json& entry, QWidget* parent)
{
    QPushButton* card = safetySettingsEntryCard(QStringLiteral("safety-item-") + json::text(entry, "id"), {}, json::text(entry, "label"),
                                        safetyTranslationsLine(entry), safetyIsActive(entry), _canManage, parent);
    if (_canManage) {
        // The reference is good for this call, while the click comes later, so the lambda holds a
        // copy. The dialog therefore opens with the entry as it was when the row was built, and
        // rows must be rebuilt after each change.
        const Json record = entry;
        connect(card, &QPushButton::clicked, this, [this, record] { launch(this, _edit(record)); });
    }
    return card;
}

// Called by the dialog through the callback from _edit. Deletion is looked at first; otherwise an
// entry that is not an object is saved without an id, which makes it a new one. The bool and the
// exceptions follow safetySettingsEntryWrite.
QCoro::Task<bool> SafetyReferencesPage::_write(WriteHandle write, Json entry, SafetyReferenceResult result)
{
    const std::shared_ptr<SafetyService> service = _service;
    if (result.deleted) {
        const QString label = json::text(entry, "label");
        co_return co_await safetySettingsEntryWrite(this, service->deleteReference(write, json::text(entry, "id")),
                                             QStringLiteral("« ") + label + QStringLiteral(" » supprimé."));
    }
    const bool existing = entry.is_object();
    const std::optional<QString> id = existing ? std::optional<QString>(json::text(entry, "id")) : std::nullopt;
    co_return co_await safetySettingsEntryWrite(this, service->saveReference(write, id, _kind, result.values),
                                         existing ? QStringLiteral("Élément enregistré.") : QStringLiteral("Élément ajouté."));
}

QCoro::Task<void> SafetyReferencesPage::_edit(Json entry)
{
    QPointer<SafetyReferencesPage> self(this);
    // The callback is held by the dialog and may be called after the page has gone. It keeps a
    // QPointer to test and its own copy of the entry, so nothing in it depends on this coroutine's
    // locals.
    const SafetyResultWrite write = [self, entry](WriteHandle handle, SafetyReferenceResult result) -> QCoro::Task<bool> {
        if (!self)
            return safetySettingsNoWrite();
        return self->_write(handle, entry, std::move(result));
    };
    const std::optional<SafetyReferenceResult> result = co_await guarded(this, safetyReferenceDialog(this, _group, entry, write));
    // No result means that nothing was written, so the list needs no new read.
    if (!result)
        co_return;
    co_await safetySettingsRefreshTelling(this, _refresh());
}

// Reads all the settings and picks this page's group by its key. When no group has that key, the
// entries and the rows stay as they are.
QCoro::Task<void> SafetyReferencesPage::_refresh()
{
    const std::shared_ptr<SafetyService> service = _service;
    const Json answer = co_await guarded(this, service->settings());
    const Json record = SafetySettingsPanel::_recordOf(answer);
    for (const Json& group : json::objectsAt(record, "references")) {
        if (json::text(group, "key") != _kind)
            continue;
        _entries = json::objectsAt(group, "items");
        _list->setEntries(_entries);
        co_return;
    }
}

// Starts the press for a new order coming from the list widget. _entries is not touched here: it
// still holds the former order, which is what the list is set back to when the press does not
// start.
void SafetyReferencesPage::_sendOrder(QList<Json> entries)
{
    // Sent again it sets the same order, but without an answer the list is
    // read again to show the order kept.
    const bool started = runPress(nullptr, this, [this, entries](WriteHandle write) { return _reorder(write, entries); },
                                  {.unknown = AfterUnknown::reload([this] { return _refresh(); }), .key = kOrderKey});
    // The list already shows the moved rows, so they are put back when nothing was sent.
    if (!started)
        _list->setEntries(_entries);
}

QCoro::Task<void> SafetyReferencesPage::_reorder(WriteHandle write, QList<Json> entries)
{
    // Taken over before the answer, so that _entries agrees with what the list shows while the
    // order is being sent. After a refusal the refresh below replaces it.
    _entries = entries;
    const std::shared_ptr<SafetyService> service = _service;
    try {
        co_await guarded(this, service->reorderReferences(write, _kind, safetyIdsOf(entries)));
        co_return;
    } catch (const Cancelled&) {
        // Comes before the general catch because a cancelled wait means the page is gone, and the
        // code below would use it to show a message.
        throw;
    } catch (...) {
        // No answer: the press says so and reads the list again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        showSnackBar(this, settingsError(std::current_exception()));
    }
    // The backend's order comes back; a failure here adds nothing to the first message.
    try {
        co_await _refresh();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

// ---- the incident types page

SafetyIncidentTypesPage::SafetyIncidentTypesPage(std::shared_ptr<SafetyService> service, QList<Json> types, bool canManage,
                                                 QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Types d’incident"), nullptr, parent), _service(std::move(service)),
      _canManage(canManage), _entries(std::move(types))
{
    // Set up like the reference page, but the types arrive as a list of their own, with no group
    // around them, so the wording is fixed here.
    setObjectName(QStringLiteral("safety-incident-types-page"));
    setEyebrow(QStringLiteral("Prévention"));
    setIcon(QStringLiteral("report"));
    if (!_service)
        _service = std::make_shared<SafetyService>();

    SafetyEditableList::Setup setup;
    setup.canManage = _canManage;
    // The Spanish name is not searched.
    setup.searchText = [](const Json& type) {
        return json::text(type, "name") + QLatin1Char(' ') + json::text(type, "label_nl") + QLatin1Char(' ') +
               json::text(type, "label_en");
    };
    setup.row = [this](const Json& type, QWidget* parent) { return _row(type, parent); };
    setup.reorder = [this](QList<Json> entries) { _sendOrder(std::move(entries)); };
    setup.add = [this] { launch(this, _edit(Json())); };
    setup.addLabel = QStringLiteral("Ajouter un type d’incident");
    setup.help = QStringLiteral("Proposés à la déclaration d’un incident.");
    setup.refresh = [this] { return _refresh(); };
    _list = new SafetyEditableList(_entries, std::move(setup));
    setBody(safetySettingsListBody(_list));
    if (_canManage) {
        QPushButton* add = safetySettingsAddButton(this);
        connect(add, &QPushButton::clicked, this, [this] { launch(this, _edit(Json())); });
        setFloatingActionButton(add);
    }
}

// The second line gives the number of incidents rather than the translations, so a manager sees
// which types are in use before opening one.
QWidget* SafetyIncidentTypesPage::_row(const Json& type, QWidget* parent)
{
    QPushButton* card = safetySettingsEntryCard(QStringLiteral("safety-type-") + json::text(type, "id"), QStringLiteral("report"),
                                        json::text(type, "name"), safetyIncidentCountText(type), safetyIsActive(type),
                                        _canManage, parent);
    if (_canManage) {
        // Copied for the click, which comes after the reference has ended.
        const Json record = type;
        connect(card, &QPushButton::clicked, this, [this, record] { launch(this, _edit(record)); });
    }
    return card;
}

// Same contract as on the reference page, with its own service calls: deletion first, then a save
// with an id for a known type and without one for a new type. The name is read from the stored
// type, so the message names what was deleted.
QCoro::Task<bool> SafetyIncidentTypesPage::_write(WriteHandle write, Json type, SafetyReferenceResult result)
{
    const std::shared_ptr<SafetyService> service = _service;
    if (result.deleted) {
        const QString name = json::text(type, "name");
        co_return co_await safetySettingsEntryWrite(this, service->deleteIncidentType(write, json::text(type, "id")),
                                             QStringLiteral("Type « ") + name + QStringLiteral(" » supprimé."));
    }
    const bool existing = type.is_object();
    const std::optional<QString> id = existing ? std::optional<QString>(json::text(type, "id")) : std::nullopt;
    co_return co_await safetySettingsEntryWrite(this, service->saveIncidentType(write, id, result.values),
                                         existing ? QStringLiteral("Type enregistré.") : QStringLiteral("Type ajouté."));
}

QCoro::Task<void> SafetyIncidentTypesPage::_edit(Json type)
{
    QPointer<SafetyIncidentTypesPage> self(this);
    // Tests the page before each use, since the dialog can call this after the page has been
    // destroyed; the write then reports false and nothing is sent.
    const SafetyResultWrite write = [self, type](WriteHandle handle, SafetyReferenceResult result) -> QCoro::Task<bool> {
        if (!self)
            return safetySettingsNoWrite();
        return self->_write(handle, type, std::move(result));
    };
    const std::optional<SafetyReferenceResult> result = co_await guarded(this, safetyIncidentTypeDialog(this, type, write));
    if (!result)
        co_return;
    co_await safetySettingsRefreshTelling(this, _refresh());
}

// Takes the whole list of types from the settings record, with no group to look for. _entries is
// set before the rows, so a later rollback in _sendOrder restores the order last read.
QCoro::Task<void> SafetyIncidentTypesPage::_refresh()
{
    const std::shared_ptr<SafetyService> service = _service;
    const Json answer = co_await guarded(this, service->settings());
    _entries = json::objectsAt(SafetySettingsPanel::_recordOf(answer), "incident_types");
    _list->setEntries(_entries);
}

void SafetyIncidentTypesPage::_sendOrder(QList<Json> entries)
{
    // Sent again it sets the same order, but without an answer the list is
    // read again to show the order kept.
    const bool started = runPress(nullptr, this, [this, entries](WriteHandle write) { return _reorder(write, entries); },
                                  {.unknown = AfterUnknown::reload([this] { return _refresh(); }), .key = kOrderKey});
    // Nothing was sent, so the rows go back to the order still held in _entries.
    if (!started)
        _list->setEntries(_entries);
}

// Sends the ids in their new order. A success ends the method at once with no new read, a refusal
// is shown and followed by a refresh, and an unknown outcome is left to the press that started it.
QCoro::Task<void> SafetyIncidentTypesPage::_reorder(WriteHandle write, QList<Json> entries)
{
    _entries = entries;
    const std::shared_ptr<SafetyService> service = _service;
    try {
        co_await guarded(this, service->reorderIncidentTypes(write, safetyIdsOf(entries)));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No answer: the press says so and reads the list again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        showSnackBar(this, settingsError(std::current_exception()));
    }
    // After a refusal the rows still show the order that was not accepted, so the stored one is
    // read back. A failure of this read stays silent, as the refusal has already been shown.
    try {
        co_await _refresh();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}
