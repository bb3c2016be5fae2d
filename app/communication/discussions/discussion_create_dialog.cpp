/*
 * Runs the creation of a discussion: a form and two search pickers, one for colleagues and one for
 * the linked object. open() shows the form in a focus dialog; the form calls the two pick
 * functions it was given, keeps their results in _people and _subject, and create() checks the
 * input, sends it and closes the dialog with the new discussion. Both pickers search after a delay
 * and number their requests with _counter, so that an answer overtaken by a newer request is
 * ignored. Their detach() ends this work once the route is gone.
 */
#include "communication/discussions/discussion_create_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/tap_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* createNote(const QString& text, const char* key, const QString& role)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(label, role);
    return label;
}

QLineEdit* createSearchField(const QString& label, const char* key)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(key));
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    QAction* lens = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(field, [field, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    return field;
}

// Gives back the scroll area and, through the out parameter, the layout that will receive the
// rows. The parameter must not be null.
QScrollArea* createResultsArea(QVBoxLayout** layout)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* results = new QWidget;
    *layout = new QVBoxLayout(results);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(2);
    // The content widget has its layout before it is handed over: QScrollArea would not show a
    // widget whose layout came later.
    scroll->setWidget(results);
    return scroll;
}

// Empties a layout from inside a click on one of its own widgets: a chip's cross or the object
// button causes the redraw that removes it. Hence deleteLater(), which lets the running handler
// finish. Just the layout's direct widgets are removed; those in a nested layout would stay
// behind.
void clearCreateLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The state of a picker's area: progress, a failure, a prompt, or nothing (rows follow).
bool drawPickerState(QVBoxLayout* results, bool loading, const std::optional<QString>& failure, const char* progressKey,
                     const char* errorKey)
{
    // The area is emptied in every case. True means that it now shows a state and the caller must
    // stop; false means that it is blank and ready for rows. Loading wins over a failure.
    clearCreateLayout(results);
    if (loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QLatin1String(progressKey));
        // An empty range makes the bar show activity without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(200);
        results->addStretch(1);
        results->addWidget(progress, 0, Qt::AlignCenter);
        results->addStretch(1);
        return true;
    }
    if (failure) {
        results->addStretch(1);
        results->addWidget(createNote(*failure, errorKey, QStringLiteral("error")));
        results->addStretch(1);
        return true;
    }
    return false;
}

// The width goes to the dialog and, as a property, to the route that hosts it. The height is
// fixed, so the dialog keeps its size as rows come and go.
QWidget* pickerDialog(const QString& title, QWidget* body, const QList<QWidget*>& actions, int width, int height, const char* key)
{
    auto* dialog = new FocusDialog(title, body, actions, width);
    dialog->setObjectName(QLatin1String(key));
    dialog->setProperty(FocusRoute::kMaxWidthProperty, width);
    dialog->setFixedHeight(height);
    return dialog;
}

} // namespace

// --- the creation dialog ---

const QList<QPair<QString, QString>>& DiscussionCreateDialog::subjectTypes()
{
    // The first member is the type sent with the discussion, the second its French label. The
    // order here is the order in the combo box.
    static const QList<QPair<QString, QString>> types{{QStringLiteral("chantier"), QStringLiteral("Chantier")},
                                                      {QStringLiteral("quote"), QStringLiteral("Devis")},
                                                      {QStringLiteral("intervention"), QStringLiteral("Intervention")},
                                                      {QStringLiteral("client"), QStringLiteral("Client")}};
    return types;
}

// An unknown type gives an empty string, which the object picker's title replaces with a general
// word.
QString DiscussionCreateDialog::subjectTypeLabel(const QString& type)
{
    for (const auto& [value, label] : subjectTypes())
        if (value == type)
            return label;
    return {};
}

// Builds the fixed parts of the form. The object card and the participant chips start empty and
// are filled by their draw methods. Either pick function may be empty; its button then does
// nothing.
DiscussionCreateDialog::DiscussionCreateDialog(DiscussionsService service, PickPeople pickPeople, PickSubject pickSubject, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _pickPeople(std::move(pickPeople)), _pickSubject(std::move(pickSubject))
{
    setObjectName(QStringLiteral("discussion-create"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    QLabel* titleLabel = plainLabel(QStringLiteral("Titre"));
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    column->addWidget(titleLabel);
    _title = new QLineEdit;
    _title->setObjectName(QStringLiteral("discussion-create-title"));
    _title->setPlaceholderText(QStringLiteral("Titre de la discussion"));
    _title->setAccessibleName(QStringLiteral("Titre"));
    _title->setMaxLength(kTitleLimit);
    column->addWidget(_title);
    _counter = plainLabel(QStringLiteral("0/%1").arg(kTitleLimit), nullptr, "discussion-create-counter");
    _counter->setAlignment(Qt::AlignRight);
    _counter->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_counter, QStringLiteral("secondary"));
    // QString::size() and the field's maximum length both count UTF-16 units, so the counter
    // reaches its limit exactly when the field stops accepting text.
    connect(_title, &QLineEdit::textChanged, this,
            [this](const QString& text) { _counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kTitleLimit)); });
    column->addWidget(_counter);

    auto* visibility = new QHBoxLayout;
    visibility->setSpacing(0);
    _private = new QPushButton(QStringLiteral("Participants"));
    _private->setObjectName(QStringLiteral("discussion-create-private"));
    _public = new QPushButton(QStringLiteral("Toute la société"));
    _public->setObjectName(QStringLiteral("discussion-create-public"));
    for (QPushButton* part : {_private, _public}) {
        part->setCheckable(true);
        TiskrelTheme::setVariant(part, QStringLiteral("outlined"));
        visibility->addWidget(part, 1);
    }
    // A click on a checkable button flips it first, even when it was the checked one.
    // chooseVisibility() then sets both buttons from _visibility, so one of the two stays checked.
    connect(_private, &QPushButton::clicked, this, [this] { chooseVisibility(QStringLiteral("private")); });
    connect(_public, &QPushButton::clicked, this, [this] { chooseVisibility(QStringLiteral("public")); });
    column->addLayout(visibility);

    _types = new QComboBox;
    _types->setObjectName(QStringLiteral("discussion-create-type"));
    _types->setAccessibleName(QStringLiteral("Objet lié (facultatif)"));
    _types->setToolTip(QStringLiteral("Objet lié (facultatif)"));
    _types->addItem(QStringLiteral("Aucun objet"), QString());
    for (const auto& [value, label] : subjectTypes())
        _types->addItem(label, value);
    // activated comes from the user alone, so the setCurrentIndex() in chooseSubjectType() does
    // not loop back here. It also fires when the current entry is picked again. "Aucun objet"
    // carries an empty string, which becomes no type at all.
    connect(_types, &QComboBox::activated, this, [this](int index) {
        const QString type = _types->itemData(index).toString();
        chooseSubjectType(type.isEmpty() ? std::nullopt : std::optional<QString>(type));
    });
    QLabel* typeLabel = plainLabel(QStringLiteral("Objet lié (facultatif)"));
    typeLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    column->addWidget(typeLabel);
    column->addWidget(_types);

    _subjectCard = new QFrame;
    _subjectCard->setObjectName(QStringLiteral("discussion-create-subject"));
    TiskrelTheme::setRole(_subjectCard, QStringLiteral("softCard"));
    _subjectLayout = new QVBoxLayout(_subjectCard);
    _subjectLayout->setContentsMargins(12, 10, 12, 10);
    column->addWidget(_subjectCard);

    QLabel* peopleHeading = plainLabel(QStringLiteral("Participants"), nullptr, "discussion-create-people-heading");
    peopleHeading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(peopleHeading);
    _chips = new QWidget;
    _chips->setObjectName(QStringLiteral("discussion-create-people"));
    auto* flow = new TiskrelFlowLayout(_chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chips);
    auto* choose = new QPushButton(QStringLiteral("Choisir des participants"));
    choose->setObjectName(QStringLiteral("discussion-create-choose-people"));
    TiskrelTheme::setVariant(choose, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(choose, QStringLiteral("person_add"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(choose, &QPushButton::clicked, this, [this] { launch(this, _choosePeople()); });
    column->addWidget(choose, 0, Qt::AlignLeft);
    QLabel* note = plainLabel(QStringLiteral("Vous êtes ajouté d’office. Les collègues choisis suivent la discussion."));
    note->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    column->addWidget(note);

    _errorLabel = plainLabel(QString(), nullptr, "discussion-create-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    // Puts the initial state on screen. From here on, whoever changes one of these members calls
    // the matching draw method.
    _drawVisibility();
    _drawSubject();
    _drawPeople();
    _drawError();
}

QString DiscussionCreateDialog::errorText() const { return _error.value_or(QString()); }

// The buttons belong to the action row of the surrounding dialog, not to this widget. _setBusy()
// checks each for null, so the form also works without them.
void DiscussionCreateDialog::setCreateButton(QPushButton* create, QPushButton* cancel)
{
    _createButton = create;
    _cancelButton = cancel;
}

void DiscussionCreateDialog::chooseVisibility(const QString& visibility)
{
    _visibility = visibility;
    _drawVisibility();
}

void DiscussionCreateDialog::chooseSubjectType(const std::optional<QString>& type)
{
    // Another type, or the same again: the object chosen goes.
    _subjectType = type;
    _subject.reset();
    // No type looks up the empty string and finds "Aucun objet". findData() answers -1 for a value
    // outside the list, which max() turns into that same first entry.
    _types->setCurrentIndex(std::max(0, _types->findData(type.value_or(QString()))));
    _drawSubject();
}

void DiscussionCreateDialog::setParticipants(DiscussionPeople people)
{
    _people = std::move(people);
    _drawPeople();
}

void DiscussionCreateDialog::_drawVisibility()
{
    _private->setChecked(_visibility == u"private");
    _public->setChecked(_visibility == u"public");
    // Runs after setChecked(), because the variant and the icon colour both depend on the checked
    // state. The colour function asks the button again on each call instead of keeping the state
    // of now.
    const auto paint = [](QPushButton* part, const QString& icon) {
        tiskrelSetButtonIcon(part, icon, 18, [part](const TiskrelColors& c) { return part->isChecked() ? c.primary : c.onSurfaceVariant; });
        TiskrelTheme::setVariant(part, part->isChecked() ? QStringLiteral("filled") : QStringLiteral("outlined"));
    };
    paint(_private, QStringLiteral("lock"));
    paint(_public, QStringLiteral("groups"));
}

// Rebuilds the card from _subjectType and _subject. Without a type the card is hidden; with a type
// but no object it shows a prompt and "Choisir"; with both it shows the object's label and
// "Changer".
void DiscussionCreateDialog::_drawSubject()
{
    clearCreateLayout(_subjectLayout);
    _subjectCard->setVisible(_subjectType.has_value());
    if (!_subjectType)
        return;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("link"), 20, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(_subject ? json::text(*_subject, "label") : QStringLiteral("Aucun objet choisi"), nullptr,
                               "discussion-create-subject-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
    texts->addWidget(title);
    if (!_subject) {
        QLabel* hint = plainLabel(QStringLiteral("Choisissez un objet existant."), nullptr, "discussion-create-subject-hint");
        hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        texts->addWidget(hint);
    }
    row->addLayout(texts, 1);
    auto* button = new QPushButton(_subject ? QStringLiteral("Changer") : QStringLiteral("Choisir"));
    button->setObjectName(QStringLiteral("discussion-create-choose-subject"));
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    connect(button, &QPushButton::clicked, this, [this] { launch(this, _chooseSubject()); });
    row->addWidget(button, 0, Qt::AlignVCenter);
    // The row is wrapped in a widget because clearCreateLayout() removes direct widgets: a bare
    // nested layout would leave its labels and button in the card at the next redraw.
    auto* holder = new QWidget;
    holder->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    _subjectLayout->addWidget(holder);
}

// Draws one chip per participant and hides the area when there is none, so that it takes no space
// in the form.
void DiscussionCreateDialog::_drawPeople()
{
    clearCreateLayout(_chips->layout());
    _chips->setVisible(!_people.isEmpty());
    for (const auto& [ref, name] : _people) {
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("discussion-create-person-") + ref);
        auto* line = new QHBoxLayout(chip);
        line->setContentsMargins(10, 2, 2, 2);
        line->setSpacing(2);
        QLabel* text = plainLabel(name, nullptr, "discussion-create-person-name");
        text->setWordWrap(false);
        line->addWidget(text);
        auto* cross = new QPushButton;
        cross->setObjectName(QStringLiteral("discussion-create-person-remove"));
        cross->setToolTip(QStringLiteral("Retirer"));
        cross->setAccessibleName(QStringLiteral("Retirer ") + name);
        TiskrelTheme::setVariant(cross, QStringLiteral("icon"));
        tiskrelSetButtonIcon(cross, QStringLiteral("close"), 14, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // A copy, because ref points into _people, which the handler replaces.
        const QString removed = ref;
        connect(cross, &QPushButton::clicked, this, [this, removed] {
            // The remaining people are gathered in a new list before setParticipants() swaps it
            // in, so _people is not altered while it is being walked. The redraw that follows also
            // discards the chip whose cross was clicked.
            DiscussionPeople kept;
            for (const auto& person : _people)
                if (person.first != removed)
                    kept.append(person);
            setParticipants(std::move(kept));
        });
        line->addWidget(cross);
        TiskrelTheme::keepFresh(chip, [chip] {
            const TiskrelColors& c = TiskrelTheme::colors(chip);
            chip->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:14px;}").arg(c.primaryContainer.name()));
        });
        _chips->layout()->addWidget(chip);
    }
}

void DiscussionCreateDialog::_drawError()
{
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

// Locks just the two dialog buttons. The fields stay editable during the write, which does not
// matter to it as it works on copies taken beforehand.
void DiscussionCreateDialog::_setBusy(bool busy)
{
    if (_createButton)
        _createButton->setEnabled(!busy);
    if (_cancelButton)
        _cancelButton->setEnabled(!busy);
}

QCoro::Task<void> DiscussionCreateDialog::_chooseSubject()
{
    if (!_subjectType || !_pickSubject)
        co_return;
    // The local copy keeps the function alive across the wait. If it is a coroutine lambda, its
    // captures live in the function object and must last until its task ends.
    const auto pick = _pickSubject;
    const std::optional<Json> chosen = co_await guarded(this, pick(*_subjectType));
    if (!chosen)
        co_return; // cancelled: the object chosen before stays
    _subject = *chosen;
    _drawSubject();
}

// Unlike the object picker, this one has no cancelled outcome: the list that comes back replaces
// _people, whatever way the picker was closed.
QCoro::Task<void> DiscussionCreateDialog::_choosePeople()
{
    if (!_pickPeople)
        co_return;
    const auto pick = _pickPeople;
    DiscussionPeople people = co_await guarded(this, pick(_people));
    setParticipants(std::move(people));
}

namespace {

// A free coroutine with parameters by value: they are copied into its frame and last as long as
// the request. The captures of a coroutine lambda would vanish with the lambda.
QCoro::Task<DiscussionCreated> discussionCreate(DiscussionsService service, WriteHandle write, QStringList refs, std::optional<Json> subject, QString title,
                                                QString visibility)
{
    const Json answer = co_await service.create(write, refs, subject, title, visibility);
    // The id is taken from "data" in the answer; the title is the one typed, trimmed, not one read
    // back from the server.
    co_return DiscussionCreated{json::textOf(json::at(json::objectAt(answer, "data"), "id")), title.trimmed()};
}

} // namespace

// Checks the form, copies its state and sends it. A failed check shows its message in the form and
// sends nothing. On success the dialog closes with the new discussion's id and title.
QCoro::Task<void> DiscussionCreateDialog::create()
{
    // Ignores a second call while a save is running, so that one form does not create two
    // discussions.
    if (isDialogSaving(this))
        co_return;
    if (_title->text().trimmed().isEmpty()) {
        _error = QStringLiteral("Donnez un titre à la discussion.");
        _drawError();
        co_return;
    }
    // A type without an object is refused rather than dropped: the user either picks an object or
    // goes back to "Aucun objet".
    if (_subjectType && !_subject) {
        _error = QStringLiteral("Choisissez un objet dans la liste.");
        _drawError();
        co_return;
    }
    // The references alone are sent; the names serve the chips.
    QStringList refs;
    for (const auto& person : _people)
        refs << person.first;
    std::optional<Json> subject;
    // Describes the linked object for the backend. A quote with id 42 gives app "gestion", type
    // "quote", id "42" as text, and its label.
    if (_subject) {
        Json object = Json::object();
        object["app"] = "gestion";
        object["type"] = json::str(*_subjectType);
        object["id"] = json::str(json::text(*_subject, "id"));
        object["label"] = json::str(json::text(*_subject, "label"));
        subject = std::move(object);
    }
    const QString title = _title->text();
    // The route stays while the creation runs, so its outcome shows here.
    WriteStep<QCoro::Task<DiscussionCreated>()> write = [service = _service, refs, subject, title, visibility = _visibility](WriteHandle handle) {
        return discussionCreate(service, handle, refs, subject, title, visibility);
    };
    DialogSaveSteps steps{.busy = [this](bool on) { _setBusy(on); },
                          .failure = [this](QString text) {
                              // An empty text stands for no error: _error is emptied and
                              // _drawError() hides the line.
                              _error = text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
                              _drawError();
                          },
                          .unknown = AfterUnknown::notOfferedAgain("a new discussion has no key to look it up by; the list reads again once the dialog closes")};
    co_await dialogWriteThenClose<DiscussionCreated>(this, std::move(write), std::move(steps));
}

// Shows the form over context and waits for its route to close. The result holds the discussion
// when create() succeeded and is empty when the dialog was closed without a value, as "Annuler"
// does.
QCoro::Task<std::optional<DiscussionCreated>> DiscussionCreateDialog::open(QWidget* context, DiscussionsService service, PickPeople pickPeople,
                                                                          PickSubject pickSubject)
{
    auto builder = [service, pickPeople, pickSubject](FocusRoute* route) -> QWidget* {
        auto* body = new DiscussionCreateDialog(service, pickPeople, pickSubject);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("discussion-create-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* create = new QPushButton(QStringLiteral("Créer"));
        create->setObjectName(QStringLiteral("discussion-create-submit"));
        TiskrelTheme::setVariant(create, QStringLiteral("filled"));
        // The launch is bound to the form, which owns the state that create() reads, and not to
        // the button.
        QObject::connect(create, &QPushButton::clicked, body, [body] { launch(body, body->create()); });
        body->setCreateButton(create, cancel);
        auto* dialog = new FocusDialog(QStringLiteral("Nouvelle discussion"), body, {cancel, create}, kWidth);
        dialog->setObjectName(QStringLiteral("discussion-create-dialog"));
        dialog->setProperty(FocusRoute::kMaxWidthProperty, kWidth);
        // Focus waits for the next turn of the event loop, because the dialog has not been
        // returned to its route yet. With body as context, the call is dropped if the form is gone
        // by then.
        QTimer::singleShot(0, body, [body] { body->titleField()->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<DiscussionCreated>(context, std::move(builder));
}

// --- the colleague picker ---

DiscussionParticipantPicker::DiscussionParticipantPicker(DiscussionsService service, std::shared_ptr<DiscussionPeople> people, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _people(std::move(people))
{
    setObjectName(QStringLiteral("discussion-people-picker"));
    // Its ticks reach the opener however it closes: nothing to lose.
    TiskrelLeaveGuard::optOut(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _field = createSearchField(QStringLiteral("Rechercher un collègue (2 lettres)"), "discussion-people-search");
    // textEdited reports the user's typing but not a setText() made by code.
    connect(_field, &QLineEdit::textEdited, this, [this] { _schedule(); });
    column->addWidget(_field);
    column->addWidget(createResultsArea(&_results), 1);
    _delay.setSingleShot(true);
    connect(&_delay, &QTimer::timeout, this, [this] {
        const QString text = _field->text().trimmed();
        // Too short a text goes back to the prompt without a request. The counter is raised here
        // as well, so the answer of a lookup still running cannot bring its rows back.
        if (text.size() < 2) {
            ++_counter;
            _answer.reset();
            _failure.reset();
            _loading = false;
            _draw();
            return;
        }
        // The counter is raised before the call, so the lookup holds the newest number and the
        // earlier ones become outdated.
        launch(this, _lookup(text, ++_counter));
    });
    _draw();
}

DiscussionParticipantPicker::~DiscussionParticipantPicker() { detach(); }

// Ends the picker's work. It may run twice, from the route's destruction and from the destructor,
// with the same result: no timer is left running and late answers are ignored.
void DiscussionParticipantPicker::detach()
{
    _closed = true;
    _delay.stop();
}

void DiscussionParticipantPicker::_schedule()
{
    if (_closed)
        return;
    // Starting a running timer begins its delay anew, so the lookup follows the last keystroke
    // instead of each one.
    _delay.start(kDiscussionPickerDelay.value());
}

// Replaces the rows with the progress bar, asks the service, then stores either the answer or the
// failure text. The request number decides whether the outcome may still be stored.
QCoro::Task<void> DiscussionParticipantPicker::_lookup(QString text, int request)
{
    _loading = true;
    _failure.reset();
    _draw();
    // A copy in the coroutine's frame, so the request does not depend on the widget's member while
    // it waits.
    const DiscussionsService service = _service;
    try {
        Json answer = co_await guarded(this, service.participants(text));
        // An outdated lookup leaves without touching _loading, which by now describes the newer
        // request.
        if (_closed || request != _counter)
            co_return;
        _answer = std::move(answer);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (_closed || request != _counter)
            co_return;
        // The former answer goes too, so _answer and _failure are not both set after a failure.
        _answer.reset();
        _failure = settingsError(failure);
    }
    _loading = false;
    _draw();
}

// Removes the person if the id is in the list, else appends them. From a, b, toggling a gives b,
// and toggling it again gives b, a. The id alone identifies a person; the name is kept for
// display.
void DiscussionParticipantPicker::toggle(const QString& id, const QString& name)
{
    for (qsizetype i = 0; i < _people->size(); ++i) {
        if (_people->at(i).first == id) {
            _people->removeAt(i);
            return;
        }
    }
    _people->append({id, name});
}

// Shows the first state that applies: progress or failure, the prompt before any answer, the empty
// note, then the rows.
void DiscussionParticipantPicker::_draw()
{
    if (drawPickerState(_results, _loading, _failure, "discussion-people-progress", "discussion-people-error"))
        return;
    if (!_answer) {
        _results->addStretch(1);
        _results->addWidget(createNote(QStringLiteral("Tapez au moins deux lettres."), "discussion-people-prompt", QStringLiteral("secondary")));
        _results->addStretch(1);
        return;
    }
    const QList<Json> rows = json::objectsAt(*_answer, "data");
    if (rows.isEmpty()) {
        _results->addStretch(1);
        _results->addWidget(createNote(QStringLiteral("Aucun collègue trouvé."), "discussion-people-empty", QStringLiteral("secondary")));
        _results->addStretch(1);
        return;
    }
    for (const Json& colleague : rows) {
        const QString id = json::textOf(json::at(colleague, "id"));
        // The row needs a visible text, so the e-mail stands in for a missing name and a general
        // word for a missing e-mail. The same text becomes the name on the chip.
        QString title = json::text(colleague, "name");
        if (title.isEmpty())
            title = json::text(colleague, "email");
        if (title.isEmpty())
            title = QStringLiteral("Collègue");
        // The tick comes from the shared list and not from the former rows, so a person chosen in
        // one search is still ticked when another search finds them.
        bool ticked = false;
        for (const auto& person : *_people)
            ticked = ticked || person.first == id;
        auto* box = new QCheckBox(title);
        box->setObjectName(QStringLiteral("discussion-people-row-") + id);
        // Set before the signal is connected: otherwise restoring a tick would call toggle() and
        // take the person off the list.
        box->setChecked(ticked);
        connect(box, &QCheckBox::toggled, this, [this, id, title] { toggle(id, title); });
        auto* row = new QWidget;
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(0);
        line->addWidget(box);
        const QString detail = json::text(colleague, "detail");
        if (!detail.isEmpty()) {
            QLabel* second = plainLabel(detail, nullptr, "discussion-people-detail");
            second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
            second->setContentsMargins(26, 0, 0, 0);
            line->addWidget(second);
        }
        _results->addWidget(row);
    }
    _results->addStretch(1);
}

QCoro::Task<DiscussionPeople> DiscussionParticipantPicker::pick(QWidget* context, DiscussionsService service, DiscussionPeople people)
{
    // The opener's list is copied once. The picker and this coroutine share the copy, so it can
    // still be read below after the picker has been destroyed.
    auto copy = std::make_shared<DiscussionPeople>(std::move(people));
    auto builder = [service, copy](FocusRoute* route) -> QWidget* {
        auto* picker = new DiscussionParticipantPicker(service, copy);
        // Leaves 170 pixels of the dialog's fixed height for what surrounds the picker.
        picker->setFixedHeight(kHeight - 170);
        auto* done = new QPushButton(QStringLiteral("Terminé"));
        done->setObjectName(QStringLiteral("discussion-people-done"));
        TiskrelTheme::setVariant(done, QStringLiteral("filled"));
        // The value is just a way to close; pick() discards it.
        QObject::connect(done, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        QObject::connect(route, &QObject::destroyed, picker, [picker] { picker->detach(); });
        QTimer::singleShot(0, picker, [picker] { picker->field()->setFocus(); });
        return pickerDialog(QStringLiteral("Participants"), picker, {done}, kWidth, kHeight, "discussion-people-dialog");
    };
    (void)co_await showFocusDialog<bool>(context, std::move(builder));
    // However it closed, the ticks made in it count.
    co_return *copy;
}

// --- the object picker ---

DiscussionSubjectPicker::DiscussionSubjectPicker(DiscussionsService service, QString type, std::function<void(Json)> chosen, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _type(std::move(type)), _chosen(std::move(chosen))
{
    setObjectName(QStringLiteral("discussion-subject-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _field = createSearchField(QStringLiteral("Rechercher une référence, un nom"), "discussion-subject-search");
    connect(_field, &QLineEdit::textEdited, this, [this] {
        if (!_closed)
            _delay.start(kDiscussionPickerDelay.value());
    });
    column->addWidget(_field);
    column->addWidget(createResultsArea(&_results), 1);
    _delay.setSingleShot(true);
    connect(&_delay, &QTimer::timeout, this, [this] { launch(this, _lookup(_field->text(), ++_counter)); });
    _draw();
    // A first lookup with an empty text runs at once, so the picker has something to offer before
    // the user types.
    launch(this, _lookup(QString(), ++_counter));
}

DiscussionSubjectPicker::~DiscussionSubjectPicker() { detach(); }

void DiscussionSubjectPicker::detach()
{
    _closed = true;
    _delay.stop();
}

// Follows the same rules as the colleague lookup: the newest request alone may store its outcome,
// and an older one returns without changing the state.
QCoro::Task<void> DiscussionSubjectPicker::_lookup(QString text, int request)
{
    _loading = true;
    _failure.reset();
    _draw();
    const DiscussionsService service = _service;
    try {
        Json answer = co_await guarded(this, service.subjects(text, _type));
        if (_closed || request != _counter)
            co_return;
        _answer = std::move(answer);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (_closed || request != _counter)
            co_return;
        _answer.reset();
        _failure = settingsError(failure);
    }
    _loading = false;
    _draw();
}

void DiscussionSubjectPicker::_draw()
{
    // Before the first answer the area stays blank, with no prompt, as the constructor's own
    // lookup soon fills it.
    if (drawPickerState(_results, _loading, _failure, "discussion-subject-progress", "discussion-subject-error") || !_answer)
        return;
    const QList<Json> rows = json::objectsAt(*_answer, "data");
    if (rows.isEmpty()) {
        _results->addStretch(1);
        _results->addWidget(createNote(QStringLiteral("Aucun objet trouvé."), "discussion-subject-empty", QStringLiteral("secondary")));
        _results->addStretch(1);
        return;
    }
    for (const Json& object : rows) {
        const QString id = json::textOf(json::at(object, "id"));
        QString title = json::text(object, "label");
        if (title.isEmpty())
            title = id;
        // Keeps just the members the form needs. The label falls back to the id, so a quote with
        // id 42 and no label is handed on as id "42", label "42", type "quote", and the card still
        // has a text to show.
        Json picked = Json::object();
        picked["id"] = json::str(id);
        picked["label"] = json::str(title);
        picked["type"] = json::str(_type);
        auto* row = new TapFrame([this, picked] {
            // After detach() a late tap does nothing, which matters because the callback given by
            // pick() closes a route that may no longer exist.
            if (_chosen && !_closed)
                _chosen(picked);
        });
        row->setObjectName(QStringLiteral("discussion-subject-row-") + id);
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(1);
        line->addWidget(plainLabel(title, nullptr, "discussion-subject-label"));
        const QString detail = json::text(object, "detail");
        if (!detail.isEmpty()) {
            QLabel* second = plainLabel(detail, nullptr, "discussion-subject-detail");
            second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
            line->addWidget(second);
        }
        _results->addWidget(row);
    }
    _results->addStretch(1);
}

// Waits for one object. A tap closes the route with it; "Annuler" closes without a value, and the
// empty result lets the form keep the object it had.
QCoro::Task<std::optional<Json>> DiscussionSubjectPicker::pick(QWidget* context, DiscussionsService service, QString type)
{
    const QString label = DiscussionCreateDialog::subjectTypeLabel(type);
    // "quote" gives "Choisir un Devis"; a type without a label gives "Choisir un objet".
    const QString title = QStringLiteral("Choisir un ") + (label.isEmpty() ? QStringLiteral("objet") : label);
    auto builder = [service, type, title](FocusRoute* route) -> QWidget* {
        auto* picker = new DiscussionSubjectPicker(service, type, [route](Json picked) { route->closeWith(std::move(picked)); });
        picker->setFixedHeight(kHeight - 170);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("discussion-subject-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // The callback above holds a plain pointer to the route, so the picker is detached as soon
        // as the route is destroyed. With the picker as context, the connection ends by itself if
        // the picker goes first.
        QObject::connect(route, &QObject::destroyed, picker, [picker] { picker->detach(); });
        QTimer::singleShot(0, picker, [picker] { picker->field()->setFocus(); });
        return pickerDialog(title, picker, {cancel}, kWidth, kHeight, "discussion-subject-dialog");
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}
