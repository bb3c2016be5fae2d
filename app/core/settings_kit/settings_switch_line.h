#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class SettingsSwitch;

// A title, its second line and a switch at the end, with no inner spacing.
// The switch only moves when the owner sets the value: a flip asks onFlip
// with the wanted value and waits for the answer.
class SettingsSwitchLine : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchLine(const QString& title, const QString& subtitle, std::function<void(bool)> onFlip, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return _value; }
    SettingsSwitch* control() const { return _switch; }

private:
    bool _value = false;
    std::function<void(bool)> _onFlip;
    SettingsSwitch* _switch;
};
