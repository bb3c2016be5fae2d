#pragma once

#include "rh_test_kit.h"

#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "support/fake_plugins.h"
#include "support/time_zone_scope.h"

#include <QComboBox>

using namespace std::chrono_literals;

namespace rh_test {

// An HR screen against the fake backend, on 17/12/2026 at 10:00 in
// Brussels, the snack bar staying until read, the file dialogs faked.
class RhScreenTest : public RhBackendTest {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::LocalTime));
    }
    void TearDown() override
    {
        kit::settle(3);
        Clock::setForTesting(std::nullopt);
        RhBackendTest::TearDown();
    }
    template <typename Screen>
    Screen* show(Screen* screen)
    {
        screen->resize(1000, 900);
        screen->show();
        return screen;
    }
    static QString snack(QWidget* screen)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(screen->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // A visible widget of the screen's window once it takes input.
    template <typename T = QWidget>
    static T* control(QWidget* screen, const QString& key)
    {
        return qobject_cast<T*>(kit::waitForControl(screen->window(), key));
    }
    template <typename T = QWidget>
    static T* shown(QWidget* screen, const QString& key)
    {
        return kit::byKey<T>(screen->window(), key, true);
    }
    static QString textOf(QWidget* screen, const QString& key)
    {
        auto* label = shown<QLabel>(screen, key);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Picks the entry of value in a drop-down as the user would.
    static void choose(QComboBox* choice, const QString& value)
    {
        const int index = choice->findData(value);
        choice->setCurrentIndex(index);
        emit choice->activated(index);
    }
    QList<QByteArray> bodies(const char* method, const char* path) const
    {
        QList<QByteArray> sent;
        for (const RecordedRequest& request : backend.requests(QString::fromLatin1(method), QString::fromLatin1(path)))
            sent << request.body;
        return sent;
    }

    TimeZoneScope zone{"Europe/Brussels"};
    ScopedTunable snackStays{kSnackBarDuration, 60s};
    RhService service;
    FakePlugins plugins;
};

} // namespace rh_test
