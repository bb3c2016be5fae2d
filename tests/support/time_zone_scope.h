#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets TZ (and tells the C library) for one scope, then puts it back.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    QByteArray _old;
    bool _had;
};
