/*
 * Shows two lists of the company's management settings, the VAT rates and the quote types, and
 * lets the user edit them. Each panel gives a list card a function that loads the entries and one
 * that builds a row; the quote types also give one that adds an entry. A click launches a
 * coroutine that opens a dialog or asks for confirmation, sends the write and then has the list
 * read again. These coroutines can outlast the widget they started from, so they watch it through
 * a QPointer and check it after waiting.
 */
#include "settings/gestion_settings_lists.h"

#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "settings/services/gestion_settings_service.h"
#include "settings/user_profiles_parts.h"

#include <functional>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text, so markup in a name or mention from the server is shown literally. The key becomes
// the object name.
QLabel* gestionListLabel(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(key);
    label->setWordWrap(true);
    return label;
}

// The write's answer is not read. An identifier the service refuses fails
// that write, told like any other, and never the drawing or the click.
QCoro::Task<void> gestionListWritten(QCoro::Task<Json> write) { co_await std::move(write); }

// Awaits the action and reloads the list only if it reports a change and the widget still exists.
// An empty reload function is accepted.
QCoro::Task<void> gestionListReloadAfter(QWidget* context, QCoro::Task<bool> action, std::function<void()> reload)
{
    // Made before the await, while the widget is known to exist; afterwards the raw pointer could
    // dangle without any sign of it.
    const QPointer<QWidget> alive(context);
    const bool done = co_await std::move(action);
    if (done && alive && reload)
        reload();
}

// Adding the card to the layout makes it a child of the owner, which then deletes it.
QWidget* gestionListHost(QWidget* owner, QWidget* card)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    return card;
}

// Edits the mention of one VAT rule. The parameters are taken by value because the coroutine goes
// on after the click handler that made them has returned.
QCoro::Task<void> taxMentionEdit(GestionSettingsService service, QWidget* context, QString title, QString ruleId, Json initial,
                                 std::function<void()> reload)
{
    const QPointer<QWidget> alive(context);
    const QList<SettingsField> fields{SettingsField{QStringLiteral("legal_mention"),
                                                    QStringLiteral("Mention légale imprimée quand ce taux est utilisé"),
                                                    SettingsFieldType::multiline, {}, {},
                                                    TaxRatesPanel::kMentionLength}};
    // Named first: g++ 12 mishandles a capturing lambda inside a co_await expression.
    SettingsDialogSave save = [service, ruleId](WriteHandle write, Json values) {
        // The dialog's text goes through _mentionBody, so a cleared mention is sent as null and
        // not as an empty string.
        return gestionListWritten(service.saveTaxRuleMention(write, ruleId, TaxRatesPanel::_mentionBody(json::text(values, "legal_mention"))));
    };
    SettingsDialogWrite write{std::move(save), AfterUnknown::nothingToRead("the mention is written whole: sending it again sets the same")};
    const std::optional<Json> saved = co_await showSettingsDialog(context, fields, title, initial, std::move(write));
    // No value means the dialog closed without saving, so there is nothing to announce or reload.
    if (!saved || !alive)
        co_return;
    showSnackBar(alive, QStringLiteral("Mentions TVA enregistrées."));
    reload();
}

} // namespace

QString TaxRatesPanel::_subtitle(const Json& rule)
{
    // The rate as a French reads it: 5,5, never 5.5.
    const Json& value = json::at(rule, "rate");
    // A boolean is kept away from the number conversion. Whatever is not a number falls back to
    // its plain text, and an empty text is shown as 0.
    const std::optional<exact::Decimal> number = value.is_boolean() ? std::nullopt : exact::Decimal::fromJson(value);
    QString rate = number ? exact::frenchText(*number) : settingsValueText(value);
    if (rate.isEmpty())
        rate = QStringLiteral("0");
    // Trimmed first, so a mention made only of spaces counts as none. A rate of 5.5 without a
    // mention reads "5,5 % · aucune mention légale".
    const QString mention = json::text(rule, "legal_mention").trimmed();
    return rate + QStringLiteral(" % · ") + (mention.isEmpty() ? QStringLiteral("aucune mention légale") : mention);
}

// Trims before cutting, so leading spaces do not use up the length. The key is always present: a
// text of spaces gives {"legal_mention": null}.
Json TaxRatesPanel::_mentionBody(const QString& text)
{
    Json body = Json::object();
    const QString trimmed = text.trimmed().left(kMentionLength);
    body["legal_mention"] = trimmed.isEmpty() ? Json() : Json(json::str(trimmed));
    return body;
}

TaxRatesPanel::TaxRatesPanel(BusinessSettingsService settings, QWidget* parent) : QWidget(parent)
{
    // The functions given to the card each hold a copy of this service, as they are called after
    // the constructor has returned.
    const GestionSettingsService service(std::move(settings));
    setObjectName(QStringLiteral("tax-rates-panel"));
    // The two empty arguments stand where the quote types pass an add function and its label:
    // rates are edited here but not created.
    gestionListHost(this, new SettingsListCard(
        QStringLiteral("Taux de TVA"), QStringLiteral("Les taux configurés dans Gestion pour cette société."),
        [service] { return service.taxRules(); },
        [service](QWidget* context, const Json& rule, std::function<void()> reload) -> QWidget* {
            // The row shows the first of name, label and code that is not empty.
            QString name = json::text(rule, "name");
            if (name.isEmpty())
                name = json::text(rule, "label");
            if (name.isEmpty())
                name = json::text(rule, "code");
            auto* row = new QPushButton();
            row->setObjectName(QStringLiteral("tax-rate-row"));
            row->setFlat(true);
            gestionSettingsRowHeight(row);
            auto* line = new QHBoxLayout(row);
            line->addWidget(gestionListLabel(QStringLiteral("%"), QStringLiteral("tax-rate-icon"), row));
            auto* texts = new QVBoxLayout();
            texts->addWidget(gestionListLabel(name, QStringLiteral("tax-rate-name"), row));
            texts->addWidget(gestionListLabel(_subtitle(rule), QStringLiteral("tax-rate-subtitle"), row));
            line->addLayout(texts, 1);
            // A label and not a button: it lets the mouse through to the row, so a click on the
            // pencil opens the same dialog as a click anywhere else on the row.
            line->addWidget(gestionListLabel(QStringLiteral("✎"), QStringLiteral("tax-rate-edit"), row));
            QString title = json::text(rule, "name");
            if (title.isEmpty())
                title = json::text(rule, "code");
            const QString ruleId = settingsValueText(json::at(rule, "id"));
            // Holds just the one field the dialog edits; the rate itself is not part of the write.
            Json initial = Json::object();
            initial["legal_mention"] = json::str(json::text(rule, "legal_mention"));
            // The connection ends with the row, but the coroutine is launched on the list's
            // context, so the dialog does not hang on the row that was clicked.
            QObject::connect(row, &QPushButton::clicked, row, [service, context, title, ruleId, initial, reload] {
                launch(context, taxMentionEdit(service, context, title, ruleId, initial, reload));
            });
            return row;
        },
        {}, {}, QStringLiteral("Aucun taux configuré.")));
}

// Makes the request body from the dialog's values, or nothing when the trimmed name is empty. A
// name " Sécurité " with no position and the toggle on gives "Sécurité", null and true.
std::optional<Json> QuoteTypesPanel::_body(const Json& values)
{
    const QString name = json::text(values, "name").trimmed();
    if (name.isEmpty())
        return std::nullopt;
    Json body = Json::object();
    body["name"] = json::str(name);
    const std::optional<qint64> position = json::optInt(values, "position");
    // A missing position is sent as null, not as 0.
    body["position"] = position ? Json(*position) : Json();
    // Anything but a JSON true, a missing value included, is sent as false.
    body["active"] = json::at(values, "active") == Json(true);
    return body;
}

namespace {

// The keys must match those _body reads and those of the stored type, which is passed to the
// dialog as its initial values.
QList<SettingsField> quoteTypeFields()
{
    return {SettingsField{QStringLiteral("name"), QStringLiteral("Nom"), SettingsFieldType::text, {},
                          QStringLiteral("Électricité, Photovoltaïque, Sécurité…")},
            SettingsField{QStringLiteral("position"), QStringLiteral("Ordre"), SettingsFieldType::integer},
            SettingsField{QStringLiteral("active"), QStringLiteral("Actif"), SettingsFieldType::toggle}};
}

// The write of a quote type: nothing for a blank name.
QCoro::Task<void> quoteTypeSend(WriteHandle write, GestionSettingsService service, std::optional<QString> typeId, std::shared_ptr<bool> sent, Json values)
{
    // Returning here without an exception is what lets the dialog close on a blank name, while
    // "sent" stays false.
    const std::optional<Json> body = QuoteTypesPanel::_body(values);
    if (!body)
        co_return;
    // An identifier means an existing type to update; without one a new type is created.
    if (typeId)
        co_await service.updateQuoteType(write, *typeId, *body);
    else
        co_await service.createQuoteType(write, *body);
    *sent = true;
}

// A blank name sends nothing and closes the dialog; a refused write keeps it open.
QCoro::Task<bool> quoteTypeEdit(GestionSettingsService service, QWidget* context, std::optional<Json> existing)
{
    // Edits the given type, or creates one when there is none. The result tells the caller whether
    // the list must be read again.
    const QPointer<QWidget> alive(context);
    // The whole type is passed, its identifier included, but _body picks out name, position and
    // active, so the rest is not sent back.
    Json initial = existing.value_or(Json::object());
    if (!existing)
        initial["active"] = true;
    const std::optional<QString> typeId =
        existing ? std::optional<QString>(settingsValueText(json::at(*existing, "id"))) : std::nullopt;
    // Shared between the save function and this coroutine. The dialog's result alone cannot tell a
    // write from a blank name that sent nothing.
    auto sent = std::make_shared<bool>(false);
    SettingsDialogSave save = [service, typeId, sent](WriteHandle write, Json values) {
        return quoteTypeSend(write, service, typeId, sent, std::move(values));
    };
    // After an unknown outcome, an edit can be repeated without changing the result, while a
    // repeated creation could add the same type twice.
    SettingsDialogWrite write{std::move(save),
                              existing ? AfterUnknown::nothingToRead("an edit sends the whole type: sending it again sets the same")
                                       : AfterUnknown::notOfferedAgain("a new type has no key to look it up by; the list reads again once the dialog closes")};
    const std::optional<Json> saved = co_await showSettingsDialog(
        context, quoteTypeFields(), existing ? QStringLiteral("Type de devis") : QStringLiteral("Nouveau type de devis"), initial,
        std::move(write));
    // False when the dialog was dismissed, the widget is gone or nothing was sent;
    // gestionListReloadAfter then leaves the list alone and no success is announced.
    if (!saved || !alive || !*sent)
        co_return false;
    showSnackBar(alive, QStringLiteral("Type de devis enregistré."));
    co_return true;
}

// Asks first, then deletes and reloads. The question can stay open for a long time, so the widget
// is checked after it and again after the write.
QCoro::Task<void> quoteTypeDelete(WriteHandle write, GestionSettingsService service, QWidget* context, Json type, std::function<void()> reload)
{
    const QPointer<QWidget> alive(context);
    const QString name = json::text(type, "name");
    // A type without a name is called "ce type", so the question still reads as a sentence.
    const bool confirmed = co_await askSettingsConfirmation(
        context, QStringLiteral("Supprimer ") + (name.isEmpty() ? QStringLiteral("ce type") : name) + QStringLiteral(" ?"),
        QStringLiteral("Les devis déjà enregistrés gardent leur libellé. Les nouveaux devis ne le proposeront plus."),
        QStringLiteral("Supprimer"));
    if (!confirmed || !alive)
        co_return;
    const QString typeId = settingsValueText(json::at(type, "id"));
    // Made only after the confirmation: a QCoro task starts running when it is created, not when
    // it is awaited.
    QCoro::Task<Json> removing = service.deleteQuoteType(write, typeId);
    const QString done = QStringLiteral("Type de devis supprimé.");
    co_await settingsWritten(alive, std::move(removing), done);
    if (alive)
        reload();
}

} // namespace

// Works like the VAT panel, with an add function as well. That one returns the edit's result
// straight to the card, without the reload wrapper the rows use.
QuoteTypesPanel::QuoteTypesPanel(BusinessSettingsService settings, QWidget* parent) : QWidget(parent)
{
    const GestionSettingsService service(std::move(settings));
    setObjectName(QStringLiteral("quote-types-panel"));
    gestionListHost(this, new SettingsListCard(
        QStringLiteral("Types de devis"),
        QStringLiteral("Classent les devis : Électricité, Photovoltaïque, Sécurité… Supprimer un type ne modifie pas les devis déjà "
                       "enregistrés."),
        [service] { return service.quoteTypes(); },
        [service](QWidget* context, const Json& type, std::function<void()> reload) -> QWidget* {
            auto* row = new QPushButton();
            row->setObjectName(QStringLiteral("quote-type-row"));
            row->setFlat(true);
            gestionSettingsRowHeight(row);
            auto* line = new QHBoxLayout(row);
            auto* texts = new QVBoxLayout();
            texts->addWidget(gestionListLabel(json::text(type, "name"), QStringLiteral("quote-type-name"), row));
            // An empty position is shown as 0, so a type without one that is not active reads
            // "Ordre 0 · inactif".
            const QString position = settingsValueText(json::at(type, "position"));
            texts->addWidget(gestionListLabel(QStringLiteral("Ordre ") + (position.isEmpty() ? QStringLiteral("0") : position) +
                                                  QStringLiteral(" · ") +
                                                  (json::at(type, "active") == Json(true) ? QStringLiteral("actif") : QStringLiteral("inactif")),
                                              QStringLiteral("quote-type-subtitle"), row));
            line->addLayout(texts, 1);
            // Both are real buttons inside the row's button and take their own clicks, so pressing
            // the bin does not also open the edit dialog.
            auto* edit = new QPushButton(QStringLiteral("✎"), row);
            edit->setObjectName(QStringLiteral("quote-type-edit"));
            edit->setToolTip(QStringLiteral("Modifier"));
            auto* remove = new QPushButton(QStringLiteral("🗑"), row);
            remove->setObjectName(QStringLiteral("quote-type-delete"));
            remove->setToolTip(QStringLiteral("Supprimer"));
            line->addWidget(edit);
            line->addWidget(remove);
            // One handler serves the row and its pencil. It copies the type, so the dialog starts
            // from the values this row was drawn with.
            auto open = [service, context, type, reload] {
                launch(context, gestionListReloadAfter(context, quoteTypeEdit(service, context, type), reload));
            };
            QObject::connect(row, &QPushButton::clicked, row, open);
            QObject::connect(edit, &QPushButton::clicked, row, open);
            // The press is tied to the list's context and not to the bin button. If the outcome of
            // the deletion is unknown, the list is read again to show whether the type is still
            // there.
            onPressRun(remove, context, [service, context, type, reload](WriteHandle write) {
                return quoteTypeDelete(write, service, context, type, reload);
            }, {.unknown = AfterUnknown::reloadStarted(reload)});
            return row;
        },
        [service](QWidget* context) { return quoteTypeEdit(service, context, std::nullopt); }, QStringLiteral("Nouveau type"),
        QStringLiteral("Aucun type de devis.")));
}
