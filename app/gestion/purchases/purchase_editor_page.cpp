/*
 * Shows a form that creates or edits one supplier purchase order and sends it as a single JSON
 * body. The received order fills the header fields and one card per article, and body() later
 * reads the same widgets back. That body serves twice: as the state compared when the page is
 * left, and as the request that is saved. Screen state such as greyed fields, the error notice and
 * the running total is worked out afresh by _refresh() from _mode, _error, the fields and the
 * running press. A save validates first, then updates or creates, and closes the page with the
 * answer's "data" or stays open with the refusal shown.
 */
#include "gestion/purchases/purchase_editor_page.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/widgets/press_refusal.h"
#include "gestion/widgets/commercial_product_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Key and label of each line field. The empty label of "product_uuid" makes _buildLine() give it
// no decoration, so it has no place on screen. The two prices are sent under these keys but are
// filled from "unit_price_minor" and "sale_price_minor".
const QList<QPair<const char*, QString>>& purchaseLineFields()
{
    static const QList<QPair<const char*, QString>> fields{
        {"description", QStringLiteral("Description")},
        {"supplier_reference", QStringLiteral("Référence fournisseur")},
        {"product_uuid", QString()},
        {"quantity", QStringLiteral("Quantité")},
        {"unit", QStringLiteral("Unité")},
        {"unit_price", QStringLiteral("Prix d’achat HT")},
        {"sale_price", QStringLiteral("Prix de vente HT")},
    };
    return fields;
}

// A null value becomes an empty text, so the defaults and the required checks treat it as a blank
// field.
QString purchaseValueText(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_null() ? QString() : json::textOf(value);
}

// A date as the field shows it, "dd/MM/yyyy" in local time; what does not
// read as a date is shown as received.
QString purchaseShownDay(const QString& iso)
{
    const std::optional<QDateTime> read = readIsoDateTime(iso);
    return read ? frenchDate(read->date()) : iso;
}

const QString kPurchaseRequired = QStringLiteral("Champ obligatoire.");
// Used for a quantity that reads well but is zero; a number that does not read shows the reader's
// own refusal instead.
const QString kPurchaseInvalid = QStringLiteral("Quantité ou montant invalide.");

} // namespace

// One article: its widgets and the JSON it was received as. It is held by shared pointer, so its
// address stays the same when _lines shifts or grows, and the button handlers can keep a raw
// pointer to it. The widgets belong to the section's widget tree, not to this struct.
struct PurchaseEditorPage::Line {
    QHash<QString, QLineEdit*> fields;
    // Kept whole so that keys without a field here go back unchanged in body(). A line added by
    // hand has an empty object.
    Json source = Json::object();
    QPointer<QWidget> section;
    QLabel* title = nullptr;
    QToolButton* remove = nullptr;
    QPushButton* pick = nullptr;
};

// Header keys, used by the constructor to create the fields and by body() to read them, so a key
// added here is both shown and sent. A new key also has to be placed in one of the two grids of
// the constructor to be laid out.
const QList<QPair<const char*, QString>>& PurchaseEditorPage::headerFields()
{
    static const QList<QPair<const char*, QString>> fields{
        {"supplier_code", QStringLiteral("Code fournisseur")},
        {"supplier_name", QStringLiteral("Nom du fournisseur")},
        {"purchase_order_number", QStringLiteral("Bon de commande")},
        {"invoice_number", QStringLiteral("Numéro de facture")},
        {"customer_reference", QStringLiteral("Référence client")},
        {"ordered_at", QStringLiteral("Date de commande")},
        {"expected_or_delivered_at", QStringLiteral("Livraison prévue")},
        {"reception_method", QStringLiteral("Mode de réception")},
        {"ordered_by", QStringLiteral("Commandé par")},
    };
    return fields;
}

// The base class is initialised before the members, so the title tests the order before it is
// moved into _order.
PurchaseEditorPage::PurchaseEditorPage(std::optional<Json> order, WorkspaceService workspace, QWidget* parent)
    : TiskrelScreenScaffold(order ? QStringLiteral("Modifier l’achat") : QStringLiteral("Nouvel achat"), nullptr, parent),
      _order(std::move(order)), _workspace(std::move(workspace))
{
    setObjectName(QStringLiteral("purchase-editor-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("shopping_cart"));
    // A new order starts from an empty object, so both cases go through the same filling code
    // below.
    const Json source = _order.value_or(Json::object());
    _mode = json::text(source, "billing_mode", QStringLiteral("standard"));

    // Header fields.
    QHash<QString, TiskrelDecoratedField*> decorated;
    for (const auto& [key, label] : headerFields()) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("purchase-field-") + QString::fromLatin1(key));
        QString start = purchaseValueText(source, key);
        // A blank order date becomes today's, for a new order and also for a received one that
        // carries none.
        if (start.isEmpty() && qstrcmp(key, "ordered_at") == 0)
            start = isoDay(Clock::now().date());
        const bool date = qstrcmp(key, "ordered_at") == 0 || qstrcmp(key, "expected_or_delivered_at") == 0;
        field->setText(date ? purchaseShownDay(start) : start);
        TiskrelInputDecoration decoration{.label = label};
        if (date) {
            // The date is kept as received and the field only shows a rendering of it:
            // "2024-05-03" shows as "03/05/2024". body() sends this stored text, so a date nobody
            // touches goes back in the form it came in.
            _isoDates.insert(QString::fromLatin1(key), start);
            // Typed text would not reach _isoDates and so would not be sent; the picker is the way
            // to change the date.
            field->setReadOnly(true);
            decoration.suffixIcon = QStringLiteral("calendar_today");
            const QString name = QString::fromLatin1(key);
            // As a child of the field, the button is disabled along with it when _refresh() greys
            // the header during a save.
            auto* open = new QPushButton(field);
            open->setObjectName(field->objectName() + QStringLiteral("-pick"));
            open->setFlat(true);
            open->setCursor(Qt::PointingHandCursor);
            open->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
            connect(open, &QPushButton::clicked, this, [this, name] { launch(this, _pickDate(name)); });
            // A clear button over the whole field: a tap anywhere opens the picker.
            open->setGeometry(0, 0, 4000, 200);
        }
        _header.insert(QString::fromLatin1(key), field);
        TiskrelDecoratedField* wrapped = tiskrelInputDecoration(field, decoration);
        // Looked up by field in validate(), which puts the error text on the wrapper. The local
        // map by key only serves the layout below.
        _decorated.insert(field, wrapped);
        decorated.insert(QString::fromLatin1(key), wrapped);
    }

    _modeBox = new QComboBox;
    _modeBox->setObjectName(QStringLiteral("purchase-billing-mode"));
    _modeBox->addItem(QStringLiteral("Standard"), QStringLiteral("standard"));
    _modeBox->addItem(QStringLiteral("Régie"), QStringLiteral("regie"));
    // A mode other than "regie" shows as Standard, while _mode keeps the received text until the
    // mode is changed.
    _modeBox->setCurrentIndex(_mode == u"regie" ? 1 : 0);
    // Connected once the items and the index are set. Both emit this signal, and setMode() ends in
    // _refresh(), which needs widgets that are created further down.
    connect(_modeBox, &QComboBox::currentIndexChanged, this, [this](int index) { setMode(_modeBox->itemData(index).toString()); });
    TiskrelDecoratedField* modeField = tiskrelInputDecoration(_modeBox, {.label = QStringLiteral("Facturation")});

    auto* supplierGrid = new TiskrelFieldGrid({decorated.value("supplier_code"), decorated.value("supplier_name"),
                                               decorated.value("purchase_order_number"), decorated.value("invoice_number"),
                                               decorated.value("customer_reference"), modeField});
    _regieNotice = new TiskrelNotice(QStringLiteral("En régie, renseignez le prix d’achat et le prix de vente de chaque article."));
    auto* supplierBox = new QWidget;
    auto* supplierColumn = new QVBoxLayout(supplierBox);
    supplierColumn->setContentsMargins(0, 0, 0, 0);
    supplierColumn->addWidget(supplierGrid);
    supplierColumn->addWidget(_regieNotice);
    auto* orderGrid = new TiskrelFieldGrid({decorated.value("ordered_at"), decorated.value("expected_or_delivered_at"),
                                            decorated.value("reception_method"), decorated.value("ordered_by")});

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(4);
    _busy = new QProgressBar;
    _busy->setObjectName(QStringLiteral("purchase-saving"));
    // An empty range makes Qt draw a moving bar with no percentage, as the length of a save is not
    // known.
    _busy->setRange(0, 0);
    _busy->setTextVisible(false);
    _busy->setMaximumHeight(4);
    column->addWidget(_busy);
    _noticeBox = new QVBoxLayout;
    column->addLayout(_noticeBox);
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Fournisseur et références"), QString(), QStringLiteral("storefront"), supplierBox));
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Commande et livraison"), QString(), QStringLiteral("local_shipping"), orderGrid));
    _linesBox = new QVBoxLayout;
    _linesBox->setSpacing(0);
    column->addLayout(_linesBox);
    _addLine = new QPushButton(QStringLiteral("Ajouter un article"));
    _addLine->setObjectName(QStringLiteral("purchase-add-line"));
    TiskrelTheme::setVariant(_addLine, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_addLine, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_addLine, &QPushButton::clicked, this, &PurchaseEditorPage::addLine);
    column->addWidget(_addLine, 0, Qt::AlignLeft);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner, 980));
    setBody(scroll);
    // The bar's button is the save's press, wired below.
    _saveBar = new TiskrelSaveBar(QStringLiteral("Enregistrer l’achat"), {}, false, QString(), QStringLiteral("check"),
                                  QStringLiteral("purchase-save"));
    setBottomBar(_saveBar);
    // The button and save() use the same options and therefore the same press key, so isSaving()
    // answers for both.
    onPressRun(_saveBar->button(), this, [this](WriteHandle write) { return _save(write); }, _saveOptions());

    for (const Json& object : purchase::maps(json::at(source, "lines"))) {
        auto line = std::make_shared<Line>();
        // Set before _buildLine(), which reads the starting texts from it.
        line->source = object;
        _lines.append(line);
        _buildLine(line.get());
    }
    // The form holds at least one article from the start, and removeLine() refuses to take the
    // last one.
    if (_lines.isEmpty())
        addLine();
    _renumber();
    _refresh();
    // Lines are added and removed, not only typed: the whole body is compared.
    const std::string opened = body().dump();
    TiskrelLeaveGuard::trackState(this, [this, opened] { return body().dump() != opened; });
}

PurchaseEditorPage::~PurchaseEditorPage() = default;

void PurchaseEditorPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
}

QLineEdit* PurchaseEditorPage::headerField(const QString& key) const { return _header.value(key); }

// Null for an index outside the list and for an unknown key, so a caller has to test the result.
QLineEdit* PurchaseEditorPage::lineField(int line, const QString& key) const
{
    return line >= 0 && line < _lines.size() ? _lines.at(line)->fields.value(key) : nullptr;
}

// Called by the mode box and by code. Setting the index emits the box's signal, which calls this
// again: setMode("regie") at index 0 moves the box to 1, and the inner call finds the index
// already right and goes no further. Without the test on the index, the intent that box and _mode
// agree would rest on the signal alone.
void PurchaseEditorPage::setMode(const QString& mode)
{
    _mode = mode;
    const int index = mode == u"regie" ? 1 : 0;
    if (_modeBox->currentIndex() != index)
        _modeBox->setCurrentIndex(index);
    _refresh();
}

// The new line has an empty source, so it opens with the default quantity and unit. _renumber()
// goes over the earlier lines too, because the first one gets its remove button back as soon as a
// second exists.
void PurchaseEditorPage::addLine()
{
    auto line = std::make_shared<Line>();
    _lines.append(line);
    _buildLine(line.get());
    _renumber();
    _refresh();
}

// Does nothing for the last remaining line or an index out of range. Lines that follow move up by
// one and are retitled.
void PurchaseEditorPage::removeLine(int index)
{
    if (_lines.size() < 2 || index < 0 || index >= _lines.size())
        return;
    // The local pointer keeps the line alive to the end of this method, after it has left the
    // list.
    const std::shared_ptr<Line> line = _lines.takeAt(index);
    // The map is keyed by address. An entry left behind would point to a deleted wrapper, and a
    // later field could be given the same address.
    for (QLineEdit* field : line->fields)
        _decorated.remove(field);
    // Deleted later because the call usually comes from the click of a button inside this very
    // section, which must outlive its own signal.
    if (line->section)
        line->section->deleteLater();
    _renumber();
    _refresh();
}

// Creates the widgets of one line and stores them in it. It sets neither the title text nor the
// visibility of the remove button, so _renumber() has to follow.
void PurchaseEditorPage::_buildLine(Line* line)
{
    const Json& source = line->source;
    QHash<QString, TiskrelDecoratedField*> wrapped;
    for (const auto& [key, label] : purchaseLineFields()) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("purchase-line-") + QString::fromLatin1(key));
        QString start;
        // A price that is null stays blank instead of showing as zero, which lets validate() tell
        // a missing price from a free article.
        if (qstrcmp(key, "unit_price") == 0)
            start = json::at(source, "unit_price_minor").is_null() ? QString() : purchase::priceFromMinor(json::at(source, "unit_price_minor"));
        else if (qstrcmp(key, "sale_price") == 0)
            start = json::at(source, "sale_price_minor").is_null() ? QString() : purchase::priceFromMinor(json::at(source, "sale_price_minor"));
        else if (qstrcmp(key, "quantity") == 0)
            start = purchase::fieldQuantity(json::at(source, "quantity"));
        else
            start = purchaseValueText(source, key);
        // Applies to received lines as well: one whose quantity or unit comes out empty opens with
        // 1 or "pc".
        if (start.isEmpty() && qstrcmp(key, "quantity") == 0)
            start = QStringLiteral("1");
        if (start.isEmpty() && qstrcmp(key, "unit") == 0)
            start = QStringLiteral("pc");
        field->setText(start);
        // Only a hint for on-screen keyboards. Other characters can still be typed or pasted, and
        // validate() is what refuses them.
        if (qstrcmp(key, "quantity") == 0 || qstrcmp(key, "unit_price") == 0 || qstrcmp(key, "sale_price") == 0)
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        line->fields.insert(QString::fromLatin1(key), field);
        // Connected after the starting text is set. The line is already in _lines, and a
        // _refresh() at this point would reach its remove and pick buttons, which do not exist
        // yet.
        connect(field, &QLineEdit::textChanged, this, &PurchaseEditorPage::_refresh);
        if (!label.isEmpty()) {
            TiskrelInputDecoration decoration{.label = label};
            if (qstrcmp(key, "unit_price") == 0 || qstrcmp(key, "sale_price") == 0)
                decoration.hintText = QStringLiteral("€");
            TiskrelDecoratedField* decorated = tiskrelInputDecoration(field, decoration);
            _decorated.insert(field, decorated);
            wrapped.insert(QString::fromLatin1(key), decorated);
        }
    }

    auto* box = new QWidget;
    // The product link has no field on screen; it lives with its section.
    line->fields.value("product_uuid")->setParent(box);
    line->fields.value("product_uuid")->hide();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    line->title = new QLabel;
    line->title->setObjectName(QStringLiteral("purchase-line-title"));
    line->title->setTextFormat(Qt::PlainText);
    QFont font = line->title->font();
    font.setBold(true);
    line->title->setFont(font);
    head->addWidget(new TiskrelIconLabel(QStringLiteral("inventory_2"), 20));
    head->addWidget(line->title, 1);
    line->remove = new QToolButton;
    line->remove->setObjectName(QStringLiteral("purchase-line-remove"));
    line->remove->setToolTip(QStringLiteral("Supprimer cet article"));
    line->remove->setIcon(materialIcon(QStringLiteral("delete_outline"), 20, TiskrelTheme::colors().error));
    // The position is looked up at the click, since it changes when an earlier line is removed.
    // Article 3 becomes index 1 once article 1 is gone, so an index captured here would take out
    // the wrong line.
    connect(line->remove, &QToolButton::clicked, this, [this, line] {
        for (int i = 0; i < _lines.size(); ++i)
            if (_lines.at(i).get() == line)
                removeLine(i);
    });
    head->addWidget(line->remove);
    column->addLayout(head);
    column->addWidget(wrapped.value("description"));
    line->pick = new QPushButton;
    line->pick->setObjectName(QStringLiteral("purchase-line-pick"));
    TiskrelTheme::setVariant(line->pick, QStringLiteral("outlined"));
    connect(line->pick, &QPushButton::clicked, this, [this, line] { launch(this, _pickProduct(line)); });
    column->addWidget(line->pick, 0, Qt::AlignLeft);
    column->addWidget(new TiskrelFieldGrid({wrapped.value("quantity"), wrapped.value("unit"), wrapped.value("unit_price"), wrapped.value("sale_price")}));
    column->addWidget(wrapped.value("supplier_reference"));
    line->section = new TiskrelWorkspaceCard(box);
    line->section->setObjectName(QStringLiteral("purchase-line-section"));
    _linesBox->addWidget(line->section);
}

// Titles count from 1, so index 0 is "Article 1". The remove buttons hide under the same condition
// that makes removeLine() refuse. Run it after each change to the list.
void PurchaseEditorPage::_renumber()
{
    for (int i = 0; i < _lines.size(); ++i) {
        Line* line = _lines.at(i).get();
        line->title->setText(QStringLiteral("Article ") + QString::number(i + 1));
        line->remove->setVisible(_lines.size() >= 2);
    }
}

// Brings the widgets in line with the state. It runs at each keystroke in a line, at a mode change
// and when the save starts or ends, so it must stay cheap and must not set the text of a line
// field, which would call it again.
void PurchaseEditorPage::_refresh()
{
    const bool saving = isSaving();
    _busy->setVisible(saving);
    // The notice is rebuilt each time from _error. It stays while the user types, until a later
    // save passes validation and clears _error.
    if (_notice) {
        _notice->deleteLater();
        _notice = nullptr;
    }
    if (_error) {
        _notice = new TiskrelNotice(*_error, true);
        _notice->setObjectName(QStringLiteral("purchase-error"));
        _noticeBox->addWidget(_notice);
    }
    _regieNotice->setVisible(_mode == u"regie");
    _modeBox->setEnabled(!saving);
    for (QLineEdit* field : _header)
        field->setEnabled(!saving);
    for (const auto& line : _lines) {
        for (QLineEdit* field : line->fields)
            field->setEnabled(!saving);
        line->remove->setEnabled(!saving);
        line->pick->setEnabled(!saving);
        // The hidden product link decides the wording: empty means that the line is not tied to a
        // catalogue product.
        line->pick->setText(line->fields.value("product_uuid")->text().isEmpty() ? QStringLiteral("Choisir dans le catalogue")
                                                                                : QStringLiteral("Changer le produit associé"));
    }
    _addLine->setEnabled(!saving);
    _saveBar->setSaving(saving);
    _saveBar->hint()->setText(summary());
}

// Counts every line, complete or not, and passes the texts as typed. The amount rests on quantity
// and purchase price; the sale price is left out, in régie too.
QString PurchaseEditorPage::summary() const
{
    QList<QPair<QString, QString>> amounts;
    for (const auto& line : _lines)
        amounts.append({line->fields.value("quantity")->text(), line->fields.value("unit_price")->text()});
    return QString::number(_lines.size()) + QStringLiteral(" article(s) · Total HT ") + figures::amount(purchase::totalCents(amounts));
}

// Goes through all the fields without stopping at the first error, so the user sees everything to
// correct at once.
bool PurchaseEditorPage::validate()
{
    bool valid = true;
    // A number reads by the kit's reader with its line's rules, its refusal naming the field.
    const auto check = [&](QLineEdit* field, bool required, const typed::Rules* rules, const QString& label, bool positive) {
        QString message;
        const QString text = field->text().trimmed();
        if (text.isEmpty()) {
            if (required)
                message = kPurchaseRequired;
        } else if (rules) {
            const typed::Reading reading = typed::read(text, label, *rules);
            if (!reading.ok())
                message = reading.refusal();
            else if (positive && reading.value()->isZero())
                message = kPurchaseInvalid;
        }
        // Set even when the message is empty, which clears the error left by an earlier attempt.
        if (TiskrelDecoratedField* decorated = _decorated.value(field))
            decorated->setErrorText(message);
        if (!message.isEmpty())
            valid = false;
    };
    for (const char* key : {"supplier_code", "supplier_name", "ordered_at"})
        check(_header.value(QString::fromLatin1(key)), true, nullptr, QString(), false);
    for (const auto& line : _lines) {
        check(line->fields.value("description"), true, nullptr, QString(), false);
        check(line->fields.value("quantity"), true, &purchase::kQuantityRules, QStringLiteral("Quantité"), true);
        check(line->fields.value("unit_price"), true, &purchase::kPriceRules, QStringLiteral("Prix d’achat HT"), false);
        // Required in régie only. In standard mode it may stay blank, but a sale price that is
        // typed must still read as a number.
        check(line->fields.value("sale_price"), _mode == u"regie", &purchase::kPriceRules, QStringLiteral("Prix de vente HT"), false);
    }
    return valid;
}

// Also called outside a save, by the leave guard, so it has to cope with a half-filled form and
// changes nothing.
Json PurchaseEditorPage::body() const
{
    Json body = Json::object();
    for (const auto& [key, label] : headerFields()) {
        const QString name = QString::fromLatin1(key);
        const QString text = (_isoDates.contains(name) ? _isoDates.value(name) : _header.value(name)->text()).trimmed();
        // A blank header field goes out as null, whereas a blank text field of a line goes out as
        // an empty string.
        body[key] = text.isEmpty() ? Json() : Json(json::str(text));
    }
    // The two branches have different kinds of value, so the result is a temporary copy, and the
    // const reference keeps it alive to the end of the method.
    const Json& status = _order ? json::at(*_order, "status") : Json();
    // The status has no field on this page: an edit sends back the one it received, and a new
    // order starts as "ordered".
    body["status"] = status.is_null() ? Json("ordered") : status;
    body["billing_mode"] = json::str(_mode);
    Json lines = Json::array();
    for (const auto& line : _lines) {
        // Starts from the received line, then writes the form's keys over it.
        Json entry = line->source.is_object() ? line->source : Json::object();
        for (const char* key : {"description", "supplier_reference", "product_uuid", "quantity", "unit", "unit_price", "sale_price"}) {
            const QString text = line->fields.value(QString::fromLatin1(key))->text().trimmed();
            const bool number = qstrcmp(key, "quantity") == 0 || qstrcmp(key, "unit_price") == 0 || qstrcmp(key, "sale_price") == 0;
            if (number) {
                const typed::Rules& rules = qstrcmp(key, "quantity") == 0 ? purchase::kQuantityRules : purchase::kPriceRules;
                // Numbers are read with the same rules as in validate(), so what passes there has
                // a value here. Text that is empty or does not read gives null, as for a sale
                // price left blank in standard mode.
                const std::optional<double> value = typed::read(text, QString(), rules).toDouble();
                entry[key] = value ? Json(*value) : Json();
            } else {
                entry[key] = json::str(text);
            }
        }
        lines.push_back(std::move(entry));
    }
    body["lines"] = std::move(lines);
    return body;
}

namespace {

// The start of the press and isSaving() must use the same key. With two different ones the form
// would stay enabled while the save runs.
const QString kPurchaseSave = QStringLiteral("purchase-save");

} // namespace

// Starts the same save from code, without passing a button.
void PurchaseEditorPage::save() { runPress(nullptr, this, [this](WriteHandle write) { return _save(write); }, _saveOptions()); }

// There is no flag of its own to keep in step: the answer comes from the press registered for this
// page and key.
bool PurchaseEditorPage::isSaving() const { return isPressRunning(this, kPurchaseSave); }

PressOptions PurchaseEditorPage::_saveOptions()
{
    // An edit sends the whole order, so sending it again sets the same; a
    // new order has no key to look it up by, so its save is not offered
    // again and the list reads again once the page is left.
    AfterUnknown unknown = _order ? AfterUnknown::nothingToRead("an edit sends the whole order: sending it again sets the same")
                                  : AfterUnknown::notOfferedAgain("a new order has no key to look it up by; the list reads again once the page is left");
    // The callback ignores its argument because _refresh() asks isSaving() itself.
    return {.unknown = std::move(unknown), .key = kPurchaseSave, .busy = [this](bool) { _refresh(); }};
}

// A form that does not validate returns before anything is sent, with the errors already on the
// fields.
QCoro::Task<void> PurchaseEditorPage::_save(WriteHandle write)
{
    if (!validate())
        co_return;
    // A local of the coroutine, so it lasts through the await and the closing of the page. It
    // comes after validation, so a refused form does not count as being written.
    const TiskrelLeaveGuard::Writing writing(this);
    // Clears the refusal of the previous attempt before the new answer arrives.
    _error.reset();
    _refresh();
    const WorkspaceService workspace = _workspace;
    // Built before the await and held by the coroutine, so later changes to the fields do not
    // alter what is sent.
    const Json request = body();
    QCoro::Task<Json> sent = _order ? workspace.updatePurchase(write, json::textOf(json::at(*_order, "id")), request)
                                    : workspace.createPurchase(write, request);
    // A refusal shows above the form, everything typed kept.
    std::function<void(const std::exception&)> tell = [this](const std::exception& failure) {
        _error = settingsError(failure);
        _refresh();
    };
    const std::optional<Json> answer = co_await answerOrRefusalTold<Json>(this, std::move(sent), std::move(tell));
    // Without an answer the page stays open for another look; with one, whoever opened the page
    // receives the saved order as its result.
    if (answer)
        closePageWithResult(this, QVariant::fromValue(json::objectAt(*answer, "data")));
}

QCoro::Task<void> PurchaseEditorPage::_pickDate(QString key)
{
    if (isSaving())
        co_return;
    QLineEdit* field = _header.value(key);
    // Read from the stored date, not from the text on screen. A date that is missing or does not
    // read opens the picker on today.
    const std::optional<QDateTime> current = readIsoDateTime(_isoDates.value(key).trimmed());
    // Worked out before the await: g++ 12 loses a temporary of a conditional inside it.
    const QDate initial = current ? current->date() : Clock::now().date();
    const std::optional<QDate> chosen = co_await guarded(this, pickDate(this, initial, QDate(2000, 1, 1), QDate(2100, 1, 1)));
    if (!chosen)
        co_return;
    // The stored date and the shown text change together: body() sends the first, and validate()
    // checks the second. Header fields do not call _refresh(), and nothing there depends on their
    // text.
    _isoDates.insert(key, isoDay(*chosen));
    field->setText(frenchDate(*chosen));
}

// Until the line is found again in the list, the pointer is only compared and not followed, as the
// wait for the picker may have outlived it.
QCoro::Task<void> PurchaseEditorPage::_pickProduct(Line* line)
{
    const std::optional<ProductItem> product = co_await guarded(this, pickCommercialProduct(this, ProductsService()));
    if (!product)
        co_return;
    // The line may have been deleted meanwhile.
    bool present = false;
    for (const auto& entry : _lines)
        present = present || entry.get() == line;
    if (!present)
        co_return;
    // The product's name replaces whatever description was typed. Quantity, unit and supplier
    // reference are left alone.
    line->fields.value("product_uuid")->setText(product->uuid);
    line->fields.value("description")->setText(product->name);
    // A price is replaced only when the product has an amount, so one typed earlier survives a
    // product without a price.
    if (const auto price = product->purchasePrice(); price && price->amount)
        line->fields.value("unit_price")->setText(purchase::decimalText(*price->amount));
    if (const auto price = product->salePrice(); price && price->amount)
        line->fields.value("sale_price")->setText(purchase::decimalText(*price->amount));
    _refresh();
}
