/*
 * Builds the cards and forms through which a company's appointment types are listed, searched,
 * created, edited and deleted, along with the pieces a catalogue section of that kind shares. A
 * section keeps the loaded data, the service and a reload callback; _build lays out the count, the
 * search box, the card for a new entry and the list, which each change of the search text
 * rebuilds. Every card is an expandable that makes its form on opening and deletes it on closing.
 * A press on a form button runs the form's checks, then the save step given by the section, then
 * the shared _send, which waits for the answer, tells the user and reloads. Failures travel the
 * other way as exceptions, up to the press that started the write.
 */
#include "agenda/agenda_company_settings.h"

#include "agenda/agenda_icons.h"
#include "agenda/agenda_kit.h"
#include "agenda/services/agenda_models.h"
#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The colour comes in by value, so the caller's own colour keeps its opacity.
QColor agendaWithAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Written with the alpha channel, since the plain "#rrggbb" form would turn the tinted backgrounds
// made by agendaWithAlpha opaque.
QString agendaCss(const QColor& color) { return color.name(QColor::HexArgb); }

// One catalogue entry of the type form: a 42 square, ringed in the form's
// colour while chosen.
class AgendaIconTile : public QAbstractButton {
public:
    AgendaIconTile(const AgendaTypeIcon& icon, bool chosen, QColor color, QWidget* parent)
        : QAbstractButton(parent), _glyph(icon.glyph), _chosen(chosen), _color(std::move(color))
    {
        setObjectName(QStringLiteral("agenda-type-icon-") + icon.key);
        setToolTip(plain_text::toolTip(icon.label));
        setAccessibleName(icon.label);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(42, 42);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is drawn centred on its path, so a 2 px ring reaches 1 px outside the box; the 1
        // px inset keeps it from being clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (_chosen) {
            painter.setPen(QPen(_color, 2));
            painter.setBrush(agendaWithAlpha(_color, 0.16));
        } else {
            painter.setPen(QPen(colors.outline, 1));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(box, 10, 10);
        // Rendered for the screen's pixel ratio, so the 20 px glyph stays sharp on a scaled
        // display; drawn at (42 - 20) / 2 = 11 px from each edge.
        const QPixmap glyph = materialPixmap(_glyph, 20, _chosen ? _color : colors.onSurfaceVariant, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), glyph);
    }

private:
    QString _glyph;
    bool _chosen;
    QColor _color;
};

} // namespace

// Starts empty and hidden, so it takes no room in the form until a submit finds the field wrong,
// sets its text and shows it.
QLabel* agenda_settings::fieldError(QWidget* parent)
{
    auto* label = agenda::text(QString(), parent, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    label->hide();
    return label;
}

// The label takes the stretch, which pushes the switch to the right edge. The layout makes the
// switch a child of the line, whatever parent it was created with.
QWidget* agenda_settings::switchLine(const QString& label, SettingsSwitch* toggle, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(agenda::text(label, line), 1);
    row->addWidget(toggle);
    return line;
}


namespace agenda_settings {


// Awaits a write that its caller has already prepared, then shows text and calls reload. It can
// only answer true: a failed action throws out of the co_await, so neither the message nor the
// reload happens. The text and the callback are taken by value because the coroutine outlives the
// call that started it.
QCoro::Task<bool> _send(QWidget* context, QCoro::Task<Json> action, QString text, std::function<void()> reload)
{
    // Found before the first wait, because context may be deleted while the request runs. The
    // message goes to the window, which normally outlives the form or section, and the guarded
    // pointer turns null if the window goes too. A null context is accepted and simply gives no
    // message.
    const QPointer<QWidget> window = context ? context->window() : nullptr;
    // A failure goes on to the press that started the write, wherever it
    // stands under the section: it tells it, and after an unknown outcome
    // reads the section again before it is offered again.
    (void)co_await std::move(action);
    if (window)
        showSnackBar(window, text);
    if (reload)
        reload();
    co_return true;
}

// The holder carries the 8 px gap below the card, outside its border. The content is reparented
// into the card.
QWidget* _card(QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 8);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("agenda-settings-card"));
    // The rule names the card's id, so the border is drawn on the card alone; a bare rule would
    // also apply to the widgets inside it.
    card->setStyleSheet(QStringLiteral("#agenda-settings-card { border: 1px solid %1; border-radius: 14px; }")
                            .arg(agendaCss(TiskrelTheme::colors(holder).cardOutline())));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(8);
    inner->addWidget(content);
    outer->addWidget(card);
    return holder;
}

QWidget* _catalogIcon(const QString& glyph, const QColor& color, QWidget* parent)
{
    auto* tile = new QLabel(parent);
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(agendaCss(agendaWithAlpha(color, 0.12))));
    tile->setPixmap(materialPixmap(glyph, 22, color, tile->devicePixelRatioF()));
    return tile;
}

// The parent must be a real widget, since the theme's colours are looked up through it before the
// badge exists.
QWidget* _statusBadge(bool active, QWidget* parent)
{
    const TiskrelColors& colors = TiskrelTheme::colors(parent);
    auto* badge = agenda::text(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"), parent, TiskrelTextStyle::labelSmall,
                               QFont::DemiBold);
    badge->setObjectName(QStringLiteral("agenda-status-badge"));
    badge->setStyleSheet(QStringLiteral("padding: 2px 8px; border-radius: 9px; background: %1; color: %2;")
                             .arg(agendaCss(active ? colors.primaryContainer : colors.surfaceContainerHigh),
                                  agendaCss(active ? colors.onPrimaryContainer : colors.onSurfaceVariant)));
    return badge;
}

// Tells whether a dark mark reads better than a white one on this colour. Each channel is made
// linear, then weighted into a relative luminance from 0 to 1. The test is the same as luminance
// above about 0.337, since the square root of 0.15 is about 0.387. For #17695C the luminance is
// about 0.11, and 0.16 squared is about 0.026, so the colour counts as dark.
bool _isLight(const QColor& color)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
    return (luminance + 0.05) * (luminance + 0.05) > 0.15;
}

} // namespace agenda_settings

// Only the header is built here; makeBody is kept and runs at each opening. The key is both the
// object name and the id in the style rule, so it has to be readable as a style sheet id. The
// header is reparented into the tap area, so it may come without a parent.
AgendaExpandable::AgendaExpandable(const QString& key, QWidget* header, std::function<QWidget*()> makeBody, bool highlighted,
                                   QWidget* parent)
    : QFrame(parent), _makeBody(std::move(makeBody))
{
    setObjectName(key);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 14px; background: %3; }")
                      .arg(key, agendaCss(highlighted ? agendaWithAlpha(colors.primary, 0.45) : colors.cardOutline()),
                           agendaCss(highlighted ? agendaWithAlpha(colors.primary, 0.06) : colors.surface)));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(14, 10, 14, 10);
    _column->setSpacing(10);
    auto* tap = new TapFrame([this] { toggle(); }, this);
    tap->setObjectName(key + QStringLiteral("-header"));
    auto* row = new QHBoxLayout(tap);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(header, 1);
    _chevron = new QLabel(tap);
    row->addWidget(_chevron);
    _column->addWidget(tap);
    _drawChevron();
}

// Closing throws the body away instead of hiding it, so whatever was typed in it is gone and the
// next opening starts from a fresh one. The chevron and the callback come last because both read
// the new state.
void AgendaExpandable::toggle()
{
    if (_body) {
        // Deletion waits for the event loop, so a handler of the body that is still running can
        // finish; clearing the pointer at once makes the card count as closed straight away.
        _body->deleteLater();
        _body = nullptr;
    } else {
        _body = _makeBody();
        _column->addWidget(_body);
        // A form opened in the card asks before its typing is dropped.
        TiskrelLeaveGuard::trackInputs(_body);
    }
    _drawChevron();
    if (_onToggle)
        _onToggle(isOpen());
}

// Whether the card is open is read from _body alone, so this has to follow every change of that
// pointer.
void AgendaExpandable::_drawChevron()
{
    _chevron->setPixmap(materialPixmap(_body ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                                       TiskrelTheme::colors(this).onSurfaceVariant, devicePixelRatioF()));
}

// The ring and the check mark are painted from _selected, which is fixed here. A click does not
// move them: _ColorChoice makes new swatches when the value changes.
AgendaColorSwatch::AgendaColorSwatch(QString choice, bool selected, QWidget* parent)
    : QAbstractButton(parent), _choice(std::move(choice)), _selected(selected)
{
    setObjectName(QStringLiteral("agenda-color-") + _choice);
    setAccessibleName(QStringLiteral("Couleur ") + _choice);
    setToolTip(plain_text::toolTip(accessibleName()));
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 44);
}

// Black on a light swatch, white on a dark one: #17695C gets a white check.
QColor AgendaColorSwatch::markColor() const { return agenda_settings::_isLight(agenda::_color(_choice)) ? Qt::black : Qt::white; }

void AgendaColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(agenda::_color(_choice));
    painter.drawEllipse(box);
    if (!_selected)
        return;
    // The 3 px ring is centred on a path inset by 1.5 px, so its outer edge meets the widget's
    // edge exactly.
    painter.setPen(QPen(TiskrelTheme::colors(this).onSurface, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    // The 22 px check is centred in the 44 px swatch: (44 - 22) / 2 = 11.
    painter.drawPixmap(QPointF(11, 11), materialPixmap(QStringLiteral("check"), 22, markColor(), devicePixelRatioF()));
}

// A click only reports the colour through onChange; the selection moves once the owner answers
// with setValue.
_ColorChoice::_ColorChoice(QStringList colors, QString value, std::function<void(QString)> onChange, QWidget* parent)
    : QWidget(parent), _colors(std::move(colors)), _value(std::move(value)), _onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("agenda-color-choice"));
    (new TiskrelFlowLayout(this, 8, 8))->setContentsMargins(0, 0, 0, 0);
    _redraw();
}

// Compares in upper case, so two spellings of one colour give one swatch, and adds the current
// value at the end when the palette lacks it. With "#aabbcc" and "#AABBCC" in the palette and
// "#112233" as the value, the result is "#AABBCC", "#112233". The current colour therefore always
// has a swatch to be shown as chosen.
QStringList _ColorChoice::_choices(const QStringList& colors, const QString& value)
{
    QStringList choices;
    for (const QString& color : colors)
        if (!choices.contains(color.toUpper()))
            choices.append(color.toUpper());
    if (!choices.contains(value.toUpper()))
        choices.append(value.toUpper());
    return choices;
}

// Does not call onChange, so an owner may call it from that very callback without a loop.
void _ColorChoice::setValue(const QString& value)
{
    _value = value;
    _redraw();
}

// Often runs inside the click of one of the swatches it replaces: clicked, onChange, the owner's
// setValue, then here. That is why the old ones go through deleteLater; deleting them directly
// would destroy the button while it is still emitting.
void _ColorChoice::_redraw()
{
    for (AgendaColorSwatch* swatch : std::as_const(_swatches))
        swatch->deleteLater();
    _swatches.clear();
    for (const QString& choice : _choices(_colors, _value)) {
        auto* swatch = new AgendaColorSwatch(choice, choice == _value.toUpper(), this);
        connect(swatch, &QAbstractButton::clicked, this, [this, choice] {
            if (_onChange)
                _onChange(choice);
        });
        layout()->addWidget(swatch);
        _swatches.append(swatch);
    }
}

_AgendaCatalogForm::_AgendaCatalogForm(Save save, QWidget* parent) : QWidget(parent), _save(std::move(save)) {}

// Both buttons run under the "submit" key, so a deletion under way counts as saving too.
bool _AgendaCatalogForm::isSaving() const { return isPressRunning(this, QStringLiteral("submit")); }

// Meant to be called once, when the form's other fields are in the column. An empty remove means
// no delete button, as for a new entry; existing only chooses the label of the submit button. Both
// presses share one set of options, and so one key.
void _AgendaCatalogForm::_addButtons(QBoxLayout* column, const QString& prefix, bool existing, Remove remove)
{
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    if (remove) {
        _delete = new QPushButton(QStringLiteral("Supprimer"), this);
        _delete->setObjectName(prefix + QStringLiteral("-delete"));
        TiskrelTheme::setVariant(_delete, QStringLiteral("text"));
        TiskrelTheme::setTextRole(_delete, QStringLiteral("error"));
        buttons->addWidget(_delete);
    }
    // An answer that never came reads the section again: a deleted entry or
    // a created one shows there before either button is offered again.
    const PressOptions press{.unknown = AfterUnknown::reloadStarted([this] {
                                 if (_reloadSection)
                                     _reloadSection();
                             }),
                             .key = QStringLiteral("submit")};
    // Must agree with the test above that created the button, and must come after it: remove is
    // moved from here and can't be tested again.
    if (remove)
        onPressRun(_delete, this, std::move(remove), press);
    _submitButton = new QPushButton(existing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"), this);
    _submitButton->setObjectName(prefix + QStringLiteral("-submit"));
    TiskrelTheme::setVariant(_submitButton, QStringLiteral("filled"));
    // The virtual _submit is reached at the press, long after construction, so the derived form's
    // version runs.
    onPressRun(_submitButton, this, [this](WriteHandle write) { return _submit(write); }, press);
    buttons->addWidget(_submitButton);
    column->addLayout(buttons);
}

// Passes the body to the save step received at construction and returns its answer, which the
// derived form uses to decide whether to empty its fields.
QCoro::Task<bool> _AgendaCatalogForm::_send(WriteHandle write, Json body) { co_return co_await guarded(this, _save(write, std::move(body))); }

// Draws nothing: _build calls _newCard and _matchingCards, and virtual calls made from this
// constructor would not reach the derived section. Each derived constructor has to call _build
// itself.
AgendaCatalogSection::AgendaCatalogSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service,
                                           std::function<void()> reload, QWidget* parent)
    : QWidget(parent), _data(std::move(data)), _service(std::move(service)), _reload(std::move(reload))
{
}

// To be called once, as it installs the widget's layout. The name goes into the object names of
// the section, the count, the search box and the empty notice, so it is set before anything is
// drawn. The count label may arrive without a parent and is adopted here.
void AgendaCatalogSection::_build(const QString& name, const QString& count, QLabel* countLabel)
{
    _name = name;
    setObjectName(QStringLiteral("agenda-%1-section").arg(name));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    countLabel->setParent(this);
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setText(count);
    countLabel->setObjectName(QStringLiteral("agenda-%1-count").arg(name));
    TiskrelTheme::setTextRole(countLabel, QStringLiteral("secondary"));
    column->addWidget(countLabel);
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("agenda-settings-%1-search").arg(name));
    search->setPlaceholderText(QStringLiteral("Rechercher…"));
    search->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored trimmed and in lower case, so "  Visite " searches for "visite", and spaces alone
        // search for nothing.
        _search = text.trimmed().toLower();
        _redrawList();
    });
    column->addWidget(search);
    // Placed outside the list, so typing in the search box leaves an open form for a new entry as
    // it is.
    column->addWidget(_newCard());
    auto* list = new QWidget(this);
    _list = new QVBoxLayout(list);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);
    column->addWidget(list);
    // Needs _list and _name to be set, and fills the list for the first time.
    _redrawList();
}

// Rebuilds every card from the current search, so a card that was open in the list comes back
// closed.
void AgendaCatalogSection::_redrawList()
{
    // takeAt hands over the layout item but not its widget, so the two are freed separately: the
    // widget later, the item at once.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<QWidget*> cards = _matchingCards();
    if (cards.isEmpty()) {
        // Created without a parent; adding it to the list's layout gives it one, and the next
        // redraw removes it like any card.
        auto* none = agenda::text(QStringLiteral("Aucun résultat. Ajoutez un élément ou modifiez la recherche."), nullptr);
        none->setObjectName(QStringLiteral("agenda-%1-none").arg(_name));
        none->setWordWrap(true);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        _list->addWidget(none);
    }
    for (QWidget* card : cards)
        _list->addWidget(card);
}

// Edits the given type, or starts a new one when there is none: 60 minutes, every switch on, the
// first palette colour. The fields' order on screen is the order in which they are added to the
// column here.
_TypeForm::_TypeForm(std::optional<AgendaSettingsType> type, QStringList palette, Save save, Remove remove,
                     QWidget* parent)
    : _AgendaCatalogForm(std::move(save), parent), _type(std::move(type))
{
    setObjectName(QStringLiteral("agenda-type-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);

    _color = _type ? _type->color : palette.value(0, QStringLiteral("#17695C"));
    const std::optional<QString> icon = _type ? _type->icon : std::nullopt;
    // Stays "calendar" when the type has no icon or one that is not in the catalogue. The value is
    // also what _body sends, so saving such a type stores "calendar".
    _icon = QStringLiteral("calendar");
    for (const AgendaTypeIcon& entry : agendaTypeIcons())
        if (icon && entry.key == *icon)
            _icon = *icon;

    // Adds a caption and its line edit to the end of the column and returns the edit, so a
    // matching error label has to be added right after the call.
    const auto field = [&](const QString& label, const QString& key, const QString& text) {
        column->addWidget(agenda::text(label, this, TiskrelTextStyle::labelLarge));
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(key);
        column->addWidget(edit);
        return edit;
    };
    _name = field(QStringLiteral("Nom"), QStringLiteral("agenda-type-name"), _type ? _type->name : QString());
    _name->setMaxLength(kNameLength);
    _nameError = agenda_settings::fieldError(this);
    column->addWidget(_nameError);
    _duration = field(QStringLiteral("Durée (min)"), QStringLiteral("agenda-type-duration"),
                      _type ? QString::number(_type->durationMinutes) : QStringLiteral("60"));
    _duration->setInputMethodHints(Qt::ImhDigitsOnly);
    _durationError = agenda_settings::fieldError(this);
    column->addWidget(_durationError);

    column->addWidget(agenda::text(QStringLiteral("Icône"), this, TiskrelTextStyle::labelLarge));
    _icons = new QWidget(this);
    (new TiskrelFlowLayout(_icons, 8, 8))->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_icons);
    // Reads _color, _icon and the layout of _icons, so all three must be ready by now.
    _redrawIcons();

    // The callback uses _colors, which is assigned only once the constructor returns; that holds
    // because the choice reports clicks only, not its starting value. The icons are redrawn as
    // well, since the chosen tile wears the form's colour.
    _colors = new _ColorChoice(palette, _color, [this](QString color) {
        _color = std::move(color);
        _colors->setValue(_color);
        _redrawIcons();
    }, this);
    column->addWidget(_colors);

    _withClient = new SettingsSwitch(_type ? _type->withClient : true, this);
    _withClient->setObjectName(QStringLiteral("agenda-type-with-client"));
    _notify = new SettingsSwitch(_type ? _type->notifyClient : true, this);
    _notify->setObjectName(QStringLiteral("agenda-type-notify"));
    _active = new SettingsSwitch(_type ? _type->active : true, this);
    _active->setObjectName(QStringLiteral("agenda-type-active"));
    column->addWidget(agenda_settings::switchLine(QStringLiteral("Avec client"), _withClient, this));
    column->addWidget(agenda_settings::switchLine(QStringLiteral("Prévenir le client par défaut"), _notify, this));
    column->addWidget(agenda_settings::switchLine(QStringLiteral("Actif"), _active, this));

    _workType = field(QStringLiteral("Métier Interventions"), QStringLiteral("agenda-type-work-type"),
                      _type ? _type->workType.value_or(QString()) : QString());
    _workType->setMaxLength(kNameLength);

    _addButtons(column, QStringLiteral("agenda-type"), _type.has_value(), std::move(remove));
}

// Replaces all tiles after a change of icon or colour. It can run from the click of a tile it
// removes, hence deleteLater.
void _TypeForm::_redrawIcons()
{
    while (QLayoutItem* item = _icons->layout()->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QColor color = agenda::_color(_color);
    for (const AgendaTypeIcon& entry : agendaTypeIcons()) {
        auto* tile = new AgendaIconTile(entry, entry.key == _icon, color, _icons);
        // A copy for the click handler, which runs long after this loop's entry is out of reach.
        const QString key = entry.key;
        connect(tile, &QAbstractButton::clicked, this, [this, key] {
            _icon = key;
            _redrawIcons();
        });
        _icons->layout()->addWidget(tile);
    }
}

// An empty result marks a refused text, which _submit turns into the error under the field: "45"
// gives 45, "4" and "1441" give nothing.
std::optional<qint64> _TypeForm::_durationMinutes() const
{
    // The kit's reader: whole minutes from 5 to 1440, nothing else ("30 min" is refused, not 0).
    return typed::read(_duration->text(), QStringLiteral("Durée"), {.decimals = 0, .min = exact::Decimal::of(5), .max = exact::Decimal::of(1440)}).whole();
}

// Carries no id: the section's save step adds it for an existing type. The 0 for an unreadable
// duration does not reach the service through _submit, which stops before building the body. An
// empty work type is sent as an empty text.
Json _TypeForm::_body() const
{
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    body["color"] = json::str(_color);
    body["icon"] = json::str(_icon);
    body["default_duration_minutes"] = _durationMinutes().value_or(0);
    body["with_client"] = _withClient->isChecked();
    body["notify_client"] = _notify->isChecked();
    body["active"] = _active->isChecked();
    body["work_type"] = json::str(_workType->text().trimmed());
    return body;
}

// Both fields are checked before leaving, so two mistakes show together, and a corrected field
// loses its message on the next try.
QCoro::Task<void> _TypeForm::_submit(WriteHandle write)
{
    const bool named = !_name->text().trimmed().isEmpty();
    const bool timed = _durationMinutes().has_value();
    _nameError->setText(QStringLiteral("Nom requis"));
    _nameError->setVisible(!named);
    _durationError->setText(QStringLiteral("Entre 5 et 1440"));
    _durationError->setVisible(!timed);
    if (!named || !timed)
        co_return;
    const bool saved = co_await _send(write, _body());
    // After a creation the name and work type are emptied, while the duration, icon, colour and
    // switches stay for a next entry. An edited type keeps all its fields.
    if (saved && !_type) {
        _name->clear();
        _workType->clear();
    }
}

// The count is taken from _data because the data parameter has already been moved from. It covers
// all loaded types and doesn't follow the search.
AgendaTypesSection::AgendaTypesSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service,
                                       std::function<void()> reload, QWidget* parent)
    : AgendaCatalogSection(std::move(data), std::move(service), std::move(reload), parent)
{
    _build(QStringLiteral("types"), QStringLiteral("%1 types").arg(_data->types.size()),
           agenda::text(QString(), nullptr, TiskrelTextStyle::bodySmall));
}

// Keeps the order of the loaded data; only the name is searched.
QList<AgendaSettingsType> AgendaTypesSection::shownTypes() const
{
    QList<AgendaSettingsType> shown;
    for (const AgendaSettingsType& type : _data->types)
        if (_matches(type.name))
            shown.append(type);
    return shown;
}

// Makes new cards at each call, which the caller then places in the list.
QList<QWidget*> AgendaTypesSection::_matchingCards()
{
    QList<QWidget*> cards;
    for (const AgendaSettingsType& type : shownTypes())
        cards.append(_typeCard(type));
    return cards;
}

// One card serves both cases: without a type it is the highlighted "Nouveau type" card, otherwise
// it shows the type and carries its id in the object name. The header has no parent until the
// expandable adopts it.
QWidget* AgendaTypesSection::_typeCard(const std::optional<AgendaSettingsType>& type)
{
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!type) {
        auto* plus = new QLabel(header);
        plus->setPixmap(materialPixmap(QStringLiteral("add"), 22, TiskrelTheme::colors(this).primary, devicePixelRatioF()));
        row->addWidget(plus);
        row->addWidget(agenda::text(QStringLiteral("Nouveau type"), header, TiskrelTextStyle::titleSmall, QFont::Bold), 1);
    } else {
        row->addWidget(agenda_settings::_catalogIcon(agendaTypeIcon(type->icon), agenda::_color(type->color), header));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        texts->addWidget(agenda::text(type->name, header, TiskrelTextStyle::titleSmall, QFont::DemiBold));
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(agenda::text(QStringLiteral("%1 min").arg(type->durationMinutes), header, TiskrelTextStyle::bodySmall));
        line->addWidget(agenda_settings::_statusBadge(type->active, header));
        line->addStretch(1);
        texts->addLayout(line);
        row->addLayout(texts, 1);
    }
    const QPointer<AgendaTypesSection> self(this);
    const QString key = type ? QStringLiteral("agenda-type-") + type->id : QStringLiteral("agenda-type-new");
    // Runs at each opening of the card, so the form starts from the loaded type every time. The
    // card is a descendant of the section, so self is still set when this is called.
    auto makeForm = [self, type]() -> QWidget* {
        const AgendaSettingsService service = self->_service;
        const std::function<void()> reload = self->_reload;
        const QPointer<AgendaTypesSection> section = self;
        // Not a coroutine itself: it returns the task of _send, which holds its own copies of the
        // text and the callback, so closing the form does not take them away. A section that is
        // gone becomes a null context, which _send accepts.
        _TypeForm::Save save = [section, service, reload, type](WriteHandle write, Json body) -> QCoro::Task<bool> {
            if (!type)
                return agenda_settings::_send(section, service.saveType(write, std::move(body)), QStringLiteral("Type de rendez-vous créé."),
                                             reload);
            return agenda_settings::_send(section, service.saveType(write, std::move(body), type->id),
                                         QStringLiteral("Type de rendez-vous enregistré."), reload);
        };
        // Left empty for a new type, which is what keeps the delete button out of its form.
        _TypeForm::Remove remove;
        if (type)
            remove = [section, type](WriteHandle write) { return agendaDeleteIn(section, write, *type); };
        auto* form = new _TypeForm(type, self->_data->palette, std::move(save), std::move(remove));
        form->setReload(reload);
        return form;
    };
    return new AgendaExpandable(key, header, makeForm, !type, this);
}

// Asks first and sends nothing unless the answer is yes. The type is taken by value, as it must
// last through both the dialog and the request. The answer of _send can be dropped, since a
// failure arrives as an exception.
QCoro::Task<void> AgendaTypesSection::_delete(WriteHandle write, AgendaSettingsType type)
{
    const bool yes = co_await guarded(
        this, tiskrelConfirm(this, QStringLiteral("Supprimer « ") + type.name + QStringLiteral(" » ?"),
                             QStringLiteral("Les rendez-vous passés perdent ce type. Un type encore utilisé par un rendez-vous à venir se "
                                            "désactive plutôt."),
                             QStringLiteral("Supprimer"), QStringLiteral("Garder")));
    if (!yes)
        co_return;
    (void)co_await agenda_settings::_send(this, _service.deleteType(write, type.id), QStringLiteral("Type de rendez-vous supprimé."), _reload);
}
