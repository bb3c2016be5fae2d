// An incident with 10 photos of 1.5 MB: the time to build its body (each
// photo base64-encoded into the JSON), the body's size, and the time to post
// it to a loopback fake backend and read the answer.
// QT_QPA_PLATFORM=offscreen bin/bench_incident_photos
// It stands on the test kit's fake backend and session (and its main), but
// is no test: nothing is registered with CTest.
#include "core/config/app_config.h"
#include "prevention/services/safety_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

TEST(IncidentPhotosBenchmark, BuildAndUpload)
{
    FakeBackend backend;
    TestSession session;
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    qsizetype received = 0;
    backend.on("POST", "/g/safety/incidents", [&received](const RecordedRequest& request) {
        received = request.body.size();
        return FakeResponse::json(201, R"({"data":{"id":"1"}})");
    });
    constexpr int kPhotos = 10;
    constexpr qsizetype kPhotoBytes = 1536 * 1024;
    QList<SafetyPhoto> photos;
    for (int i = 0; i < kPhotos; ++i) {
        QByteArray bytes(kPhotoBytes, '\0');
        for (qsizetype at = 0; at < bytes.size(); ++at)
            bytes[at] = char((at * 131 + i * 7) & 0xff);
        photos.append({bytes, QStringLiteral("photo_%1.jpg").arg(i), QStringLiteral("image/jpeg")});
    }
    Json place = json::parse(QByteArray(R"({"client_name":"Fournil","street":"Rue de la Station","street_number":"12",
      "postal_code":"1300","city":"Wavre","latitude":50.7167,"longitude":4.6075,"type_ids":["1"],"description":"",
      "report_confirmed":true})"));

    QElapsedTimer clock;
    clock.start();
    const QByteArray body = json::dump(SafetyService::incidentBody(place, photos));
    const double built = double(clock.nsecsElapsed()) / 1e6;
    std::printf("body of %d photos of %.1f MB: built in %.1f ms, %.1f MB (%lld bytes)\n", kPhotos, kPhotoBytes / 1048576.0, built,
                body.size() / 1048576.0, static_cast<long long>(body.size()));

    SafetyService service;
    clock.restart();
    const Json saved = kit::await(service.createIncident(place, photos), std::chrono::seconds(120));
    const double uploaded = double(clock.nsecsElapsed()) / 1e6;
    std::printf("upload to the loopback fake (body built again, sent, answer read): %.1f ms, %.1f MB received\n", uploaded,
                received / 1048576.0);
    EXPECT_EQ(json::text(saved, "id"), "1");
    EXPECT_EQ(received, body.size());
    AppConfig::unload();
}
