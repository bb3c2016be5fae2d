/*
 * Builds a form for a standing order, blank or filled from an existing record, and turns it into
 * the JSON sent to the backend. Choices such as rhythm, days, dates and products live in members,
 * while label, interval and note are read from their inputs when needed. Handlers change a member
 * and then redraw what depends on it. The body built from both serves twice: its first dump is the
 * baseline for unsaved changes, and a later one is the payload of the save. The save checks the
 * typed values itself, because building the body replaces unreadable ones with defaults.
 */
#include "gestion/recurring_order_create_page.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/workspace.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/recurring_editor_widgets.h"
#include "gestion/services/recurring_invoice_record.h"
#include "gestion/widgets/commercial_product_picker.h"
#include "gestion/widgets/gestion_client_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The range of the start picker. The end picker shares the last day but begins at the chosen
// start, so it cannot give an end before it.
const QDate kOrderFirstDay(2020, 1, 1);
const QDate kOrderLastDay(2100, 1, 1);

// A whole number of a JSON number, its fraction dropped.
std::optional<int> orderWhole(const Json& value)
{
    // Text is not converted: a weekday received as "3" gives nothing, and the constructor then
    // keeps the value taken from today.
    if (!value.is_number())
        return std::nullopt;
    const double number = std::trunc(value.get<double>());
    // Converting a double that does not fit an int is undefined, so NaN, infinities and magnitudes
    // from 1e9 up give nothing. The fraction goes towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    return std::isfinite(number) && std::fabs(number) < 1e9 ? std::optional<int>(int(number)) : std::nullopt;
}

// Null and text that cannot be read as a date both give nothing. The caller decides what that
// means: today for the start, no end for the end date. A time of day in the value is dropped.
std::optional<QDate> orderDay(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const std::optional<QDateTime> read = readIsoDateTime(json::textOf(value));
    return read ? std::optional<QDate>(read->date()) : std::nullopt;
}

} // namespace

// Members are initialised in the order the class declares them, and this list relies on it:
// _products is made from the _service member, since the parameter has been moved from, and
// _editing looks at _order after it is filled. The title is chosen in the base class, before order
// is moved.
RecurringOrderCreatePage::RecurringOrderCreatePage(GestionService service, std::optional<Json> order, QWidget* parent)
    : TiskrelScreenScaffold(order ? QStringLiteral("Modifier la commande type") : QStringLiteral("Nouvelle commande type"), nullptr, parent),
      _service(std::move(service)), _products(_service.client()), _order(std::move(order)), _editing(_order.has_value())
{
    setObjectName(QStringLiteral("recurring-order-create-page"));
    setEyebrow(QStringLiteral("Ventes"));
    setIcon(QStringLiteral("autorenew"));

    const QDate today = Clock::now().date();
    const Json order_ = _order.value_or(Json::object());
    // Defaults for a new order, and fallbacks for an existing one with no usable value. Opened on
    // Wednesday the 14th, the form proposes weekday 3 and day 14.
    _weekday = today.dayOfWeek();
    _dayOfMonth = today.day();
    _start = today;
    if (_editing) {
        // The order stores its client as flat fields. They are put back into a client object with
        // the display_name key that body() looks for first.
        _client = Json{{"uuid", json::str(json::text(order_, "client_uuid"))},
                       {"display_name", json::str(json::text(order_, "client_name", QStringLiteral("Client")))}};
        _frequency = json::text(order_, "frequency", QStringLiteral("weeks"));
        _weekday = orderWhole(json::at(order_, "weekday")).value_or(_weekday);
        _dayOfMonth = orderWhole(json::at(order_, "day_of_month")).value_or(_dayOfMonth);
        _start = orderDay(json::at(order_, "starts_on")).value_or(today);
        _end = orderDay(json::at(order_, "ends_on"));
        for (const Json& line : doc::objectsOf(json::at(order_, "lines"))) {
            auto item = std::make_shared<RecurringOrderLine>();
            item->product = ProductItem::fromJson(Json{{"uuid", json::str(json::text(line, "product_uuid"))},
                                                       {"name", json::str(json::text(line, "name", QStringLiteral("Produit")))}});
            // The decimal received, with the decimal comma ("2,5"), as the kit's reader takes it back.
            const std::optional<double> quantity = recurring_invoice::number(json::at(line, "quantity"));
            // A quantity that is missing, or that cannot be turned into a decimal, shows as "1",
            // the same value a newly added line starts with.
            const std::optional<exact::Decimal> exactQuantity = quantity ? exact::Decimal::ofDouble(*quantity) : std::nullopt;
            item->quantity = exactQuantity ? exact::frenchText(*exactQuantity) : QStringLiteral("1");
            _lines.append(item);
        }
    }

    // The client of an existing standing order cannot change.
    _clientField = new GestionClientField(_service, _client, [this](std::optional<Json> client) {
        // The page owns the choice, since body() and _save read _client. The same value is handed
        // back to the field so that the two agree.
        _client = std::move(client);
        _clientField->setValue(_client);
    }, _editing);
    _label = new QLineEdit(json::text(order_, "label"));
    _label->setObjectName(QStringLiteral("recurring-order-label"));
    _label->setPlaceholderText(QStringLiteral("Libellé de la commande récurrente"));
    _frequencyBox = new QComboBox;
    _frequencyBox->setObjectName(QStringLiteral("recurring-order-frequency"));
    _frequencyBox->addItem(QStringLiteral("Tous les jours"), QStringLiteral("days"));
    _frequencyBox->addItem(QStringLiteral("Chaque semaine"), QStringLiteral("weeks"));
    _frequencyBox->addItem(QStringLiteral("Chaque mois"), QStringLiteral("months"));
    _frequencyBox->setCurrentIndex(std::max(0, _frequencyBox->findData(_frequency)));
    // The activated signal comes from a user's choice and not from setCurrentIndex, so filling the
    // box above does not run this. The redraw is needed because the rhythm decides which day field
    // shows.
    connect(_frequencyBox, &QComboBox::activated, this, [this](int index) {
        _frequency = _frequencyBox->itemData(index).toString();
        _redraw();
    });
    _interval = new QLineEdit(json::text(order_, "interval", QStringLiteral("1")));
    _interval->setObjectName(QStringLiteral("recurring-order-interval"));
    // This is a hint for on-screen keyboards and filters nothing, so other text can still be
    // typed. _save therefore parses the interval and checks its range.
    _interval->setInputMethodHints(Qt::ImhDigitsOnly);
    _weekdayBox = new QComboBox;
    _weekdayBox->setObjectName(QStringLiteral("recurring-order-weekday"));
    const char* days[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
    // The stored data runs from 1 for Monday to 7 for Sunday, the numbering of QDate::dayOfWeek,
    // so the default taken from today finds its entry. The array starts at 0, hence day - 1.
    for (int day = 1; day <= 7; ++day)
        _weekdayBox->addItem(QString::fromLatin1(days[day - 1]), day);
    _weekdayBox->setCurrentIndex(std::max(0, _weekdayBox->findData(_weekday)));
    connect(_weekdayBox, &QComboBox::activated, this, [this](int index) { _weekday = _weekdayBox->itemData(index).toInt(); });
    _dayBox = new QComboBox;
    _dayBox->setObjectName(QStringLiteral("recurring-order-day"));
    // Days 29 to 31 are offered whatever the month, and the number is sent as chosen; nothing here
    // adapts it to a shorter month.
    for (int day = 1; day <= 31; ++day)
        _dayBox->addItem(QString::number(day), day);
    _dayBox->setCurrentIndex(std::max(0, _dayBox->findData(_dayOfMonth)));
    connect(_dayBox, &QComboBox::activated, this, [this](int index) { _dayOfMonth = _dayBox->itemData(index).toInt(); });
    _startField = recurringPickerField("recurring-order-start", QStringLiteral("calendar_today"));
    connect(_startField, &QPushButton::clicked, this, [this] { launch(this, _pickStart()); });
    _endField = recurringPickerField("recurring-order-end", QStringLiteral("event_busy"));
    connect(_endField, &QPushButton::clicked, this, [this] { launch(this, _pickEnd()); });
    _clearEnd = new QPushButton(QStringLiteral("Retirer la date de fin"));
    _clearEnd->setObjectName(QStringLiteral("recurring-order-clear-end"));
    TiskrelTheme::setVariant(_clearEnd, QStringLiteral("text"));
    tiskrelSetButtonIcon(_clearEnd, QStringLiteral("close"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_clearEnd, &QPushButton::clicked, this, [this] {
        // Without a value the end button reads "Sans fin" and body() sends a null ends_on.
        _end.reset();
        _redraw();
    });
    _note = new QLineEdit(json::text(order_, "note"));
    _note->setObjectName(QStringLiteral("recurring-order-note"));
    _note->setPlaceholderText(QStringLiteral("Facultatif"));

    auto* interval = new QWidget;
    auto* intervalRow = new QHBoxLayout(interval);
    intervalRow->setContentsMargins(0, 0, 0, 0);
    intervalRow->addWidget(_interval, 1);
    QLabel* unit = recurringEditorText(QStringLiteral("période(s)"), interval);
    TiskrelTheme::setTextRole(unit, QStringLiteral("secondary"));
    intervalRow->addWidget(unit);
    // The decorated fields are kept as members, not just the boxes inside them, so that _redraw
    // hides the label along with the box.
    _weekdayField = tiskrelInputDecoration(_weekdayBox, {.label = QStringLiteral("Le jour")});
    _dayField = tiskrelInputDecoration(_dayBox, {.label = QStringLiteral("Le jour du mois")});
    auto* grid = new TiskrelFieldGrid({
        new TiskrelFormRow(QStringLiteral("Client"), _clientField, QStringLiteral("person")),
        tiskrelInputDecoration(_label, {.label = QStringLiteral("Libellé")}),
        tiskrelInputDecoration(_frequencyBox, {.label = QStringLiteral("Rythme")}),
        tiskrelInputDecoration(interval, {.label = QStringLiteral("Toutes les")}),
        _weekdayField,
        _dayField,
        tiskrelInputDecoration(_startField, {.label = QStringLiteral("Première échéance")}),
        tiskrelInputDecoration(_endField, {.label = QStringLiteral("Dernière échéance")}),
        _clearEnd,
        tiskrelInputDecoration(_note, {.label = QStringLiteral("Note interne")}),
    });

    auto* products = new QWidget;
    auto* productsColumn = new QVBoxLayout(products);
    productsColumn->setContentsMargins(0, 0, 0, 0);
    productsColumn->setSpacing(10);
    auto* add = new QPushButton(QStringLiteral("Produit du catalogue"));
    add->setObjectName(QStringLiteral("recurring-order-add-product"));
    TiskrelTheme::setVariant(add, QStringLiteral("text"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _addProduct()); });
    productsColumn->addWidget(add, 0, Qt::AlignLeft);
    // The rows have a container of their own, so _redrawLines can empty its whole layout without
    // touching the add button above it.
    _linesBox = new QWidget;
    _linesColumn = new QVBoxLayout(_linesBox);
    _linesColumn->setContentsMargins(0, 0, 0, 0);
    _linesColumn->setSpacing(0);
    productsColumn->addWidget(_linesBox);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Gabarit"), QString(), QStringLiteral("receipt_long"), grid));
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Produits"), QString(), QStringLiteral("inventory_2"), products));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("recurring-order-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner));
    setBody(scroll);
    // Both redraws use widgets created above, so they must stay after them. The first also sets
    // the header action and the text of the two date buttons.
    _redraw();
    _redrawLines();
    // Taken once everything is filled in, so that values loaded from an order do not count as
    // changes. Comparing the result means that a product added and then removed leaves the form
    // unchanged, and so does a weekday picked while the rhythm is weekly and then set back.
    const std::string opened = body().dump();
    // Lines are added and removed, not only typed: the whole body is compared.
    TiskrelLeaveGuard::trackState(this, [this, opened] { return body().dump() != opened; });
}

void RecurringOrderCreatePage::_redrawActions()
{
    const QString label = _editing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer");
    // The key must match the one isSaving() asks about. The last part of the press says what may
    // follow when the outcome of the write is unknown: repeating an edit sets the same values,
    // whereas repeating a creation could make a second order.
    const TiskrelHeaderAction save{.key = QStringLiteral("recurring-order-save"),
                             .icon = QStringLiteral("check"),
                             .label = label,
                             .press = PressWrite{[this](WriteHandle write) { return _save(write); }, _editing ? AfterUnknown::nothingToRead("an edit sends the whole record: sending it again sets the same") : AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left")},
                             .pressOwner = this,
                             .filled = true};
    setActions({save});
}

// Brings the widgets in line with _frequency, _start and _end, so it must run after a change to
// one of them. With the "days" rhythm both day fields are hidden. The two day boxes display their
// own choice and need no redraw.
void RecurringOrderCreatePage::_redraw()
{
    _redrawActions();
    _weekdayField->setVisible(_frequency == QStringLiteral("weeks"));
    _dayField->setVisible(_frequency == QStringLiteral("months"));
    _startField->setText(frenchDateOfIso(isoDay(_start)));
    _endField->setText(_end ? frenchDateOfIso(isoDay(*_end)) : QStringLiteral("Sans fin"));
    _clearEnd->setVisible(_end.has_value());
}

// Rebuilds the rows from _lines instead of patching them. Typed quantities survive because each
// edit is written to its line at once.
void RecurringOrderCreatePage::_redrawLines()
{
    // takeAt returns null once the layout is empty, which ends the loop. Deleting a layout item
    // does not delete its widget, so the two are released separately.
    while (QLayoutItem* item = _linesColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so the old row is hidden now to keep it from
            // showing beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_lines.isEmpty()) {
        QLabel* none = recurringEditorText(QStringLiteral("Aucun produit. Ajoutez-en au moins un."), _linesBox);
        none->setObjectName(QStringLiteral("recurring-order-no-product"));
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        _linesColumn->addWidget(none);
    }
    int position = 0;
    for (const auto& line : _lines) {
        // Positions start at 1 and are given anew at each rebuild, so the object names follow the
        // current order: after the first line is removed, the former second one is number 1.
        ++position;
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->addWidget(recurringEditorText(line->product.name, holder, QFont::Bold));
        if (line->product.internalReference) {
            QLabel* reference = recurringEditorText(*line->product.internalReference, holder, QFont::Normal, TiskrelTextStyle::bodySmall);
            TiskrelTheme::setTextRole(reference, QStringLiteral("secondary"));
            texts->addWidget(reference);
        }
        row->addLayout(texts, 1);
        auto* quantity = new QLineEdit(line->quantity, holder);
        quantity->setObjectName(QStringLiteral("recurring-order-quantity-%1").arg(position));
        quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The weak pointer lets a row outlive its line. Once the line has left _lines, a row still
        // waiting for deletion neither keeps it alive nor writes to it.
        connect(quantity, &QLineEdit::textEdited, this, [target = std::weak_ptr<RecurringOrderLine>(line)](const QString& text) {
            if (auto locked = target.lock())
                locked->quantity = text;
        });
        TiskrelDecoratedField* field = tiskrelInputDecoration(quantity, {.label = QStringLiteral("Quantité")});
        field->setFixedWidth(96);
        row->addWidget(field);
        auto* remove = new QToolButton(holder);
        remove->setObjectName(QStringLiteral("recurring-order-remove-%1").arg(position));
        remove->setToolTip(QStringLiteral("Retirer"));
        TiskrelTheme::setVariant(remove, QStringLiteral("icon"));
        TiskrelTheme::keepFresh(remove, [remove] { remove->setIcon(materialIcon(QStringLiteral("delete"), 20, TiskrelTheme::colors(remove).error)); });
        // The address serves as an identity and is never dereferenced. Two lines for the same
        // product stay distinct, so removing one leaves the other.
        RecurringOrderLine* key = line.get();
        connect(remove, &QToolButton::clicked, this, [this, key] {
            _lines.removeIf([key](const auto& each) { return each.get() == key; });
            // A direct rebuild would hide this button and schedule its deletion while its click is
            // still being handled. The zero timer waits for the event loop, and having the page as
            // context cancels it if the page is gone.
            QTimer::singleShot(0, this, [this] { _redrawLines(); });
        });
        row->addWidget(remove, 0, Qt::AlignBottom);
        _linesColumn->addWidget(new TiskrelWorkspaceCard(holder));
    }
}

// Products are not merged: picking the same one twice gives two lines, each starting at quantity
// "1".
void RecurringOrderCreatePage::addProduct(const ProductItem& product)
{
    auto line = std::make_shared<RecurringOrderLine>();
    line->product = product;
    _lines.append(std::move(line));
    _redrawLines();
}

QCoro::Task<void> RecurringOrderCreatePage::_addProduct()
{
    const std::optional<ProductItem> product = co_await guarded(this, pickCommercialProduct(this, _products));
    if (product)
        addProduct(*product);
}

QCoro::Task<void> RecurringOrderCreatePage::_pickStart()
{
    // A start before the picker's first day stays until a day is picked.
    const QDate shown = std::clamp(_start, kOrderFirstDay, kOrderLastDay);
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, shown, kOrderFirstDay, kOrderLastDay));
    if (!picked)
        co_return;
    _start = *picked;
    // Keeps the end from falling before a newly picked start: with an end on 5 March, picking 10
    // March as the start moves the end to 10 March too.
    if (_end && *_end < _start)
        _end = _start;
    _redraw();
}

QCoro::Task<void> RecurringOrderCreatePage::_pickEnd()
{
    // A loaded order may hold an end before its start. The picker then opens on the start, the
    // first day it allows, and the stored end stays until a day is picked.
    const QDate shown = _end && *_end >= _start ? *_end : _start;
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, shown, _start, kOrderLastDay));
    if (!picked)
        co_return;
    _end = *picked;
    _redraw();
}

// Must work on an unfinished form, because the constructor and the leave guard call it too. It
// therefore rejects nothing: with no client it reads an empty object, and an unreadable interval
// counts as 1.
Json RecurringOrderCreatePage::body() const
{
    const Json client = _client.value_or(Json::object());
    Json body = Json::object();
    body["client_uuid"] = json::str(GestionClientField::uuidOf(client));
    QString name = json::text(client, "display_name");
    // A client from the picker may have no display_name, in which case name is used, then
    // company_name.
    if (!json::optText(client, "display_name"))
        name = json::optText(client, "name").value_or(json::text(client, "company_name"));
    body["client_name"] = json::str(name);
    // A blank label is left out of the body, as is a blank note further down, while a missing end
    // date is sent as an explicit null.
    if (const QString label = _label->text().trimmed(); !label.isEmpty())
        body["label"] = json::str(label);
    body["frequency"] = json::str(_frequency);
    body["interval"] = recurring_invoice::typedInteger(_interval->text()).value_or(1);
    // Just the day that fits the rhythm is sent. The other keeps its value in its member, so
    // switching from weeks to months and back restores the weekday.
    if (_frequency == QStringLiteral("weeks"))
        body["weekday"] = _weekday;
    if (_frequency == QStringLiteral("months"))
        body["day_of_month"] = _dayOfMonth;
    body["starts_on"] = json::str(isoDay(_start));
    body["ends_on"] = _end ? Json(json::str(isoDay(*_end))) : Json(nullptr);
    if (const QString note = _note->text().trimmed(); !note.isEmpty())
        body["note"] = json::str(note);
    Json lines = Json::array();
    for (const auto& line : _lines) {
        Json item = Json::object();
        item["product_uuid"] = json::str(line->product.uuid);
        // An unreadable quantity becomes 0 here so that a body can still be built; _save reads the
        // typed text again and refuses it.
        item["quantity"] = recurring_invoice::typedNumber(line->quantity).value_or(0);
        lines.push_back(std::move(item));
    }
    body["lines"] = std::move(lines);
    return body;
}

bool RecurringOrderCreatePage::isSaving() const
{
    return isPressRunning(this, QStringLiteral("recurring-order-save"));
}

// Finds the first problem, then passes it on with the write step instead of returning early. The
// step is built in either case, but building it sends nothing: the service is called when the step
// runs.
QCoro::Task<void> RecurringOrderCreatePage::_save(WriteHandle handle)
{
    QString problem;
    const std::optional<qint64> interval = recurring_invoice::typedInteger(_interval->text());
    if (!_client)
        problem = QStringLiteral("Choisis le client de la commande type.");
    else if (_lines.isEmpty())
        problem = QStringLiteral("Ajoute au moins un produit.");
    else if (!interval || *interval < 1 || *interval > 365)
        problem = QStringLiteral("Choisis un intervalle entre 1 et 365.");
    else
        for (const auto& line : _lines) {
            const std::optional<double> quantity = recurring_invoice::typedNumber(line->quantity);
            // Both limits apply to each line, and the first bad one ends the search: 0,5 and
            // 100000 pass, 0 and 100001 do not.
            if (!quantity || *quantity <= 0 || *quantity > 100000) {
                problem = QStringLiteral("La quantité doit être supérieure à 0 et ne pas dépasser 100 000.");
                break;
            }
        }
    const GestionService service = _service;
    // The body is fixed at this point. The step holds copies of the service, payload and id rather
    // than the page, so typing during the save does not change what is sent.
    const Json payload = body();
    // _order may be dereferenced because _editing is true exactly when it holds a value. Whether
    // an id is present then decides between update and creation.
    const std::optional<QString> id = _editing ? std::optional<QString>(json::textOf(json::at(*_order, "id"))) : std::nullopt;
    WriteStep<QCoro::Task<Json>()> step = [service, payload, id](WriteHandle write) {
        return id ? service.updateRecurringOrder(write, *id, payload) : service.createRecurringOrder(write, payload);
    };
    co_await recurringSaveAndClose(handle, this, problem, std::move(step));
}
