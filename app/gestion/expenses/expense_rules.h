#pragma once

#include "core/utils/json.h"
#include "core/utils/typed_number.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// How the expense screens read the backend's expense objects and write a new one.
namespace expense {

// The category's "color" less its first "#", read as hexadecimal, its low
// 24 bits opaque; #6B7280 without a category or when it does not read.
QColor categoryColor(const Json& expense);
inline const QColor kNoCategoryColor{0x6B, 0x72, 0x80};

// The chip: "returned" (the error tone) when overdue, else "payment_status".
QString chipStatus(const Json& expense);
QString chipLabel(const Json& expense);

QString countLabel(qint64 total);
// "🔒 " when locked, then "label", else "Frais".
QString listTitle(const Json& expense);
// Category, supplier and date joined by " · ".
QString listSubtitle(const Json& expense);

// The typed "Montant TVAC" and "dont TVA" by the kit's reader: euros with at
// most two decimals; the tax never negative, an empty one 0.
typed::Reading amountReading(const QString& text);
typed::Reading taxReading(const QString& text);

// The recurrences and payment statuses of the editor: code and label, in the order offered.
const QList<QPair<QString, QString>>& recurrences();
const QList<QPair<QString, QString>>& paymentStatuses();

// What the editor holds when it saves.
struct Draft {
    QString label;
    QString categoryId;
    QString supplier;
    QString reference;
    QDate expenseDate;
    std::optional<QDate> dueDate;
    QString amount;
    QString tax;
    QString paymentStatus = QStringLiteral("pending");
    QString recurrence = QStringLiteral("none");
    QString notes;
};

// The refusal of a draft, checked in this order (label, amount, tax); none when it may be sent.
std::optional<QString> refusal(const Draft& draft);
// The body of POST /expenses, keys in order; empty optional fields left out,
// amounts as JSON decimals of euros (12.0, 12.5; an empty "tax" 0.0).
Json body(const Draft& draft);

} // namespace expense
