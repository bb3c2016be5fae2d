#pragma once

#include "core/platform/platform_channels.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "prevention/services/safety_service.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

// How long the device may take to give a position.
inline Tunable kSafetyPositionLimit{std::chrono::seconds(15)};

// The device's current position, or none on any failure (refused, location
// off, no fix in time); nothing is shown.
QCoro::Task<std::optional<GeoPosition>> safetyPosition();

// Where a safety record was made: a client or place name, a postal address
// and an optional position. The place form edits it; the flows read it.
class SafetyPlaceController : public QObject {
    Q_OBJECT
public:
    // The five text keys, in the order of toJson.
    static const QStringList& textKeys();

    // Texts and position from an analysis record (missing or null: empty, none).
    explicit SafetyPlaceController(const Json& initial = Json(), QObject* parent = nullptr);

    QString text(const QString& key) const { return _texts.value(key); }
    void setText(const QString& key, const QString& value);
    std::optional<double> latitude() const { return _latitude; }
    std::optional<double> longitude() const { return _longitude; }
    void setPosition(double latitude, double longitude);

    // Client name, street, postal code and city non-blank.
    bool complete() const;
    // The five texts trimmed (always present), then the position when known.
    Json toJson() const;
    // The record's non-empty texts replace the fields; empty ones and the
    // position change nothing.
    void fill(const Json& record);
    // Writes value into an empty (blank) field only; true when it did.
    bool setIfEmpty(const QString& key, const QString& value);

signals:
    void textChanged(const QString& key);

private:
    QHash<QString, QString> _texts;
    std::optional<double> _latitude;
    std::optional<double> _longitude;
};

// The place form of the safety flows: the name, the address and "Ma
// position", which records the device's position and fills the empty
// address fields from the server's reverse geocoding.
class SafetyPlaceForm : public QWidget {
    Q_OBJECT
public:
    using PositionSource = std::function<QCoro::Task<std::optional<GeoPosition>>()>;
    using OnPosition = std::function<void(double latitude, double longitude)>;

    // positionSource: callers pass safetyPosition (tests a stand-in).
    SafetyPlaceForm(SafetyPlaceController* controller, const SafetyService& service, OnPosition onPosition,
                    PositionSource positionSource, QWidget* parent = nullptr);
    ~SafetyPlaceForm() override;

    bool isLocating() const { return _locating; }
    QString statusText() const;

    QCoro::Task<void> _locate();

private:
    void _redraw();

    SafetyPlaceController* _controller;
    SafetyService _service;
    OnPosition _onPosition;
    PositionSource _positionSource;
    bool _locating = false;
    std::optional<QString> _message;

    QHash<QString, QLineEdit*> _fields;
    QPushButton* _locateButton;
    QLabel* _status;
};

// "Position enregistrée (± N m)." with the accuracy rounded half away from zero.
QString safetyPositionMessage(double accuracy);
