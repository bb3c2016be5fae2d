/*
 * Builds the appointment form, holds its values, and turns them into one request to the agenda
 * service. The constructor copies the appointment, or the defaults for a new one, into fields of
 * the page and then creates the widgets. Date, times, type, client ids, assignments and switches
 * live in those fields, while the typed texts stay in their line and text edits until _body reads
 * them. Handlers change the fields and call _redraw, which writes them back to the tiles,
 * switches, banner and buttons. Saving runs through _check, the worker and time rules, _body and
 * then the shared dialog save step, whose isSaving state locks the buttons.
 */
#include "agenda/agenda_editor_page.h"

#include "agenda/agenda_editor_pickers.h"
#include "agenda/agenda_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/time_picker.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

// Minutes since midnight, from 0 to 1439, with seconds ignored: 08:30 gives 510. _save compares
// two of these and _chooseType adds a duration to one.
int editorMinutes(QTime time) { return time.hour() * 60 + time.minute(); }

// Day first and padded to two digits, so 7 March 2025 reads 07/03/2025. This form is for the tile;
// the request takes its date from agenda::dayText.
QString editorDay(QDate day)
{
    return QStringLiteral("%1/%2/%3").arg(day.day(), 2, 10, QLatin1Char('0')).arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.year());
}

// The key becomes the object name. It goes through fromLatin1, so keep keys to plain ASCII.
QLineEdit* editorLine(const char* key, QWidget* parent)
{
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(key));
    return line;
}

QPlainTextEdit* editorNotes(const char* key, QWidget* parent)
{
    auto* notes = new QPlainTextEdit(parent);
    notes->setObjectName(QString::fromLatin1(key));
    // Tab moves on to the next field; otherwise it would insert a tab character and hold the
    // keyboard inside the notes.
    notes->setTabChangesFocus(true);
    // Two lines.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 2 + 30);
    return notes;
}

// A card of the form: its title, then its rows.
QFrame* editorCard(const QString& title, const char* key, QVBoxLayout** rows, QWidget* parent)
{
    // The parent owns the card. The caller gets the card's column back through rows, with the
    // title already in it, so whatever it adds next lands below the title.
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    column->addWidget(agenda::text(title, card, TiskrelTextStyle::titleSmall, QFont::DemiBold));
    *rows = column;
    return card;
}

QPushButton* editorTile(const char* key, QWidget* parent)
{
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(tile, QStringLiteral("outlined"));
    tile->setMinimumHeight(44);
    return tile;
}

// A switch line: the title, its subtitle under it when there is one.
QCheckBox* editorSwitch(const QString& title, const QString& subtitle, const char* key, QVBoxLayout* rows, QWidget* parent)
{
    // The box and its subtitle share one wrapper with tight spacing, so the rows of the card see
    // them as a single line. The returned box is not connected yet: the caller does that and sets
    // its state through _redraw.
    auto* line = new QWidget(parent);
    auto* column = new QVBoxLayout(line);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* box = new QCheckBox(title, line);
    box->setObjectName(QString::fromLatin1(key));
    // Left alignment keeps the box at its own width instead of stretching it across the card.
    column->addWidget(box, 0, Qt::AlignLeft);
    if (!subtitle.isEmpty()) {
        QLabel* under = agenda::text(subtitle, line, TiskrelTextStyle::bodySmall);
        under->setWordWrap(true);
        TiskrelTheme::setTextRole(under, QStringLiteral("secondary"));
        column->addWidget(under);
    }
    rows->addWidget(line);
    return box;
}

} // namespace

// _editing and _series are read from _inputs, not from the parameter, which has been moved from by
// then. That works because _inputs is declared before them in the class, and members are
// initialised in declaration order.
AgendaEditorPage::AgendaEditorPage(FocusRoute* route, Inputs inputs, QWidget* parent)
    : QFrame(parent), _route(route), _inputs(std::move(inputs)), _editing(_inputs.appointment.has_value()),
      _series(_inputs.appointment && _inputs.appointment->series)
{
    setObjectName(QStringLiteral("agenda-editor-dialog"));
    setProperty(FocusRoute::kMaxWidthProperty, 860);
    // As high as 820 pixels when the window has them; the form scrolls inside.
    setProperty(FocusRoute::kMaxHeightShareProperty, 1.0);
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));

    // The values, set once from the appointment or the defaults.
    _date = _inputs.day;
    // Without an appointment, or when it lacks a start or an end, these hours stand: 08:00 to
    // 09:00 on the day passed in.
    _start = QTime(8, 0);
    _end = QTime(9, 0);
    _workerChoices = _inputs.workers;
    _resourceChoices = _inputs.resources;
    if (_inputs.appointment) {
        const AgendaEventDetail& appointment = *_inputs.appointment;
        // The date follows the start. An appointment without one keeps the day of the inputs and
        // 08:00.
        if (appointment.startsAt) {
            _date = appointment.startsAt->date();
            // Rebuilt from hour and minute so that no seconds stay in the value: the tile and the
            // request show minutes at the finest.
            _start = QTime(appointment.startsAt->time().hour(), appointment.startsAt->time().minute());
        }
        // Just the time of day is taken from the end. The form has one date, the start's, and both
        // times are read against it.
        if (appointment.endsAt)
            _end = QTime(appointment.endsAt->time().hour(), appointment.endsAt->time().minute());
        _typeId = appointment.typeId;
        _private = appointment.isPrivate;
        _notify = appointment.notifyClient;
        _clientId = appointment.clientId;
        _clientUuid = appointment.clientUuid;
        // Duplicates are dropped and the first place is kept, so a, b, a becomes a, b. The picker
        // callbacks below rely on an id standing here at most once.
        for (const QString& id : appointment.workerIds)
            if (!_workers.contains(id))
                _workers.append(id);
        for (qint64 id : appointment.resourceIds)
            if (!_resources.contains(id))
                _resources.append(id);
        // The appointment's own workers and resources that the board does not list, under the names it carries.
        for (qsizetype i = 0; i < appointment.workerIds.size(); ++i) {
            // Names are paired with ids by position. value(i) gives an empty name when the list of
            // names is shorter than the list of ids, where at(i) would assert.
            const QString& id = appointment.workerIds.at(i);
            // A worker missing from the choices would be selected and sent without having a row,
            // so nobody could untick them.
            const bool known = std::any_of(_workerChoices.begin(), _workerChoices.end(), [&](const AgendaWorker& w) { return w.keycloakId == id; });
            if (!known)
                _workerChoices.append({id, appointment.workerNames.value(i)});
        }
        for (qsizetype i = 0; i < appointment.resourceIds.size(); ++i) {
            const qint64 id = appointment.resourceIds.at(i);
            // Same rule as for the workers; the added resource takes the default colour.
            const bool known =
                std::any_of(_resourceChoices.begin(), _resourceChoices.end(), [&](const AgendaResourceOption& r) { return r.id == id; });
            if (!known)
                _resourceChoices.append({id, appointment.resourceNames.value(i), agenda::kDefaultColor});
        }
    } else if (_inputs.defaultWorker) {
        // The default worker is ticked when the board lists them. Otherwise the selection starts
        // empty and _save will ask for a worker.
        const QString& own = *_inputs.defaultWorker;
        if (std::any_of(_inputs.workers.begin(), _inputs.workers.end(), [&](const AgendaWorker& w) { return w.keycloakId == own; }))
            _workers.append(own);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new TiskrelIconLabel(QStringLiteral("edit_calendar"), 24, [](const TiskrelColors& c) { return c.primary; }, this));
    QLabel* heading = agenda::text(_editing ? QStringLiteral("Modifier le rendez-vous") : QStringLiteral("Nouveau rendez-vous"), this,
                                   TiskrelTextStyle::titleLarge, QFont::Bold);
    heading->setObjectName(QStringLiteral("agenda-editor-title"));
    header->addWidget(heading, 1);
    _closeButton = new QPushButton(this);
    _closeButton->setObjectName(QStringLiteral("agenda-editor-close"));
    _closeButton->setToolTip(QStringLiteral("Fermer"));
    _closeButton->setAccessibleName(QStringLiteral("Fermer"));
    _closeButton->setFixedSize(40, 40);
    TiskrelTheme::setVariant(_closeButton, QStringLiteral("text"));
    tiskrelSetButtonIcon(_closeButton, QStringLiteral("close"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    connect(_closeButton, &QPushButton::clicked, this, [this] { _close(); });
    header->addWidget(_closeButton);
    outer->addLayout(header);

    _banner = agenda::text(QString(), this);
    _banner->setObjectName(QStringLiteral("agenda-editor-error"));
    _banner->setWordWrap(true);
    TiskrelTheme::keepFresh(_banner, [banner = _banner] {
        const TiskrelColors& c = TiskrelTheme::colors(banner);
        banner->setStyleSheet(QStringLiteral("QLabel#agenda-editor-error { color: %1; background: %2; border-radius: 12px; padding: 10px 14px; }")
                                  .arg(c.onErrorContainer.name(), c.errorContainer.name()));
    });
    outer->addWidget(_banner);

    // Made without a parent: the scroll area takes ownership at setWidget further down.
    _form = new QWidget;
    _form->setObjectName(QStringLiteral("agenda-editor-form"));
    // Installed before _cards exists. This holds because Qt delivers the resize event of a hidden
    // widget when it is shown, and by then the constructor has set _cards.
    _form->installEventFilter(this);
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 4, 0);
    form->setSpacing(14);

    // "Le rendez-vous"
    QVBoxLayout* rows = nullptr;
    // editorCard points rows at the new card's column. The same variable serves card after card,
    // so the lines that follow always belong to the card made last.
    form->addWidget(editorCard(QStringLiteral("Le rendez-vous"), "agenda-editor-event", &rows, _form));
    _title = editorLine("agenda-title", _form);
    _titleField = tiskrelInputDecoration(_title, {.label = QStringLiteral("Titre du rendez-vous")});
    rows->addWidget(_titleField);
    _dateTile = editorTile("agenda-date", _form);
    connect(_dateTile, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    rows->addWidget(new TiskrelDecoratedField(_dateTile, {.label = QStringLiteral("Date")}));
    auto* times = new QHBoxLayout;
    times->setSpacing(12);
    _startTile = editorTile("agenda-start", _form);
    // The flag names the time to change: false for the start, true for the end.
    connect(_startTile, &QPushButton::clicked, this, [this] { launch(this, _pickTime(false)); });
    times->addWidget(new TiskrelDecoratedField(_startTile, {.label = QStringLiteral("Début")}), 1);
    _endTile = editorTile("agenda-end", _form);
    connect(_endTile, &QPushButton::clicked, this, [this] { launch(this, _pickTime(true)); });
    times->addWidget(new TiskrelDecoratedField(_endTile, {.label = QStringLiteral("Fin")}), 1);
    rows->addLayout(times);
    _type = new QComboBox(_form);
    _type->setObjectName(QStringLiteral("agenda-type"));
    // The width hint comes from the 12 characters set below and not from the longest type name, so
    // a long name cannot push the form wider. The popup list shortens it with an ellipsis.
    _type->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _type->setMinimumContentsLength(12);
    _type->view()->setTextElideMode(Qt::ElideRight);
    // This entry carries no data, and _chooseType reads the missing data as no type.
    _type->addItem(QStringLiteral("Sans type"));
    // With no type at all there is nothing to look for, and the box stays on its first entry.
    bool typeKnown = !_typeId;
    for (const AgendaType& type : _inputs.types) {
        _type->addItem(type.name, QVariant::fromValue(type.id));
        if (_typeId && type.id == *_typeId) {
            // The entry just added is the last one, hence count() - 1.
            _type->setCurrentIndex(_type->count() - 1);
            typeKnown = true;
        }
    }
    // A type the board no longer offers stays as it is until another is chosen.
    if (!typeKnown) {
        // Reaching this point means _typeId is set, so it can be dereferenced. An unlisted type 12
        // without a name shows as "Type n° 12".
        const QString name = _inputs.appointment && _inputs.appointment->typeName ? *_inputs.appointment->typeName
                                                                                : QStringLiteral("Type n° %1").arg(*_typeId);
        _type->addItem(name, QVariant::fromValue(*_typeId));
        _type->setCurrentIndex(_type->count() - 1);
    }
    // activated fires on the user's choice and not on setCurrentIndex, so selecting the
    // appointment's type above does not overwrite its end time and notify flag. It also fires when
    // the current entry is picked again, which applies that type's duration once more.
    connect(_type, &QComboBox::activated, this, [this](int index) { _chooseType(index); });
    rows->addWidget(tiskrelInputDecoration(_type, {.label = QStringLiteral("Type de rendez-vous")}));

    // "Client & lieu" and "Équipe & ressources"
    auto* cards = new QWidget(_form);
    _cards = new QBoxLayout(QBoxLayout::LeftToRight, cards);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(14);
    QFrame* clientCard = editorCard(QStringLiteral("Client & lieu"), "agenda-editor-client", &rows, cards);
    _pickClientButton = new QPushButton(clientCard);
    _pickClientButton->setObjectName(QStringLiteral("agenda-pick-client"));
    TiskrelTheme::setVariant(_pickClientButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_pickClientButton, QStringLiteral("person_search"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_pickClientButton, &QPushButton::clicked, this, [this] { launch(this, _pickClient()); });
    rows->addWidget(_pickClientButton);
    _client = editorLine("agenda-client", clientCard);
    // Typed by hand, the name is no longer the picked client's.
    connect(_client, &QLineEdit::textEdited, this, [this] {
        // textEdited stays silent on setText. The constructor and _pickClient can therefore fill
        // the name without losing the ids that go with it.
        _clientId.reset();
        _clientUuid.reset();
        // Brings the button back to its first wording, since no client is linked any more.
        _redraw();
    });
    rows->addWidget(tiskrelInputDecoration(_client, {.label = QStringLiteral("Client")}));
    _phone = editorLine("agenda-phone", clientCard);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    rows->addWidget(tiskrelInputDecoration(_phone, {.label = QStringLiteral("Téléphone")}));
    _email = editorLine("agenda-email", clientCard);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _emailField = tiskrelInputDecoration(_email, {.label = QStringLiteral("E-mail")});
    rows->addWidget(_emailField);
    _address = editorLine("agenda-address", clientCard);
    rows->addWidget(tiskrelInputDecoration(_address, {.label = QStringLiteral("Adresse")}));
    // Keeps the fields at the top when the card beside this one is taller.
    rows->addStretch(1);
    _cards->addWidget(clientCard, 1);

    QFrame* teamCard = editorCard(QStringLiteral("Équipe & ressources"), "agenda-editor-team", &rows, cards);
    // The two empty values are colour and icon. A worker's badge then falls back to the first
    // letter of the name in the primary colour.
    QList<AgendaAssignmentOption> workerOptions;
    for (const AgendaWorker& worker : _workerChoices)
        workerOptions.append({worker.keycloakId, worker.name, std::nullopt, std::nullopt});
    _workerPicker = new AgendaAssignmentPicker(
        QStringLiteral("Équipe"), QStringLiteral("agenda-worker"), workerOptions, QSet<QString>(_workers.begin(), _workers.end()),
        [this](const QString& id, bool ticked) {
            // Removing before appending keeps the list free of duplicates and in the order of
            // ticking. From a, b, ticking c gives a, b, c; unticking a then gives b, c.
            _workers.removeAll(id);
            if (ticked)
                _workers.append(id);
            // The picker does not change its own selection on a click. Without this line the row
            // would go on showing the old state.
            _workerPicker->setSelected(QSet<QString>(_workers.begin(), _workers.end()));
        },
        teamCard);
    rows->addWidget(_workerPicker);
    auto* divider = new QFrame(teamCard);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    rows->addWidget(divider);
    QList<AgendaAssignmentOption> resourceOptions;
    for (const AgendaResourceOption& resource : _resourceChoices)
        resourceOptions.append({QString::number(resource.id), resource.name, agenda::_color(resource.color), QStringLiteral("inventory_2")});
    // The picker knows ids as text while the page keeps resource ids as numbers, so they are
    // converted here and read back in the callback below.
    const auto resourceSet = [this] {
        QSet<QString> chosen;
        for (qint64 id : _resources)
            chosen.insert(QString::number(id));
        return chosen;
    };
    _resourcePicker = new AgendaAssignmentPicker(
        QStringLiteral("Ressources"), QStringLiteral("agenda-resource"), resourceOptions, resourceSet(),
        [this, resourceSet](const QString& id, bool ticked) {
            bool read = false;
            const qint64 number = id.toLongLong(&read);
            // An id that does not read as a number changes nothing, and the picker keeps the
            // selection it had.
            if (!read)
                return;
            _resources.removeAll(number);
            if (ticked)
                _resources.append(number);
            _resourcePicker->setSelected(resourceSet());
        },
        teamCard);
    rows->addWidget(_resourcePicker);
    rows->addStretch(1);
    _cards->addWidget(teamCard, 1);
    form->addWidget(cards);

    // "Notes & visibilité"
    form->addWidget(editorCard(QStringLiteral("Notes & visibilité"), "agenda-editor-notes", &rows, _form));
    _description = editorNotes("agenda-description", _form);
    rows->addWidget(tiskrelInputDecoration(_description, {.label = QStringLiteral("Description")}));
    _note = editorNotes("agenda-note", _form);
    rows->addWidget(tiskrelInputDecoration(_note, {.label = QStringLiteral("Note interne")}));
    QLabel* never = agenda::text(QStringLiteral("Jamais envoyée au client"), _form, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(never, QStringLiteral("secondary"));
    rows->addWidget(never);
    _privateSwitch = editorSwitch(QStringLiteral("Rendez-vous privé"), QStringLiteral("Les autres agendas affichent « Occupé »"),
                                  "agenda-private", rows, _form);
    // The switch already shows the new state, so storing it is enough and no redraw is needed.
    connect(_privateSwitch, &QCheckBox::toggled, this, [this](bool on) { _private = on; });
    _notifySwitch = editorSwitch(QStringLiteral("Prévenir le client"), QString(), "agenda-notify", rows, _form);
    connect(_notifySwitch, &QCheckBox::toggled, this, [this](bool on) { _notify = on; });

    // _scope starts as "this", which has to match the first entry: adding that entry selects it
    // before the connection below exists, so the handler does not hear of it.
    if (_series) {
        auto* scope = new QComboBox(_form);
        scope->setObjectName(QStringLiteral("agenda-editor-scope"));
        scope->addItem(QStringLiteral("Ce rendez-vous"), QStringLiteral("this"));
        scope->addItem(QStringLiteral("Ceux qui suivent"), QStringLiteral("following"));
        scope->addItem(QStringLiteral("Toute la série"), QStringLiteral("all"));
        // The data of the entry, not its French label, is what _body sends under portee.
        connect(scope, &QComboBox::currentIndexChanged, this, [this, scope](int index) { _scope = scope->itemData(index).toString(); });
        form->addWidget(tiskrelInputDecoration(scope, {.label = QStringLiteral("Rendez-vous récurrent : appliquer à")}));
    }
    form->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("agenda-editor-scroll"));
    // The form takes the width of the viewport, which is what makes its resize events a measure of
    // the room for the two cards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _form->setAutoFillBackground(false);
    scroll->setWidget(_form);
    outer->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("agenda-editor-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { _close(); });
    footer->addWidget(_cancel);
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), this);
    _saveButton->setObjectName(QStringLiteral("agenda-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { launch(this, _save()); });
    footer->addWidget(_saveButton);
    outer->addLayout(footer);

    // The texts go in once the fields exist. setText and setPlainText leave the client ids copied
    // earlier untouched.
    if (_inputs.appointment) {
        const AgendaEventDetail& appointment = *_inputs.appointment;
        _title->setText(appointment.title);
        _client->setText(appointment.clientName.value_or(QString()));
        _phone->setText(appointment.clientPhone.value_or(QString()));
        _email->setText(appointment.clientEmail.value_or(QString()));
        _address->setText(appointment.address.value_or(QString()));
        _description->setPlainText(appointment.description.value_or(QString()));
        _note->setPlainText(appointment.internalNote.value_or(QString()));
    }
    // A click beside the dialog does not close it.
    if (_route) {
        // A second pointer to the route, typed as a plain QObject, for the comparison in
        // eventFilter.
        _barrier = _route.data();
        _route->installEventFilter(this);
    }
    // Needs the widgets it writes to, so it comes last. It fills the tiles, switches and button
    // labels, and hides the empty banner.
    _redraw();
}

QCoro::Task<std::optional<bool>> AgendaEditorPage::open(QWidget* context, Inputs inputs)
{
    // The builder holds its own copy of the inputs, so it does not depend on this function's
    // parameters when it is called.
    FocusRoute::Builder builder = [inputs](FocusRoute* route) -> QWidget* { return new AgendaEditorPage(route, inputs); };
    co_return co_await showFocusDialog<bool>(context, std::move(builder));
}

// Returning true swallows a mouse press on the route before the route handles it. Everything else
// is passed on, the form's resize included.
bool AgendaEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    // Compared as objects: the route may be on its way out, no longer a route.
    if (watched == _barrier && event->type() == QEvent::MouseButtonPress)
        return true;
    // The form is watched besides the page because its width can change alone, for example when a
    // vertical scroll bar appears and narrows the viewport.
    if (watched == _form && event->type() == QEvent::Resize) {
        // Side by side from 600 pixels of form.
        _cards->setDirection(cardsSideBySide() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
    return QFrame::eventFilter(watched, event);
}

// Measures the form and not the page, whose margins take part of the width. At 600 the cards stand
// side by side, at 599 one above the other.
bool AgendaEditorPage::cardsSideBySide() const { return _form->width() >= 600; }

void AgendaEditorPage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _cards->setDirection(cardsSideBySide() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Both parts are padded to two digits, so five past eight is 08:05. The tiles and the request
// share this text.
QString AgendaEditorPage::_time(QTime time)
{
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// A light check of shape, not of the full address grammar: no white space, exactly one @,
// something before it, and a dot inside the domain. _check calls it with trimmed text that is not
// empty.
bool AgendaEditorPage::_emailValid(const QString& text)
{
    for (const QChar c : text)
        if (c.isSpace())
            return false;
    if (text.count(QLatin1Char('@')) != 1)
        return false;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // Position 0 means that nothing stands before the @.
    if (at < 1)
        return false;
    const QString domain = text.mid(at + 1);
    // Looks at the characters between the first and the last of the domain, so a dot at either end
    // does not count. "b.c" passes at index 1; ".c" and "b." have no inner character and fail.
    for (qsizetype i = 1; i + 1 < domain.size(); ++i)
        if (domain.at(i) == QLatin1Char('.'))
            return true;
    return false;
}

// Choosing a type replaces the end time and the notify flag with that type's defaults, even if
// they were set by hand before. The start stays as it is.
void AgendaEditorPage::_chooseType(int index)
{
    // Invalid data belongs to the entry "Sans type" and clears the type.
    const QVariant chosen = _type->itemData(index);
    _typeId = chosen.isValid() ? std::optional<qint64>(chosen.toLongLong()) : std::nullopt;
    if (_typeId) {
        // The entry added for a type outside this list matches nothing here, so choosing it again
        // leaves the end and the notify flag alone.
        for (const AgendaType& type : _inputs.types) {
            if (type.id != *_typeId)
                continue;
            // Wrapped into the day: 23:30 and an hour end at 00:30.
            const qint64 total = editorMinutes(_start) + type.defaultDurationMinutes;
            // Traced: 23:30 is 1410, plus 60 is 1470; 1470 / 60 is 24, which wraps to 0, and 1470
            // % 60 is 30. Such an end lies before the start, and _save refuses it until the times
            // are changed.
            _end = QTime(int((total / 60) % 24), int(total % 60));
            _notify = type.notifyClient;
            break;
        }
    }
    _redraw();
}

QCoro::Task<void> AgendaEditorPage::_pickDate()
{
    // Leaving the picker without a date keeps the current one.
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, _date, QDate(2020, 1, 1), QDate(2100, 1, 1)));
    if (!picked)
        co_return;
    _date = *picked;
    _redraw();
}

QCoro::Task<void> AgendaEditorPage::_pickTime(bool end)
{
    const QString title = end ? QStringLiteral("Fin") : QStringLiteral("Début");
    // The picker opens on the time being changed. The other time does not move along, and their
    // order is checked at saving, so start and end can be changed one after the other in either
    // order.
    const std::optional<QTime> picked = co_await guarded(this, pickTime(this, title, end ? _end : _start));
    if (!picked)
        co_return;
    (end ? _end : _start) = QTime(picked->hour(), picked->minute());
    _redraw();
}

QCoro::Task<void> AgendaEditorPage::_pickClient()
{
    // The result is the whole client record of the row that was tapped, or none when the dialog
    // was left.
    const std::optional<Json> picked = co_await guarded(this, AgendaClientPicker::pick(this, _inputs.service));
    if (!picked)
        co_return;
    const Json& client = *picked;
    // The order of the keys is their priority: display_name wins over company_name. When no key
    // gives a text the result is empty, so a field the record lacks is cleared and does not keep
    // the previous client's value.
    const auto first = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            if (const std::optional<QString> value = json::optText(client, key))
                return *value;
        return QString();
    };
    bool read = false;
    const qint64 id = json::textOf(json::at(client, "id")).toLongLong(&read);
    // An id that does not read as a whole number leaves no id, and does not keep the one of the
    // client picked before.
    _clientId = read ? std::optional<qint64>(id) : std::nullopt;
    _clientUuid = json::optText(client, "uuid");
    // Set by code, so the handler for typed text stays quiet and the two ids just stored survive.
    _client->setText(first({"display_name", "company_name"}));
    _phone->setText(first({"phone", "phone_mobile", "phone_fixed"}));
    _email->setText(first({"email"}));
    _address->setText(agendaClientAddress(client));
    _redraw();
}

// Judges both fields before returning, so a missing title and a bad e-mail are marked in the same
// attempt. A field that passes has its error text emptied.
bool AgendaEditorPage::_check()
{
    const bool title = !_title->text().trimmed().isEmpty();
    _titleField->setErrorText(title ? QString() : QStringLiteral("Titre requis"));
    const QString email = _email->text().trimmed();
    // The e-mail is optional: an empty one passes.
    const bool mail = email.isEmpty() || _emailValid(email);
    _emailField->setErrorText(mail ? QString() : QStringLiteral("E-mail invalide"));
    return title && mail;
}

// Reads the fields and widgets without changing them. A type or client id that is not set goes out
// as an explicit null, so the key is present either way.
Json AgendaEditorPage::_body() const
{
    Json body = Json::object();
    body["title"] = json::str(_title->text().trimmed());
    body["type_id"] = _typeId ? Json(*_typeId) : Json(nullptr);
    body["date"] = json::str(agenda::dayText(_date));
    body["start_time"] = json::str(_time(_start));
    body["end_time"] = json::str(_time(_end));
    // Sent in the order of ticking, as texts; the resource ids below go out as numbers.
    Json workers = Json::array();
    for (const QString& id : _workers)
        workers.push_back(json::str(id));
    body["worker_ids"] = workers;
    Json resources = Json::array();
    for (qint64 id : _resources)
        resources.push_back(id);
    body["resource_ids"] = resources;
    body["client_name"] = json::str(_client->text().trimmed());
    body["client_phone"] = json::str(_phone->text().trimmed());
    body["client_email"] = json::str(_email->text().trimmed());
    body["address"] = json::str(_address->text().trimmed());
    body["description"] = json::str(_description->toPlainText().trimmed());
    body["internal_note"] = json::str(_note->toPlainText().trimmed());
    body["is_private"] = _private;
    body["notify_client"] = _notify;
    // The scope matters for an appointment of a series that is being changed; other requests do
    // not carry the key.
    if (_editing && _series)
        body["portee"] = json::str(_scope);
    body["client_id"] = _clientId ? Json(*_clientId) : Json(nullptr);
    body["client_uuid"] = _clientUuid ? Json(json::str(*_clientUuid)) : Json(nullptr);
    return body;
}

// The checks run from the form to the rules between values and stop at the first group that fails.
// Title and e-mail errors show at their fields, the others in the banner. Nothing is sent before
// they have all passed.
QCoro::Task<void> AgendaEditorPage::_save()
{
    // Keeps a second call from starting another write while one is running.
    if (isSaving())
        co_return;
    if (!_check())
        co_return;
    if (_workers.isEmpty()) {
        _error = QStringLiteral("Choisis au moins un ouvrier.");
        _redraw();
        co_return;
    }
    // Equal times are refused too: 09:00 to 09:00 compares 540 with 540. An appointment cannot run
    // past midnight, since 23:30 to 00:30 compares 30 with 1410.
    if (editorMinutes(_end) <= editorMinutes(_start)) {
        _error = QStringLiteral("L’heure de fin doit suivre l’heure de début.");
        _redraw();
        co_return;
    }
    // Taken once, before the write starts. The text fields stay open to typing during the save,
    // and what is typed then is not part of this request.
    const Json body = _body();
    // The id is present when an existing appointment is changed and absent for a new one.
    const std::optional<QString> id = _inputs.appointment ? std::optional<QString>(_inputs.appointment->id) : std::nullopt;
    // The write captures copies of the service, id and body and nothing of the page, so it does
    // not reach back into the widgets.
    WriteStep<QCoro::Task<void>()> write = [service = _inputs.service, id, body](WriteHandle handle) { return service.save(handle, id, body); };
    // The save step's state is the kit's (isSaving): the page draws it and
    // shows the step's failure in its banner.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure = [this](QString told) {
                              // An empty text removes the message from the banner; any other text
                              // replaces it.
                              _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                              _redraw();
                          },
                          .unknown = AfterUnknown::reloadStarted(_inputs.reload)};
    // true is the result that open hands to its caller after a save.
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// Used by both the cross and the cancel button. It closes the route without a result, which open
// reports as none.
void AgendaEditorPage::_close()
{
    // No leaving while a save runs. The route is tested for null first, because the pointer
    // empties itself when the route is destroyed.
    if (isSaving() || !_route || _route->isClosed())
        return;
    _route->close();
}

// Writes the page's values to the widgets. A handler that changes one of them has to call this, or
// the screen keeps the old value. The text fields, the type box and the two assignment pickers are
// not touched here.
void AgendaEditorPage::_redraw()
{
    _banner->setVisible(_error.has_value());
    _banner->setText(_error.value_or(QString()));
    _dateTile->setText(editorDay(_date));
    _startTile->setText(_time(_start));
    _endTile->setText(_time(_end));
    // Either id is enough to count as a linked client.
    _pickClientButton->setText(_clientId || _clientUuid ? QStringLiteral("Changer de client") : QStringLiteral("Choisir dans la liste des clients"));
    {
        // setChecked would emit toggled and run the handlers that write these same values. The
        // blockers last until the closing brace, which is the reason for the inner block.
        const QSignalBlocker quietPrivate(_privateSwitch);
        _privateSwitch->setChecked(_private);
        const QSignalBlocker quietNotify(_notifySwitch);
        _notifySwitch->setChecked(_notify);
    }
    // Read once, so the buttons, the label and the icon agree within one pass.
    const bool saving = isSaving();
    _closeButton->setEnabled(!saving);
    _cancel->setEnabled(!saving);
    _saveButton->setEnabled(!saving);
    _saveButton->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
    tiskrelSetButtonIcon(_saveButton, saving ? QStringLiteral("hourglass_top") : QStringLiteral("check"), 18,
                         [](const TiskrelColors& c) { return c.onPrimary; });
}
