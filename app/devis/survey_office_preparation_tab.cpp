/*
 * Builds the preparation tab of a survey and runs the forms that its buttons open. The tab is
 * drawn from `_survey` and, when present, `_preparation`, and its editing buttons exist only while
 * `editable()` holds. A button starts a coroutine that describes a form, fills in its starting
 * values and supplies a save step, then waits on `form`. Rooms and works are saved through
 * `_officeSave`, while equipment and brand changes go through `_send` with a call on a copy of
 * `_office`.
 */
#include "core/ui/page_registry.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/workspace.h"
#include "devis/survey_office_page.h"
#include "devis/survey_office_rules.h"
#include "devis/survey_settings_kit.h"
#include "products/models/product_models.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A line of a room: its text, the muted text below, the row's buttons.
QWidget* preparationLine(const QString& key, const QString& title, const QString& subtitle, QPushButton* trailing)
{
    // Created without a parent: the layout of the card's inner widget adopts the line when it is
    // added there. The same holds for `trailing`, which arrives parentless and is adopted by
    // `row`.
    auto* line = new QWidget;
    line->setObjectName(key);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(survey_settings::text(title, line));
    // An empty subtitle adds no label at all, so the title does not sit above a blank line.
    if (!subtitle.isEmpty()) {
        QLabel* below = survey_settings::text(subtitle, line);
        TiskrelTheme::setTextRole(below, QStringLiteral("hint"));
        texts->addWidget(below);
    }
    // The stretch of 1 gives the texts the spare width and keeps the button at the right edge.
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    return line;
}

// Choices from a list of {"id", "name"}: the id as text, the name by language.
QList<WorkspaceChoice> preparationChoices(const Json& list)
{
    // The order of the list is kept, and `brand()` relies on it when it preselects the first
    // entry.
    QList<WorkspaceChoice> choices;
    for (const Json& item : SurveyOfficePage::maps(list))
        choices.append({json::text(item, "id"), survey_office::titleOf(json::at(item, "name"))});
    return choices;
}

// Lays the form's values over a starting line. `line` is taken by value, so the caller's object
// stays as it was. A key in both takes the form's value, and a key the form does not show
// survives: {"quantity": 1, "kind": "a"} with {"quantity": 3} gives {"quantity": 3, "kind": "a"}.
// Values that are not an object leave the line unchanged.
Json preparationMerged(Json line, const Json& values)
{
    if (values.is_object())
        for (const auto& [key, value] : values.items())
            line[key] = value;
    return line;
}

} // namespace

// Makes a new widget tree on each call and returns it without a parent, so the caller has to place
// it. `_survey` is dereferenced without a test and must be loaded before this runs; `_preparation`
// may still be missing.
QWidget* SurveyOfficePage::_preparationTab()
{
    // Read once, so the lock notice and the buttons of all rows follow the same answer.
    const bool edit = editable();
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(22, 18, 22, 22);
    layout->setSpacing(12);

    if (!edit) {
        QLabel* lock = survey_settings::text(QStringLiteral("La préparation est verrouillée. Dupliquez le relevé pour le modifier."), column);
        lock->setObjectName(QStringLiteral("survey-preparation-locked"));
        layout->addWidget(lock);
    } else {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(button(QStringLiteral("Ajouter une pièce"), [this] { return room(std::nullopt); }, QStringLiteral("add"),
                                  QStringLiteral("survey-add-room")));
        buttons->addWidget(button(QStringLiteral("Choisir la marque"), [this] { return brand(); }, QStringLiteral("sell"),
                                  QStringLiteral("survey-choose-brand")));
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }
    // Without a preparation the tab is still drawn in full; only the catalogue error is left out.
    if (_preparation) {
        const Json& catalogError = json::at(*_preparation, "product_catalog_error");
        if (!catalogError.is_null()) {
            QLabel* error = survey_settings::text(json::textOf(catalogError), column);
            error->setObjectName(QStringLiteral("survey-catalog-error"));
            TiskrelTheme::setTextRole(error, QStringLiteral("error"));
            layout->addWidget(error);
        }
    }

    for (const Json& room : maps(json::at(*_survey, "rooms"))) {
        auto* inner = new QWidget;
        auto* roomColumn = new QVBoxLayout(inner);
        roomColumn->setContentsMargins(16, 14, 16, 14);
        roomColumn->setSpacing(6);
        QLabel* title = survey_settings::text(survey_office::roomTitle(room), inner, true);
        title->setObjectName(QStringLiteral("survey-room-title"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
        roomColumn->addWidget(title);
        if (edit) {
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(10);
            // The lambda holds its own copy of the room, because the loop variable is gone by the
            // time of the click. The form therefore starts from the room as it was when the tab
            // was drawn. `this->` is needed since the loop variable hides the method of the same
            // name.
            buttons->addWidget(button(QStringLiteral("Modifier la pièce"), [this, room] { return this->room(room); }, QStringLiteral("edit"),
                                      QStringLiteral("survey-room-edit")));
            buttons->addWidget(button(QStringLiteral("Ajouter un travail"), [this, room] { return work(room, std::nullopt); },
                                      QStringLiteral("construction"), QStringLiteral("survey-add-work")));
            buttons->addWidget(button(QStringLiteral("Ajouter un équipement"), [this, room] { return equipment(room); },
                                      QStringLiteral("add_box"), QStringLiteral("survey-add-equipment")));
            buttons->addStretch(1);
            roomColumn->addLayout(buttons);
        }
        for (const Json& task : maps(json::at(room, "works"))) {
            // Stays null on a locked survey, and `preparationLine` then adds no button.
            QPushButton* change = nullptr;
            if (edit) {
                change = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Modifier le travail"),
                                                     QStringLiteral("survey-work-edit"), nullptr);
                // Both objects are copied, but `work` uses the room only when it adds, so for this
                // edit the task alone decides what is changed.
                _opens(change, [this, room, task] { return work(room, task); });
            }
            roomColumn->addWidget(
                preparationLine(QStringLiteral("survey-work"), json::text(task, "title"), survey_office::workSubtitle(task), change));
        }
        for (const Json& item : maps(json::at(room, "equipment"))) {
            // The line's own designation comes first. Equipment added from a catalogue type may
            // have none, as the form does not require it in that mode, and the name of the
            // reference item is shown instead.
            QString name = json::text(item, "designation");
            if (name.isEmpty())
                name = survey_office::titleOf(json::at(json::objectAt(item, "reference_item"), "name"));
            QPushButton* remove = nullptr;
            if (edit) {
                remove = survey_settings::iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                                     QStringLiteral("survey-equipment-delete"), nullptr);
                // The service and both ids are copied into the deletion step, which then depends
                // on neither the loop variables nor the page's current `_survey`.
                const SurveyOfficeService office = _office;
                const QString roomId = json::text(room, "id");
                const QString itemId = json::text(item, "id");
                _wireDeletion(remove, [office, roomId, itemId](WriteHandle write) { return office.removeEquipment(write, roomId, itemId); });
            }
            // The quantity with the decimal comma; what does not read as a number is shown as received.
            const Json& quantity = json::at(item, "quantity");
            const std::optional<exact::Decimal> exactQuantity = exact::Decimal::fromJson(quantity);
            roomColumn->addWidget(preparationLine(QStringLiteral("survey-equipment"), name,
                                                  QStringLiteral("Quantité : ") + (exactQuantity ? figures::number(*exactQuantity, 3) : json::textOf(quantity)),
                                                  remove));
        }
        auto* card = new TiskrelWorkspaceCard(inner);
        card->setObjectName(QStringLiteral("survey-room"));
        layout->addWidget(card);
    }
    // Takes up the height left over, so the cards stay together at the top.
    layout->addStretch(1);
    return column;
}

// Serves both adding and editing: an empty `existing` means a new room. The form is the same in
// both cases; the title, the starting values and the change that is saved differ.
QCoro::Task<void> SurveyOfficePage::room(std::optional<Json> existing)
{
    WorkspaceFormLayout layout;
    layout.title = existing ? QStringLiteral("Modifier la pièce") : QStringLiteral("Ajouter une pièce");
    layout.fields = {{QStringLiteral("custom_name"), QStringLiteral("Nom de la pièce")}, {QStringLiteral("notes"), QStringLiteral("Remarques")}};
    layout.requiredFields = {QStringLiteral("custom_name")};
    WorkspaceFormSave save;
    if (existing) {
        layout.initial = survey_office::roomStart(*existing);
        // Only the id is kept for the save. The new content comes wholly from the form's values,
        // through `roomChange`.
        const QString id = json::text(*existing, "id");
        save = [this, id](WriteHandle write, Json values) { return _officeSave(write, survey_office::roomChange(id, values)); };
    } else {
        save = [this](WriteHandle write, Json values) { return _officeSave(write, survey_office::newRoomChange(values)); };
    }
    (void)co_await form(std::move(layout), std::move(save));
}

// Adds a work to `room`, or edits `existing` when it is given. On an edit `room` is not read,
// since the change is addressed by the work's own id.
QCoro::Task<void> SurveyOfficePage::work(Json room, std::optional<Json> existing)
{
    WorkspaceFormLayout layout;
    layout.title = existing ? QStringLiteral("Modifier le travail") : QStringLiteral("Ajouter un travail");
    layout.fields = {{QStringLiteral("title"), QStringLiteral("Titre")},
                     {QStringLiteral("description"), QStringLiteral("Description")},
                     {QStringLiteral("is_option"), QStringLiteral("Travail optionnel")}};
    // The choice ids are the texts "0" and "1", so the starting value has to be one of these texts
    // and not a boolean.
    layout.choices[QStringLiteral("is_option")] = {{QStringLiteral("0"), QStringLiteral("Non")}, {QStringLiteral("1"), QStringLiteral("Oui")}};
    layout.requiredFields = {QStringLiteral("title")};
    WorkspaceFormSave save;
    if (existing) {
        layout.initial = Json{{"title", json::text(*existing, "title").toStdString()},
                              {"description", json::text(*existing, "description").toStdString()},
                              {"is_option", survey_office::workOptionStart(*existing).toStdString()}};
        const QString id = json::text(*existing, "id");
        save = [this, id](WriteHandle write, Json values) { return _officeSave(write, survey_office::workChange(id, values)); };
    } else {
        // A new work starts as not optional, and the two text fields are left without a starting
        // value.
        layout.initial = Json{{"is_option", "0"}};
        // This id is the room's, because the work has none yet; the branch above uses the work's
        // id.
        const QString id = json::text(room, "id");
        save = [this, id](WriteHandle write, Json values) { return _officeSave(write, survey_office::newWorkChange(id, values)); };
    }
    (void)co_await form(std::move(layout), std::move(save));
}

// Runs up to three dialogs in turn: the kind of entry, the product picker for "produit" only, then
// the form. Leaving either of the first two ends the coroutine before anything is written.
QCoro::Task<void> SurveyOfficePage::equipment(Json room)
{
    // `modes` and `entries` run in parallel: the index picked in `entries` is looked up in
    // `modes`. Picking "Produit du catalogue" gives 1, hence "produit". A change of order in one
    // list must be made in the other too.
    static const QStringList modes{QStringLiteral("catalogue"), QStringLiteral("produit"), QStringLiteral("manuel")};
    const QStringList entries{QStringLiteral("Type d’équipement"), QStringLiteral("Produit du catalogue"), QStringLiteral("Saisie manuelle")};
    const std::optional<int> chosen = co_await guarded(this, workspaceChoice(this, QStringLiteral("Ajouter un équipement"), entries));
    // Covers a choice without an answer as well as an index outside 0 to 2, so the lookup below
    // stays within the list.
    if (!chosen || *chosen < 0 || *chosen >= modes.size())
        co_return;
    const QString mode = modes[*chosen];
    Json line = survey_office::equipmentStart(mode);
    if (mode == u"produit") {
        // The catalogue picker is the documents area's, on a products service of its own.
        const QVariant picked = co_await guarded(this, PageRegistry::showDialog(QStringLiteral("pickCommercialProduct"), this));
        // A result of another type must stop here, as `value<ProductItem>()` would otherwise
        // return a default-constructed product and the form would open on it.
        if (!picked.isValid() || !picked.canConvert<ProductItem>())
            co_return;
        const ProductItem product = picked.value<ProductItem>();
        // A price can be missing as a whole or lack its amount. Both cases pass a null JSON value
        // on, not a zero that would read as a real price.
        const std::optional<ProductPrice> price = product.salePrice();
        // Has to run before `line` is copied into the form's starting values and into the save
        // step, or the product would be missing from both.
        survey_office::takeProduct(line, product.uuid, product.name, price && price->amount ? Json(*price->amount) : Json());
    }

    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Équipement");
    // Only this mode asks for a reference type. It is appended before the common fields, so it
    // heads the form.
    if (mode == u"catalogue") {
        layout.fields.append({QStringLiteral("survey_reference_item_uuid"), QStringLiteral("Type")});
        layout.choices[QStringLiteral("survey_reference_item_uuid")] =
            preparationChoices(_preparation ? json::at(*_preparation, "equipment_types") : Json());
        layout.requiredFields.insert(QStringLiteral("survey_reference_item_uuid"));
    }
    layout.fields += QList<QPair<QString, QString>>{{QStringLiteral("designation"), QStringLiteral("Désignation")},
                          {QStringLiteral("quantity"), QStringLiteral("Quantité")},
                          {QStringLiteral("installation_minutes"), QStringLiteral("Installation (minutes)")},
                          {QStringLiteral("configuration_minutes"), QStringLiteral("Configuration (minutes)")},
                          {QStringLiteral("testing_minutes"), QStringLiteral("Essais (minutes)")},
                          {QStringLiteral("sale_price"), QStringLiteral("Prix de vente HT (€)")}};
    layout.numeric = {QStringLiteral("quantity"), QStringLiteral("installation_minutes"), QStringLiteral("configuration_minutes"),
                      QStringLiteral("testing_minutes"), QStringLiteral("sale_price")};
    // Inserted and not assigned, because in catalogue mode the set already holds the type field
    // and an assignment would drop it.
    layout.requiredFields.insert(QStringLiteral("quantity"));
    // A manual entry has no product or type to take a name from, so the designation becomes
    // compulsory.
    if (mode == u"manuel")
        layout.requiredFields.insert(QStringLiteral("designation"));
    layout.initial = line;
    const QString roomId = json::text(room, "id");
    // The outer step receives the form's values and merges them over the copied `line`, so keys
    // without a field still reach the service. The body is built once and held by the inner step,
    // which only adds the handle that `_send` gives it.
    WorkspaceFormSave save = [this, roomId, line](WriteHandle write, Json values) {
        return _send(write, [office = _office, roomId, body = preparationMerged(line, values)](WriteHandle handle) {
            return office.addEquipment(handle, roomId, body);
        });
    };
    (void)co_await form(std::move(layout), std::move(save));
}

// Lets the user pick a brand and choose whether the equipment is resolved with it at once. Without
// any brand there is nothing to choose, so a message replaces the form.
QCoro::Task<void> SurveyOfficePage::brand()
{
    // A local copy, with an empty object in place of a missing preparation. `selected` below
    // refers into this copy, which lives as long as the coroutine.
    const Json preparation = _preparation.value_or(Json::object());
    const QList<WorkspaceChoice> brands = preparationChoices(json::at(preparation, "product_brands"));
    if (brands.isEmpty()) {
        toast(QStringLiteral("Aucune marque disponible."));
        co_return;
    }
    const Json& selected = json::at(preparation, "selected_product_brand_id");
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Catalogue et résolution de marque");
    layout.fields = {{QStringLiteral("product_brand_id"), QStringLiteral("Marque")}, {QStringLiteral("resolve"), QStringLiteral("Résoudre les équipements")}};
    layout.choices[QStringLiteral("product_brand_id")] = brands;
    layout.choices[QStringLiteral("resolve")] = {{QStringLiteral("0"), QStringLiteral("Sélectionner seulement")},
                                                 {QStringLiteral("1"), QStringLiteral("Sélectionner et résoudre")}};
    layout.requiredFields = {QStringLiteral("product_brand_id")};
    // Without a selected brand the first of the list is proposed. Calling `first()` needs a list
    // with entries, which the early return above ensures.
    layout.initial = Json{{"product_brand_id", (selected.is_null() ? brands.first().first : json::textOf(selected)).toStdString()},
                          {"resolve", "0"}};
    WorkspaceFormSave save = [this](WriteHandle write, Json values) { return _brandSave(write, std::move(values)); };
    (void)co_await form(std::move(layout), std::move(save));
}

// Sends one or two writes with the same handle and the same body. The selection is awaited first,
// so if it throws, the resolution is not sent.
QCoro::Task<void> SurveyOfficePage::_brandSave(WriteHandle write, Json values)
{
    // Only the brand id goes to the service; "resolve" merely decides here whether the second call
    // is made.
    const Json body{{"product_brand_id", json::text(values, "product_brand_id").toStdString()}};
    // The selection stays when the resolution then fails.
    WriteStep<QCoro::Task<Json>()> selecting = [office = _office, body](WriteHandle handle) { return office.selectBrand(handle, body); };
    co_await _send(write, std::move(selecting));
    if (json::text(values, "resolve") == u"1") {
        WriteStep<QCoro::Task<Json>()> resolving = [office = _office, body](WriteHandle handle) { return office.resolveBrand(handle, body); };
        co_await _send(write, std::move(resolving));
    }
}
