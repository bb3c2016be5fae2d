/*
 * Draws a title and subtitle beside a switch whose resting position follows the value given to
 * setValue, not the click. A click is first undone to that stored value, then passed on as a plain
 * callback or as an asynchronous write started through runPress. While the write runs the switch
 * shows the wanted position; when it ends, the switch takes whatever value is stored by then.
 */
#include "core/settings_kit/settings_switch_line.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QLabel* settingsSwitchText(const QString& text, TiskrelTextStyle style, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

QCoro::Task<void> settingsSwitchWrite(QPointer<SettingsSwitchLine> line, SettingsSwitchLine::Write write, WriteHandle handle,
                                      bool wanted)
{
    line->control()->setChecked(wanted);
    // co_await is not allowed inside a catch block, so the exception is kept here and rethrown
    // once the switch is restored.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> sending = write(handle, wanted);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The line may be destroyed while the write is suspended; the QPointer is then null and the
    // switch is left alone.
    if (line)
        line->control()->setChecked(line->value());
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

SettingsSwitchLine* SettingsSwitchLine::writing(const QString& title, const QString& subtitle, Write write, PressOptions options,
                                                QWidget* parent)
{
    auto* line = new SettingsSwitchLine(title, subtitle, {}, parent);
    // Set after construction, which works because the click handler reads _write at each click;
    // _options is filled here too, before the handler dereferences it.
    line->_write = std::move(write);
    line->_options = std::move(options);
    return line;
}

SettingsSwitchLine::SettingsSwitchLine(const QString& title, const QString& subtitle, std::function<void(bool)> onFlip,
                                       QWidget* parent)
    : QWidget(parent), _onFlip(std::move(onFlip))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(settingsSwitchText(title, TiskrelTextStyle::bodyLarge, 500, this));
    QLabel* second = settingsSwitchText(subtitle, TiskrelTextStyle::bodyMedium, 400, this);
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    texts->addWidget(second);
    row->addLayout(texts, 1);
    _switch = new SettingsSwitch(false, this);
    _switch->setObjectName(QStringLiteral("settings-switch"));
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    connect(_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        // With false stored, a click arrives as checked = true and the switch returns to false;
        // setChecked does not emit clicked, so this cannot re-enter.
        _switch->setChecked(_value);
        if (_write) {
            PressHandler handler = [line = QPointer<SettingsSwitchLine>(this), write = _write, checked](WriteHandle handle) {
                return settingsSwitchWrite(line, write, handle, checked);
            };
            runPress(_switch, this, std::move(handler), *_options);
        } else if (_onFlip) {
            _onFlip(checked);
        }
    });
}

void SettingsSwitchLine::setValue(bool value)
{
    _value = value;
    _switch->setChecked(value);
}
