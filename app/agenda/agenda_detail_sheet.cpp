/*
 * Builds the sheet that shows one appointment and, for a user who may manage it, offers to edit,
 * cancel or delete it. open() hands a route a builder for the sheet and waits for that route to
 * end, while the constructor lays out every widget once from the sheet's own copy of the
 * appointment. Cancel and delete are coroutines that gather the user's answers first, then pack a
 * service call into a write step and pass it to the shared dialog save. A question left unanswered
 * ends the coroutine before a write is made. Edit takes the other order: the sheet closes, then
 * the opener's callback runs.
 */
#include "agenda/agenda_detail_sheet.h"

#include "agenda/agenda_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/dialog_save.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shared by the time badge and the status pill so that both agree. Only the exact value
// "cancelled" gives the error colour; an unknown status falls back to primary.
QColor sheetStatusColor(const AgendaEventDetail& appointment, const TiskrelColors& colors)
{
    return appointment.status == u"cancelled" ? colors.error : colors.primary;
}

// Pads to two digits in base 10 with a leading zero: 7 gives "07", 12 stays "12". A longer number
// is not cut.
QString sheetTwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// One detail line: the icon in a small soft square, then the text.
QWidget* sheetLine(const QString& icon, const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* square = new QLabel(line);
    square->setObjectName(QStringLiteral("agenda-detail-icon"));
    square->setFixedSize(32, 32);
    square->setAlignment(Qt::AlignCenter);
    // The colours are looked up inside the callback, not captured, so each run takes the theme in
    // force at that moment.
    TiskrelTheme::keepFresh(square, [square, icon] {
        const TiskrelColors& c = TiskrelTheme::colors(square);
        QColor tint = c.primary;
        tint.setAlphaF(0.10);
        // HexArgb keeps the 10 % alpha in the text; the plain name() would drop it and paint a
        // solid square. The selector names the object, so the rule depends on the object name set
        // above.
        square->setStyleSheet(QStringLiteral("QLabel#agenda-detail-icon { background: %1; border-radius: 9px; }").arg(tint.name(QColor::HexArgb)));
        square->setPixmap(materialPixmap(icon, 18, c.primary));
    });
    // Aligned to the top so the icon stays beside the first line when a long text wraps.
    row->addWidget(square, 0, Qt::AlignTop);
    QLabel* label = agenda::text(text, line);
    label->setWordWrap(true);
    // Lets a phone number or an address be selected and copied with the mouse.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return line;
}

// The scope dialog of a series: "agenda-scope-" + value for each choice.
QCoro::Task<std::optional<QString>> sheetChooseScope(QWidget* context, QString verb)
{
    // The verb is captured by value, so the builder does not depend on the caller's string when
    // the route runs it.
    FocusRoute::Builder builder = [verb](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // The first of each pair is the scope passed on to the service, the second only the
        // button's text. Changing a label is harmless; changing a value changes the request and
        // the button's object name.
        const std::pair<const char*, const char*> choices[] = {
            {"this", "Ce rendez-vous"}, {"following", "Ceux qui suivent"}, {"all", "Toute la série"}};
        for (const auto& [value, label] : choices) {
            auto* button = new QPushButton(QString::fromUtf8(label), body);
            button->setObjectName(QStringLiteral("agenda-scope-") + QString::fromLatin1(value));
            TiskrelTheme::setVariant(button, QStringLiteral("text"));
            // Each button gets its own string, because the click comes long after the loop and its
            // array are gone.
            const QString chosen = QString::fromLatin1(value);
            // The route is the connection's context object, so the handler goes away with the
            // route it would close.
            QObject::connect(button, &QPushButton::clicked, route, [route, chosen] { route->closeWith(chosen); });
            column->addWidget(button);
        }
        return new FocusDialog(verb + QStringLiteral(" : rendez-vous récurrent"), body);
    };
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}

} // namespace

// canManage is used only while building and is not kept, so a change of rights needs a new sheet.
// _inner is filled in the body, and sizeHint() reads it, so it must be set before the sheet is
// laid out.
AgendaDetailSheet::AgendaDetailSheet(FocusRoute* route, AgendaEventDetail appointment, bool canManage, AgendaService service,
                                     std::function<void()> onEdit, QWidget* parent)
    : QFrame(parent), _route(route), _appointment(std::move(appointment)), _service(std::move(service)), _onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("agenda-detail-sheet"));
    setProperty(FocusRoute::kMaxWidthProperty, 560);
    // A sheet that may take the whole height of the window.
    setProperty(FocusRoute::kMaxHeightShareProperty, 1.0);
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(8);

    // Created without a parent; it is handed to the scroll wrapper at the end, once its column is
    // filled.
    auto* inner = new QWidget;
    _inner = inner;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 4, 24, 4);
    column->setSpacing(14);

    // Header: the start as a badge, the title, the period and the type.
    auto* header = new QWidget(inner);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    // Without a start the badge shows a dash, and the period below leaves the time out.
    QLabel* badge = agenda::text(_appointment.startsAt ? _clock(*_appointment.startsAt) : QStringLiteral("—"), header,
                                 TiskrelTextStyle::titleMedium, QFont::Bold);
    badge->setObjectName(QStringLiteral("agenda-detail-badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(72, 48);
    TiskrelTheme::keepFresh(badge, [badge, this] {
        const QColor color = sheetStatusColor(_appointment, TiskrelTheme::colors(badge));
        QColor tint = color;
        tint.setAlphaF(0.12);
        badge->setStyleSheet(QStringLiteral("QLabel#agenda-detail-badge { color: %1; background: %2; border-radius: 12px; padding: 4px 10px; }")
                                 .arg(color.name(), tint.name(QColor::HexArgb)));
    });
    headerRow->addWidget(badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = agenda::text(_appointment.title, header, TiskrelTextStyle::titleLarge, QFont::Bold);
    title->setObjectName(QStringLiteral("agenda-detail-title"));
    title->setWordWrap(true);
    titles->addWidget(title);
    // Parts are collected first so that the separator appears only between two that exist: with a
    // start and a type "05/03 08:00 – 09:30 · type", with one of them no dot at all.
    QStringList under;
    if (_appointment.startsAt)
        under << _when(_appointment);
    if (_appointment.typeName)
        under << *_appointment.typeName;
    QLabel* period = agenda::text(under.join(QStringLiteral(" · ")), header, TiskrelTextStyle::bodySmall);
    period->setObjectName(QStringLiteral("agenda-detail-when"));
    TiskrelTheme::setTextRole(period, QStringLiteral("secondary"));
    titles->addWidget(period);
    headerRow->addLayout(titles, 1);
    // A centred dialog: closed by a control of its own, not only by a click beside it.
    headerRow->addWidget(new FocusCloseButton(header), 0, Qt::AlignTop);
    column->addWidget(header);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QLabel* status = _pill(_appointment.statusLabel, sheetStatusColor(_appointment, colors), inner);
    status->setObjectName(QStringLiteral("agenda-detail-status"));
    pills->addWidget(status);
    if (_appointment.isPrivate)
        pills->addWidget(_pill(QStringLiteral("Privé"), colors.onSurfaceVariant, inner));
    pills->addStretch(1);
    column->addLayout(pills);

    // A masked appointment gets the private notice in place of its details, and no action buttons
    // even when canManage is true. Title, period and pills above are still shown.
    if (_appointment.masked) {
        QLabel* masked = agenda::text(QStringLiteral("Ce rendez-vous est privé."), inner);
        masked->setObjectName(QStringLiteral("agenda-detail-masked"));
        TiskrelTheme::setTextRole(masked, QStringLiteral("secondary"));
        column->addWidget(masked);
    } else {
        // Captures by reference, which is fine only because it is called within this constructor;
        // it must not be stored or connected to a signal.
        const auto addLine = [&](const QString& icon, const QString& text) { column->addWidget(sheetLine(icon, text, inner)); };
        if (_appointment.clientName)
            addLine(QStringLiteral("person"), *_appointment.clientName);
        if (_appointment.clientPhone)
            addLine(QStringLiteral("phone"), *_appointment.clientPhone);
        if (_appointment.address)
            addLine(QStringLiteral("place"), *_appointment.address);
        // The description and the internal note are also tested for empty text, so a blank one
        // does not leave an icon with nothing beside it.
        if (_appointment.description && !_appointment.description->isEmpty())
            addLine(QStringLiteral("notes"), *_appointment.description);
        if (_appointment.internalNote && !_appointment.internalNote->isEmpty())
            addLine(QStringLiteral("lock"), *_appointment.internalNote);
        if (!_appointment.workerNames.isEmpty())
            addLine(QStringLiteral("group"), _appointment.workerNames.join(QStringLiteral(", ")));
        if (!_appointment.resourceNames.isEmpty())
            addLine(QStringLiteral("local_shipping"), _appointment.resourceNames.join(QStringLiteral(", ")));

        if (canManage) {
            auto* actions = new QWidget(inner);
            auto* flow = new TiskrelFlowLayout(actions, 10, 10);
            auto* edit = new QPushButton(QStringLiteral("Modifier"), actions);
            edit->setObjectName(QStringLiteral("agenda-edit-event"));
            TiskrelTheme::setVariant(edit, QStringLiteral("filled"));
            tiskrelSetButtonIcon(edit, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
            // The callback is copied to a local before closing, since closing the route may take
            // the sheet and its members with it. After _close() nothing here may touch this.
            connect(edit, &QPushButton::clicked, this, [this] {
                std::function<void()> onEdit = _onEdit;
                _close();
                if (onEdit)
                    onEdit();
            });
            flow->addWidget(edit);
            // An appointment already cancelled can still be edited or deleted, but offers no
            // second cancel.
            if (_appointment.status != u"cancelled") {
                auto* cancel = new QPushButton(QStringLiteral("Annuler le RDV"), actions);
                cancel->setObjectName(QStringLiteral("agenda-cancel-event"));
                TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
                tiskrelSetButtonIcon(cancel, QStringLiteral("event_busy"), 18, [](const TiskrelColors& c) { return c.primary; });
                onPressRun(cancel, this, [this] { return _cancel(); }, {.unknown = AfterUnknown::nothingToRead("cancelling or deleting an appointment again leaves it as the first try did")});
                flow->addWidget(cancel);
            }
            auto* remove = new QPushButton(QStringLiteral("Supprimer"), actions);
            remove->setObjectName(QStringLiteral("agenda-delete-event"));
            TiskrelTheme::setVariant(remove, QStringLiteral("text"));
            // The label's colour is set apart from the "text" variant to mark the destructive
            // choice, in the same error colour as its icon.
            TiskrelTheme::keepFresh(remove, [remove] {
                remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(TiskrelTheme::colors(remove).error.name()));
            });
            tiskrelSetButtonIcon(remove, QStringLiteral("delete"), 18, [](const TiskrelColors& c) { return c.error; });
            onPressRun(remove, this, [this] { return _delete(); }, {.unknown = AfterUnknown::nothingToRead("cancelling or deleting an appointment again leaves it as the first try did")});
            flow->addWidget(remove);
            column->addWidget(actions);
        }
    }
    // Takes up spare height at the bottom, so the rows stay packed at the top instead of spreading
    // out.
    column->addStretch(1);

    outer->addWidget(tiskrelColumnScroll(inner, QStringLiteral("agenda-detail-scroll"), this), 1);
}

// The arguments are taken by value and copied into the builder, so they stay valid while the
// coroutine is suspended. The dialog's result is dropped: the caller learns that the sheet has
// closed, not what was done in it.
QCoro::Task<void> AgendaDetailSheet::open(QWidget* context, AgendaEventDetail appointment, bool canManage, AgendaService service,
                                          std::function<void()> onEdit)
{
    FocusRoute::Builder builder = [appointment, canManage, service, onEdit](FocusRoute* route) -> QWidget* {
        return new AgendaDetailSheet(route, appointment, canManage, service, onEdit);
    };
    (void)co_await showFocusDialog<bool>(context, std::move(builder));
}

// Measures the inner column rather than the scroll wrapper around it, so the height follows the
// content. The additions come to 38 pixels: a column of 400 asks for 438. The width equals the
// maximum set in the constructor.
QSize AgendaDetailSheet::sizeHint() const
{
    // As high as its content, up to the window's height; beyond that it scrolls.
    return {560, _inner->sizeHint().height() + 10 + 4 + 8 + 16};
}

// Reads the time as moment holds it, with no conversion to another time zone here; five past eight
// gives "08:05".
QString AgendaDetailSheet::_clock(const QDateTime& moment)
{
    return sheetTwoDigits(moment.time().hour()) + QLatin1Char(':') + sheetTwoDigits(moment.time().minute());
}

// Without a start the text is empty, even if an end is known. The end adds its time only, so an
// appointment running past midnight reads "05/03 22:00 – 01:00" with no second date.
QString AgendaDetailSheet::_when(const AgendaEventDetail& appointment)
{
    if (!appointment.startsAt)
        return {};
    const QDate day = appointment.startsAt->date();
    QString text = sheetTwoDigits(day.day()) + QLatin1Char('/') + sheetTwoDigits(day.month()) + QLatin1Char(' ') +
                   _clock(*appointment.startsAt);
    if (appointment.endsAt)
        text += QStringLiteral(" – ") + _clock(*appointment.endsAt);
    return text;
}

// The text colour is written without alpha and the background with it, so one colour serves both.
QLabel* AgendaDetailSheet::_pill(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* pill = agenda::text(text, parent, TiskrelTextStyle::labelSmall, QFont::Bold);
    QColor tint = color;
    tint.setAlphaF(0.10);
    pill->setProperty("agendaPill", true);
    pill->setFixedHeight(20);
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 0px 10px; }")
                            .arg(color.name(), tint.name(QColor::HexArgb)));
    // Maximum keeps the pill from growing wider than its text needs; the stretch after the pills
    // takes the rest of the row.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

// Does nothing without a route or when the route is already closed, so a second call is harmless.
// The route is held as a plain pointer and must still exist when this runs.
void AgendaDetailSheet::_close()
{
    if (_route && !_route->isClosed())
        _route->close();
}

namespace {

// The sheet's save step for a cancel or a delete: the sheet stays open while
// it runs, so its outcome is seen there, and closes once it is done.
DialogSaveSteps sheetWriteSteps()
{
    return {.unknown = AfterUnknown::nothingToRead("cancelling or deleting an appointment again leaves it as the first try did")};
}

} // namespace

// The verb becomes the start of the dialog's title, as in "Annuler : rendez-vous récurrent".
// Callers must test the result: an empty optional means stop, not "this".
QCoro::Task<std::optional<QString>> AgendaDetailSheet::_scope(QString verb)
{
    if (!_appointment.series)
        co_return QStringLiteral("this");
    co_return co_await guarded(this, sheetChooseScope(this, std::move(verb)));
}

// Outside a series no question is asked, so the press leads straight to the write. In a series the
// choice of scope also serves as the confirmation.
QCoro::Task<void> AgendaDetailSheet::_cancel()
{
    const std::optional<QString> scope = co_await _scope(QStringLiteral("Annuler"));
    if (!scope)
        co_return;
    // The step holds its own copies of the service, id and scope and reads nothing from the sheet
    // when it runs. The handle comes from whoever runs the step, not from here.
    WriteStep<QCoro::Task<void>()> write = [service = _service, id = _appointment.id, scope = *scope](WriteHandle handle) {
        return service.cancel(handle, id, scope);
    };
    co_await dialogSaveThenClose(this, true, std::move(write), sheetWriteSteps());
}

// Asks twice for a series: first whether to delete at all, then how far. The plain confirmation
// comes first, so a refusal spares the second dialog, and either one can still stop the deletion.
QCoro::Task<void> AgendaDetailSheet::_delete()
{
    const bool confirmed = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Supprimer ce rendez-vous ?"), QString(),
                                                                 QStringLiteral("Supprimer"), QStringLiteral("Garder")));
    if (!confirmed)
        co_return;
    const std::optional<QString> scope = co_await _scope(QStringLiteral("Supprimer"));
    if (!scope)
        co_return;
    // Built only after both answers are in, with the scope fixed by value, so a repeated run sends
    // the same request.
    WriteStep<QCoro::Task<void>()> write = [service = _service, id = _appointment.id, scope = *scope](WriteHandle handle) {
        return service.remove(handle, id, scope);
    };
    co_await dialogSaveThenClose(this, true, std::move(write), sheetWriteSteps());
}
