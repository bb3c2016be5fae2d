#pragma once

#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <optional>

class ErrorView;

// The body of a page that shows one loaded record: a progress pane while it
// loads, then what the page draws from the answer, or the error view whose
// "Réessayer" loads again. Loads are numbered: when a load starts before the
// previous one answered, the older one's answer or failure is dropped.
class LoadPane : public QStackedWidget {
    Q_OBJECT
public:
    // progress shows while loading; retry is what "Réessayer" does (the page's reload).
    LoadPane(QWidget* progress, std::function<void()> retry, QWidget* parent = nullptr);

    // By default every load shows the progress pane. A pane that keeps its
    // content keeps it on screen while it loads again, and when that load fails.
    void setKeepsContent(bool keeps) { _keepsContent = keeps; }
    // The keys of the error view, of its "Réessayer" and of its message.
    void setErrorKey(const QString& key, const QString& retryKey = {}, const QString& messageKey = {})
    {
        _errorKey = key;
        _retryKey = retryKey;
        _messageKey = messageKey;
    }
    // What the error view tells of a failed load; by default its text.
    void setFailureText(std::function<QString(std::exception_ptr)> text) { _failureText = std::move(text); }

    // Awaits task as the newest load. Gives its value when it is still the
    // newest by then (the page draws it and calls showContent); nothing when a
    // newer load started meanwhile, or when it failed (the error view is then
    // shown). Throws Cancelled when the pane is gone by then.
    template <typename T>
    QCoro::Task<std::optional<T>> load(QCoro::Task<T> task);

    // Shows content in place of the previous content (the same widget may come again).
    void showContent(QWidget* content);
    void showError(const QString& message);

    bool isLoading() const { return _loading; }
    // The failure the error view shows; none while loading or showing content.
    const std::optional<QString>& error() const { return _failure; }
    QWidget* progress() const { return _progress; }
    QWidget* content() const { return _content; }
    ErrorView* errorView() const;

private:
    int _begin();
    bool _answered(int number);
    void _failed(int number, const QString& message);
    void _drop(QPointer<QWidget>& shown);

    QWidget* _progress;
    std::function<void()> _retry;
    std::function<QString(std::exception_ptr)> _failureText;
    QPointer<QWidget> _content;
    QPointer<QWidget> _error;
    std::optional<QString> _failure;
    QString _errorKey;
    QString _retryKey;
    QString _messageKey;
    bool _keepsContent = false;
    bool _loading = false;
    int _number = 0;
};

// The usual progress of a load pane: an indeterminate bar, centred.
QWidget* loadPaneProgress(const char* key = nullptr, int maxWidth = 240);

template <typename T>
QCoro::Task<std::optional<T>> LoadPane::load(QCoro::Task<T> task)
{
    const int number = _begin();
    std::optional<T> value;
    try {
        value.emplace(co_await guarded(this, std::move(task)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        _failed(number, _failureText ? _failureText(failure) : settingsError(failure));
        co_return std::nullopt;
    }
    if (!_answered(number))
        co_return std::nullopt;
    co_return value;
}
