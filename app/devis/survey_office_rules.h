#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// The rules of the survey office page that hold no widget: who may edit or
// price, the office save's bodies and the starting values of its forms.
// Every value may be missing or of another kind: none of them fails.
namespace survey_office {

// "manage" exactly true, and neither "finalized_at" nor "quoted_at".
bool editable(const Json& survey, const Json& capabilities);
// "manage" exactly true and "finalized_at"; a quote does not stop pricing.
bool pricingAllowed(const Json& survey, const Json& capabilities);
bool photovoltaic(const Json& survey);
// A name given plainly or by language: "fr", else the first entry, else empty.
QString titleOf(const Json& name);

// The office save's body: the survey's "title" (or null), then the change's
// own keys over it.
Json officeBody(const Json& survey, const Json& change);
// The information form's five values, texts trimmed.
Json informationChange(const Json& values);
Json answerChange(const QString& answerId, const Json& value);
Json captionChange(const QString& photoId, const QString& caption);
Json newRoomChange(const Json& values);
Json roomChange(const QString& roomId, const Json& values);
Json newWorkChange(const QString& roomId, const Json& values);
Json workChange(const QString& workId, const Json& values);

// The name a photo is uploaded under: the chosen file's base name, never
// the local folders.
QString photoUploadName(const QString& localPath);
// The execution sheet's local file name, safe whatever the survey id holds.
QString sheetFileName(const QString& surveyId);

// The value an answer is edited from: an object's inner "value" when it has one.
Json answerValue(const Json& value);
// The template question an answer replies to, by its
// "survey_template_question_id", else by its "question_key".
std::optional<Json> questionOf(const Json& survey, const Json& answer);
// A key as a reader reads it: "surface_terrasse" is "Surface terrasse".
QString readableKey(const QString& key);
// An answer's title: its question's label, else its key made readable.
QString answerTitle(const Json& survey, const Json& answer);
// An answer's shown value: a number as a French figure ("40,5"), anything
// else as its text.
QString answerText(const Json& value);
// "1" only for an "is_option" exactly true.
QString workOptionStart(const Json& work);
// The description, then " · Option" for an "is_option" exactly true.
QString workSubtitle(const Json& work);
// A room's title: its "custom_name", else its reference item's name.
QString roomTitle(const Json& room);
// The room form's first values.
Json roomStart(const Json& room);

// The equipment line sent: {"mode", "quantity": 1}, what the product gave,
// then the form's values over it.
Json equipmentStart(const QString& mode);
// A picked product's keys; no active sale price gives "sale_price" null.
void takeProduct(Json& line, const QString& uuid, const QString& designation, const Json& salePrice);

// Pricing: the found price of a search result ("sale_price", "purchase_price",
// "price"; an object gives its "amount"; 0 when none).
Json foundPrice(const Json& result);
Json foundPurchasePrice(const Json& result);
Json freeLineStart();
// supplierId empty for the internal catalogue.
Json searchLineStart(const Json& result, const QString& supplierId);
// Every key as given, plus the prices in euros, on exact decimals.
Json editedLineStart(const Json& line);
// The result's name, " · ", its reference or supplier item.
QString searchResultLabel(const Json& result);

struct LabourStart {
    QString tradeId;
    Json hours;
};
// The work's first labour line, else the first trade with 1 h.
LabourStart labourStart(const Json& work, const Json& trades);
// {"trade_id": integer, "hours"}.
Json labourBody(const QString& tradeId, const Json& hours);
QString tradeLabel(const Json& trade);
QString materialSubtitle(const Json& line);
QString labourSubtitle(const Json& line);

struct TotalRow {
    QString label;
    QString value;
};
// The numeric entries of the totals, in their order.
QList<TotalRow> totalsRows(const Json& totals);

} // namespace survey_office
