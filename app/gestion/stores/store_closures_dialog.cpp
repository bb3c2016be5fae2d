/*
 * Drives the closures dialog on top of StoreListDialog, which supplies the layouts and the _read,
 * _change and _onChange steps used here. Reads, additions and removals alike bring back a full
 * list that replaces _closures, so no row is patched by hand. _redraw() then rebuilds the rows and
 * derives the captions and enabled states from _closures, _start, _end and isBusy().
 */
#include "gestion/stores/store_closures_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/utils/received_formats.h"
#include "gestion/stores/store_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// 2026-12-24 to 2026-12-26 gives "24/12/2026 → 26/12/2026"; a closure whose two dates are equal
// gives one date.
QString StoreClosuresDialog::_closureTitle(const Json& closure)
{
    const Json& starts = json::at(closure, "starts_on");
    const Json& ends = json::at(closure, "ends_on");
    if (starts == ends)
        return frenchDateOfIso(starts);
    return frenchDateOfIso(starts) + QStringLiteral(" → ") + frenchDateOfIso(ends);
}

QString StoreClosuresDialog::_isoDay(const QDate& day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// store is handed to the base without a move, because the id is read from it after the base is
// built.
StoreClosuresDialog::StoreClosuresDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent)
    : StoreListDialog(
          QStringLiteral("store-closures"), route, store,
          QStringLiteral("Aucune commande ne peut être livrée un jour de fermeture, et les commandes récurrentes de ce jour sont sautées."),
          parent),
      _service(std::move(service)), _storeId(json::text(store, "id"))
{
    QVBoxLayout* column = controls();
    column->addWidget(storeui::divider(this));
    QLabel* heading = storeui::text(QStringLiteral("Ajouter une fermeture"), this);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);

    _startButton = new QPushButton(this);
    _startButton->setObjectName(QStringLiteral("store-closure-start"));
    TiskrelTheme::setVariant(_startButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_startButton, QStringLiteral("event"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_startButton, &QPushButton::clicked, this, [this] { launch(this, _pickStart()); });
    _endButton = new QPushButton(this);
    _endButton->setObjectName(QStringLiteral("store-closure-end"));
    TiskrelTheme::setVariant(_endButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_endButton, QStringLiteral("event"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_endButton, &QPushButton::clicked, this, [this] { launch(this, _pickEnd()); });
    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    dates->addWidget(_startButton);
    dates->addWidget(_endButton);
    dates->addStretch(1);
    column->addLayout(dates);
    _reason = new QLineEdit(this);
    _reason->setObjectName(QStringLiteral("store-closure-reason"));
    _reason->setPlaceholderText(QStringLiteral("Motif de fermeture"));
    _reason->setMaxLength(kReasonLength);
    column->addWidget(tiskrelInputDecoration(_reason, {.label = QStringLiteral("Motif (facultatif)")}));
    _addButton = new QPushButton(QStringLiteral("Ajouter"), this);
    _addButton->setObjectName(QStringLiteral("store-closure-add"));
    TiskrelTheme::setVariant(_addButton, QStringLiteral("filled"));
    _onChange(_addButton, [this](WriteHandle write) { return _add(write); });
    column->addWidget(_addButton, 0, Qt::AlignLeft);
    // Comes after the controls, since _redraw() uses the buttons made above.
    _load();
}

// _closures stays without a value until a list has been received, which lets _redraw() tell "not
// read yet" from "no closures".
void StoreClosuresDialog::_load()
{
    const GestionService service = _service;
    _read<QList<Json>>(service.storeClosures(_storeId), [this](QList<Json> closures) { _closures = std::move(closures); });
}

// Sends the chosen days in ISO form, with no end when none was picked, and a trimmed reason. The
// entry is cleared in the callback that receives the new list, so until then the dates and the
// reason stay in place.
QCoro::Task<void> StoreClosuresDialog::_add(WriteHandle write)
{
    if (!_start)
        co_return;
    const std::optional<QString> end = _end ? std::optional<QString>(_isoDay(*_end)) : std::nullopt;
    const GestionService service = _service;
    QCoro::Task<QList<Json>> adding = service.addStoreClosure(write, _storeId, _isoDay(*_start), end, _reason->text().trimmed());
    // Made before the await: g++ 12 mishandles a capturing lambda inside one.
    std::function<void(QList<Json>)> keep = [this](QList<Json> closures) {
        _closures = std::move(closures);
        _start.reset();
        _end.reset();
        _reason->clear();
    };
    co_await _change<QList<Json>>(std::move(adding), std::move(keep));
}

// The id comes by value, so the coroutine keeps it when the row is redrawn during the wait.
QCoro::Task<void> StoreClosuresDialog::_remove(WriteHandle write, QString id)
{
    const GestionService service = _service;
    QCoro::Task<QList<Json>> removing = service.removeStoreClosure(write, _storeId, id);
    std::function<void(QList<Json>)> keep = [this](QList<Json> closures) { _closures = std::move(closures); };
    co_await _change<QList<Json>>(std::move(removing), std::move(keep));
}

// Awaits the read itself, unlike _load(): a failure passes to the caller and leaves the old list
// in place.
QCoro::Task<void> StoreClosuresDialog::_readAgain()
{
    const GestionService service = _service;
    QList<Json> closures = co_await guarded(this, service.storeClosures(_storeId));
    _closures = std::move(closures);
    _redraw();
}

// An end equal to the start is kept, as a one-day closure: with an end on 10 March, a start on the
// 10th keeps it and one on the 11th clears it.
void StoreClosuresDialog::_chooseStart(const QDate& day)
{
    _start = day;
    if (_end && day > *_end)
        _end.reset();
    _redraw();
}

// Does not compare with the start; _pickEnd() sees to that by giving the picker the start as its
// first day, and other callers must keep the same order.
void StoreClosuresDialog::_chooseEnd(const QDate& day)
{
    _end = day;
    _redraw();
}

// The choice runs from today to kDaysAhead days later. A picker closed without a day changes
// nothing.
QCoro::Task<void> StoreClosuresDialog::_pickStart()
{
    const QDate today = Clock::now().date();
    const std::optional<QDate> day = co_await guarded(this, pickDate(this, _start.value_or(today), today, today.addDays(kDaysAhead)));
    if (day)
        _chooseStart(*day);
}

// Opens on the end already chosen, else on the start, which is also the first day offered.
QCoro::Task<void> StoreClosuresDialog::_pickEnd()
{
    const QDate today = Clock::now().date();
    const QDate first = _start.value_or(today);
    const std::optional<QDate> day = co_await guarded(this, pickDate(this, _end.value_or(first), first, today.addDays(kDaysAhead)));
    if (day)
        _chooseEnd(*day);
}

// Three cases: no list yet gives no rows, an empty list gives the message, and otherwise there is
// one row per closure.
void StoreClosuresDialog::_redraw()
{
    _clearList(_closures.has_value());
    QVBoxLayout* rows = list();
    QWidget* host = rows->parentWidget();
    if (_closures && _closures->isEmpty()) {
        rows->addWidget(storeui::text(QStringLiteral("Aucune fermeture prévue."), host, {}, QStringLiteral("store-closures-empty")));
    } else if (_closures) {
        for (const Json& closure : std::as_const(*_closures)) {
            const QString id = json::text(closure, "id");
            QPushButton* remove = storeui::iconButton(QStringLiteral("delete"), QStringLiteral("Retirer cette fermeture"),
                                                      QStringLiteral("store-closure-remove-") + id, nullptr);
            // The buttons are new at every redraw, so each is hooked up again with its own copy of
            // the id.
            _onChange(remove, [this, id](WriteHandle write) { return _remove(write, id); });
            QWidget* row = storeui::row(QStringLiteral("event_busy"), _closureTitle(closure), json::text(closure, "reason"), remove, host);
            row->setObjectName(QStringLiteral("store-closure-") + id);
            rows->addWidget(row);
        }
    }
    _startButton->setText(_start ? QStringLiteral("Du ") + frenchDateOfIso(_isoDay(*_start)) : QStringLiteral("Du…"));
    _startButton->setEnabled(!isBusy());
    _endButton->setText(_end ? QStringLiteral("Au ") + frenchDateOfIso(_isoDay(*_end)) : QStringLiteral("Au… (facultatif)"));
    // An end needs a start first, and both date buttons are disabled during a request.
    _endButton->setEnabled(_start.has_value() && !isBusy());
    setPressEnabled(_addButton, _start.has_value() && !isBusy());
    _endRedraw(_closures.has_value());
}

// The builder holds its own copies of service and store, and gives the frame the buttons that the
// body supplies. The bool the dialog may return is not used.
QCoro::Task<void> openStoreClosuresDialog(QWidget* context, GestionService service, Json store)
{
    FocusRoute::Builder builder = [service, store](FocusRoute* route) -> QWidget* {
        auto* body = new StoreClosuresDialog(route, service, store);
        auto* frame = new FocusDialog(QStringLiteral("Jours de fermeture"), body, body->actions());
        frame->setObjectName(QStringLiteral("store-closures-frame"));
        return frame;
    };
    co_await showFocusDialog<bool>(context, std::move(builder));
}
