/*
 * Holds the editable state of a commercial document and turns it into the JSON body of a save. The
 * constructor fills the fields from a stored document, or with defaults for a new one; the line
 * and section methods then change them in place. Call refusal before body: body does not complain,
 * it writes 0 for an unreadable discount and leaves out unfinished lines. Lines point to their
 * section by index, so every move or removal of a section must also correct the lines.
 */
#include "gestion/document_editor_form.h"

#include "core/utils/typed_number.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/widgets/gestion_client_field.h"

namespace {

bool formBlank(const QString& text) { return text.trimmed().isEmpty(); }

std::optional<QDateTime> formDate(const Json& document, const char* key)
{
    // A missing key and an unreadable date give the same answer: no date.
    const std::optional<QString> text = json::optText(document, key);
    return text ? readIsoDateTime(*text) : std::nullopt;
}

const QString kGlobalRateLabel = QStringLiteral("Remise globale (%)");
const QString kGlobalFixedLabel = QStringLiteral("Remise globale HT (€)");

// A global discount as the save reads it: the kit's reader, the range
// checked by the form with its own words.
typed::Reading formDiscount(const QString& text, const QString& label)
{
    return typed::read(text, label, {.negative = true, .decimals = 18});
}

bool formDiscountOk(const typed::Reading& reading, const std::optional<exact::Decimal>& max)
{
    // Refuses a reading without a value as well as one out of range. With a maximum of 100, 100
    // passes and 100.5 does not; "-5" is read without complaint and refused here.
    const std::optional<exact::Decimal>& value = reading.value();
    return value && !value->isNegative() && (!max || *value <= *max);
}

} // namespace

// The order matters: texts holds the values at the same positions, and the constructor and body
// pair the two lists by index. The names are also the JSON keys.
const QStringList& DocumentEditorForm::textKeys()
{
    static const QStringList keys = {QStringLiteral("title"), QStringLiteral("introduction"), QStringLiteral("internal_note"),
                                     QStringLiteral("conclusion"), QStringLiteral("legal_mentions")};
    return keys;
}

DocumentEditorForm::DocumentEditorForm(GestionNewDocument kind_, std::optional<Json> document_, QDateTime now)
    : kind(kind_), document(std::move(document_)), documentDate(now)
{
    for (int i = 0; i < textKeys().size(); ++i)
        texts.append(QString());
    // 2592000 seconds are 30 days. Orders and delivery notes start without a due date.
    if (kind != GestionNewDocument::order && kind != GestionNewDocument::deliveryNote)
        dueDate = now.addSecs(2592000);
    if (document) {
        const Json& doc = *document;
        const Json& snapshot = json::at(doc, "client_snapshot");
        // Works on a copy, so the stored document is unchanged. A stored document always ends up
        // with a snapshot here, even one without a client, which is why refusal also looks at the
        // uuid.
        Json client = snapshot.is_object() ? snapshot : Json::object();
        client["uuid"] = json::at(doc, "client_uuid");
        clientSnapshot = client;
        customerNote = json::text(doc, "customer_note");
        globalRate = docedit::fieldTextOf(json::at(doc, "global_discount_rate"), QStringLiteral("0"));
        globalFixed = docedit::amountFieldText(exact::wholeCentsOfJson(json::at(doc, "global_discount_fixed_minor")).value_or(0));
        for (int i = 0; i < textKeys().size(); ++i)
            texts[i] = json::text(doc, json::str(textKeys().at(i)).c_str());
        if (const std::optional<QDateTime> date = formDate(doc, "document_date"))
            documentDate = *date;
        // Unlike the document date above, this replaces the default even with nothing: a document
        // saved without a due date must not gain one by being opened.
        dueDate = formDate(doc, dueKey());
        quoteTypeId = json::optText(doc, "quote_type_id");
        // Must be filled before the lines, since fromStored needs the sections to build each line.
        sections = doc::list(doc, "sections");
        for (const Json& stored : doc::list(doc, "lines"))
            lines.append(docedit::LineDraft::fromStored(stored, sections));
    }
    // The form opens with at least one line to type in; left untouched, it is skipped by both
    // refusal and body.
    if (lines.isEmpty())
        addLine();
}

bool DocumentEditorForm::validUntil() const
{
    return kind == GestionNewDocument::quote || kind == GestionNewDocument::proforma;
}

// One place decides the key, so the date is read from and written to the same field: quotes and
// pro formas use "valid_until", the others "due_date".
const char* DocumentEditorForm::dueKey() const { return validUntil() ? "valid_until" : "due_date"; }

void DocumentEditorForm::addLine(const QString& description, std::optional<double> price, std::optional<QString> productUuid)
{
    lines.append(docedit::LineDraft::make(description, price, std::move(productUuid), defaultTaxRule()));
}

void DocumentEditorForm::addLayout(const QString& type)
{
    QString description;
    if (type == QStringLiteral("subtotal"))
        description = QStringLiteral("Sous-total");
    else if (type == QStringLiteral("page_break"))
        description = QStringLiteral("Saut de page");
    docedit::LineDraft line = docedit::LineDraft::make(description, 0.0);
    // This also makes the line's data non-empty, so setTaxRules does not give a layout line a tax
    // rule.
    line.data["line_type"] = json::str(type);
    lines.append(std::move(line));
}

void DocumentEditorForm::removeLine(int index)
{
    if (index >= 0 && index < lines.size())
        lines.removeAt(index);
}

void DocumentEditorForm::reorder(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= lines.size())
        return;
    // newIndex is a gap counted with the moved line still in place, while move wants the final
    // index. Of three lines, moving 0 to gap 3 becomes index 2, the last. Moving up needs no
    // correction.
    if (oldIndex < newIndex)
        --newIndex;
    newIndex = std::clamp(newIndex, 0, int(lines.size()) - 1);
    lines.move(oldIndex, newIndex);
}

void DocumentEditorForm::addSection() { sections.append(Json{{"title", "Nouvelle section"}}); }

void DocumentEditorForm::moveSection(int index, int step)
{
    const int other = index + step;
    if (index < 0 || index >= sections.size() || other < 0 || other >= sections.size())
        return;
    sections.swapItemsAt(index, other);
    // The lines follow their section. Swapping 0 and 1 turns a line's 0 into 1 and its 1 into 0;
    // the else keeps a line just changed from being changed back.
    for (docedit::LineDraft& line : lines) {
        if (line.sectionIndex == index)
            line.sectionIndex = other;
        else if (line.sectionIndex == other)
            line.sectionIndex = index;
    }
}

void DocumentEditorForm::removeSection(int index)
{
    if (index < 0 || index >= sections.size())
        return;
    sections.removeAt(index);
    // The section's lines stay in the document without a section, and higher indexes move down:
    // after removing 1, a line in 2 is in 1 and a line in 0 is unchanged.
    for (docedit::LineDraft& line : lines) {
        if (line.sectionIndex == index)
            line.sectionIndex.reset();
        else if (line.sectionIndex && *line.sectionIndex > index)
            line.sectionIndex = *line.sectionIndex - 1;
    }
}

void DocumentEditorForm::setTaxRules(QList<Json> rules)
{
    taxRules = std::move(rules);
    const std::optional<QString> fallback = defaultTaxRule();
    // Rules can arrive after the first line was made. Only lines without data and without a rule
    // get the default, so a rule already set is not overwritten.
    for (docedit::LineDraft& line : lines)
        if (line.data.empty() && !line.taxRuleId)
            line.taxRuleId = fallback;
}

docedit::Totals DocumentEditorForm::totals() const
{
    return docedit::totals(
        lines, [this](const std::optional<QString>& id) { return rateOf(id); }, docedit::globalValue(globalRate),
        docedit::globalValue(globalFixed));
}

bool DocumentEditorForm::dirty() const
{
    // Tells whether something has been entered, not whether it differs from the stored document: a
    // stored one has a snapshot from the start and so always counts.
    if (clientSnapshot || !formBlank(customerNote) || !sections.isEmpty())
        return true;
    for (const QString& text : texts)
        if (!formBlank(text))
            return true;
    for (const docedit::LineDraft& line : lines)
        if (!formBlank(line.description))
            return true;
    return false;
}

// Returns the first reason not to save, or nothing when the form can be sent. Lines come first,
// then discounts, the client, and last the need for one filled line.
std::optional<QString> DocumentEditorForm::refusal() const
{
    for (const docedit::LineDraft& line : lines) {
        if (!line.hasContent())
            continue;
        if (const std::optional<QString> typo = line.refusal())
            return typo;
        if (!line.isFilled())
            return QStringLiteral("Complétez la description, la quantité et le prix de chaque ligne commencée.");
    }
    const typed::Reading rate = formDiscount(globalRate, kGlobalRateLabel);
    const typed::Reading fixed = formDiscount(globalFixed, kGlobalFixedLabel);
    // Typing errors are reported before ranges, so the user gets the reader's precise message when
    // there is one.
    for (const typed::Reading* reading : {&rate, &fixed})
        if (!reading->ok())
            return reading->refusal();
    if (!formDiscountOk(rate, exact::Decimal::of(100)) || !formDiscountOk(fixed, std::nullopt))
        return QStringLiteral("Vérifiez les remises globales.");
    // A snapshot that names no client (a document saved without one) is no client.
    if (!clientSnapshot || GestionClientField::uuidOf(*clientSnapshot).isEmpty())
        return QStringLiteral("Choisis un client.");
    const bool anyFilled = std::any_of(lines.begin(), lines.end(), [](const docedit::LineDraft& l) { return l.isFilled(); });
    if (!anyFilled)
        return QStringLiteral("Ajoute au moins une ligne avec une description et un prix.");
    return std::nullopt;
}

Json DocumentEditorForm::body() const
{
    Json body = Json::object();
    if (editing()) {
        const Json& version = json::at(*document, "current_version");
        if (!version.is_null())
            body["expected_version"] = version;
    }
    const Json client = clientSnapshot.value_or(Json::object());
    body["client_uuid"] = json::str(GestionClientField::uuidOf(client));
    body["client_snapshot"] = client;
    body["document_date"] = json::str(isoDay(documentDate));
    // Without a date the key is left out, whereas a quote without a type sends an explicit null
    // below.
    if (dueDate)
        body[dueKey()] = json::str(isoDay(*dueDate));
    if (kind == GestionNewDocument::quote)
        body["quote_type_id"] = quoteTypeId ? Json(json::str(*quoteTypeId)) : Json(nullptr);
    body["customer_note"] = json::str(customerNote.trimmed());
    const typed::Reading rate = formDiscount(globalRate, kGlobalRateLabel);
    // A whole rate is sent as an integer and any other as a decimal number: 10 goes as 10, 5,5 as
    // 5.5.
    if (const std::optional<qint64> whole = rate.whole())
        body["global_discount_rate"] = *whole;
    else
        body["global_discount_rate"] = rate.toDouble().value_or(0.0);
    const std::optional<exact::Decimal> fixed = formDiscount(globalFixed, kGlobalFixedLabel).value();
    // Rounding to two decimals gives whole cents: 12,34 is sent as 1234.
    body["global_discount_fixed_minor"] = fixed ? fixed->rounded(2).value_or(0) : 0;
    for (int i = 0; i < textKeys().size(); ++i)
        body[json::str(textKeys().at(i))] = json::str(texts.at(i).trimmed());
    // The form does not edit these three, so it hands them back as stored; a key the document
    // lacks is not added.
    if (editing())
        for (const char* key : {"metadata", "billing_address_snapshot", "shipping_address_snapshot"})
            if (json::has(*document, key))
                body[key] = document->at(key);
    Json sent = Json::array();
    for (int i = 0; i < sections.size(); ++i) {
        Json section = sections.at(i);
        // Rewritten from the list order, since moves and removals leave the stored positions out
        // of date.
        section["position"] = i;
        sent.push_back(std::move(section));
    }
    body["sections"] = std::move(sent);
    Json payloads = Json::array();
    for (const docedit::LineDraft& line : lines)
        if (line.isFilled())
            payloads.push_back(line.toPayload(int(payloads.size())));
    body["lines"] = std::move(payloads);
    return body;
}

QString DocumentEditorForm::documentId() const { return document ? json::text(*document, "id") : QString(); }
