/*
 * Provides the small widgets shared by the agenda settings and builds the sections for resources,
 * the CalDAV feed and the travel starting point. Resource cards carry a form that keeps the edited
 * values, checks the name and passes a JSON body to a save function, which calls the service and
 * hands on the page's reload function. The calendar section issues or revokes a password, shows a
 * new one in a dialog and reads the page again once that dialog is closed. The travel section only
 * displays the starting point and leaves changing it to a function it is given.
 */
#include "agenda/agenda_company_sections.h"

#include "agenda/agenda_kit.h"
#include "agenda/services/agenda_models.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/time_picker.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

// The colour comes from a theme role and not from a fixed value. Wrapping is turned on because
// these texts are often whole sentences placed in narrow cards.
QLabel* agenda_settings::muted(const QString& text, QWidget* parent, TiskrelTextStyle style)
{
    auto* label = agenda::text(text, parent, style);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// The icon may be null, and the texts then begin at the left edge. An icon made without a parent
// is adopted by the row when it is added to the layout.
QWidget* agenda_settings::titledRow(QWidget* icon, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    if (icon)
        line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = agenda::text(title, row, TiskrelTextStyle::titleSmall, QFont::DemiBold);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    // Tests for null and not for empty: QString() leaves the second line out, while an empty but
    // non-null text still creates a label for it.
    if (!subtitle.isNull())
        texts->addWidget(agenda_settings::muted(subtitle, row));
    line->addLayout(texts, 1);
    return row;
}

QLabel* agenda_settings::glyph(const QString& glyph, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The pixmap is made for the pixel density of the label, so it stays sharp on a scaled
    // display.
    label->setPixmap(materialPixmap(glyph, 22, color, label->devicePixelRatioF()));
    return label;
}

// The key becomes the object name by which the button can be found. The variant is read as
// Latin-1, so it has to stay a plain ASCII word such as "filled" or "outlined".
QPushButton* agenda_settings::button(const QString& text, const QString& key, const char* variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QString::fromLatin1(variant));
    return button;
}

// The label is what the user reads, and the value is stored as item data, so callers search with
// findData and read with itemData. Two entries may share a label without being confused.
QComboBox* agenda_settings::combo(const QString& key, const AgendaSettingsLabels& entries, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(key);
    for (const auto& [value, label] : entries)
        combo->addItem(label, value);
    return combo;
}


// ---- resources

_ResourceForm::_ResourceForm(std::optional<AgendaSettingsResource> resource, QStringList palette, AgendaSettingsLabels categories,
                             Save save, Remove remove, QWidget* parent)
    : _AgendaCatalogForm(std::move(save), parent), _resource(std::move(resource))
{
    setObjectName(QStringLiteral("agenda-resource-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    // An existing resource brings its own category and colour. A new one takes the first category
    // offered, or "equipment" when there is none, and the fourth palette colour; a palette of
    // three entries is too short for that and gives the fixed colour.
    if (_resource) {
        _category = _resource->category;
        _color = _resource->color;
    } else {
        _category = categories.isEmpty() ? QStringLiteral("equipment") : categories.first().first;
        _color = palette.size() >= 4 ? palette[3] : QStringLiteral("#2C6E8F");
    }

    const auto label = [&](const QString& text) { column->addWidget(agenda::text(text, this, TiskrelTextStyle::labelLarge)); };
    label(QStringLiteral("Nom"));
    _name = new QLineEdit(_resource ? _resource->name : QString(), this);
    _name->setObjectName(QStringLiteral("agenda-resource-name"));
    _name->setMaxLength(kNameLength);
    column->addWidget(_name);
    _nameError = agenda_settings::fieldError(this);
    column->addWidget(_nameError);

    label(QStringLiteral("Catégorie"));
    // With no categories offered, the list gets a single entry whose value is also its label, so
    // the field is never blank. The list is this constructor's own copy, and the caller's is not
    // changed.
    if (categories.isEmpty())
        categories.append({_category, _category});
    auto* category = agenda_settings::combo(QStringLiteral("agenda-resource-category"), categories, this);
    category->setCurrentIndex(std::max(0, category->findData(_category)));
    // Only a pick by the user changes what is sent: a category outside the
    // list stays the resource's own until then.
    connect(category, &QComboBox::activated, this, [this, category](int index) { _category = category->itemData(index).toString(); });
    column->addWidget(category);

    // The choice reports a pick through this function, which stores the colour for _body and gives
    // it back to the widget to show. _colors is assigned only once the constructor call has
    // returned, so the function may run only on a later pick.
    _colors = new _ColorChoice(palette, _color, [this](QString color) {
        _color = std::move(color);
        _colors->setValue(_color);
    }, this);
    column->addWidget(_colors);

    label(QStringLiteral("Description"));
    _description = new QLineEdit(_resource ? _resource->description.value_or(QString()) : QString(), this);
    _description->setObjectName(QStringLiteral("agenda-resource-description"));
    _description->setMaxLength(kDescriptionLength);
    column->addWidget(_description);

    // A new resource starts as active.
    _active = new SettingsSwitch(_resource ? _resource->active : true, this);
    _active->setObjectName(QStringLiteral("agenda-resource-active"));
    column->addWidget(agenda_settings::switchLine(QStringLiteral("Active"), _active, this));

    _addButtons(column, QStringLiteral("agenda-resource"), _resource.has_value(), std::move(remove));
}

// Category and colour come from the members and not from their widgets, which may show something
// else when the stored value is not among the choices. An empty description is sent as an empty
// string, so clearing the field reaches the server.
Json _ResourceForm::_body() const
{
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    body["category"] = json::str(_category);
    body["color"] = json::str(_color);
    body["description"] = json::str(_description->text().trimmed());
    body["active"] = _active->isChecked();
    return body;
}

QCoro::Task<void> _ResourceForm::_submit(WriteHandle write)
{
    // The name is tested after trimming, as _body trims it too: a name made of spaces would
    // otherwise be sent empty. The error line is updated at each attempt, so it disappears once a
    // name is given.
    const bool named = !_name->text().trimmed().isEmpty();
    _nameError->setText(QStringLiteral("Nom requis"));
    _nameError->setVisible(!named);
    if (!named)
        co_return;
    const bool saved = co_await _send(write, _body());
    // The fields are emptied only after a new resource has been saved, so a failed attempt keeps
    // what was typed. Category, colour and active state stay as chosen for the next entry, and an
    // edited resource keeps all its fields.
    if (saved && !_resource) {
        _name->clear();
        _description->clear();
    }
}

AgendaResourcesSection::AgendaResourcesSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service,
                                               std::function<void()> reload, QWidget* parent)
    : AgendaCatalogSection(std::move(data), std::move(service), std::move(reload), parent)
{
    // Reads _data and not the parameter, which was moved into the base class and may be empty by
    // now. The count covers all resources, not only those that match a search.
    _build(QStringLiteral("resources"), QStringLiteral("%1 ressources").arg(_data->resources.size()), agenda_settings::muted(QString(), nullptr));
}

// Any category other than "vehicle" and "room" gets the general icon, so a new category needs no
// change here to be displayed.
QString AgendaResourcesSection::_glyph(const QString& category)
{
    if (category == u"vehicle")
        return QStringLiteral("local_shipping");
    if (category == u"room")
        return QStringLiteral("meeting_room");
    return QStringLiteral("inventory_2");
}

// Keeps the order of the loaded data. Only the name is tested, so a word found only in the
// description or the category does not match.
QList<AgendaSettingsResource> AgendaResourcesSection::shownResources() const
{
    QList<AgendaSettingsResource> shown;
    for (const AgendaSettingsResource& resource : _data->resources)
        if (_matches(resource.name))
            shown.append(resource);
    return shown;
}

// Makes new cards at each call and reuses none, so whatever was typed in the forms of earlier
// cards is not carried over to these.
QList<QWidget*> AgendaResourcesSection::_matchingCards()
{
    QList<QWidget*> cards;
    for (const AgendaSettingsResource& resource : shownResources())
        cards.append(_resourceCard(resource));
    return cards;
}

// An empty optional gives the card for creating a resource, and a filled one the card for editing
// it. The same test decides the header, the object name, the save call and whether a removal
// function exists.
QWidget* AgendaResourcesSection::_resourceCard(const std::optional<AgendaSettingsResource>& resource)
{
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!resource) {
        row->addWidget(agenda_settings::glyph(QStringLiteral("add"), TiskrelTheme::colors(this).primary, header));
        row->addWidget(agenda::text(QStringLiteral("Nouvelle ressource"), header, TiskrelTextStyle::titleSmall, QFont::Bold), 1);
    } else {
        row->addWidget(agenda_settings::_catalogIcon(_glyph(resource->category), agenda::_color(resource->color), header));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        texts->addWidget(agenda::text(resource->name, header, TiskrelTextStyle::titleSmall, QFont::DemiBold));
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        // Without a label the line holds only the status badge, instead of beginning with an empty
        // text and its spacing.
        if (!resource->categoryLabel.isEmpty())
            line->addWidget(agenda::text(resource->categoryLabel, header, TiskrelTextStyle::bodySmall));
        line->addWidget(agenda_settings::_statusBadge(resource->active, header));
        line->addStretch(1);
        texts->addLayout(line);
        row->addLayout(texts, 1);
    }
    const QPointer<AgendaResourcesSection> section(this);
    const QString key = resource ? QStringLiteral("agenda-resource-") + resource->id : QStringLiteral("agenda-resource-new");
    // Captures a copy of the resource, so the form does not depend on the list it was read from.
    // Service and reload are copied out of the section here, and the save function then needs the
    // section only as a pointer that may have become null.
    auto makeForm = [section, resource]() -> QWidget* {
        const AgendaSettingsService service = section->_service;
        const std::function<void()> reload = section->_reload;
        _ResourceForm::Save save = [section, service, reload, resource](WriteHandle write, Json body) -> QCoro::Task<bool> {
            // Without an id the service creates a resource, and with one it updates that resource.
            // The test has to come first, because resource->id may not be read on an empty
            // optional.
            if (!resource)
                return agenda_settings::_send(section, service.saveResource(write, std::move(body)), QStringLiteral("Ressource créée."), reload);
            return agenda_settings::_send(section, service.saveResource(write, std::move(body), resource->id),
                                         QStringLiteral("Ressource enregistrée."), reload);
        };
        // Stays empty for a new resource, as there is nothing to delete yet.
        _ResourceForm::Remove remove;
        if (resource)
            remove = [section, resource](WriteHandle write) { return agendaDeleteIn(section, write, *resource); };
        auto* form = new _ResourceForm(resource, section->_data->palette, section->_data->categories, std::move(save), std::move(remove));
        form->setReload(reload);
        return form;
    };
    return new AgendaExpandable(key, header, makeForm, !resource, this);
}

// Takes the resource by value: the copy lives in the coroutine frame, so its name and id remain
// valid while the question is open, even if the page's data is replaced meanwhile.
QCoro::Task<void> AgendaResourcesSection::_delete(WriteHandle write, AgendaSettingsResource resource)
{
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Supprimer « ") + resource.name + QStringLiteral(" » ?"),
                                                           QString(), QStringLiteral("Supprimer"), QStringLiteral("Garder")));
    // Without a confirmation nothing is sent. After one, _send receives the reload function that
    // brings the list up to date.
    if (!yes)
        co_return;
    (void)co_await agenda_settings::_send(this, _service.deleteResource(write, resource.id), QStringLiteral("Ressource supprimée."), _reload);
}

// ---- calendar feed and travel

QWidget* agenda_settings::_connectionLine(QWidget* context, const QString& label, const QString& value)
{
    auto* box = new QFrame(context);
    box->setObjectName(QStringLiteral("agenda-caldav-line"));
    const TiskrelColors& colors = TiskrelTheme::colors(box);
    box->setStyleSheet(QStringLiteral("#agenda-caldav-line { background: %1; border-radius: 10px; }")
                           .arg(colors.surfaceContainerHigh.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 6, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(agenda_settings::muted(label, box, TiskrelTextStyle::labelSmall));
    auto* shown = agenda::text(value, box);
    // The value can be selected with the mouse or the keyboard, so it can also be copied in part
    // without the button.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setWordWrap(true);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    auto* copy = new QToolButton(box);
    // The label is part of the object name, which tells the copy buttons apart when several lines
    // stand in one card, as for the server and the user.
    copy->setObjectName(QStringLiteral("agenda-caldav-copy-") + label);
    copy->setIcon(materialIcon(QStringLiteral("content_copy"), 20, colors.onSurfaceVariant));
    copy->setToolTip(plain_text::toolTip(QStringLiteral("Copier ") + label));
    // Derived from the tooltip and not written out again, so the two texts stay in step.
    copy->setAccessibleName(plain_text::toolTipText(copy->toolTip()));
    copy->setAutoRaise(true);
    // Label and value are captured as copies, because the parameters are gone when the button is
    // pressed. With the box as context, the connection ends when the box is destroyed.
    QObject::connect(copy, &QToolButton::clicked, box, [box, label, value] {
        QGuiApplication::clipboard()->setText(value);
        showSnackBar(box, label + QStringLiteral(" copié."));
    });
    row->addWidget(copy);
    return box;
}

AgendaCalendarsSection::AgendaCalendarsSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service,
                                               std::function<void()> reload, QWidget* parent)
    : QWidget(parent), _data(std::move(data)), _service(std::move(service)), _reload(std::move(reload))
{
    setObjectName(QStringLiteral("agenda-calendars-section"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(agenda::text(QStringLiteral("Calendriers (CalDAV)"), content, TiskrelTextStyle::titleMedium, QFont::DemiBold));
    column->addWidget(agenda_settings::muted(QStringLiteral("Lecture seule : Apple Agenda voit ton agenda et ceux que ta visibilité ouvre, sans "
                                                 "pouvoir modifier un rendez-vous."),
                                  content, TiskrelTextStyle::bodyMedium));
    // The status may be missing. The server, user and status lines are then left out, and the
    // section offers only the creation of a password.
    const std::optional<AgendaCalDavStatus>& status = _data->caldav;
    if (status) {
        column->addWidget(agenda_settings::_connectionLine(content, QStringLiteral("Serveur"), status->url));
        column->addWidget(agenda_settings::_connectionLine(content, QStringLiteral("Utilisateur"), status->user));
        auto* line = agenda::text(_statusLine(*status), content);
        line->setObjectName(QStringLiteral("agenda-caldav-status"));
        column->addWidget(line);
    }
    // The presence test has to come first, since an empty optional may not be read. The result
    // chooses the wording of the main button and whether the revoke button exists at all.
    const bool active = status && status->active;
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* issue = agenda_settings::button(active ? QStringLiteral("Régénérer le mot de passe") : QStringLiteral("Créer un mot de passe CalDAV"),
                               QStringLiteral("agenda-caldav-issue"), "filled", content);
    onPressRun(issue, this, [this](WriteHandle write) { return _issue(write); }, {.unknown = AfterUnknown::reloadStarted(_reload)});
    buttons->addWidget(issue);
    if (active) {
        auto* revoke = agenda_settings::button(QStringLiteral("Révoquer"), QStringLiteral("agenda-caldav-revoke"), "outlined", content);
        onPressRun(
            revoke, this,
            [this](WriteHandle write) {
                // The inner lambda is the coroutine and captures nothing. Captures live in the
                // lambda object, which can be gone when the coroutine resumes, while parameters
                // are copied into its frame; so the section and the write handle are passed as
                // arguments.
                return [](WriteHandle write, QPointer<AgendaCalendarsSection> self) -> QCoro::Task<void> {
                    (void)co_await agenda_settings::_send(self, self->_service.revokeCalDav(write), QStringLiteral("Jeton CalDAV révoqué."),
                                                         self->_reload);
                }(write, this);
            },
            {.unknown = AfterUnknown::reloadStarted(_reload)});
        buttons->addWidget(revoke);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(agenda_settings::_card(content, this));
}

// The order of the tests matters: without an active password the last use is not looked at. The
// date is given in local time, so a use at 23:30 UTC on 1 March reads 02/03 in a zone one hour
// ahead.
QString AgendaCalendarsSection::_statusLine(const AgendaCalDavStatus& status)
{
    if (!status.active)
        return QStringLiteral("Aucun mot de passe CalDAV.");
    if (!status.lastUsedAt)
        return QStringLiteral("Jeton actif, jamais utilisé.");
    return QStringLiteral("Jeton actif, utilisé le %1.").arg(status.lastUsedAt->toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
}

QCoro::Task<void> AgendaCalendarsSection::_issue(WriteHandle write)
{
    // A failure goes on to the press: it tells a refusal, and after an
    // unknown outcome reads the card again before it is offered again.
    std::optional<AgendaCalDavPassword> answer;
    // Only an unusable answer is handled here; other failures pass through unchanged. The
    // exception is thrown again after the reload so that the button's own handling still sees it,
    // and the dialog below is not reached.
    try {
        answer = co_await guarded(this, _service.issueCalDav(write));
    } catch (const FormatException&) {
        // The server took the request but its answer is unusable: the card
        // shows the state it now reports, and the press tells the failure.
        if (_reload)
            _reload();
        throw;
    }
    // The answer is moved into the builder, which runs later to make the dialog. From here on the
    // coroutine's own optional may no longer be read for its contents.
    FocusRoute::Builder builder = [answer = std::move(*answer)](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* password = new QLabel(answer.password, body);
        password->setObjectName(QStringLiteral("agenda-caldav-password"));
        // Without this a label guesses whether its text is markup, and a password containing
        // something like "<b>" could be shown with those characters missing.
        password->setTextFormat(Qt::PlainText);
        password->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        password->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        password->setWordWrap(true);
        column->addWidget(password);
        for (const QString& line : {QStringLiteral("Serveur : ") + answer.url, QStringLiteral("Utilisateur : ") + answer.user}) {
            auto* label = agenda::text(line, body);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        auto* copy = agenda_settings::button(QStringLiteral("Copier"), QStringLiteral("agenda-caldav-copy"), "text", nullptr);
        // The text is read off the label, so nothing else holds the password.
        QObject::connect(copy, &QPushButton::clicked, body, [password] { QGuiApplication::clipboard()->setText(password->text()); });
        auto* close = agenda_settings::button(QStringLiteral("Fermer"), QStringLiteral("agenda-caldav-close"), "filled", nullptr);
        // Closing the route ends the wait at the end of _issue, and the coroutine then goes on to
        // the reload.
        QObject::connect(close, &QPushButton::clicked, body, [route] { route->close(); });
        auto* frame = new FocusDialog(QStringLiteral("Mot de passe affiché une seule fois"), body, {copy, close}, 420);
        frame->setObjectName(QStringLiteral("agenda-caldav-dialog"));
        return frame;
    };
    // An optional that has been moved from still counts as filled. Emptying it drops the remains
    // now, instead of keeping them in the coroutine frame for as long as the dialog stays open.
    answer.reset();
    (void)co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // Comes after the dialog and not before it: the password is displayed only once, and a reload
    // could replace the section from which the dialog was opened.
    if (_reload)
        _reload();
}

AgendaTravelSection::AgendaTravelSection(std::optional<QString> origin, std::function<void()> openOffice, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("agenda-travel-section"));
    const QColor primary = TiskrelTheme::colors(this).primary;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(agenda_settings::titledRow(agenda_settings::_catalogIcon(QStringLiteral("event"), primary, content),
                                      QStringLiteral("Rendez-vous précédent"),
                                      QStringLiteral("Utilisé en priorité pour calculer le trajet."), content));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(this).cardOutline().name(QColor::HexArgb)));
    column->addWidget(divider);
    // Only a missing origin gives the replacement text, and the same test words the button below,
    // so both speak of the same state.
    auto* office = agenda_settings::titledRow(agenda_settings::_catalogIcon(QStringLiteral("apartment"), primary, content),
                                   origin.value_or(QStringLiteral("Bureau non localisé")),
                                   QStringLiteral("Point de départ du premier rendez-vous de la journée."), content);
    office->setObjectName(QStringLiteral("agenda-travel-office"));
    column->addWidget(office);
    auto* button = agenda_settings::button(origin ? QStringLiteral("Modifier le point de départ") : QStringLiteral("Configurer le bureau"),
                                QStringLiteral("agenda-travel-office-button"), "outlined", content);
    button->setIcon(materialIcon(QStringLiteral("edit_location"), 18, primary));
    // Without a function to call, the button is visible but disabled.
    button->setEnabled(bool(openOffice));
    connect(button, &QPushButton::clicked, this, [openOffice] {
        // Calling an empty std::function throws, so the handler checks it itself and does not rely
        // on the disabled state.
        if (openOffice)
            openOffice();
    });
    column->addWidget(button, 0, Qt::AlignRight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(agenda_settings::_card(content, this));
}

