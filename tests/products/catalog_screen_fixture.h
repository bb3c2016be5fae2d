#pragma once

#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QChildEvent>
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

// The backends of the catalog screens on one fake server: products under
// /p, management under /g, the main backend under /m. By default a company
// without horeca, points of sale refused and every right.
class CatalogScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(
            QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\nTISKREL_SERVER_API_URL=%1/m\n").arg(backend.baseUrl()));
        horeca(false);
        backend.on("GET", "/g/product-store-availability", 403, R"({"message":"Accès refusé."})");
        backend.on("GET", "/m/access", 200, R"({"data":{"applications":{}}})");
    }
    void TearDown() override
    {
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }

    void horeca(bool on)
    {
        backend.on("GET", "/g/company/features", 200,
                   QByteArray(R"({"data":{"horeca":)") + (on ? "true" : "false") + R"(,"product_order":true}})");
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

// A product of the backend's list, with extra keys merged in.
inline Json catalogProduct(qint64 id, const QString& name, const char* extra = "{}")
{
    Json product = Json::parse(R"({"active":true,"archived":false})");
    product["id"] = id;
    product["uuid"] = "p-" + std::to_string(id);
    product["name"] = name.toStdString();
    product.update(Json::parse(extra));
    return product;
}

// A list answer of those products.
inline QByteArray catalogPage(const QList<Json>& products, int current = 1, int last = 1, std::optional<int> total = std::nullopt)
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (const Json& product : products)
        answer["data"].push_back(product);
    answer["current_page"] = current;
    answer["last_page"] = last;
    answer["total"] = total.value_or(int(products.size()));
    return QByteArray::fromStdString(answer.dump());
}

// Every snack bar shown on a window, in order: a failure told twice shows twice.
class SnackTexts : public QObject {
public:
    explicit SnackTexts(QWidget* window) { window->installEventFilter(this); }
    QStringList texts;
    int count(const QString& text) const { return int(texts.count(text)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished)
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(static_cast<QChildEvent*>(event)->child()))
                texts << bar->text();
        return false;
    }
};

// Saves a look of a screen for the eye, beside the other catalog screens.
inline void catalogScreenshot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-product-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/products");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"))) << name.toStdString();
}
