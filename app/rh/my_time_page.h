#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "rh/services/my_time_service.h"

#include <QDate>
#include <QList>
#include <QTime>

#include <optional>

class QVBoxLayout;

// How long the clock waits for a position.
inline Tunable kMyTimePositionLimit{std::chrono::seconds(15)};

// What the correction dialog gives: the type and the time chosen, the reason as typed.
struct MyTimeCorrection {
    QString type;
    QTime time;
    QString reason;
};

// The correction dialog for day ("Correction du dd/MM/yyyy"): "Départ" and
// 17:00 at first. "Envoyer" sends through send while the dialog stays open
// and gives the correction once sent; none when "Annuler" or the barrier
// closed it.
using MyTimeSend = WriteStep<QCoro::Task<void>(MyTimeCorrection correction)>;
QCoro::Task<std::optional<MyTimeCorrection>> showMyTimeCorrectionDialog(QWidget* context, QDate day, MyTimeSend send);

// The employee's own time clock ("Mon pointage"): the status, the clock
// actions the status and the company's rules allow (with a position and a
// selfie when the rules ask), and the last fourteen days. Nothing is kept on
// the machine: a punch shows as recorded only once the server took it, and
// a failed one is reported, never sent again on its own.
class MyTimePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit MyTimePage(QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    // True while a punch or a correction runs, the reload after it included.
    bool isBusy() const;
    QString status() const { return _status; }
    const QList<Json>& days() const { return _days; }

    // The history's first and last calendar days for the local date today:
    // fourteen days counting today, whatever the clock changes between.
    static std::pair<QDate, QDate> historyRange(QDate today);
    // 27000 -> "7h30"; anything but an integer reads as 0.
    static QString workedText(const Json& seconds);
    // The local time of an ISO moment as HH:mm; "" when it cannot be read.
    static QString localTimeText(const QString& moment);
    // The buttons' types for a status and the settings, in order.
    static QStringList offeredTypes(const QString& status, const Json& settings);
    // The text standing in for the buttons, or none.
    static std::optional<QString> gateText(const Json& settings);
    // The small line under the buttons; "" when nothing applies.
    static QString requirementText(const Json& settings);

    void load();
    void clockNow(const QString& type);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _clock(WriteHandle write, QString type);
    QCoro::Task<void> _correct(Json day);
    QCoro::Task<void> _sendCorrection(WriteHandle write, QDate date, MyTimeCorrection correction);
    void _redraw();
    QWidget* _clockCard();
    QWidget* _dayCard(const Json& day);

    MyTimeService _service;
    bool _loading = true;
    // The punch whose answer never came (its type and key): pressed again,
    // it goes under the same key, which the server records once.
    std::optional<std::pair<QString, QString>> _unansweredPunch;
    std::optional<QString> _error;
    QString _status = QStringLiteral("off_work");
    Json _settings = Json::object();
    QList<Json> _days;
    int _loads = 0;
    QWidget* _host;
    QVBoxLayout* _hostColumn;
};
