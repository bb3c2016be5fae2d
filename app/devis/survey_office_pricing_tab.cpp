/*
 * Builds the pricing tab of a survey and runs the dialogs for its material and labour lines. The
 * tab is drawn from `_survey` and `_totals`, with one card for each work and a last card for the
 * totals. Material takes one of three routes, by search, free entry or editing, which meet in
 * `_lineForm`; each route hands it the write to perform. The search and the labour form first call
 * `refs()`, which reads the reference data once and keeps it in `_references`.
 */
#include "core/ui/snack_queue.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "devis/survey_office_page.h"
#include "devis/survey_office_rules.h"
#include "devis/survey_settings_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The subtitle label is added even when its text is empty. The buttons appear in list order, and
// an empty list gives a line of text only. The line has no parent until the caller's layout adopts
// it.
QWidget* pricingLine(const QString& key, const QString& title, const QString& subtitle, const QList<QPushButton*>& trailing)
{
    auto* line = new QWidget;
    line->setObjectName(key);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(survey_settings::text(title, line));
    QLabel* below = survey_settings::text(subtitle, line);
    TiskrelTheme::setTextRole(below, QStringLiteral("hint"));
    texts->addWidget(below);
    row->addLayout(texts, 1);
    for (QPushButton* button : trailing)
        row->addWidget(button, 0, Qt::AlignVCenter);
    return line;
}

// Lays the form's values over a copy of the starting line and keeps what the form does not show.
// For example {"designation": "Tube", "quantity": 2} with {"quantity": 3} gives {"designation":
// "Tube", "quantity": 3}. Values that are not an object change nothing.
Json pricingMerged(Json start, const Json& values)
{
    if (values.is_object())
        for (const auto& [key, value] : values.items())
            start[key] = value;
    return start;
}

} // namespace

// Returns a new widget tree without a parent on each call. `_survey` must be loaded before, as it
// is dereferenced without a test.
QWidget* SurveyOfficePage::_pricingTab()
{
    const Json& survey = *_survey;
    // Decides on the buttons only. The notice below has its own test on `finalized_at`, and the
    // lines and totals are shown whatever the answer.
    const bool pricing = pricingAllowed();
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(22, 18, 22, 22);
    layout->setSpacing(12);

    if (json::at(survey, "finalized_at").is_null()) {
        QLabel* notice = survey_settings::text(QStringLiteral("Finalisez le relevé avant de chiffrer les travaux."), column);
        notice->setObjectName(QStringLiteral("survey-pricing-notice"));
        layout->addWidget(notice);
    }

    for (const Json& room : maps(json::at(survey, "rooms"))) {
        // The cards belong to works and not to rooms, so a room without works does not appear.
        // That is why each heading repeats the room's name, as in "Cuisine · Peinture".
        for (const Json& work : maps(json::at(room, "works"))) {
            auto* inner = new QWidget;
            auto* workColumn = new QVBoxLayout(inner);
            workColumn->setContentsMargins(16, 14, 16, 14);
            workColumn->setSpacing(6);
            QLabel* heading = survey_settings::text(json::text(room, "custom_name") + QStringLiteral(" · ") + json::text(work, "title"), inner, true);
            heading->setObjectName(QStringLiteral("survey-pricing-heading"));
            heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
            workColumn->addWidget(heading);
            if (pricing) {
                auto* buttons = new QHBoxLayout;
                buttons->setSpacing(10);
                // The last argument selects the search; the free line button passes false and,
                // like this one, no existing line. The work is copied into the lambda, since the
                // loop variable is gone when the button is clicked.
                buttons->addWidget(button(QStringLiteral("Rechercher du matériel"), [this, work] { return material(work, std::nullopt, true); },
                                          QStringLiteral("search"), QStringLiteral("survey-search-material")));
                buttons->addWidget(button(QStringLiteral("Ligne libre"), [this, work] { return material(work, std::nullopt, false); },
                                          QStringLiteral("playlist_add"), QStringLiteral("survey-free-line")));
                buttons->addWidget(button(QStringLiteral("Main-d’œuvre"), [this, work] { return labour(work); }, QStringLiteral("engineering"),
                                          QStringLiteral("survey-labour")));
                buttons->addStretch(1);
                workColumn->addLayout(buttons);
            }
            for (const Json& line : maps(json::at(work, "materials"))) {
                // Stays empty when pricing is not allowed, which leaves the line without buttons.
                QList<QPushButton*> trailing;
                if (pricing) {
                    QPushButton* change = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Modifier la ligne"),
                                                                      QStringLiteral("survey-material-edit"), nullptr);
                    // Passing the line with `search` set to false is what leads `material` to its
                    // editing branch.
                    _opens(change, [this, work, line] { return material(work, line, false); });
                    QPushButton* remove = survey_settings::iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                                                      QStringLiteral("survey-material-delete"), nullptr);
                    // The deletion keeps copies of the service and of both ids, as the service
                    // wants the work's id along with the line's.
                    const SurveyOfficeService office = _office;
                    const QString workId = json::text(work, "id");
                    const QString lineId = json::text(line, "id");
                    _wireDeletion(remove, [office, workId, lineId](WriteHandle write) { return office.removeMaterial(write, workId, lineId); });
                    trailing = {change, remove};
                }
                workColumn->addWidget(pricingLine(QStringLiteral("survey-material"), json::text(line, "designation"),
                                                  survey_office::materialSubtitle(line), trailing));
            }
            // Labour lines can be deleted but not edited here, so they carry a single button.
            for (const Json& line : maps(json::at(work, "labours"))) {
                QList<QPushButton*> trailing;
                if (pricing) {
                    QPushButton* remove = survey_settings::iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                                                      QStringLiteral("survey-labour-delete"), nullptr);
                    const SurveyOfficeService office = _office;
                    const QString workId = json::text(work, "id");
                    const QString labourId = json::text(line, "id");
                    _wireDeletion(remove, [office, workId, labourId](WriteHandle write) { return office.removeLabour(write, workId, labourId); });
                    trailing = {remove};
                }
                workColumn->addWidget(pricingLine(QStringLiteral("survey-labour-line"), json::text(line, "trade_label"),
                                                  survey_office::labourSubtitle(line), trailing));
            }
            auto* card = new TiskrelWorkspaceCard(inner);
            card->setObjectName(QStringLiteral("survey-pricing-work"));
            layout->addWidget(card);
        }
    }

    // Built outside the loops, so the totals card is there even for a survey without works.
    auto* totals = new QWidget;
    auto* totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(16, 14, 16, 14);
    totalsColumn->setSpacing(6);
    QLabel* heading = survey_settings::text(QStringLiteral("Totaux"), totals, true);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    totalsColumn->addWidget(heading);
    for (const survey_office::TotalRow& row : survey_office::totalsRows(_totals)) {
        // The third argument is true only for the row whose label is exactly "Total HT". The
        // comparison is on the displayed text, so a new wording in `totalsRows` must be repeated
        // here.
        auto* info = new GestionInfoRow(row.label, row.value, row.label == u"Total HT", totals);
        info->setObjectName(QStringLiteral("survey-total-row"));
        totalsColumn->addWidget(info);
    }
    auto* card = new TiskrelWorkspaceCard(totals);
    card->setObjectName(QStringLiteral("survey-totals"));
    layout->addWidget(card);
    layout->addStretch(1);
    return column;
}

// Gives the pricing references to the search and labour forms, reading them from the service only
// while `_references` is empty.
QCoro::Task<Json> SurveyOfficePage::refs()
{
    if (!_references) {
        QCoro::Task<Json> reading = _office.pricingReferences();
        const Json answer = co_await guarded(this, std::move(reading));
        // Set only after the read has succeeded. If the await throws, the member stays empty and
        // the next call reads again.
        _references = json::objectAt(answer, "data");
    }
    // Read every time the references serve, also from memory: one bar each, in turn.
    const Json references = *_references;
    // Messages with no text are passed over, so no empty bar is queued.
    for (const Json& text : json::listAt(references, "errors"))
        if (const QString shown = json::textOf(text); !shown.isEmpty())
            queueSnackBar(this, shown);
    co_return references;
}

// Chooses between the three routes. `search` is tested first, so a line given along with it would
// be ignored; otherwise a line means editing and no line means a free entry. Failures from the
// whole route, dialogs included, end up in the handlers below.
QCoro::Task<void> SurveyOfficePage::material(Json work, std::optional<Json> line, bool search)
{
    try {
        if (search)
            co_await _materialFromSearch(std::move(work));
        else if (line) {
            // The ids are taken out now and the body comes later as an argument. `_lineForm` can
            // thus run this step without knowing which line or work it concerns.
            WriteStep<QCoro::Task<Json>(Json)> saving = [office = _office, workId = json::text(work, "id"),
                                                          lineId = json::text(*line, "id")](WriteHandle write, Json body) {
                return office.saveMaterial(write, workId, lineId, std::move(body));
            };
            co_await _lineForm(std::move(saving), survey_office::editedLineStart(*line), false);
        } else {
            WriteStep<QCoro::Task<Json>(Json)> adding = [office = _office, workId = json::text(work, "id")](WriteHandle write, Json body) {
                return office.addMaterial(write, workId, std::move(body));
            };
            co_await _lineForm(std::move(adding), survey_office::freeLineStart(), true);
        }
    } catch (const Cancelled&) {
        // Cancellation is passed on to whoever awaits this and is not shown as a failure. Its
        // handler stands before the general one so that it is tried first.
        throw;
    } catch (const std::exception& failure) {
        toast(failure);
    }
}

// Asks what to look for, searches, lets the user pick a result, then opens the line form on it.
// Nothing is written before that last form is saved, and leaving an earlier dialog ends the
// coroutine.
QCoro::Task<void> SurveyOfficePage::_materialFromSearch(Json work)
{
    // Needed before the form, because its supplier choices come from the references.
    const Json references = co_await refs();
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Rechercher du matériel");
    layout.fields = {{QStringLiteral("q"), QStringLiteral("Produit ou référence")}, {QStringLiteral("supplier"), QStringLiteral("Catalogue")}};
    // The internal catalogue comes first and has an empty id, which no query parameter will carry;
    // the suppliers follow under their own ids.
    QList<WorkspaceChoice> suppliers{{QString(), QStringLiteral("Catalogue interne")}};
    for (const Json& supplier : maps(json::at(references, "suppliers")))
        suppliers.append({json::text(supplier, "id"), json::text(supplier, "name")});
    layout.choices[QStringLiteral("supplier")] = suppliers;
    layout.requiredFields = {QStringLiteral("q")};
    layout.initial = Json{{"supplier", ""}};
    // No save and no reload: the form only asks what to look for.
    const std::optional<Json> asked = co_await guarded(this, workspaceForm(this, std::move(layout)));
    if (!asked)
        co_return;
    const QString supplier = json::text(*asked, "supplier");
    url::Query query{{QStringLiteral("q"), json::text(*asked, "q")}};
    // The parameter is left out for the internal catalogue, so a search for "tube" there sends
    // only `q`.
    if (!supplier.isEmpty())
        query.append({QStringLiteral("supplier"), supplier});
    QCoro::Task<Json> searching = _office.searchMaterials(query);
    const Json answer = co_await guarded(this, std::move(searching));
    // Kept as a list because `entries` gets one label for each result in the same order. The index
    // chosen among the labels is then also the index of the result.
    const QList<Json> results = maps(json::at(answer, "data"));
    QStringList entries;
    for (const Json& result : results)
        entries.append(survey_office::searchResultLabel(result));
    const std::optional<int> chosen =
        co_await guarded(this, workspaceChoice(this, QStringLiteral("Choisir le matériel"), entries, QStringLiteral("Aucun résultat.")));
    // Also protects the lookup below: with no results, no index can pass the test against the
    // size.
    if (!chosen || *chosen < 0 || *chosen >= results.size())
        co_return;
    const Json start = survey_office::searchLineStart(results[*chosen], supplier);
    // Tells the service where the line comes from. The free entry in `material` calls
    // `addMaterial` without this argument.
    const bool fromSupplier = !supplier.isEmpty();
    WriteStep<QCoro::Task<Json>(Json)> adding = [office = _office, workId = json::text(work, "id"), fromSupplier](WriteHandle write, Json body) {
        return office.addMaterial(write, workId, std::move(body), fromSupplier);
    };
    co_await _lineForm(std::move(adding), start, true);
}

// The common end of the three material routes. `write` does the actual call, `start` holds the
// line's starting values, and `isNew` sets the title and the fields. A new line shows five fields,
// an existing one only quantity, sale price and discount.
QCoro::Task<void> SurveyOfficePage::_lineForm(WriteStep<QCoro::Task<Json>(Json)> write, Json start, bool isNew)
{
    WorkspaceFormLayout layout;
    layout.title = isNew ? QStringLiteral("Ajouter du matériel") : QStringLiteral("Modifier la ligne");
    // The fields are appended one by one because their order here is their order in the form:
    // designation comes first and purchase price after sale price.
    if (isNew)
        layout.fields.append({QStringLiteral("designation"), QStringLiteral("Désignation")});
    layout.fields.append({QStringLiteral("quantity"), QStringLiteral("Quantité")});
    layout.fields.append({QStringLiteral("unit_price"), QStringLiteral("Prix de vente HT (€)")});
    if (isNew)
        layout.fields.append({QStringLiteral("purchase_price"), QStringLiteral("Prix d’achat HT (€)")});
    layout.fields.append({QStringLiteral("discount_percent"), QStringLiteral("Remise (%)")});
    // The same set serves both cases, although `purchase_price` has a field only for a new line.
    layout.numeric = {QStringLiteral("quantity"), QStringLiteral("unit_price"), QStringLiteral("purchase_price"), QStringLiteral("discount_percent")};
    layout.requiredFields = {QStringLiteral("quantity"), QStringLiteral("unit_price")};
    // Must follow the assignment above, which replaces the whole set. On an edit the designation
    // has no field, so it cannot be required.
    if (isNew)
        layout.requiredFields.insert(QStringLiteral("designation"));
    layout.initial = start;
    // The line goes back whole: its "_minor" values as read, new prices in euros.
    WorkspaceFormSave save = [this, write, start](WriteHandle handle, Json values) {
        // The body is merged once, when the form is saved, and travels with a copy of `write` in
        // the inner step. `_send` then only has to supply the handle.
        return _send(handle, [write, body = pricingMerged(start, values)](WriteHandle sent) { return write(sent, body); });
    };
    (void)co_await form(std::move(layout), std::move(save));
}

// Adds hours of a trade to a work. As in `material`, the `try` spans the reading of the references
// and the form, so a failure in either is shown as a message.
QCoro::Task<void> SurveyOfficePage::labour(Json work)
{
    try {
        const Json references = co_await refs();
        // Used twice: for the choices of the form, and by `labourStart` to work out the proposed
        // trade and hours.
        const Json trades = json::listAt(references, "trades");
        QList<WorkspaceChoice> choices;
        for (const Json& trade : maps(trades))
            choices.append({json::text(trade, "id"), survey_office::tradeLabel(trade)});
        // The trade is a required field, so a form without choices could not be completed; the
        // user gets a message instead.
        if (choices.isEmpty()) {
            toast(QStringLiteral("Aucun métier disponible. Actualisez les références."));
            co_return;
        }
        const survey_office::LabourStart start = survey_office::labourStart(work, trades);
        WorkspaceFormLayout layout;
        layout.title = QStringLiteral("Main-d’œuvre");
        layout.fields = {{QStringLiteral("trade_id"), QStringLiteral("Métier")}, {QStringLiteral("hours"), QStringLiteral("Nombre d’heures")}};
        layout.choices[QStringLiteral("trade_id")] = choices;
        layout.numeric = {QStringLiteral("hours")};
        layout.requiredFields = {QStringLiteral("trade_id"), QStringLiteral("hours")};
        layout.initial = Json{{"trade_id", start.tradeId.toStdString()}, {"hours", start.hours}};
        const QString workId = json::text(work, "id");
        WorkspaceFormSave save = [this, workId](WriteHandle write, Json values) {
            // Unlike a material line, the body is built from the two form values alone and nothing
            // of the starting values is merged in. The hours are passed as the JSON value
            // received, without a detour through text.
            Json body = survey_office::labourBody(json::text(values, "trade_id"), json::at(values, "hours"));
            return _send(write, [office = _office, workId, body](WriteHandle handle) { return office.addLabour(handle, workId, body); });
        };
        (void)co_await form(std::move(layout), std::move(save));
    } catch (const Cancelled&) {
        // Passed on as in `material`, so that a cancelled dialog or read shows no message.
        throw;
    } catch (const std::exception& failure) {
        toast(failure);
    }
}
