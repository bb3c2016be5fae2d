#pragma once

// Helpers of the till's storage tests: the sqlite3 tool on real files,
// sample products and carts.

#include "caisse/services/sales/cart.h"
#include "caisse/services/sales/product.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace caisse_kit {

// Runs the sqlite3 tool on file with these SQL lines or dot-commands; its
// output, trimmed, and its errors after it when it fails on purpose.
inline QString sqliteTool(const QString& file, const QString& input, bool mayFail = false)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    tool.write(input.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(60'000);
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    if (!mayFail) {
        EXPECT_EQ(tool.exitCode(), 0) << errors.toStdString();
    }
    return (QString::fromUtf8(tool.readAllStandardOutput()) + errors).trimmed();
}

inline Product sampleProduct(const QString& uuid, const QString& name, const QString& reference = {}, const QString& barcode = {})
{
    Product product;
    product.uuid = uuid;
    product.name = name;
    product.reference = reference;
    product.barcode = barcode;
    product.unitHtMinor = 100;
    product.unitTtcMinor = 106;
    return product;
}

inline Cart sampleCart(const QString& scope, const QString& id, qint64 quantityMillis = 1000)
{
    return Cart(id, scope, {.lines = {CartLine(sampleProduct("p-1", "Pain"), quantityMillis)}});
}

// The failure text of an awaited task, "(no failure)" when it succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

} // namespace caisse_kit
