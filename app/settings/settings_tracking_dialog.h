#pragma once

#include "core/settings_kit/settings_dialog.h"
#include "core/utils/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsSwitch;

// One number of the tracking settings, shown with its unit.
struct TrackingSettingsNumber {
    const char* key;
    QString label;
    QString unit;
};

struct TrackingSettingsGroup {
    QString heading;
    QList<TrackingSettingsNumber> numbers;
};

// The three groups of numbers, shared by the dialog and the tracking card.
const QList<TrackingSettingsGroup>& trackingSettingsGroups();

// "Suivi et détection": the office, the routing vehicle, the detection,
// GPS and sending-rate numbers, and the e-mailing of the intervention PDF.
// It checks and converts what was typed and gives one object of settings;
// the write is its save step's (the dialog stays open while it is refused,
// and one whose answer never came runs the given step first).
// Inputs are keyed "tracking-" + key, the save button "tracking-save".
class TrackingSettingsDialog : public QWidget {
    Q_OBJECT
public:
    TrackingSettingsDialog(Json settings, SettingsWriteStep save, AfterUnknown unknown, QWidget* parent = nullptr);
    // Without a save step: it closes with what was typed, writing nothing.
    explicit TrackingSettingsDialog(Json settings, QWidget* parent = nullptr);

    QList<QWidget*> actions() const { return {_cancel, _ok}; }
    QLineEdit* field(const QString& key) const { return _text.value(key); }
    const std::optional<QString>& error() const { return _error; }
    // The checked result, or none with _error set.
    std::optional<Json> _submit();

    static constexpr int kWidth = 680;

private:
    QLineEdit* _addText(QLayout* into, const char* key, const QString& label);
    void _confirm();
    void _redraw();

    Json _settings;
    SettingsWriteStep _save;
    AfterUnknown _unknown;
    QHash<QString, QLineEdit*> _text;
    QString _vehicle;
    bool _stationaryFallback = false;
    bool _pdfEmail = false;
    std::optional<QString> _error;

    QComboBox* _vehicleBox;
    SettingsSwitch* _fallbackSwitch;
    SettingsSwitch* _pdfSwitch;
    QWidget* _pdfFields;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// Opens the dialog over context; completes with what was written, or none.
QCoro::Task<std::optional<Json>> showTrackingSettingsDialog(QWidget* context, Json settings, SettingsWriteStep save, AfterUnknown unknown);
