/*
 * Gives settings panels a shared frame that shows one of three pages: progress, failure or
 * content. A subclass fills content() through columns() and implements _load, which the first show
 * event launches and which picks the page with showLoading, showFailure or showContent. The
 * content's columns follow the panel's width, checked on each resize and when the content is
 * shown. The free functions make the value texts, labels and progress bar that such panels use.
 */
#include "core/settings_kit/settings_load_panel.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStackedLayout>

QString settingsValueText(const Json& value)
{
    if (value.is_null())
        return {};
    // Handled apart from the JSON form, which would put quotes around the text.
    if (value.is_string())
        return json::qstr(value.get<std::string>());
    return json::textOf(value);
}

QLabel* settingsPlainText(const QString& text, QWidget* parent, const QString& key)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QWidget* settingsProgressHolder(const QString& key, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    bar->setObjectName(key);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 4);
    line->addWidget(bar, 0, Qt::AlignCenter);
    return holder;
}

SettingsLoadPanel::SettingsLoadPanel(const QString& prefix, int sideBySideFrom, QWidget* parent)
    : QWidget(parent), _sideBySideFrom(sideBySideFrom)
{
    _stack = new QStackedLayout(this);
    // Added first on purpose: a stacked layout shows its first page until told otherwise, and
    // showLoading selects this page by index 0.
    _stack->addWidget(settingsProgressHolder(prefix + QStringLiteral("-loading"), this));
    _error = settingsPlainText({}, this, prefix + QStringLiteral("-error"));
    _error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    TiskrelTheme::setTextRole(_error, QStringLiteral("error"));
    _stack->addWidget(_error);
    _content = new QWidget(this);
    _columns = new QBoxLayout(QBoxLayout::LeftToRight, _content);
    _columns->setContentsMargins(0, 0, 0, 0);
    _columns->setSpacing(16);
    _stack->addWidget(_content);
}

void SettingsLoadPanel::showLoading() { _stack->setCurrentIndex(0); }

void SettingsLoadPanel::showFailure(const QString& text)
{
    _error->setText(text);
    _stack->setCurrentWidget(_error);
}

void SettingsLoadPanel::showContent()
{
    _stack->setCurrentWidget(_content);
    _arrange();
}

void SettingsLoadPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        // Set before the launch, so hiding and showing the panel during the load does not start
        // another. Starting here rather than in the constructor also matters because a base
        // constructor cannot reach the subclass's _load.
        _started = true;
        launch(this, _load());
    }
}

void SettingsLoadPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

void SettingsLoadPanel::_arrange()
{
    // With a threshold of 900, a panel 900 wide has its columns side by side and one 899 wide
    // stacks them.
    const QBoxLayout::Direction direction = width() >= _sideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_columns->direction() != direction)
        _columns->setDirection(direction);
}
