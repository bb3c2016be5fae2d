/*
 * Switches a stacked widget between a progress pane, one content widget and one error view. Each
 * load takes a number from _begin and hands it back to _answered, which accepts it only while it
 * is the newest; a late answer thus changes neither the screen nor the loading state. Content or
 * an error view that is replaced goes through _drop.
 */
#include "core/widgets/load_pane.h"

#include "core/widgets/error_view.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

LoadPane::LoadPane(QWidget* progress, std::function<void()> retry, QWidget* parent)
    : QStackedWidget(parent), _progress(progress), _retry(std::move(retry))
{
    addWidget(_progress);
    setCurrentWidget(_progress);
}

ErrorView* LoadPane::errorView() const { return qobject_cast<ErrorView*>(_error.data()); }

int LoadPane::_begin()
{
    _loading = true;
    _failure.reset();
    // Kept content stays only if it is on screen now; a reload from the error view shows the
    // progress.
    if (!_keepsContent || !_content || currentWidget() != _content)
        setCurrentWidget(_progress);
    return ++_number;
}

bool LoadPane::_answered(int number)
{
    if (number != _number)
        return false;
    _loading = false;
    return true;
}

void LoadPane::_failed(int number, const QString& message)
{
    if (!_answered(number))
        return;
    // No error view here, and error() stays empty since _begin cleared it.
    if (_keepsContent && _content) {
        setCurrentWidget(_content);
        return;
    }
    showError(message);
}

void LoadPane::showContent(QWidget* content)
{
    _failure.reset();
    _drop(_error);
    // The same widget must not be dropped, as _drop would have it deleted while it is shown.
    if (content != _content) {
        _drop(_content);
        _content = content;
        addWidget(content);
    }
    setCurrentWidget(content);
}

void LoadPane::showError(const QString& message)
{
    _failure = message;
    _drop(_error);
    auto* view = new ErrorView(message, [this] {
        if (_retry)
            _retry();
    });
    view->setObjectName(_errorKey);
    if (!_retryKey.isEmpty())
        view->retryButton()->setObjectName(_retryKey);
    if (!_messageKey.isEmpty())
        view->messageLabel()->setObjectName(_messageKey);
    _error = view;
    addWidget(view);
    setCurrentWidget(view);
}

void LoadPane::_drop(QPointer<QWidget>& shown)
{
    if (!shown)
        return;
    removeWidget(shown);
    // removeWidget leaves the widget a child of the pane, so it is hidden until its deletion. That
    // is deferred because the error view may be dropped while its own button's click is still
    // being handled.
    shown->hide();
    shown->deleteLater();
    shown = nullptr;
}

QWidget* loadPaneProgress(const char* key, int maxWidth)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    if (key)
        bar->setObjectName(QString::fromLatin1(key));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(maxWidth);
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
    return holder;
}
