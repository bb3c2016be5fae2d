/*
 * Lets the user choose at which stores a product is offered and with what minimum quantity.
 * Loading fills a state object with the rows and the minimum texts; the widget is rebuilt whole
 * from that state, and ticks and typed text are written straight back into it, so a rebuild loses
 * no input. The body of a save is built from the same state. Saving does not check the typed
 * minimums, so validate() has to run before it.
 */
#include "products/product_store_availability.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/typed_number.h"
#include "core/widgets/error_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* storeAvailabilityText(const QString& text, const char* key, const QString& role = {}, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    return label;
}

// Only an explicit false counts as not offered; a missing or null value, or one of another type,
// counts as offered.
bool storeRowOffered(const Json& row)
{
    const Json& available = json::at(row, "available");
    return !(available.is_boolean() && !available.get<bool>());
}

} // namespace

// State.

std::optional<double> ProductStoreAvailabilityState::minimumOf(const QString& text)
{
    // The kit's reader: a sign reads, for the range check to refuse it.
    const std::optional<exact::Decimal> value = typed::number(text, {.negative = true, .decimals = 18});
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

// Blank text is valid, as the minimum is optional. Both ends are allowed: 0 and 99999 pass, -1 and
// 100000 are refused, and so is text that does not read as a number.
std::optional<QString> ProductStoreAvailabilityState::minimumError(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = minimumOf(text);
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 99999)
        return QStringLiteral("Indiquez un minimum entre 0 et 99 999.");
    return std::nullopt;
}

// An empty list of stores still counts as loaded; rows left from an earlier load do not allow a
// save while a reload runs or after it failed.
bool ProductStoreAvailabilityState::canSave() const { return editable() && rows && !loading && !error; }

// Builds one entry per row, in row order. Text that gives no number goes out as a null minimum, so
// a typing mistake would be sent as no minimum if validate() were skipped. Availability goes out
// as a boolean even where the row had none.
Json ProductStoreAvailabilityState::body() const
{
    Json list = Json::array();
    for (const Json& row : rows.value_or(QList<Json>())) {
        Json entry = Json::object();
        entry["store_uuid"] = json::at(row, "store_uuid");
        entry["available"] = storeRowOffered(row);
        const std::optional<double> minimum = minimumOf(minimums.value(ProductStoreAvailability::storeKey(row)));
        entry["min_quantity"] = minimum ? Json(*minimum) : Json();
        list.push_back(std::move(entry));
    }
    return list;
}

// Does nothing, without an error, when saving is not possible, so a caller that needs to know asks
// canSave() first.
QCoro::Task<void> ProductStoreAvailabilityState::save(WriteHandle write, QString productUuid) const
{
    if (!canSave())
        co_return;
    const ProductsService service = _service;
    co_await service.saveStoreAvailability(write, std::move(productUuid), body());
}

// Control.

ProductStoreAvailability::ProductStoreAvailability(ProductsService service, std::optional<QString> productUuid, bool readOnly,
                                                   bool enabled, QWidget* parent)
    : QWidget(parent), _state(std::move(service), readOnly), _productUuid(std::move(productUuid)), _enabled(enabled)
{
    setObjectName(QStringLiteral("product-store-availability"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // Comes last: _load() already draws into _layout before its first wait.
    reload();
}

QString ProductStoreAvailability::storeKey(const Json& row)
{
    const Json& uuid = json::at(row, "store_uuid");
    return json::textOf(uuid);
}

void ProductStoreAvailability::reload() { launch(this, _load()); }

void ProductStoreAvailability::setEnabledFlag(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    // Ticks and typed minimums survive the rebuild because they live in _state; error texts shown
    // by validate() do not.
    _redraw();
}

QCoro::Task<void> ProductStoreAvailability::_load()
{
    _state.loading = true;
    _state.error.reset();
    _redraw();
    const ProductsService service = _state.service();
    try {
        const std::optional<Json> answer = co_await guarded(this, service.storeAvailability(_productUuid));
        // From here the answer replaces unsaved ticks and minimums; a failed request leaves them
        // in the state, hidden behind the error.
        _state.minimums.clear();
        if (answer) {
            _state.rows = json::objectsAt(*answer, "data");
            const Json& canManage = json::at(*answer, "can_manage");
            // Unlike availability, the right to manage needs an explicit true.
            _state.canManage = canManage.is_boolean() && canManage.get<bool>();
            for (const Json& row : *_state.rows) {
                const Json& minimum = json::at(row, "min_quantity");
                _state.minimums.insert(storeKey(row), minimum.is_null() ? QString() : json::textOf(minimum));
            }
        } else {
            _state.rows.reset();
            _state.canManage = false;
        }
    } catch (const Cancelled&) {
        // Passed on before the lines below touch the widget; a cancelled wait must not be taken
        // for a failed load.
        throw;
    } catch (...) {
        _state.error = QStringLiteral("Impossible de charger les points de vente.");
    }
    _state.loading = false;
    _redraw();
}

// Checks the minimum fields as last drawn and marks each faulty one, without stopping at the
// first. While loading, after a failure or when not editable there are no fields, so the result is
// true; it does not tell whether canSave() holds.
bool ProductStoreAvailability::validate()
{
    bool valid = true;
    for (auto it = _minimumErrors.cbegin(); it != _minimumErrors.cend(); ++it) {
        const std::optional<QString> error = ProductStoreAvailabilityState::minimumError(_state.minimums.value(it.key()));
        it.value()->setText(error.value_or(QString()));
        it.value()->setVisible(error.has_value());
        valid = valid && !error;
    }
    return valid;
}

void ProductStoreAvailability::_redraw()
{
    // Deletion is deferred because the redraw can start from a signal of a child, such as the
    // retry button of the error view.
    if (_content)
        _content->deleteLater();
    // These labels belong to the content being deleted; keeping them would let validate() write to
    // dead widgets.
    _minimumErrors.clear();
    auto* content = new QWidget;
    _content = content;
    // Filled first, then put in place: children of a shown widget would wait to be shown.
    const bool shown = _fill(content);
    _layout->addWidget(content);
    content->setVisible(shown);
}

// Builds one of four forms, tested in this order: progress, failure, nothing, or the store list.
// The order matters because a reload keeps the earlier rows, which would otherwise show in place
// of the progress or the error. The result tells whether the content is to be shown.
bool ProductStoreAvailability::_fill(QWidget* content)
{
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (_state.loading) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("product-stores-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        column->addWidget(progress);
        return true;
    }
    if (_state.error) {
        column->addWidget((new ErrorView(ErrorView::Form::block, *_state.error, [this] { reload(); }, {}, {}, content))
                              ->withKeys(QStringLiteral("product-stores-failure"), QStringLiteral("product-stores-retry"),
                                         QStringLiteral("product-stores-error")));
        return true;
    }
    if (!_state.rows)
        return false; // access refused: the control takes no room

    const bool editable = _state.editable();
    auto* heading = storeAvailabilityText(QStringLiteral("Points de vente"), "product-stores-heading", {}, content);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(heading);
    column->addWidget(storeAvailabilityText(
        QStringLiteral("Choisissez où ce produit est proposé en prise de commande et sur le Portail revendeur."),
        "product-stores-intro", QStringLiteral("secondary"), content));
    if (_state.rows->isEmpty())
        column->addWidget(storeAvailabilityText(QStringLiteral("Aucun point de vente actif."), "product-stores-none", {}, content));

    for (qsizetype i = 0; i < _state.rows->size(); ++i) {
        const Json& row = (*_state.rows)[i];
        const QString key = storeKey(row);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        TiskrelTheme::setRole(divider, QStringLiteral("divider"));
        column->addWidget(divider);

        auto* line = new QHBoxLayout;
        auto* tick = new QCheckBox(content);
        tick->setObjectName(QStringLiteral("product-store-available-") + key);
        tick->setChecked(storeRowOffered(row));
        tick->setEnabled(editable && _enabled);
        const QString name = json::text(row, "name");
        tick->setAccessibleName(name);
        line->addWidget(tick, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(storeAvailabilityText(name, "product-store-name", {}, content));
        const Json& reseller = json::at(row, "reseller");
        const bool isReseller = reseller.is_boolean() && reseller.get<bool>();
        texts->addWidget(storeAvailabilityText(isReseller ? QStringLiteral("Revendeur") : QStringLiteral("Point de vente"),
                                               "product-store-kind", QStringLiteral("secondary"), content));
        line->addLayout(texts, 1);
        column->addLayout(line);
        // Connected after setChecked(), so filling the tick does not write to the row. The index
        // is checked because the old content lives until its deferred deletion, when the rows may
        // already be gone or fewer.
        connect(tick, &QCheckBox::toggled, this, [this, i](bool on) {
            if (_state.rows && i < _state.rows->size())
                (*_state.rows)[i]["available"] = on;
        });

        // The right to edit decides whether a field exists at all; _enabled only greys it.
        if (editable) {
            auto* label = storeAvailabilityText(QStringLiteral("Minimum à ") + name + QStringLiteral(" (facultatif)"),
                                                "product-store-minimum-label", QStringLiteral("label"), content);
            column->addWidget(label);
            auto* field = new QLineEdit(_state.minimums.value(key), content);
            field->setObjectName(QStringLiteral("product-store-minimum-") + key);
            field->setAccessibleName(label->text());
            field->setEnabled(_enabled);
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Stores the raw text under the store's key, valid or not; the error label changes
            // only in validate().
            connect(field, &QLineEdit::textChanged, this, [this, key](const QString& text) { _state.minimums.insert(key, text); });
            column->addWidget(field);
            column->addWidget(storeAvailabilityText(QStringLiteral("Vide : minimum de la fiche produit."), "product-store-minimum-help",
                                                    QStringLiteral("hint"), content));
            auto* error = storeAvailabilityText(QString(), "product-store-minimum-error", QStringLiteral("error"), content);
            error->hide();
            column->addWidget(error);
            _minimumErrors.insert(key, error);
        } else if (const Json& minimum = json::at(row, "min_quantity"); !minimum.is_null()) {
            column->addWidget(storeAvailabilityText(QStringLiteral("Minimum : ") + json::textOf(minimum), "product-store-minimum-text",
                                                    QStringLiteral("secondary"), content));
        }
    }
    return true;
}
