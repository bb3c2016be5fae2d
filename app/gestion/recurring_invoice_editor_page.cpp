/*
 * Edits or creates a recurring invoice template. The page keeps the lines in order as shared
 * objects and, for each, an editor found by the line's address; typing goes straight into the
 * line, then a callback refreshes the totals. Adding, removing or moving a line changes that list
 * first, and one redraw then places the editors and numbers them again. One method turns the form
 * into the JSON that is both compared to detect unsaved changes and sent on save. Tax rules arrive
 * after the page is built, and the client comes from a search dialog.
 */
#include "gestion/recurring_invoice_editor_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/recurring_editor_widgets.h"
#include "gestion/services/recurring_invoice_record.h"
#include "gestion/widgets/commercial_reorderable_lines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QDate kRecurringFirstDay(2020, 1, 1);
const QDate kRecurringLastDay(2100, 1, 1);

QLineEdit* recurringEdit(const char* key, const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(key));
    return edit;
}

// A field with its unit after it ("période(s)", "jours", "€").
QWidget* recurringWithSuffix(QLineEdit* edit, const QString& suffix)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(edit, 1);
    QLabel* unit = recurringEditorText(suffix, holder);
    unit->setWordWrap(false);
    TiskrelTheme::setTextRole(unit, QStringLiteral("secondary"));
    row->addWidget(unit);
    return holder;
}

} // namespace

// ---- one line

RecurringInvoiceLine RecurringInvoiceLine::fromJson(const Json& line)
{
    RecurringInvoiceLine out;
    out.description = json::text(line, "description");
    // Kept as text, as typed fields are; quantityValue turns it back into a number.
    out.quantity = recurring_invoice::quantityField(json::at(line, "quantity"));
    // The field opens on the exact French text of the price (12.5 -> "12,5"),
    // which the reader takes back unchanged; what does not read stays as it came.
    const Json& price = json::at(line, "unit_price");
    const std::optional<exact::Decimal> exactPrice = exact::Decimal::fromJson(price);
    out.unitPrice = exactPrice ? exact::frenchText(*exactPrice) : json::text(line, "unit_price");
    const Json& rule = json::at(line, "tax_rule_uuid");
    // Only a string sets the rule. A missing, null or numeric value leaves the line without one,
    // and body() then sends no tax_rule_uuid for it.
    if (rule.is_string())
        out.taxRuleUuid = json::qstr(rule.get<std::string>());
    return out;
}

// A quantity that is empty or does not read counts as 1, and a price as 0, so the total can be
// shown at any moment of the typing. _typingProblem is what keeps unreadable text from being sent
// under these defaults.
double RecurringInvoiceLine::quantityValue() const { return recurring_invoice::typedNumber(quantity).value_or(1); }

double RecurringInvoiceLine::unitPriceValue() const { return recurring_invoice::typedNumber(unitPrice).value_or(0); }

// Whole cents: quantity "2" and price "12,5" give 2 × 12.5, so 2500. A new line has no price and
// gives 0.
qint64 RecurringInvoiceLine::total() const { return recurring_invoice::lineCents(quantityValue(), unitPriceValue()); }

// The line is shared with the page, so each edit is seen there without being copied back. The line
// must not be null and onChanged must be callable, since both are used without a test.
RecurringLineEditor::RecurringLineEditor(std::shared_ptr<RecurringInvoiceLine> line, QList<Json> taxRules, std::function<void()> onChanged,
                                         QWidget* parent)
    : QWidget(parent), _line(std::move(line)), _taxRules(std::move(taxRules)), _onChanged(std::move(onChanged))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    QLineEdit* description = recurringEdit("recurring-line-description", _line->description, content);
    // textEdited fires for typing only, not for text set by code. The line is updated before the
    // callback, because the callback reads the totals from it.
    connect(description, &QLineEdit::textEdited, this, [this](const QString& text) {
        _line->description = text;
        _onChanged();
    });
    QLineEdit* quantity = recurringEdit("recurring-line-quantity", _line->quantity, content);
    connect(quantity, &QLineEdit::textEdited, this, [this](const QString& text) {
        _line->quantity = text;
        _onChanged();
    });
    QLineEdit* price = recurringEdit("recurring-line-price", _line->unitPrice, content);
    connect(price, &QLineEdit::textEdited, this, [this](const QString& text) {
        _line->unitPrice = text;
        _onChanged();
    });
    auto* figures = new QWidget(content);
    auto* pair = new QHBoxLayout(figures);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(12);
    pair->addWidget(tiskrelInputDecoration(quantity, {.label = QStringLiteral("Quantité")}), 1);
    pair->addWidget(tiskrelInputDecoration(recurringWithSuffix(price, QStringLiteral("€")), {.label = QStringLiteral("Prix unitaire")}), 1);

    _tax = new QComboBox(content);
    _tax->setObjectName(QStringLiteral("recurring-line-tax"));
    // Only a choice sets the rule: a rule the menu does not know stays and is sent.
    connect(_tax, &QComboBox::activated, this, [this](int index) {
        const QString value = _tax->itemData(index).toString();
        // "Aucune" carries an empty string, which clears the rule instead of storing an empty
        // identifier.
        _line->taxRuleUuid = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        _onChanged();
    });
    // Filling the menu from code does not emit activated, so this leaves the line's rule alone
    // even though the slot is already connected.
    _fillTaxMenu();
    auto* last = new QWidget(content);
    auto* row = new QHBoxLayout(last);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(tiskrelInputDecoration(_tax, {.label = QStringLiteral("TVA")}), 1);
    _total = recurringEditorText(QString(), last, QFont::Black);
    _total->setObjectName(QStringLiteral("recurring-line-total"));
    _total->setWordWrap(false);
    row->addWidget(_total, 0, Qt::AlignBottom);
    _remove = new QToolButton(last);
    _remove->setObjectName(QStringLiteral("recurring-line-remove"));
    _remove->setToolTip(QStringLiteral("Retirer"));
    TiskrelTheme::setVariant(_remove, QStringLiteral("icon"));
    TiskrelTheme::keepFresh(_remove, [button = _remove] {
        button->setIcon(materialIcon(QStringLiteral("delete"), 20, TiskrelTheme::colors(button).error));
    });
    connect(_remove, &QToolButton::clicked, this, [this] {
        if (_onRemove)
            _onRemove();
    });
    // Hidden until setRemove gives it something to call.
    _remove->hide();
    row->addWidget(_remove, 0, Qt::AlignBottom);

    column->addWidget(new TiskrelFieldGrid({tiskrelInputDecoration(description, {.label = QStringLiteral("Description")}), figures, last}));
    // setPosition overwrites the object names, so the base name is kept in a property to find each
    // field again at the next renumbering.
    for (QWidget* field : std::initializer_list<QWidget*>{description, quantity, price, _tax, _total, _remove})
        field->setProperty("lineKey", field->objectName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(new TiskrelWorkspaceCard(content));
    refreshTotal();
}

void RecurringLineEditor::setTaxRules(const QList<Json>& rules)
{
    _taxRules = rules;
    // The refill selects the line's rule again, which a menu filled before the rules arrived could
    // not show.
    _fillTaxMenu();
}

// An empty function both disarms and hides the button; that is how the last remaining line is
// protected from removal.
void RecurringLineEditor::setRemove(std::function<void()> onRemove)
{
    _onRemove = std::move(onRemove);
    _remove->setVisible(bool(_onRemove));
}

// Numbers the editor and its fields from the position given: at position 2 the price field becomes
// "recurring-line-price-2". The base name comes from lineKey, so calling it again with 1 gives
// "recurring-line-price-1" and never piles up suffixes.
void RecurringLineEditor::setPosition(int position)
{
    setObjectName(QStringLiteral("recurring-line-%1").arg(position));
    for (const char* key : {"description", "quantity", "price", "tax", "total", "remove"}) {
        const QString base = QStringLiteral("recurring-line-") + QString::fromLatin1(key);
        for (QWidget* field : findChildren<QWidget*>())
            if (field->property("lineKey").toString() == base)
                field->setObjectName(base + QStringLiteral("-%1").arg(position));
    }
}

void RecurringLineEditor::refreshTotal() { _total->setText(figures::amount(_line->total())); }

void RecurringLineEditor::_fillTaxMenu()
{
    // Clearing also loses the selection, so the end of this method always sets it anew.
    _tax->clear();
    _tax->addItem(QStringLiteral("Aucune"), QString());
    for (const Json& rule : _taxRules) {
        QString label = json::text(rule, "name", QStringLiteral("TVA"));
        // A rule with a rate of 21 reads "name · 21 %"; a missing or null rate leaves the name
        // alone.
        if (json::has(rule, "rate") && !json::at(rule, "rate").is_null())
            label += QStringLiteral(" · ") + json::textOf(json::at(rule, "rate")) + QStringLiteral(" %");
        _tax->addItem(label, json::textOf(json::at(rule, "id")));
    }
    // findData gives -1 for a rule that is not in the menu, and the display then falls back to
    // entry 0. Only the display does: the line's own rule is not touched.
    const int index = _line->taxRuleUuid ? _tax->findData(*_line->taxRuleUuid) : 0;
    _tax->setCurrentIndex(index > 0 ? index : 0);
}

// ---- the editor

RecurringInvoiceEditorPage::RecurringInvoiceEditorPage(GestionService service, std::optional<Json> record, QWidget* parent)
    : TiskrelScreenScaffold(record ? QStringLiteral("Modifier le gabarit") : QStringLiteral("Nouvelle facture récurrente"), nullptr, parent),
      _service(std::move(service)), _record(std::move(record)), _editing(_record.has_value()), _start(Clock::now().date())
{
    setObjectName(QStringLiteral("recurring-editor-page"));
    setSubtitle(QStringLiteral("Le planificateur de Gestion émet la facture à chaque échéance."));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("event_repeat"));

    // For a new template this is an empty object, so the reads below fall back to their defaults
    // and one path serves both creating and editing.
    const Json template_ = _record.value_or(Json::object());
    _clientId = json::text(template_, "client_uuid");
    _clientName = json::text(template_, "client_name");
    _frequency = json::text(template_, "frequency", QStringLiteral("monthly"));
    // A start date that is missing or does not read leaves today, set in the initialiser list.
    if (const std::optional<QDateTime> start = readIsoDateTime(json::text(template_, "starts_on")))
        _start = start->date();

    _title = recurringEdit("recurring-title", json::text(template_, "title"), nullptr);
    _title->setPlaceholderText(QStringLiteral("Libellé de la facture récurrente"));
    _client = recurringPickerField("recurring-client", QStringLiteral("search"));
    connect(_client, &QPushButton::clicked, this, [this] { launch(this, _pickClient()); });
    _frequencyBox = new QComboBox;
    _frequencyBox->setObjectName(QStringLiteral("recurring-frequency-box"));
    for (const auto& [value, label] : recurring_invoice::frequencies())
        _frequencyBox->addItem(label, value);
    // A frequency the menu does not know shows as itself and goes back unchanged.
    if (_frequencyBox->findData(_frequency) < 0)
        _frequencyBox->addItem(_frequency, _frequency);
    _frequencyBox->setCurrentIndex(_frequencyBox->findData(_frequency));
    connect(_frequencyBox, &QComboBox::activated, this, [this](int index) {
        const QString value = _frequencyBox->itemData(index).toString();
        _frequency = value.isEmpty() ? QStringLiteral("monthly") : value;
    });
    _interval = recurringEdit("recurring-interval", json::text(template_, "interval_count", QStringLiteral("1")), nullptr);
    // This only suggests a digit keypad to on-screen keyboards and blocks no letters;
    // _typingProblem checks the text on save.
    _interval->setInputMethodHints(Qt::ImhDigitsOnly);
    _startField = recurringPickerField("recurring-start", QStringLiteral("calendar_today"));
    connect(_startField, &QPushButton::clicked, this, [this] { launch(this, _pickStart()); });
    _dueDays = recurringEdit("recurring-due-days", json::text(template_, "due_days", QStringLiteral("30")), nullptr);
    _dueDays->setInputMethodHints(Qt::ImhDigitsOnly);
    _autoIssue = new QCheckBox(QStringLiteral("Émettre automatiquement"));
    _autoIssue->setObjectName(QStringLiteral("recurring-auto-issue"));
    _autoIssue->setChecked(doc::isTrue(template_, "auto_issue"));
    auto* issue = new QWidget;
    auto* issueColumn = new QVBoxLayout(issue);
    issueColumn->setContentsMargins(0, 0, 0, 0);
    issueColumn->setSpacing(2);
    issueColumn->addWidget(_autoIssue);
    QLabel* explanation = recurringEditorText(QStringLiteral("La facture reçoit son numéro dès l’échéance."), issue);
    TiskrelTheme::setTextRole(explanation, QStringLiteral("secondary"));
    issueColumn->addWidget(explanation);

    auto* grid = new TiskrelFieldGrid({
        tiskrelInputDecoration(_title, {.label = QStringLiteral("Titre de la facture")}),
        tiskrelInputDecoration(_client, {.label = QStringLiteral("Client")}),
        tiskrelInputDecoration(_frequencyBox, {.label = QStringLiteral("Fréquence")}),
        tiskrelInputDecoration(recurringWithSuffix(_interval, QStringLiteral("période(s)")), {.label = QStringLiteral("Toutes les")}),
        tiskrelInputDecoration(_startField, {.label = QStringLiteral("Première échéance")}),
        tiskrelInputDecoration(recurringWithSuffix(_dueDays, QStringLiteral("jours")), {.label = QStringLiteral("Délai de paiement")}),
        issue,
    });

    auto* addLine = new QPushButton(QStringLiteral("Ligne"));
    addLine->setObjectName(QStringLiteral("recurring-add-line"));
    TiskrelTheme::setVariant(addLine, QStringLiteral("text"));
    tiskrelSetButtonIcon(addLine, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    // _addLine only registers the line and its editor; _redrawLines is what places it in the list,
    // numbers it and makes every line removable again.
    connect(addLine, &QPushButton::clicked, this, [this] {
        _addLine(std::make_shared<RecurringInvoiceLine>());
        _redrawLines();
    });
    auto* linesColumn = new QWidget;
    auto* linesLayout = new QVBoxLayout(linesColumn);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(12);
    _lineList = new CommercialReorderableLines(linesColumn);
    _lineList->onReorder = [this](int from, int to) { _move(from, to); };
    linesLayout->addWidget(_lineList);
    linesLayout->addWidget(gestionDivider(linesColumn));
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(recurringEditorText(QStringLiteral("Total HTVA"), linesColumn, QFont::DemiBold), 1);
    _totalLabel = recurringEditorText(QString(), linesColumn, QFont::Black);
    _totalLabel->setObjectName(QStringLiteral("recurring-total"));
    _totalLabel->setWordWrap(false);
    totalRow->addWidget(_totalLabel);
    linesLayout->addLayout(totalRow);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(0);
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Gabarit"), QString(), QStringLiteral("description"), grid));
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Lignes facturées"), QString(), QStringLiteral("list"), linesColumn, addLine));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("recurring-editor-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner));
    setBody(scroll);

    // The tax rules are not loaded yet, so these editors start with "Aucune" alone and are
    // refilled by _loadTaxRules.
    for (const Json& line : doc::objectsOf(json::at(template_, "lines")))
        _addLine(std::make_shared<RecurringInvoiceLine>(RecurringInvoiceLine::fromJson(line)));
    // The form keeps at least one line, here for a new or empty template and in _removeLine later.
    if (_lines.isEmpty())
        _addLine(std::make_shared<RecurringInvoiceLine>());
    _redraw();
    _redrawLines();
    // Taken once all fields and lines are in place, as the state to compare with. Since body()
    // applies defaults and drops lines without a description, adding a blank line or emptying a
    // delay of 30 does not count as a change.
    const std::string opened = body().dump();
    // Lines are added and removed, not only typed: the whole body is compared.
    TiskrelLeaveGuard::trackState(this, [this, opened] { return body().dump() != opened; });
    // Started last, because it goes through the editors created above.
    launch(this, _loadTaxRules());
}

// Adds the whole cents of the lines in integers, so the sum matches the line totals shown. Lines
// of 2500 and 1000 cents give 3500.
qint64 RecurringInvoiceEditorPage::total() const
{
    qint64 sum = 0;
    for (const auto& line : _lines)
        sum += line->total();
    return sum;
}

// Offers the save under the key "recurring-save", the one isSaving asks about. After an unknown
// outcome an edit may be sent again, since it sets the same record, while a creation is not
// offered again because it could make a second template.
void RecurringInvoiceEditorPage::_redrawActions()
{
    setActions({{.key = QStringLiteral("recurring-save"),
                 .icon = QStringLiteral("check"),
                 .label = _editing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer le gabarit"),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, _editing ? AfterUnknown::nothingToRead("an edit sends the whole record: sending it again sets the same") : AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left")},
                 .pressOwner = this,
                 .filled = true}});
}

void RecurringInvoiceEditorPage::_redraw()
{
    _redrawActions();
    // A name made of spaces counts as empty and brings the hint back.
    recurringSetPickerText(_client, _clientName.trimmed().isEmpty() ? QString() : _clientName, QStringLiteral("Rechercher un client"));
    recurringSetPickerText(_startField, frenchDateOfIso(isoDay(_start)), QString());
    _totalLabel->setText(figures::amount(total()));
}

// Creates the editor and records the line in both _lines and _editors. The two must stay in step,
// because _redrawLines looks up an editor for each line and uses it without a test.
void RecurringInvoiceEditorPage::_addLine(std::shared_ptr<RecurringInvoiceLine> line)
{
    auto* editor = new RecurringLineEditor(line, _taxRules, [this] {
        // The callback runs at each edit and refreshes every line total before the page total.
        for (RecurringLineEditor* each : std::as_const(_editors))
            each->refreshTotal();
        _redraw();
    });
    // The address is taken before the line is moved into _lines; after the move the pointer would
    // be null.
    _editors.insert(line.get(), editor);
    _lines.append(std::move(line));
}

void RecurringInvoiceEditorPage::_removeLine(RecurringInvoiceLine* line)
{
    // The last line stays, even if its removal is asked for.
    if (_lines.size() <= 1)
        return;
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        if (_lines[i].get() == line) {
            _lines.removeAt(i);
            break;
        }
    }
    // The editor is deleted later, not here, because the click that led here comes from its own
    // remove button and is still being handled. Its shared hold on the line keeps the line alive
    // until then.
    if (RecurringLineEditor* editor = _editors.take(line)) {
        editor->hide();
        editor->deleteLater();
    }
    _redrawLines();
}

// Moves a line from one index to the slot where it was dropped, counted before the line is taken
// out. An index outside the list is ignored.
void RecurringInvoiceEditorPage::_move(int from, int to)
{
    if (from < 0 || from >= _lines.size())
        return;
    // Taking the line out shifts those after it by one. With A, B, C, moving 0 to slot 3 becomes
    // move(0, 2) and gives B, C, A; moving 2 to slot 0 needs no shift and gives C, A, B.
    if (from < to)
        --to;
    // The test on from has shown that the list is not empty, so the upper bound cannot fall below
    // 0.
    to = std::clamp(to, 0, int(_lines.size()) - 1);
    _lines.move(from, to);
    _redrawLines();
}

// Brings the editors in line with _lines after any addition, removal or move. Every editor gets
// its remove button and number again, since a change to one line can alter those of the others.
void RecurringInvoiceEditorPage::_redrawLines()
{
    QList<QWidget*> editors;
    // Going from two lines to one hides the button on the line that remains; a second line brings
    // both back.
    const bool removable = _lines.size() > 1;
    for (const auto& line : _lines) {
        RecurringLineEditor* editor = _editors.value(line.get());
        RecurringInvoiceLine* key = line.get();
        editor->setRemove(removable ? std::function<void()>([this, key] { _removeLine(key); }) : std::function<void()>());
        editors.append(editor);
        // The size is read after the append, so positions start at 1, as in the messages of
        // _typingProblem.
        editor->setPosition(int(editors.size()));
    }
    _lineList->setLines(editors);
    _redraw();
}

QCoro::Task<void> RecurringInvoiceEditorPage::_loadTaxRules()
{
    const GestionService service = _service;
    try {
        _taxRules = co_await guarded(this, service.taxRules());
    } catch (const Cancelled&) {
        // Passed on, so that a cancelled load ends the coroutine and is never treated as a failed
        // one.
        throw;
    } catch (const std::exception&) {
        co_return; // the menus then offer "Aucune" alone
    }
    // Lines added later receive the rules from _addLine; only the editors that already exist need
    // them here.
    for (RecurringLineEditor* editor : std::as_const(_editors))
        editor->setTaxRules(_taxRules);
}

QCoro::Task<void> RecurringInvoiceEditorPage::_pickClient()
{
    // Leaving the dialog without a choice keeps the current client.
    const std::optional<Json> client = co_await guarded(this, RecurringClientPicker::choose(this, _service));
    if (!client)
        co_return;
    // The uuid is preferred and the plain id serves only when there is none. The save refuses an
    // empty identifier.
    const std::optional<QString> uuid = json::optText(*client, "uuid");
    _clientId = uuid ? *uuid : json::text(*client, "id");
    // The first name present wins: display_name, then name, then company_name.
    _clientName = json::optText(*client, "display_name")
                      .value_or(json::optText(*client, "name").value_or(json::text(*client, "company_name")));
    _redraw();
}

QCoro::Task<void> RecurringInvoiceEditorPage::_pickStart()
{
    // A day outside the picker's span opens it on the nearest bound; the
    // template keeps its own day until one is picked.
    const QDate shown = std::clamp(_start, kRecurringFirstDay, kRecurringLastDay);
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, shown, kRecurringFirstDay, kRecurringLastDay));
    if (!picked)
        co_return;
    _start = *picked;
    // Set even when the same day is picked again, and body() then restarts the schedule on that
    // day.
    _startChanged = true;
    _redraw();
}

// Builds the record to send from the fields as they stand. The leave guard also calls it to detect
// changes, so it must have no side effect and give the same text for the same form.
Json RecurringInvoiceEditorPage::body() const
{
    const Json template_ = _record.value_or(Json::object());
    Json body = Json::object();
    body["title"] = json::str(_title->text().trimmed());
    body["client_uuid"] = json::str(_clientId);
    body["client_name"] = json::str(_clientName.trimmed());
    body["frequency"] = json::str(_frequency);
    // An empty interval becomes 1 and an empty delay becomes 30.
    body["interval_count"] = recurring_invoice::typedInteger(_interval->text()).value_or(1);
    body["starts_on"] = json::str(isoDay(_start));
    // Saving a template that already runs keeps its schedule unless its first day was changed here.
    const bool keepSchedule = _editing && !_startChanged && recurring_invoice::filled(template_, "next_run_on");
    // A template begun in January whose next run is in May keeps May when only its title changes.
    // Once June is picked as first day, both starts_on and next_run_on carry the June day.
    body["next_run_on"] = json::str(keepSchedule ? json::text(template_, "next_run_on") : isoDay(_start));
    body["due_days"] = recurring_invoice::typedInteger(_dueDays->text()).value_or(30);
    body["auto_issue"] = _autoIssue->isChecked();
    // A template keeps its own currency.
    body["currency"] = json::str(_editing ? json::text(template_, "currency", QStringLiteral("EUR")) : QStringLiteral("EUR"));
    Json lines = Json::array();
    // Lines without a description are left out, whatever their quantity or price: three lines with
    // a blank one in the middle send two.
    for (const auto& line : _lines) {
        const QString description = line->description.trimmed();
        if (description.isEmpty())
            continue;
        Json item = Json::object();
        item["line_type"] = "service";
        item["description"] = json::str(description);
        item["quantity"] = line->quantityValue();
        item["unit_price"] = line->unitPriceValue();
        item["discount_rate"] = 0;
        // Without a rule the key is absent, not null.
        if (line->taxRuleUuid && !line->taxRuleUuid->isEmpty())
            item["tax_rule_uuid"] = json::str(*line->taxRuleUuid);
        lines.push_back(std::move(item));
    }
    body["lines"] = std::move(lines);
    return body;
}

// A typed figure that does not read is told, never sent as its default:
// only an empty field takes the default.
QString RecurringInvoiceEditorPage::_typingProblem() const
{
    const QString interval = _interval->text().trimmed();
    // The fallback 0 is itself below 1, so "0" and unreadable text are refused by the same test.
    if (!interval.isEmpty() && recurring_invoice::typedInteger(interval).value_or(0) < 1)
        return QStringLiteral("Indiquez un intervalle d’au moins 1.");
    const QString dueDays = _dueDays->text().trimmed();
    // Here 0 days is a valid delay, so unreadable text falls back to -1 to be refused.
    if (!dueDays.isEmpty() && recurring_invoice::typedInteger(dueDays).value_or(-1) < 0)
        return QStringLiteral("Indiquez un délai de paiement en jours.");
    int number = 0;
    for (const auto& line : _lines) {
        ++number;
        if (line->description.trimmed().isEmpty())
            continue;
        if (!line->quantity.trimmed().isEmpty() && !recurring_invoice::typedNumber(line->quantity))
            return QStringLiteral("Ligne %1 : quantité illisible.").arg(number);
        if (!line->unitPrice.trimmed().isEmpty() && !recurring_invoice::typedNumber(line->unitPrice))
            return QStringLiteral("Ligne %1 : prix illisible.").arg(number);
    }
    return {};
}

bool RecurringInvoiceEditorPage::isSaving() const
{
    return isPressRunning(this, QStringLiteral("recurring-save"));
}

// Checks title, client, described lines and typed figures in that order and tells only the first
// problem found. The payload is built in any case, but recurringSaveAndClose sends nothing when
// there is a problem.
QCoro::Task<void> RecurringInvoiceEditorPage::_save(WriteHandle handle)
{
    QString problem;
    if (_title->text().trimmed().isEmpty())
        problem = QStringLiteral("Donnez un titre au gabarit.");
    else if (_clientId.isEmpty())
        problem = QStringLiteral("Choisissez le client facturé.");
    else if (std::none_of(_lines.begin(), _lines.end(), [](const auto& line) { return !line->description.trimmed().isEmpty(); }))
        problem = QStringLiteral("Ajoutez au moins une ligne.");
    else
        problem = _typingProblem();
    const GestionService service = _service;
    const Json payload = body();
    const std::optional<QString> id = _editing ? std::optional<QString>(json::textOf(json::at(*_record, "id"))) : std::nullopt;
    // The service, payload and id are captured by value, so the write does not depend on the page
    // and later typing cannot change what is sent. The presence of an id decides between update
    // and creation.
    WriteStep<QCoro::Task<Json>()> step = [service, payload, id](WriteHandle write) {
        return id ? service.updateRecurringInvoice(write, *id, payload) : service.createRecurringInvoice(write, payload);
    };
    co_await recurringSaveAndClose(handle, this, problem, std::move(step));
}

// ---- the client dialog

RecurringClientPicker::RecurringClientPicker(GestionService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("recurring-client-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("recurring-client-search"));
    _field->setPlaceholderText(QStringLiteral("Nom, société ou e-mail"));
    // The lens is only an ornament: nothing is connected to it, and a search starts with Return or
    // the arrow button.
    QAction* lens = _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_field, [field = _field, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    connect(_field, &QLineEdit::returnPressed, this, [this] { launch(this, _searchClients()); });
    row->addWidget(_field, 1);
    _go = new QToolButton(this);
    _go->setObjectName(QStringLiteral("recurring-client-go"));
    TiskrelTheme::setVariant(_go, QStringLiteral("icon"));
    TiskrelTheme::keepFresh(_go, [button = _go] {
        button->setIcon(materialIcon(QStringLiteral("arrow_forward"), 20, TiskrelTheme::colors(button).primary));
    });
    connect(_go, &QToolButton::clicked, this, [this] { launch(this, _searchClients()); });
    row->addWidget(_go);
    auto* ring = new QProgressBar(this);
    ring->setObjectName(QStringLiteral("recurring-client-busy"));
    // An empty range turns the bar into a busy indicator with no percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(40, 6);
    _busy = ring;
    _busy->hide();
    row->addWidget(_busy, 0, Qt::AlignVCenter);
    column->addLayout(row);
    _field->setFocus();
    _redraw();
}

// Shows the picker in a dialog and returns the client of the row clicked. "Annuler" closes the
// route without a client.
QCoro::Task<std::optional<Json>> RecurringClientPicker::choose(QWidget* context, GestionService service)
{
    // The service is captured by value because the dialog code calls the builder on its own terms
    // and each picker needs its own copy.
    FocusRoute::Builder builder = [service](FocusRoute* route) -> QWidget* {
        auto* picker = new RecurringClientPicker(service);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("recurring-client-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* dialog = new FocusDialog(QStringLiteral("Choisir le client"), picker, {cancel}, 460);
        // Focus is set once control is back in the event loop, after the dialog has been put
        // together. With the picker as context, the timer does nothing if the picker is gone by
        // then.
        QTimer::singleShot(0, picker, [picker] { picker->findChild<QLineEdit*>()->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

QCoro::Task<void> RecurringClientPicker::_searchClients()
{
    // Set before the redraw, which swaps the arrow for the busy bar according to this flag.
    _searching = true;
    _redraw();
    const GestionService service = _service;
    try {
        // The results are replaced only by a successful answer; after a failure the earlier ones
        // stay listed under the message.
        _results = co_await guarded(this, service.searchClients(_field->text()));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        showSnackBar(this, settingsError(error));
    }
    // Reached after success and failure alike, so the arrow comes back in both cases.
    _searching = false;
    _redraw();
}

// Shows the search state and rebuilds the whole list from _results. It runs at the start and end
// of each search, and once on opening.
void RecurringClientPicker::_redraw()
{
    _go->setVisible(!_searching);
    _busy->setVisible(_searching);
    // There is no list on the first call. Afterwards the old one is hidden straight away and freed
    // later, so the two never show together.
    if (_list) {
        layout()->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    auto* list = new QWidget(this);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    if (_results.isEmpty()) {
        QLabel* empty = recurringEditorText(QStringLiteral("Aucun client pour cette recherche."), list);
        empty->setObjectName(QStringLiteral("recurring-client-empty"));
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        rows->addWidget(empty);
    }
    for (const Json& client : _results) {
        auto* row = new QPushButton(list);
        row->setObjectName(QStringLiteral("recurring-client-row"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton#recurring-client-row { text-align: left; padding: 0; border: none; }"));
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(8, 6, 8, 6);
        texts->setSpacing(2);
        QString name = json::text(client, "display_name");
        // The same order of names as in _pickClient, with "Client" as the last resort so that no
        // row is left blank.
        if (!json::optText(client, "display_name"))
            name = json::optText(client, "name").value_or(json::text(client, "company_name", QStringLiteral("Client")));
        texts->addWidget(recurringEditorText(name, row, QFont::DemiBold));
        QStringList details;
        for (const char* key : {"email", "phone"})
            if (const QString value = json::text(client, key).trimmed(); !value.isEmpty())
                details.append(value);
        if (!details.isEmpty()) {
            QLabel* detail = recurringEditorText(details.join(QStringLiteral(" · ")), row);
            TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
            texts->addWidget(detail);
        }
        // The labels cover the button, so they let mouse events through; otherwise a click on the
        // name would not reach the row.
        for (QLabel* label : row->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button sizes itself from its own text and icon, which are empty here, not from a
        // layout inside it. Without this minimum the two text lines could be cut off.
        row->setMinimumHeight(texts->sizeHint().height());
        // The client is captured by value, since a new search replaces _results. Outside a focus
        // route a click does nothing.
        connect(row, &QPushButton::clicked, this, [this, client] {
            if (FocusRoute* route = FocusRoute::of(this))
                route->closeWith(client);
        });
        rows->addWidget(row);
    }
    _list = list;
    layout()->addWidget(list);
    list->show();
    // The number of rows changes the height needed, so the dialog around the picker is laid out
    // again.
    if (FocusRoute* route = FocusRoute::of(this))
        route->relayout();
}
