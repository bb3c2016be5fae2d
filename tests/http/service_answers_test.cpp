// Every service moved onto the frame's default, against the two answers a
// proxy or a misrouted address gives: an HTML error page, and an HTML page
// sent with 200. The user reads French, never the page, the parser's
// English or a raw body.

#include "banque/services/banque_service.h"
#include "clients/services/client_organilog_import_service.h"
#include "clients/services/clients_service.h"
#include "core/config/app_config.h"
#include "core/session/access_service.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/utils/exceptions.h"
#include "products/services/products_service.h"
#include "settings/services/settings_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Runs the task to its end and turns a thrown exception into the text errorText gives for it. The
// task's value is dropped, so one helper serves services with different return types. A call that
// succeeds gives the marker "(aucun échec)", which lets the table expect a success in the same
// column as the messages.
template <typename T>
QString answerFailure(QCoro::Task<T> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(aucun échec)");
}

const QByteArray kProxyPage = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
                              "<body><h1>Bad Gateway</h1><p>nginx</p></body></html>";

// The backend is declared first, so its address exists when SetUp writes the configuration and it
// is destroyed after the session and the retry setting.
class ServiceAnswersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One backend stands for five servers. The path prefix tells them apart: a client read
        // must arrive under /c and a bank read under /g, so a service that used the wrong base
        // address would miss the path its case registers.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nPRODUCTS_API_BASE_URL=%1/p\nTISKREL_SERVER_API_URL=%1/main\n"
                                           "DEVIS_API_BASE_URL=%1/g\nINTERVENTIONS_API_BASE_URL=%1/int\n")
                                .arg(backend.baseUrl()));
    }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
    // A 502 to a GET is tried once more: no real wait for it.
    ScopedTunable fastRetry{AuthenticatedHttpClient::kRetryDelay, 1ms};
};

} // namespace

TEST_F(ServiceAnswersTest, AnHtmlPageNeverReachesTheUser)
{
    struct Case {
        const char* service;
        const char* method;
        const char* path;
        // A function and not a ready task, because the loop runs it three times and a coroutine
        // task can be awaited once. Each run also builds a new service, so nothing kept in a
        // service object passes from one answer to the next.
        std::function<QString()> call;
        const char* refusedPage; // the 502 page
        const char* successPage; // the same page with 200
    };
    const char* const unexpected = "Réponse inattendue du serveur.";
    const Case cases[] = {
        {"clients", "GET", "/c/clients/42", [] { return answerFailure(ClientsService().get(42)); },
         "Erreur Clients API 502.", "Réponse inattendue du serveur."},
        {"products", "GET", "/p/products/7", [] { return answerFailure(ProductsService().get(7)); },
         "Erreur Produits API 502.", unexpected},
        {"settings", "GET", "/main/company/users/u1/pin", [] { return answerFailure(SettingsService().userPinEnabled("u1")); },
         "Erreur HTTP 502", unexpected},
        {"business settings", "GET", "/g/settings/general",
         [] { return answerFailure(BusinessSettingsService().gestion("/settings/general")); },
         "Le serveur a rencontré une erreur (502). Réessayez plus tard.", unexpected},
        {"business settings upload", "POST", "/g/settings/documents",
         [] { return answerFailure(BusinessSettingsService().gestionMultipart(testWrite(), {{"template", "moderne"}})); },
         "Le serveur a rencontré une erreur (502). Réessayez plus tard.", unexpected},
        // A refused read of the rights gives the empty rights, by design.
        {"access", "GET", "/main/access", [] { return answerFailure(AccessService().load()); }, "(aucun échec)", unexpected},
        {"bank", "GET", "/g/banque/a-traiter", [] { return answerFailure(BanqueService().toProcess()); },
         "Le serveur a rencontré une erreur (502). Réessayez plus tard.", "Réponse inattendue du serveur."},
        {"Organilog import", "POST", "/c/clients/import",
         [] { return answerFailure(ClientOrganilogImportService().importCsv(testWrite(), "nom\nDupont\n", QStringLiteral("clients.csv"))); },
         "Erreur import Organilog 502", unexpected},
    };
    // The body and type are taken by value and then moved, so kProxyPage stays intact for the next
    // case.
    const auto answer = [&](const Case& c, int status, QByteArray body, QByteArray type) {
        backend.onSequence(c.method, c.path, {FakeResponse{status, std::move(body), std::move(type), {}}});
    };
    // Three answers per service, in this order: the page with 502, the page with 200, then plain
    // text with 200. The first is judged by its status and the other two by their unreadable body.
    // The comparison is on the whole sentence, so one word of HTML or parser text added to it
    // fails.
    for (const Case& c : cases) {
        answer(c, 502, kProxyPage, "text/html");
        EXPECT_EQ(c.call(), QString::fromUtf8(c.refusedPage)) << c.service;
        answer(c, 200, kProxyPage, "text/html");
        EXPECT_EQ(c.call(), QString::fromUtf8(c.successPage)) << c.service;
        // A 200 in plain text is no more readable than a page.
        answer(c, 200, "OK", "text/plain");
        EXPECT_EQ(c.call(), QString::fromUtf8(c.successPage)) << c.service << " (text)";
        // At least three and not exactly three: a GET is sent again after its 502, which can make
        // four requests, while a POST may stay at three.
        EXPECT_GE(backend.count(c.method, c.path), 3) << c.service;
    }
}
