#pragma once

#include "core/widgets/busy_action.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SettingsSwitch;

// A title, its second line and a switch at the end, with no inner spacing.
// The switch only moves when the owner sets the value: a flip asks onFlip
// with the wanted value and waits for the answer.
class SettingsSwitchLine : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchLine(const QString& title, const QString& subtitle, std::function<void(bool)> onFlip, QWidget* parent = nullptr);

    // The write a flip starts, with the wanted value.
    using Write = WriteStep<QCoro::Task<void>(bool)>;
    // A line whose flip is a write, run as the kit's busy action: from the
    // flip until write ends the switch shows the wanted value, is disabled
    // and busy, and a second flip does nothing. Then it shows the line's
    // value again: the owner sets it (or draws the line anew) once the
    // server agreed, so a failure (told as a press's) or a refusal puts
    // the switch back.
    static SettingsSwitchLine* writing(const QString& title, const QString& subtitle, Write write, PressOptions options,
                                       QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return _value; }
    SettingsSwitch* control() const { return _switch; }

private:
    bool _value = false;
    std::function<void(bool)> _onFlip;
    Write _write;
    std::optional<PressOptions> _options;
    SettingsSwitch* _switch;
};
