/*
 * Changes the physical stock of one product in one depot from a modal sheet. The typed text, the
 * mode and the known physical stock together give target(), and _redraw rebuilds the figures, the
 * preview, the locks and the save button from that state. A press on the save button runs
 * _confirm, which hands the target to _apply: a web-shop depot gets one direct count, while other
 * depots go through an inventory that is started, scanned and validated in that order. The
 * inventory's id stays in _pending after a failure, so that the next press resumes it instead of
 * starting another.
 */
#include "stock/screens/stock_adjustment_sheet.h"

#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/quantity_text.h"
#include "core/widgets/workspace.h"
#include "products/services/product_format.h"
#include "stock/screens/quick_stock_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Text that does not parse, and an infinite or NaN figure, count as 0, so that the sums and
// comparisons below work on finite operands.
double adjustmentNumber(const Json& value)
{
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0;
}

// The decimal the value shows, with the decimal comma and no grouping, as
// the field reads it back; with trimmedZero a final ",0" goes (5 gives 5, not 5,0).
QString adjustmentPlain(double value, bool trimmedZero)
{
    // A double with no exact decimal shows as "0". Without trimmedZero a whole number gains ",0",
    // so 5 becomes "5,0", while 2.5 stays "2,5" because it already has a comma.
    const std::optional<exact::Decimal> decimal = exact::Decimal::ofDouble(value);
    QString text = decimal ? exact::frenchText(*decimal) : QStringLiteral("0");
    if (!trimmedZero && !text.contains(QLatin1Char(',')))
        text += QStringLiteral(",0");
    return text;
}

// Each pair is the mode's key, used in _mode and in object names, then its button label. The
// constructor and _redraw walk the rows with the same index as _modes, so the order here is the
// order of the buttons.
const char* kAdjustmentModes[3][2] = {{"count", "Comptage"}, {"add", "Ajouter"}, {"remove", "Retirer"}};

} // namespace

// Also names the field in the refusals of typed::read. A mode other than "count" and "add" is
// taken as a withdrawal, as target() does too.
QString adjustmentFieldLabel(const QString& mode)
{
    return mode == u"count" ? QStringLiteral("Quantité physique comptée")
           : mode == u"add" ? QStringLiteral("Quantité à ajouter")
                            : QStringLiteral("Quantité à retirer");
}

typed::Reading readAdjustmentQuantity(const QString& typed, const QString& mode, double physical)
{
    typed::Rules rules = stockQuantityRules();
    // With 8 in stock, a withdrawal of 9 is refused at reading. A negative stock gives no usable
    // maximum, so the general rules stay, and target() then turns the result down because it falls
    // below zero.
    if (mode == u"remove")
        if (const std::optional<exact::Decimal> stock = exact::Decimal::ofDouble(physical); stock && !stock->isNegative())
            rules.max = *stock;
    return typed::read(typed, adjustmentFieldLabel(mode), rules);
}

StockAdjustmentSheet::StockAdjustmentSheet(FocusRoute* route, qint64 productId, QString designation, Json record)
    : FocusDialog(QStringLiteral("Ajuster le stock"), new QWidget, {}, 760), _route(route), _productId(productId),
      _designation(std::move(designation)), _record(std::move(record))
{
    setObjectName(QStringLiteral("stock-adjustment"));
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* name = plainLabel(_designation);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    column->addWidget(name);
    column->addWidget(plainLabel(json::text(_record, "warehouse_name")));
    QLabel* current = plainLabel(QStringLiteral("Stock actuel"));
    current->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    column->addWidget(current);
    _figuresBox = new QVBoxLayout;
    column->addLayout(_figuresBox);
    auto* modes = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        _modes[i] = new QPushButton(QString::fromUtf8(kAdjustmentModes[i][1]));
        _modes[i]->setObjectName(QStringLiteral("stock-adjustment-mode-") + QLatin1String(kAdjustmentModes[i][0]));
        _modes[i]->setCheckable(true);
        TiskrelTheme::setVariant(_modes[i], QStringLiteral("outlined"));
        const QString mode = QLatin1String(kAdjustmentModes[i][0]);
        // The mode is captured by value, since the local it comes from ends with each turn of the
        // loop.
        connect(_modes[i], &QPushButton::clicked, this, [this, mode] { _setMode(mode); });
        modes->addWidget(_modes[i]);
    }
    column->addLayout(modes);
    _fieldLabel = plainLabel(QString());
    column->addWidget(_fieldLabel);
    _field = new QLineEdit(adjustmentPlain(physical(), true));
    _field->setObjectName(QStringLiteral("stock-adjustment-quantity"));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(_field);
    column->addWidget(plainLabel(QStringLiteral("Seul ce produit dans cet entrepôt sera ajusté.")));
    _afterBox = new QVBoxLayout;
    column->addLayout(_afterBox);
    _errorLabel = plainLabel(QString(), nullptr, "stock-adjustment-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    _save = new QPushButton;
    _save->setObjectName(QStringLiteral("stock-adjustment-save"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    column->addWidget(_save);
    _close = new QPushButton(QStringLiteral("Fermer"));
    _close->setObjectName(QStringLiteral("stock-adjustment-close"));
    TiskrelTheme::setVariant(_close, QStringLiteral("text"));
    column->addWidget(_close, 0, Qt::AlignRight);
    // Connected after the widgets above exist, because _redraw writes to the labels, the mode
    // buttons and both action buttons.
    connect(_field, &QLineEdit::textChanged, this, [this] { _redraw(); });
    // The press holds the sheet while the adjustment runs (the barrier and
    // Escape do nothing), and the modes and the field wait with it.
    onPressRun(_save, this, [this](WriteHandle write) { return _confirm(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a stock move has no key to look it up by; the stock reads again once the sheet closes"),
                .key = kAdjust,
                .busy = [this](bool) { _redraw(); }});
    connect(_close, &QPushButton::clicked, this, [this] {
        if (!isSaving() && _route)
            _route->close();
    });
    _redraw();
}

StockAdjustmentSheet::~StockAdjustmentSheet() = default;

bool StockAdjustmentSheet::isSaving() const { return isPressRunning(this, kAdjust); }

// The stock found by _apply when it had moved replaces the record's figure from then on, for the
// reading rules, the target and the preview alike.
double StockAdjustmentSheet::physical() const { return _refreshed.value_or(adjustmentNumber(json::at(_record, "physical"))); }

// The physical stock the press would set, not the typed quantity. From a stock of 8, a typed 3
// gives 3 as a count, 11 as an addition and 5 as a withdrawal. There is none when the text does
// not read, when an addition or withdrawal is 0, or when the result is negative.
std::optional<double> StockAdjustmentSheet::target() const
{
    const typed::Reading reading = readAdjustmentQuantity(_field->text(), _mode, physical());
    const std::optional<double> value = reading.toDouble();
    if (!value || (_mode != u"count" && *value == 0))
        return std::nullopt;
    const double result = _mode == u"count" ? *value : _mode == u"add" ? physical() + *value : physical() - *value;
    if (result < 0)
        return std::nullopt;
    return result;
}

QString StockAdjustmentSheet::refusal() const
{
    // An empty field in a mode that starts empty asks for nothing yet.
    if (_field->text().trimmed().isEmpty())
        return QString();
    return readAdjustmentQuantity(_field->text(), _mode, physical()).refusal();
}

void StockAdjustmentSheet::_setMode(const QString& mode)
{
    // Set before the text, because setText can run _redraw through textChanged, and that reads the
    // new mode. The explicit _redraw below serves the case where the text stays the same and no
    // signal comes.
    _mode = mode;
    _field->setText(mode == u"count" ? adjustmentPlain(physical(), false) : QString());
    _redraw();
}

// Rebuilds both figure blocks and refreshes the other widgets from the fields. It starts nothing
// itself, so it can be called at any point once the constructor has made the widgets.
void StockAdjustmentSheet::_redraw()
{
    const double reserved = adjustmentNumber(json::at(_record, "reserved_customer")) + adjustmentNumber(json::at(_record, "reserved_transfer"));
    // takeAt hands over the layout item alone, so the widget and the item are deleted separately.
    while (QLayoutItem* item = _figuresBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _figuresBox->addWidget(new StockFigures(Json(physical()), Json(reserved), json::at(_record, "available")));
    while (QLayoutItem* item = _afterBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<double> goal = target();
    if (goal) {
        auto* after = new QWidget;
        auto* afterColumn = new QVBoxLayout(after);
        afterColumn->setContentsMargins(0, 0, 0, 0);
        afterColumn->addWidget(plainLabel(QStringLiteral("Après ajustement")));
        // The stock available afterwards is what remains once reservations and unsellable pieces
        // are taken off: a goal of 10 with 3 reserved and 1 unsellable shows 6.
        afterColumn->addWidget(
            new StockFigures(Json(*goal), Json(reserved), Json(*goal - reserved - adjustmentNumber(json::at(_record, "unsellable")))));
        auto* card = new TiskrelFormCard(after, 18);
        card->setObjectName(QStringLiteral("stock-adjustment-after"));
        _afterBox->addWidget(card);
    }
    // A pending inventory keeps the mode and the typed quantity as they were, so that a retry
    // finishes the same adjustment.
    const bool locked = isSaving() || _pending.has_value();
    for (int i = 0; i < 3; ++i) {
        _modes[i]->setChecked(_mode == QLatin1String(kAdjustmentModes[i][0]));
        _modes[i]->setEnabled(!locked);
    }
    _fieldLabel->setText(adjustmentFieldLabel(_mode));
    _field->setReadOnly(locked);
    // A refusal of the typed text first: it is what the next press would meet.
    const QString refused = refusal();
    _errorLabel->setText(!refused.isEmpty() ? refused : _error.value_or(QString()));
    _errorLabel->setVisible(!refused.isEmpty() || _error.has_value());
    if (!_pending)
        _save->setText(QStringLiteral("Confirmer ") + productNumber(goal ? Json(*goal) : Json(nullptr)) + QStringLiteral(" en stock physique"));
    else
        _save->setText(QStringLiteral("Réessayer l’ajustement"));
    // A target equal to the present stock leaves nothing to save, except while an inventory is
    // pending, since that one can still be completed.
    setPressEnabled(_save, goal && !(*goal == physical() && !_pending));
    _close->setEnabled(!isSaving());
}

QCoro::Task<void> StockAdjustmentSheet::_confirm(WriteHandle write)
{
    // Read once, before the first wait, so the whole run works on the target shown at the press.
    const std::optional<double> goal = target();
    if (!goal)
        co_return;
    _error.reset();
    _redraw();
    bool done = false;
    try {
        QCoro::Task<bool> applying = _apply(write, *goal);
        done = co_await guarded(this, std::move(applying));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A lost answer is the press's to tell: the save is not offered
        // again, so that no second inventory is started.
        if (isOutcomeUnknown(failure))
            throw;
        // The leading :: reaches the free function; inside the class the plain name finds the
        // member errorText().
        _error = ::errorText(failure);
    }
    // A false result without an exception means that _apply found another stock and has set _error
    // itself; the _redraw below then shows it with the refreshed figures.
    if (done && _route) {
        _route->closeWith(true);
        co_return;
    }
    _redraw();
}

// Returns true once the stock is set, and false when it had moved and the user must confirm again.
// Other failures leave as exceptions.
QCoro::Task<bool> StockAdjustmentSheet::_apply(WriteHandle write, double target)
{
    const StockService service = _service;
    if (json::text(_record, "warehouse_type") == u"webshop") {
        const QString code = json::text(_record, "warehouse_code");
        // The shop's key is what follows the prefix, whose length is the 11 given to mid() below:
        // "prestashop-2" gives "2".
        if (!code.startsWith(QStringLiteral("prestashop-")))
            throw Exception(QStringLiteral("Boutique non reconnue pour cet entrepôt."));
        // Checked before the conversion to qint64, which would otherwise turn 4.5 into 4 silently.
        if (target != std::floor(target))
            throw Exception(QStringLiteral("Le stock de cette boutique doit être un nombre entier."));
        // A count stands whatever the stock was, so it sends no expected figure. An addition or
        // withdrawal was computed from the known stock and sends that, rounded down: 7.4 goes as
        // 7.
        const std::optional<qint64> expected = _mode == u"count" ? std::nullopt : checked::truncated(std::floor(physical()));
        QCoro::Task<Json> count = service.countWebshopPhysical(write, _productId, code.mid(11), qint64(target), expected);
        co_await std::move(count);
        co_return true;
    }
    if (!_pending) {
        const qint64 depot = json::textOf(json::at(_record, "warehouse_id")).toLongLong();
        QCoro::Task<Json> starting = service.startScanInventory(write, QStringLiteral("Ajustement rapide · ") + _designation, false, depot);
        const Json created = co_await guarded(this, std::move(starting));
        bool ok = false;
        const qint64 id = json::textOf(json::at(created, "id")).toLongLong(&ok);
        if (!ok)
            throw FormatException(backend::unexpectedAnswer());
        // Kept only once the id has parsed, and before any later step can fail, so a retry has an
        // inventory to come back to.
        _pending = id;
    } else {
        QCoro::Task<Json> reading = service.inventory(*_pending);
        const Json inventory = co_await guarded(this, std::move(reading));
        // The earlier validation did go through even though the sheet did not learn of it;
        // scanning again would be pointless.
        if (json::text(inventory, "status") == u"validated")
            co_return true;
    }
    const qint64 inventoryId = *_pending;
    double goal = target;
    if (_mode != u"count") {
        QCoro::Task<QList<Json>> reading = service.inventoryCatalog(inventoryId);
        const QList<Json> catalog = co_await guarded(this, std::move(reading));
        const Json* entry = nullptr;
        for (const Json& item : catalog)
            if (json::textOf(json::at(item, "id")) == QString::number(_productId)) {
                entry = &item;
                break;
            }
        if (!entry)
            throw Exception(QStringLiteral("Produit absent du catalogue de cet entrepôt."));
        bool ok = false;
        const double expected = json::textOf(json::at(*entry, "expected_quantity")).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(expected))
            throw Exception(QStringLiteral("La quantité physique est indisponible."));
        // The tolerance absorbs rounding of doubles. If the sheet knew 8 and the catalogue says 9,
        // an addition of 2 aimed at 10: the run stops, physical() becomes 9, the target becomes
        // 11, and the next press finds both figures equal and goes on with the same inventory.
        if (std::abs(expected - physical()) > 0.0001) {
            _refreshed = expected;
            _error = QStringLiteral("Le stock a changé. Vérifiez les quantités actualisées puis confirmez.");
            co_return false;
        }
    }
    // Sends the target together with the stock it was based on. The scan must be recorded before
    // the validation below, which is the step that closes the inventory.
    QCoro::Task<Json> scanning = service.recordInventoryScans(write, inventoryId, {{_productId, goal}}, {{_productId, physical()}});
    co_await guarded(this, std::move(scanning));
    QCoro::Task<Json> validating = service.validateInventory(write, inventoryId, true);
    co_await guarded(this, std::move(validating));
    co_return true;
}

QCoro::Task<std::optional<bool>> showStockAdjustment(QWidget* context, qint64 productId, QString designation, Json record)
{
    // The captures are copies, so the builder does not lean on this coroutine's parameters.
    FocusRoute::Builder builder = [productId, designation, record](FocusRoute* route) -> QWidget* {
        return new StockAdjustmentSheet(route, productId, designation, record);
    };
    co_return co_await showFocusDialog<bool>(context, std::move(builder));
}
