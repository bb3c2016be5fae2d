/*
 * Shows what the server knows about one product: a read-only sheet of allergens, sections and
 * texts, a stock panel with an inline correction, and a dialog around the sheet. Both widgets work
 * alike: the constructor draws a waiting state and launches a load, which stores either data or an
 * error message and then calls _show to rebuild the display from those members. Anything that must
 * survive a redraw therefore has to live in a member, not in a child widget. A stock correction
 * runs as a guarded press, and its answer replaces the loaded stock. The dialog reports its choice
 * through its route, and the caller's add function runs only after it has closed.
 */
#include "caisse/features/sales/presentation/sale/product_sheet.h"

#include "caisse/features/sales/presentation/sale/product_image.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/json.h"
#include "core/utils/typed_number.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString sheetText(const Json& object, const char* key)
{
    // The key is tested first because indexing a const Json object with an absent key is
    // undefined.
    if (!object.is_object() || !object.contains(key))
        return {};
    return caisse_json::elementText(object[key]);
}

QLabel* sheetLabel(const QString& text, QWidget* parent, int size = 14, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    // The texts come from server data, so any markup in them is shown as written instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

void sheetClear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        if (item->layout())
            delete item->layout();
        delete item;
    }
}

// Stricter than optionalNumber: an absent value also throws, for figures the panel cannot do
// without.
double sheetNumber(const Json& object, const char* key)
{
    const std::optional<double> value = caisse_json::optionalNumber(object, key);
    if (!value)
        throw FormatException(QStringLiteral("Nombre attendu : %1").arg(QLatin1String(key)));
    return *value;
}

} // namespace

QString sheetQuantityText(double quantity)
{
    // Through the kit's figures: no cast of a received 1e20, the decimal comma.
    if (std::floor(quantity) == quantity)
        return figures::number(quantity, 0);
    return figures::fixed(quantity, 2);
}

QString stockCorrectionMessage(double delta)
{
    if (delta == 0)
        return QStringLiteral("Le stock était déjà juste.");
    // Only a gain needs its sign added; a negative delta brings its own with the number.
    return QStringLiteral("Stock corrigé (") + (delta > 0 ? QStringLiteral("+") : QString()) + sheetQuantityText(delta) +
           QStringLiteral(").");
}

ProductSheetDetails::ProductSheetDetails(CaisseApi& api, QString productUuid, bool hideDescriptionTexts, QWidget* parent)
    : QWidget(parent), _api(api), _productUuid(std::move(productUuid)), _hideDescriptionTexts(hideDescriptionTexts)
{
    setObjectName(QStringLiteral("caisse-sheet-details"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Draws the waiting bar, so the column has to exist before this call.
    _show();
    launch(this, _load());
}

QCoro::Task<void> ProductSheetDetails::_load()
{
    // Clearing both members brings the waiting bar back, which matters when the error view's retry
    // runs this a second time.
    _error.reset();
    _data.reset();
    _show();
    try {
        QCoro::Task<Json> asking = TerminalCatalogService(_api).productSheet(_productUuid);
        _data = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // A refusal from the server is shown in its own words; whatever else fails gets the
        // general sentence below.
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Fiche indisponible pour le moment.");
    }
    _show();
}

// The error is looked at first, then missing data, then the content, so exactly one of these
// states is drawn.
void ProductSheetDetails::_show()
{
    // Old widgets go through deleteLater, because a retry gets here from inside the error view's
    // own callback and that view must live until the callback returns.
    sheetClear(_column);
    if (_error) {
        _column->addWidget(new ErrorView(*_error, [this] { launch(this, _load()); }, this));
        return;
    }
    if (!_data) {
        auto* ring = new QProgressBar(this);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedHeight(4);
        _column->addWidget(ring);
        return;
    }
    const QList<Json> allergens = json::objectsAt(*_data, "allergens");
    const QList<Json> sections = json::objectsAt(*_data, "sections");
    QList<Json> texts;
    // With the flag set, texts whose title begins with "Description" are dropped; the comparison
    // is case-sensitive.
    for (const Json& text : json::objectsAt(*_data, "texts"))
        if (!_hideDescriptionTexts || !sheetText(text, "title").startsWith(QStringLiteral("Description")))
            texts.append(text);
    // Tested after the filter, so a product whose only texts were hidden gets this sentence and
    // not an empty area.
    if (allergens.isEmpty() && sections.isEmpty() && texts.isEmpty()) {
        _column->addWidget(sheetLabel(QStringLiteral("Aucune information complémentaire sur cette fiche."), this));
        return;
    }
    if (!allergens.isEmpty()) {
        _column->addWidget(sheetLabel(QStringLiteral("Allergènes"), this, 14, QFont::Bold));
        auto* chips = new QHBoxLayout;
        for (const Json& allergen : allergens) {
            const QString address = sheetText(allergen, "image_url");
            // Anything but a data: or web address shows the warning icon.
            chips->addWidget(new caisse::ProductImage(address.isEmpty() ? std::nullopt : std::optional<QString>(address), 18, this,
                                                      QStringLiteral("warning")));
            QLabel* chip = sheetLabel(sheetText(allergen, "name"), this, 12, QFont::DemiBold);
            // The name stays on one line beside its icon; sheetLabel turns wrapping on by default.
            chip->setWordWrap(false);
            chips->addWidget(chip);
        }
        chips->addStretch();
        _column->addLayout(chips);
    }
    for (const Json& section : sections) {
        _column->addWidget(sheetLabel(sheetText(section, "title"), this, 14, QFont::Bold));
        // A section without an array of rows keeps its title and simply has nothing under it.
        if (section.contains("rows") && section["rows"].is_array())
            for (const Json& row : section["rows"]) {
                if (!row.is_object())
                    continue;
                auto* line = new QHBoxLayout;
                QLabel* label = sheetLabel(sheetText(row, "label"), this, 13);
                // The same width for each label lines the values up in one column across rows and
                // sections.
                label->setFixedWidth(140);
                TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
                line->addWidget(label);
                line->addWidget(sheetLabel(sheetText(row, "value"), this, 13), 1);
                _column->addLayout(line);
            }
    }
    for (const Json& text : texts) {
        _column->addWidget(sheetLabel(sheetText(text, "title"), this, 14, QFont::Bold));
        _column->addWidget(sheetLabel(sheetText(text, "text"), this, 13));
    }
}

ProductStockPanel::ProductStockPanel(CaisseApi& api, QString productUuid, QWidget* parent)
    : QWidget(parent), _api(api), _productUuid(std::move(productUuid))
{
    setObjectName(QStringLiteral("caisse-stock-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The heading belongs to the outer column, not to the content widget, so redraws leave it in
    // place.
    _column->addWidget(sheetLabel(QStringLiteral("Stock du magasin"), this, 14, QFont::Bold));
    _show();
    launch(this, _load());
}

QCoro::Task<void> ProductStockPanel::_load()
{
    try {
        QCoro::Task<Json> asking = TerminalCatalogService(_api).productStock(_productUuid);
        const Json data = co_await guarded(this, std::move(asking));
        (void)sheetNumber(data, "physical");
        (void)sheetNumber(data, "available");
        // Stored only once both figures have proved to be numbers. An answer lacking one ends in
        // the error text here and does not throw later, while _show is drawing.
        _data = data;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Stock indisponible pour le moment.");
    }
    _show();
}

// The button and the Enter key both take these options. Sharing one key makes them the same
// action, and the busy callback redraws the panel so that its controls follow the running state.
PressOptions ProductStockPanel::_saveOptions()
{
    return {.unknown = AfterUnknown::notOfferedAgain("a stock count has no key to look it up by; the product reads again once the sheet opens anew"),
            .key = kSaveKey,
            .busy = [this](bool) { _show(); }};
}

QCoro::Task<void> ProductStockPanel::_save(WriteHandle write)
{
    // The kit's reader: a comma or a point, never "1e3", a sign or a unit.
    const std::optional<exact::Decimal> read = typed::number(_count, {.negative = false, .decimals = 3});
    // Unreadable input sends nothing: the field stays open with the typed text and the message
    // appears under it.
    if (!read) {
        _error = QStringLiteral("Saisis la quantité réellement présente.");
        _show();
        co_return;
    }
    const double counted = read->toDouble();
    // Removes the message of an earlier attempt before the wait begins.
    _error.reset();
    _show();
    std::optional<QString> done;
    try {
        const Json body{{"counted_quantity", counted}, {"reason", _reason.toStdString()}};
        QCoro::Task<Json> counting = TerminalCatalogService(_api).countStock(write, _productUuid, body);
        const Json data = co_await guarded(this, std::move(counting));
        // Read before any member changes: an answer without a delta goes to the general error
        // below, with the old stock and the open field kept.
        const double delta = sheetNumber(data, "delta");
        // The answer to the count becomes the panel's stock, so the line shows the new figures
        // without another load.
        _data = data;
        _editing = false;
        done = stockCorrectionMessage(delta);
    } catch (const Cancelled&) {
        throw;
    } catch (const CaisseOutcomeUnknown&) {
        // No answer: the press tells it, and the count is not offered again.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Le stock n’a pas pu être corrigé.");
    }
    _show();
    // Added after the redraw and to the outer column, so a later rebuild of the content does not
    // take the message away.
    if (done) {
        QLabel* message = sheetLabel(*done, this, 13, QFont::DemiBold);
        message->setObjectName(QStringLiteral("caisse-stock-message"));
        TiskrelTheme::setRole(message, QStringLiteral("snackBar"));
        _column->addWidget(message);
        // The message itself is the timer's context, so nothing fires if the panel and its
        // children are destroyed within the four seconds.
        QTimer::singleShot(4000, message, &QObject::deleteLater);
    }
}

void ProductStockPanel::_show()
{
    // The buttons inside the content call this method from their own clicks. Deleting them at once
    // would destroy the sender during its signal, so the old content is released later and a new
    // one is built beside it.
    if (_content)
        _content->deleteLater();
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    // Waiting means neither data nor error. After a failed load only the error is drawn.
    if (!_data && !_error) {
        auto* ring = new QProgressBar(_content);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedHeight(4);
        column->addWidget(ring);
    }
    if (_data) {
        const double physical = sheetNumber(*_data, "physical");
        const double available = sheetNumber(*_data, "available");
        QLabel* line = sheetLabel(sheetQuantityText(physical) + QStringLiteral(" en magasin · ") + sheetQuantityText(available) +
                                      QStringLiteral(" disponible(s)"),
                                  _content, 13);
        line->setObjectName(QStringLiteral("caisse-stock-line"));
        column->addWidget(line);
        const bool canAdjust = _data->value("can_adjust", false) == true;
        if (canAdjust && !_editing) {
            auto* fix = new QPushButton(QStringLiteral("Corriger le stock"), _content);
            // The field opens with the stock as currently known, written the way the line shows
            // it. The value is captured, since the redraw replaces the widgets around it.
            connect(fix, &QPushButton::clicked, this, [this, physical] {
                _editing = true;
                _count = sheetQuantityText(physical);
                _show();
            });
            column->addWidget(fix, 0, Qt::AlignLeft);
        }
        if (_editing) {
            auto* field = new QLineEdit(_count, _content);
            field->setObjectName(QStringLiteral("caisse-stock-count"));
            field->setPlaceholderText(QStringLiteral("Quantité réellement présente"));
            field->setAccessibleName(QStringLiteral("Quantité réellement présente"));
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Each redraw builds a new field from _count. Without this copy, the redraw at the
            // start of a save would put back the old text.
            connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { _count = text; });
            // Enter starts the same press as the save button, with no button to hand over, hence
            // the null.
            connect(field, &QLineEdit::returnPressed, this,
                    [this] { runPress(nullptr, this, [this](WriteHandle write) { return _save(write); }, _saveOptions()); });
            column->addWidget(field);
            auto* reasons = new QHBoxLayout;
            auto* group = new QButtonGroup(_content);
            for (const QString& reason : {QStringLiteral("Comptage"), QStringLiteral("Réception"), QStringLiteral("Casse"),
                                          QStringLiteral("Démo / testeur")}) {
                auto* choice = new QRadioButton(reason, _content);
                // Set before the connection is made, so restoring the choice on a redraw does not
                // run the handler.
                choice->setChecked(reason == _reason);
                group->addButton(choice);
                // A change of choice toggles two buttons, the one going off and the one coming on;
                // only the latter may write the reason.
                connect(choice, &QRadioButton::toggled, this, [this, reason](bool on) {
                    if (on)
                        _reason = reason;
                });
                reasons->addWidget(choice);
            }
            column->addLayout(reasons);
            auto* actions = new QHBoxLayout;
            auto* cancel = new QPushButton(QStringLiteral("Annuler"), _content);
            // Closing the field while a count is on its way would hide an action that is still
            // running. The busy redraw sets this state again when the press ends.
            cancel->setEnabled(!isPressRunning(this, kSaveKey));
            connect(cancel, &QPushButton::clicked, this, [this] {
                _editing = false;
                _error.reset();
                _show();
            });
            auto* save = new QPushButton(QStringLiteral("Enregistrer"), _content);
            save->setObjectName(QStringLiteral("caisse-stock-save"));
            onPressRun(save, this, [this](WriteHandle write) { return _save(write); }, _saveOptions());
            actions->addStretch();
            actions->addWidget(cancel);
            actions->addWidget(save);
            column->addLayout(actions);
            // The field is new after each redraw and would otherwise lose the cursor. It is left
            // alone while a save runs.
            if (!isPressRunning(this, kSaveKey))
                field->setFocus();
        }
    }
    // Independent of the data above: after a failed save, the stock line, the open field and the
    // error are shown together.
    if (_error) {
        QLabel* error = sheetLabel(*_error, _content, 13);
        error->setObjectName(QStringLiteral("caisse-stock-error"));
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        column->addWidget(error);
    }
    _column->addWidget(_content);
    // A child created after its parent is already visible starts hidden, so it is shown
    // explicitly.
    _content->show();
}

// The text parameters and add are taken by value because the coroutine is suspended while the
// dialog is open. context and api are only referred to and must remain valid for that time.
QCoro::Task<void> showProductSheetDialog(QWidget* context, CaisseApi& api, QString productName, std::function<void()> add,
                                         QString subtitle, QString productUuid)
{
    CaisseApi* road = &api;
    // The builder keeps its own copies of the texts and a pointer to the api, so it does not
    // depend on this function's parameters when it is called.
    std::function<QWidget*(FocusRoute*)> builder = [road, productName, subtitle, productUuid](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-product-sheet"));
        surface->setMaximumSize(480, 640);
        surface->setMinimumWidth(360);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        auto* scroll = new QScrollArea(surface);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->addWidget(sheetLabel(productName, inner, 22, QFont::ExtraBold));
        column->addWidget(sheetLabel(subtitle, inner, 14, QFont::Bold));
        column->addWidget(new ProductSheetDetails(*road, productUuid, false, inner));
        column->addStretch();
        // The scroll area takes ownership of inner, which was created without a parent.
        scroll->setWidget(inner);
        // The stretch gives spare height to the scrolling part; the row of buttons stays visible
        // below it however long the sheet is.
        layout->addWidget(scroll, 1);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = new QPushButton(QStringLiteral("Fermer"), surface);
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        auto* adding = new QPushButton(QStringLiteral("Ajouter"), surface);
        TiskrelTheme::setVariant(adding, QStringLiteral("filled"));
        // Closes with a value, whereas "Fermer" closes without one. That difference is what the
        // code after the wait tells apart.
        QObject::connect(adding, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        row->addWidget(close);
        row->addWidget(adding);
        layout->addLayout(row);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    const std::optional<bool> chosen = co_await std::move(showing);
    // The presence of a value decides, not its content, and an empty add is skipped.
    if (chosen && add)
        add();
}
