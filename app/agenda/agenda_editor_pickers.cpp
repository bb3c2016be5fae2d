/*
 * Provides two choosers for the appointment form and the text of a client's address. The client
 * chooser is a dialog of its own: typing goes through _search, which waits on a timer, then _fetch
 * asks the service, and _redraw swaps in a progress pane, a message or the rows. A request number
 * ties an answer to the search that asked for it, so late answers are dropped. The assignment
 * chooser is a widget inside the form that filters a fixed list of options. It reports a click to
 * its owner and shows a new selection once the owner passes one to setSelected.
 */
#include "agenda/agenda_editor_pickers.h"

#include "agenda/agenda_kit.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/utils/async.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The value of a record's key written as text; empty when absent or null.
QString pickerText(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_null())
        return {};
    // A text is used as it stands, while other values, such as a numeric id, are turned into text
    // first.
    return value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value);
}

// The texts of keys that are present and not empty, joined.
QString pickerJoined(const Json& object, std::initializer_list<const char*> keys, const QString& separator)
{
    // Empty parts are left out before joining, so no separator is doubled or left hanging: with no
    // box, "Rue Haute" and "12" give "Rue Haute 12".
    QStringList parts;
    for (const char* key : keys)
        if (const QString part = pickerText(object, key); !part.isEmpty())
            parts << part;
    return parts.join(separator);
}

// One result row: avatar, title and, when there is something to tell, a line of contact details.
// What a tap does is left to the caller.
QWidget* pickerClientRow(const Json& client, std::function<void()> onTap, QWidget* parent)
{
    auto* row = new TapFrame(std::move(onTap), parent);
    row->setObjectName(QStringLiteral("agenda-client-result-") + pickerText(client, "id"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(12);
    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("agenda-client-avatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    // The person icon is a pixmap painted in one fixed colour, which a stylesheet cannot recolour.
    // It is therefore made again together with the background each time this callback runs.
    TiskrelTheme::keepFresh(avatar, [avatar] {
        const TiskrelColors& c = TiskrelTheme::colors(avatar);
        avatar->setStyleSheet(QStringLiteral("QLabel#agenda-client-avatar { background: %1; border-radius: 18px; }").arg(c.primaryContainer.name()));
        avatar->setPixmap(materialPixmap(QStringLiteral("person"), 20, c.onPrimaryContainer));
    });
    line->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title falls back from the display name to the company name and then to a plain "Client",
    // so a row is never without a heading.
    QString title = pickerText(client, "display_name");
    if (title.isEmpty())
        title = pickerText(client, "company_name");
    if (title.isEmpty())
        title = QStringLiteral("Client");
    auto* heading = new TiskrelElidedLabel(title, row);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::DemiBold));
    texts->addWidget(heading);
    // E-mail, phone and address in that order, skipping empty ones. When all three are empty the
    // second line is not created at all.
    QStringList under;
    for (const QString& part : {pickerText(client, "email"), pickerText(client, "phone"), agendaClientAddress(client)})
        if (!part.isEmpty())
            under << part;
    if (!under.isEmpty()) {
        auto* subtitle = new TiskrelElidedLabel(under.join(QStringLiteral(" · ")), row);
        subtitle->setObjectName(QStringLiteral("agenda-client-subtitle"));
        subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
    }
    line->addLayout(texts, 1);
    return row;
}

QFrame* pickerDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    return divider;
}

} // namespace

// A ready-made address line wins over the separate parts. Otherwise street, number and box form
// one half, and postal code and city the other: "Rue Haute 12, 1000 Bruxelles", or just "1000
// Bruxelles" when the first half is empty. The editor fills its address field with the same text
// that the result row shows.
QString agendaClientAddress(const Json& client)
{
    const Json address = json::objectAt(client, "default_address");
    if (const QString line = pickerText(address, "line").trimmed(); !line.isEmpty())
        return line;
    QStringList parts;
    for (const QString& part : {pickerJoined(address, {"street", "number", "box"}, QStringLiteral(" ")),
                                pickerJoined(address, {"postal_code", "city"}, QStringLiteral(" "))})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}

AgendaClientPicker::AgendaClientPicker(FocusRoute* route, AgendaService service, QWidget* parent)
    : QFrame(parent), _route(route), _service(std::move(service))
{
    setObjectName(QStringLiteral("agenda-client-picker"));
    setProperty(FocusRoute::kMaxWidthProperty, 560);
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));
    // Dies with the dialog, and so does the wait.
    _timer = new QTimer(this);
    // Fires once per start. _search stops and restarts it at each change of the text, so a request
    // goes out after a pause in typing and not for each letter.
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Takes the number and text current at this moment, which are those of the last change.
        if (!_closed())
            launch(this, _fetch(_request, _pendingText));
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto* header = new FocusPanelTitle(QStringLiteral("Choisir un client"), this);
    column->addWidget(header);

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("agenda-client-search"));
    _field->setPlaceholderText(QStringLiteral("Nom, société, e-mail"));
    _field->setAccessibleName(QStringLiteral("Nom, société, e-mail"));
    _field->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) { _search(text); });
    column->addWidget(_field);

    auto* area = new QWidget(this);
    _area = new QVBoxLayout(area);
    _area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(area, 1);
    _redraw();
    // The focus is set from the event loop, after the constructor has returned. The field is also
    // the timer's context, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(); });
}

QCoro::Task<std::optional<Json>> AgendaClientPicker::pick(QWidget* context, AgendaService service)
{
    FocusRoute::Builder builder = [service](FocusRoute* route) -> QWidget* { return new AgendaClientPicker(route, service); };
    // Gives the record passed to closeWith, or none when the dialog is left without a choice.
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

// A destroyed route counts as closed. Test this before using _route, which may be null.
bool AgendaClientPicker::_closed() const { return !_route || _route->isClosed(); }

// Drops the old results at once and starts the wait for new ones. The text is trimmed before it is
// measured, so "D" followed by a space counts as one character and asks nothing, while "Du" starts
// the timer.
void AgendaClientPicker::_search(const QString& text)
{
    _timer->stop();
    // Counted up even when the new text is too short to search. An answer still on its way then no
    // longer matches and cannot fill the cleared list.
    ++_request;
    _pendingText = text.trimmed();
    _results.clear();
    // While loading, the progress pane hides this message, and _fetch replaces it before the pane
    // goes away.
    _message = QStringLiteral("Saisissez au moins 2 caractères.");
    _loading = _pendingText.size() >= 2;
    if (_loading)
        _timer->start(kAgendaClientSearchWait.value());
    _redraw();
}

// Both parameters are taken by value: they live in the coroutine and keep the request as it was,
// while _request and _pendingText may move on during the wait.
QCoro::Task<void> AgendaClientPicker::_fetch(quint64 request, QString text)
{
    // Kept local until the request number has been checked, so an outdated answer does not touch
    // _results.
    QList<Json> found;
    bool failed = false;
    try {
        found = co_await guarded(this, _service.searchClients(text));
    } catch (const Cancelled&) {
        // A cancellation is not a failed search. It is passed on, and none of the code below that
        // uses the dialog runs.
        throw;
    } catch (...) {
        failed = true;
    }
    // A newer search owns the dialog; a closed one takes nothing.
    if (request != _request || _closed())
        co_return;
    // Only the latest search gets here. If search 3 is waiting and another letter makes _request
    // 4, the answer to 3 is dropped and the progress pane stays for 4.
    _loading = false;
    if (failed) {
        _message = QStringLiteral("Annuaire indisponible ou accès non autorisé. Réessayez.");
    } else {
        // The message is set even when clients were found; _redraw shows it just when the list is
        // empty.
        _results = std::move(found);
        _message = QStringLiteral("Aucun client trouvé.");
    }
    _redraw();
}

void AgendaClientPicker::_redraw()
{
    // Hidden at once because deleteLater acts when control is back in the event loop. Until then
    // the old content would share the area with the new.
    if (_shown) {
        _shown->hide();
        _shown->deleteLater();
    }
    // Loading is tested first: the results are empty during a search as well, and the message
    // would show in place of the progress pane.
    if (_loading) {
        _shown = loadPaneProgress("agenda-client-loading", 120);
    } else if (_results.isEmpty()) {
        // Created without a parent; adding it to the area's layout at the end gives it one.
        QLabel* label = agenda::text(_message, nullptr);
        label->setObjectName(QStringLiteral("agenda-client-message"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        _shown = label;
    } else {
        auto* inner = new QWidget;
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (qsizetype index = 0; index < _results.size(); ++index) {
            if (index > 0)
                list->addWidget(pickerDivider(inner));
            // The tap handler keeps its own copy of the record, as _results may be cleared while
            // the row still exists.
            const Json client = _results.at(index);
            list->addWidget(pickerClientRow(client, [this, client] {
                if (!_closed())
                    _route->closeWith(client);
            }, inner));
        }
        // Keeps a short list at the top instead of spreading its rows over the height.
        list->addStretch(1);
        _shown = tiskrelColumnScroll(inner, QStringLiteral("agenda-client-results"));
    }
    _area->addWidget(_shown);
}

AgendaAssignmentPicker::AgendaAssignmentPicker(QString title, QString prefix, QList<AgendaAssignmentOption> options,
                                               QSet<QString> selected, Change onChange, QWidget* parent)
    : QWidget(parent), _prefix(std::move(prefix)), _options(std::move(options)), _selected(std::move(selected)), _onChange(std::move(onChange))
{
    // The prefix is the root of the object names inside: "agenda-worker" gives
    // "agenda-worker-count", "agenda-worker-list" and, for a row, "agenda-worker-" followed by the
    // option's id. Two pickers in one form therefore need different prefixes.
    setObjectName(_prefix);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(agenda::text(title, this, TiskrelTextStyle::titleSmall, QFont::DemiBold), 1);
    _count = agenda::text(QString(), this, TiskrelTextStyle::bodySmall);
    _count->setObjectName(_prefix + QStringLiteral("-count"));
    TiskrelTheme::setTextRole(_count, QStringLiteral("secondary"));
    header->addWidget(_count);
    column->addLayout(header);

    // Without options there is nothing to filter, so no search field is made and _query is not
    // changed from here.
    if (!_options.isEmpty()) {
        auto* search = new QLineEdit(this);
        search->setObjectName(_prefix + QStringLiteral("-search"));
        search->setPlaceholderText(QStringLiteral("Rechercher…"));
        search->addAction(materialIcon(QStringLiteral("search"), 16, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
        connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
            // Lower case only: accents are compared as typed.
            _query = text.trimmed().toLower();
            _redraw();
        });
        column->addWidget(search);
    }

    // The empty text and the list both stay in the layout; _redraw shows one and hides the other.
    _empty = new QWidget(this);
    auto* emptyBox = new QVBoxLayout(_empty);
    emptyBox->setContentsMargins(0, 4, 0, 4);
    _emptyText = agenda::text(QString(), _empty);
    _emptyText->setObjectName(_prefix + QStringLiteral("-empty"));
    TiskrelTheme::setTextRole(_emptyText, QStringLiteral("secondary"));
    emptyBox->addWidget(_emptyText);
    column->addWidget(_empty);

    auto* inner = new QWidget;
    _rows = new QVBoxLayout(inner);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(6);
    _scroll = tiskrelColumnScroll(inner, _prefix + QStringLiteral("-list"), this);
    // A long list scrolls inside this height instead of stretching the card.
    _scroll->setMaximumHeight(220);
    column->addWidget(_scroll);
    _redraw();
}

// Called by the owner, usually from within its own change callback. It does not call _onChange, so
// the two cannot call each other in a loop.
void AgendaAssignmentPicker::setSelected(QSet<QString> selected)
{
    _selected = std::move(selected);
    _redraw();
}

bool AgendaAssignmentPicker::_passes(const AgendaAssignmentOption& option) const
{
    // Matches anywhere in the label and not just at its start: "ion" finds "Camionnette". An empty
    // query lets everything pass.
    return _query.isEmpty() || option.label.toLower().contains(_query);
}

// Rebuilds the rows from the options, the query and the selection. No row is updated in place, so
// what a row remembers about its tick is valid until the next rebuild.
void AgendaAssignmentPicker::_redraw()
{
    // Counts the whole selection, including options the filter hides. The plural starts at two: "0
    // sélectionné", "1 sélectionné", "2 sélectionnés".
    const qsizetype count = _selected.size();
    _count->setText(QStringLiteral("%1 sélectionné%2").arg(count).arg(count >= 2 ? QStringLiteral("s") : QString()));

    // takeAt hands over the layout item, which must be deleted here; the stretch at the end is an
    // item without a widget. The rows themselves go through deleteLater, because a click on one of
    // them may be what led to this call and its handler is still running.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    int shown = 0;
    for (const AgendaAssignmentOption& option : _options) {
        if (!_passes(option))
            continue;
        ++shown;
        const bool ticked = _selected.contains(option.id);
        const QString id = option.id;
        // A tap asks for the opposite of the state the row was built with. The row gets its parent
        // when it is added to the layout.
        auto* row = new TapFrame([this, id, ticked] {
            if (_onChange)
                _onChange(id, !ticked);
        });
        row->setObjectName(_prefix + QLatin1Char('-') + option.id);
        row->setAttribute(Qt::WA_StyledBackground);
        // The stylesheet below selects on this property, so the border and background apply to the
        // row and not to the labels and the box inside it.
        row->setProperty("agendaRow", true);
        QColor tint = colors.primaryContainer;
        // The tint is partly transparent, which is why its name is written as HexArgb further
        // down; the plain name would lose the alpha.
        tint.setAlphaF(0.40);
        row->setStyleSheet(QStringLiteral("*[agendaRow=\"true\"] { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(ticked ? tint.name(QColor::HexArgb) : colors.surface.name(),
                                    (ticked ? colors.primary : colors.outlineVariant).name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 10, 6);
        line->setSpacing(10);
        auto* box = new QCheckBox(row);
        box->setObjectName(_prefix + QLatin1Char('-') + option.id + QStringLiteral("-box"));
        box->setChecked(ticked);
        // Qt has already flipped the box when this runs. clicked is used because setChecked does
        // not emit it, so putting the box back cannot start the handler again.
        connect(box, &QCheckBox::clicked, this, [this, box, id, ticked] {
            // The owner decides: the box shows the selection it hands back.
            box->setChecked(ticked);
            if (_onChange)
                _onChange(id, !ticked);
        });
        line->addWidget(box);

        // An option without a colour of its own takes the primary one. The fill is the same colour
        // at 12 percent.
        const QColor badgeColour = option.colour.value_or(colors.primary);
        QColor badgeFill = badgeColour;
        badgeFill.setAlphaF(0.12);
        auto* badge = new QLabel(row);
        badge->setFixedSize(32, 32);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 16px; color: %2; }")
                                 .arg(badgeFill.name(QColor::HexArgb), badgeColour.name()));
        // An icon takes precedence. Without one the badge shows the first letter of the label in
        // upper case, or "?" when the label is empty.
        if (option.icon) {
            badge->setPixmap(materialPixmap(*option.icon, 16, badgeColour));
        } else {
            // Shows the letter as written, without trying to read it as markup.
            badge->setTextFormat(Qt::PlainText);
            QFont letter = TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::DemiBold);
            letter.setPointSize(12);
            badge->setFont(letter);
            badge->setText(option.label.isEmpty() ? QStringLiteral("?") : option.label.left(1).toUpper());
        }
        line->addWidget(badge);
        auto* label = new TiskrelElidedLabel(option.label, row);
        line->addWidget(label, 1);
        _rows->addWidget(row);
    }
    // The loop above removed the previous stretch along with the rows, so it is added again at
    // each pass.
    _rows->addStretch(1);

    _empty->setVisible(shown == 0);
    // No row can mean two things: there were no options to begin with, or the query matches none
    // of them.
    _emptyText->setText(_options.isEmpty() ? QStringLiteral("Aucun élément disponible.") : QStringLiteral("Aucun résultat."));
    _scroll->setVisible(shown > 0);
}
