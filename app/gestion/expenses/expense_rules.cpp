/*
 * Turns received expense objects into the colours and texts of the list, and a typed draft into
 * the object to send. The functions keep no state beyond two constant lists, and the reading ones
 * accept missing or mistyped values by falling back. For writing, refusal() comes first and body()
 * second: both read the amounts through amountReading() and taxReading(), so what was checked is
 * what is sent.
 */
#include "gestion/expenses/expense_rules.h"


#include "core/utils/received_formats.h"
#include "core/utils/typed_number.h"
#include "gestion/purchases/purchase_rules.h"

#include <QStringList>

#include <cmath>

namespace expense {

QColor categoryColor(const Json& expense)
{
    const Json& category = json::at(expense, "category");
    // Covers an expense whose category is absent or null as well as one of another type.
    if (!category.is_object())
        return kNoCategoryColor;
    QString text = json::text(category, "color");
    if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0)
        text.remove(hash, 1);
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    // An empty or non-hexadecimal text fails the conversion and gets the neutral grey.
    if (!ok)
        return kNoCategoryColor;
    // The mask drops anything above 24 bits, so "#802E7D32" and "#2E7D32" both give the opaque
    // 0xFF2E7D32.
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

QString chipStatus(const Json& expense)
{
    const Json& overdue = json::at(expense, "overdue");
    // The type is tested first because get<bool>() throws on anything but a boolean. A missing
    // value, null or 1 therefore counts as not overdue.
    if (overdue.is_boolean() && overdue.get<bool>())
        return QStringLiteral("returned");
    return json::text(expense, "payment_status");
}

QString chipLabel(const Json& expense) { return json::text(expense, "status_label"); }

QString countLabel(qint64 total) { return QString::number(total) + QStringLiteral(" frais"); }

QString listTitle(const Json& expense)
{
    const Json& locked = json::at(expense, "locked");
    return (locked.is_boolean() && locked.get<bool>() ? QStringLiteral("🔒 ") : QString()) + json::text(expense, "label", QStringLiteral("Frais"));
}

// Absent parts are skipped before joining, so no separator is left dangling: without a supplier
// the result is the category, one " · " and the date. The date is always added.
QString listSubtitle(const Json& expense)
{
    QStringList parts;
    const Json& category = json::at(expense, "category");
    if (category.is_object())
        parts.append(json::text(category, "name"));
    if (purchase::filled(expense, "supplier_name"))
        parts.append(json::text(expense, "supplier_name"));
    parts.append(frenchDateOfIso(json::at(expense, "expense_date")));
    return parts.join(QStringLiteral(" · "));
}

typed::Reading amountReading(const QString& text)
{
    // The sign is read so that a negative amount gets the editor's own words.
    return typed::readForJson(text, QStringLiteral("Montant TVAC"), {.negative = true, .decimals = 2, .required = false});
}

typed::Reading taxReading(const QString& text)
{
    return typed::readForJson(text, QStringLiteral("dont TVA"), {.decimals = 2, .required = false});
}

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. The codes are what body() sends; the first one is also the default of Draft.
const QList<QPair<QString, QString>>& recurrences()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("none"), QStringLiteral("Ponctuel")},
        {QStringLiteral("monthly"), QStringLiteral("Mensuel")},
        {QStringLiteral("quarterly"), QStringLiteral("Trimestriel")},
        {QStringLiteral("yearly"), QStringLiteral("Annuel")},
    };
    return list;
}

const QList<QPair<QString, QString>>& paymentStatuses()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("pending"), QStringLiteral("À payer")},
        {QStringLiteral("paid"), QStringLiteral("Payé")},
    };
    return list;
}

std::optional<QString> refusal(const Draft& draft)
{
    if (draft.label.trimmed().isEmpty())
        return QStringLiteral("Donnez un libellé au frais.");
    const typed::Reading amount = amountReading(draft.amount);
    if (!amount.ok())
        return amount.refusal();
    // The empty test must come first, since an empty reading has no value to dereference. "-5",
    // "0" and an empty field all end here, while text that is no number was already refused above
    // by the reader.
    if (amount.isEmpty() || *amount.value() <= exact::Decimal())
        return QStringLiteral("Indiquez un montant supérieur à zéro.");
    // "21,O0" was sent as no tax at all.
    if (const typed::Reading tax = taxReading(draft.tax); !tax.ok())
        return tax.refusal();
    return std::nullopt;
}

Json body(const Draft& draft)
{
    const auto addTrimmed = [](Json& object, const char* key, const QString& text) {
        // A text of spaces alone counts as empty, so its key is left out rather than sent blank.
        if (!text.trimmed().isEmpty())
            object[key] = json::str(text.trimmed());
    };
    Json out = Json::object();
    out["label"] = json::str(draft.label.trimmed());
    // "Sans catégorie" carries an empty id, so choosing it sends no category key.
    if (!draft.categoryId.isEmpty())
        out["expense_category_id"] = json::str(draft.categoryId);
    addTrimmed(out, "supplier_name", draft.supplier);
    addTrimmed(out, "reference", draft.reference);
    out["expense_date"] = json::str(isoDay(draft.expenseDate));
    if (draft.dueDate)
        out["due_date"] = json::str(isoDay(*draft.dueDate));
    // The decimals as read, never a double's rounding of them.
    out["amount"] = amountReading(draft.amount).json().value_or(Json(0.0));
    out["tax"] = taxReading(draft.tax).json().value_or(Json(0.0));
    out["currency"] = "EUR";
    out["payment_status"] = json::str(draft.paymentStatus);
    out["recurrence"] = json::str(draft.recurrence);
    addTrimmed(out, "notes", draft.notes);
    return out;
}

} // namespace expense
