/*
 * Translates between the survey's JSON and what the page shows or sends. One group of functions
 * reads names, titles and figures for display, another gives forms their starting values, and a
 * third builds change objects for saving. A change holds only its own keys, and officeBody lays it
 * over the survey's title to make the full body. The functions share no state and report no
 * errors: values that are absent or of the wrong kind fall back to an empty text, zero or null.
 */
#include "devis/survey_office_rules.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "core/utils/received_formats.h"

#include <algorithm>
#include <optional>

namespace survey_office {

namespace {

// Only null counts as absent: 0, false and an empty text are present.
bool present(const Json& object, const char* key) { return !json::at(object, key).is_null(); }

QString trimmedText(const Json& values, const char* key) { return json::text(values, key).trimmed(); }

// Json takes standard strings and not QString; the conversion yields UTF-8, so accents survive.
Json text(const QString& value) { return value.toStdString(); }

// A decimal as a JSON number: an integer when whole, so 12 is not sent as 12.0.
Json numberOf(const exact::Decimal& value)
{
    if (const std::optional<qint64> whole = value.exactly(0))
        return *whole;
    return value.toDouble();
}

// Cents as euros, exactly; none when the value does not read as a number.
std::optional<Json> eurosOfCents(const Json& cents)
{
    const std::optional<exact::Decimal> read = exact::Decimal::fromJson(cents);
    if (!read || !read->isValid())
        return std::nullopt;
    // The factor is 0.01 held as a decimal, so 1250 gives 12.5 and 1200 gives the integer 12,
    // without binary rounding on the way.
    return numberOf(*read * exact::Decimal::of(1, 2));
}

// A number as a French reader writes it: "1,5", "2"; anything else as text.
QString numberText(const Json& value)
{
    const std::optional<exact::Decimal> read = exact::Decimal::fromJson(value);
    if (!read || !read->isValid())
        return json::textOf(value);
    return read->text().replace(u'.', u',');
}

// Whatever is not "1" after trimming counts as "0", so a missing choice means that the work is not
// an option.
QString optionText(const Json& value) { return json::textOf(value).trimmed() == QStringLiteral("1") ? QStringLiteral("1") : QStringLiteral("0"); }

// Shared by new and existing rooms. Both keys are written even when empty, so clearing a field
// sends an empty text and does not leave the old one unmentioned.
Json roomValues(const Json& values)
{
    return Json{{"custom_name", text(trimmedText(values, "custom_name"))}, {"notes", text(trimmedText(values, "notes"))}};
}

Json workValues(const Json& values)
{
    return Json{{"title", text(trimmedText(values, "title"))},
                {"description", text(trimmedText(values, "description"))},
                {"is_option", text(optionText(json::at(values, "is_option")))}};
}

// The price keys of a result: an object stands for its "amount".
Json amountOf(const Json& value) { return value.is_object() ? json::at(value, "amount") : value; }

} // namespace

// Cannot be true together with pricingAllowed: this one needs "finalized_at" to be null and the
// other needs it set, so finalising moves a survey from editing to pricing.
bool editable(const Json& survey, const Json& capabilities)
{
    return json::isTrue(capabilities, "manage") && !present(survey, "finalized_at") && !present(survey, "quoted_at");
}

bool pricingAllowed(const Json& survey, const Json& capabilities)
{
    return json::isTrue(capabilities, "manage") && present(survey, "finalized_at");
}

bool photovoltaic(const Json& survey)
{
    return json::textOf(json::at(json::objectAt(survey, "type"), "key")) == QStringLiteral("photovoltaique");
}

// {"fr": "Terrasse", "en": "Deck"} gives "Terrasse", and {"en": "Deck"} gives "Deck". An "fr"
// entry wins even when its text is empty. The tests come before the reads because a const object
// must not be indexed by a missing key, nor an empty one read at begin().
QString titleOf(const Json& name)
{
    if (!name.is_object())
        return json::textOf(name);
    if (name.contains("fr"))
        return json::textOf(name["fr"]);
    return name.empty() ? QString() : json::textOf(name.begin().value());
}

// The change is written last, so its own "title" replaces the survey's, while a caption or answer
// change leaves the survey's title in the body. The merge is one level deep: a nested object
// replaces the whole key. A change that is not an object leaves the title alone.
Json officeBody(const Json& survey, const Json& change)
{
    const Json& title = json::at(survey, "title");
    Json body{{"title", title.is_null() ? Json() : title}};
    if (change.is_object())
        for (const auto& [key, value] : change.items())
            body[key] = value;
    return body;
}

// All five keys are written, a missing one as an empty text, so the result describes the full form
// and not just the edited fields.
Json informationChange(const Json& values)
{
    Json change = Json::object();
    for (const char* key : {"title", "desired_work_date", "general_notes", "access_constraints", "internal_notes"})
        change[key] = text(trimmedText(values, key));
    return change;
}

// A brace list of pairs that start with a string becomes a JSON object, so the id ends up as a
// key: "7" with 12 gives {"answers": {"7": 12}}. A null value is kept and sent as null.
Json answerChange(const QString& answerId, const Json& value) { return Json{{"answers", Json{{answerId.toStdString(), value}}}}; }

// An emptied caption is still sent, as an empty text, which lets the user remove it.
Json captionChange(const QString& photoId, const QString& caption)
{
    return Json{{"photos", Json{{photoId.toStdString(), Json{{"caption", text(caption.trimmed())}}}}}};
}

// A new room has no id to be keyed by, so it goes in a list; roomChange keys an existing room by
// its id.
Json newRoomChange(const Json& values) { return Json{{"new_rooms", Json::array({roomValues(values)})}}; }

Json roomChange(const QString& roomId, const Json& values) { return Json{{"rooms", Json{{roomId.toStdString(), roomValues(values)}}}}; }

// The new work goes in a list under the id of its room. An existing work needs only its own id, as
// in workChange.
Json newWorkChange(const QString& roomId, const Json& values)
{
    return Json{{"new_works", Json{{roomId.toStdString(), Json::array({workValues(values)})}}}};
}

Json workChange(const QString& workId, const Json& values) { return Json{{"works", Json{{workId.toStdString(), workValues(values)}}}}; }

QString photoUploadName(const QString& localPath) { return url::baseName(localPath); }

QString sheetFileName(const QString& surveyId)
{
    // The id's separators become "_" before the name is made, so that an id
    // holding a folder keeps the sheet's prefix rather than being cut to its last part.
    QString id = surveyId;
    id.replace(u'/', u'_').replace(u'\\', u'_');
    // An id of "12/3" enters the cleaning as "fiche-execution-12_3.pdf".
    return url::sanitizeFileName(QStringLiteral("fiche-execution-") + id + QStringLiteral(".pdf"), QStringLiteral("fiche-execution.pdf"));
}

// Unwraps one level only. An object without a "value" key is returned whole.
Json answerValue(const Json& value) { return value.is_object() && value.contains("value") ? value["value"] : value; }

// Walks the sections in order and returns the first question that matches by id or by key.
// Malformed sections and questions are skipped, and a template without a section list gives no
// question.
std::optional<Json> questionOf(const Json& survey, const Json& answer)
{
    const QString questionId = json::text(answer, "survey_template_question_id");
    const QString questionKey = json::text(answer, "question_key");
    // This is a local copy and the references below point into it, so the match is returned by
    // value.
    const Json version = json::objectAt(survey, "template_version");
    const Json& sections = json::at(version, "sections");
    if (!sections.is_array())
        return std::nullopt;
    for (const Json& section : sections) {
        const Json& questions = json::at(section, "questions");
        if (!questions.is_array())
            continue;
        for (const Json& candidate : questions)
            if (candidate.is_object()
                && ((!questionId.isEmpty() && json::text(candidate, "id") == questionId)
                    || (!questionKey.isEmpty() && json::text(candidate, "key") == questionKey)))
                return candidate;
    }
    return std::nullopt;
}

QString readableKey(const QString& key)
{
    QString readable = key.simplified();
    readable.replace(u'_', u' ');
    // The second pass removes the spaces that underscores left at the ends or doubled:
    // "_surface__terrasse" becomes "surface terrasse". The test after it protects the access to
    // the first character of an empty key.
    readable = readable.simplified();
    if (!readable.isEmpty())
        readable[0] = readable[0].toUpper();
    return readable;
}

QString answerTitle(const Json& survey, const Json& answer)
{
    if (const std::optional<Json> question = questionOf(survey, answer)) {
        const QString label = titleOf(json::at(*question, "label")).trimmed();
        // A label that is blank after trimming is treated as missing, and the title then comes
        // from the key.
        if (!label.isEmpty())
            return label;
    }
    return readableKey(json::text(answer, "question_key"));
}

QString answerText(const Json& value)
{
    const Json& inner = answerValue(value);
    // The figure keeps as many decimals as the number has: 40.5 shows one and 40 shows none. The
    // floor at 0 covers a negative count of decimals. A number that cannot be read as a decimal
    // falls through to its plain text.
    if (inner.is_number() && !inner.is_boolean())
        if (const std::optional<exact::Decimal> number = exact::Decimal::fromJson(inner))
            return figures::number(*number, std::max(number->decimals(), 0));
    return json::textOf(inner);
}

// Gives the form the same "1" or "0" text that workValues sends back.
QString workOptionStart(const Json& work) { return json::isTrue(work, "is_option") ? QStringLiteral("1") : QStringLiteral("0"); }

QString workSubtitle(const Json& work)
{
    QString subtitle = json::text(work, "description");
    if (json::isTrue(work, "is_option"))
        subtitle += QStringLiteral(" · Option");
    return subtitle;
}

QString roomTitle(const Json& room)
{
    const QString custom = json::text(room, "custom_name");
    if (!custom.isEmpty())
        return custom;
    // The reference name may be given by language, hence titleOf.
    return titleOf(json::at(json::objectAt(room, "reference_item"), "name"));
}

// The name field opens on the title shown, so a room without a custom name starts from its
// reference item's name.
Json roomStart(const Json& room) { return Json{{"custom_name", text(roomTitle(room))}, {"notes", text(json::text(room, "notes"))}}; }

Json equipmentStart(const QString& mode) { return Json{{"mode", text(mode)}, {"quantity", 1}}; }

// Changes the line in place and sets all three keys each time, so picking another product leaves
// nothing of the previous one. Null keeps an unknown price distinct from a price of 0.
void takeProduct(Json& line, const QString& uuid, const QString& designation, const Json& salePrice)
{
    line["product_uuid"] = text(uuid);
    line["designation"] = text(designation);
    line["sale_price"] = salePrice.is_number() ? salePrice : Json();
}

// The first key that is not null wins, even at 0. {"sale_price": null, "purchase_price":
// {"amount": 8}} gives 8.
Json foundPrice(const Json& result)
{
    for (const char* key : {"sale_price", "purchase_price", "price"})
        if (present(result, key))
            return amountOf(json::at(result, key));
    return 0;
}

// With no purchase price this stays null, unlike foundPrice, which gives 0.
Json foundPurchasePrice(const Json& result) { return amountOf(json::at(result, "purchase_price")); }

Json freeLineStart() { return Json{{"quantity", 1}, {"unit_price", 0}, {"discount_percent", 0}}; }

Json searchLineStart(const Json& result, const QString& supplierId)
{
    // The designation falls back to the description in the same way as searchResultLabel, so the
    // line carries the name that the user picked.
    const QString name = json::text(result, "name");
    return Json{{"quantity", 1},
                {"unit_price", foundPrice(result)},
                {"discount_percent", 0},
                {"designation", text(name.isEmpty() ? json::text(result, "description") : name)},
                {"reference", json::at(result, "reference")},
                {"purchase_price", foundPurchasePrice(result)},
                {"product_id", json::at(result, "id")},
                {"supplier_item_id", json::at(result, "supplier_item_id")},
                {"supplier_reference", json::at(result, "reference")},
                {"supplier", text(supplierId)},
                {"image_url", json::at(result, "image_url")}};
}

Json editedLineStart(const Json& line)
{
    // Starting from a copy keeps the line's ids and other keys. The prices are then added in euros
    // beside the cents: 1250 in "unit_price_minor" gives a "unit_price" of 12.5, and an unreadable
    // one gives 0.
    Json start = line.is_object() ? line : Json::object();
    start["unit_price"] = eurosOfCents(json::at(line, "unit_price_minor")).value_or(0);
    // A line without a purchase price gets null, while one whose price cannot be read gets 0.
    if (json::has(line, "purchase_price_minor"))
        start["purchase_price"] = eurosOfCents(json::at(line, "purchase_price_minor")).value_or(0);
    else
        start["purchase_price"] = nullptr;
    return start;
}

QString searchResultLabel(const Json& result)
{
    QString name = json::text(result, "name");
    if (name.isEmpty())
        name = json::text(result, "description");
    QString reference = json::text(result, "reference");
    if (reference.isEmpty())
        reference = json::text(result, "supplier_item_id");
    return name + QStringLiteral(" · ") + reference;
}

// Only the first labour line that is an object is used, with its hours as they stand. The trades
// are looked at when there is none, and with no trade either the id is empty.
LabourStart labourStart(const Json& work, const Json& trades)
{
    const Json labours = json::listAt(work, "labours");
    for (const Json& labour : labours)
        if (labour.is_object())
            return {json::text(labour, "trade_id"), json::at(labour, "hours")};
    for (const Json& trade : trades)
        if (trade.is_object())
            return {json::text(trade, "id"), 1};
    return {QString(), 1};
}

// The form holds the trade id as text, so "4" is sent as 4. An id that does not read as an
// integer, such as the empty one from labourStart, becomes 0.
Json labourBody(const QString& tradeId, const Json& hours)
{
    return Json{{"trade_id", json::intOf(text(tradeId)).value_or(0)}, {"hours", hours}};
}

QString tradeLabel(const Json& trade)
{
    return json::text(trade, "label") + QStringLiteral(" · ") + figures::amount(json::at(trade, "hourly_rate_minor"))
        + QStringLiteral("/h");
}

QString materialSubtitle(const Json& line)
{
    const Json& discount = json::at(line, "discount_percent");
    // A missing discount is written as 0, so the subtitle keeps the same shape on each line.
    return numberText(json::at(line, "quantity")) + QStringLiteral(" × ") + figures::amount(json::at(line, "unit_price_minor"))
        + QStringLiteral(" · remise ") + (discount.is_null() ? QStringLiteral("0") : numberText(discount)) + QStringLiteral(" %");
}

QString labourSubtitle(const Json& line)
{
    return numberText(json::at(line, "hours")) + QStringLiteral(" h × ") + figures::amount(json::at(line, "hourly_rate_minor"));
}

QList<TotalRow> totalsRows(const Json& totals)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"purchase_minor", "Achat matériel HT"}, {"sale_minor", "Vente matériel HT"}, {"margin_minor", "Marge matériel"},
        {"labour_minor", "Main-d’œuvre HT"},    {"total_minor", "Total HT"},          {"hours", "Heures de travail"},
    };
    QList<TotalRow> rows;
    if (!totals.is_object())
        return rows;
    for (const auto& [key, value] : totals.items()) {
        // Entries that are not numbers get no row. A number under an unlisted key still gets one,
        // labelled with the key itself.
        if (!value.is_number())
            continue;
        QString label = QString::fromStdString(key);
        for (const auto& [known, text] : labels)
            if (key == known)
                label = QString::fromUtf8(text);
        // Hours are the one total that is not money: 1.5 shows as "1,5 h", while the others are
        // formatted as amounts.
        const QString shown = key == "hours" ? numberText(value) + QStringLiteral(" h") : figures::amount(value);
        rows.append({label, shown});
    }
    return rows;
}

} // namespace survey_office
