#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

// What a page or a part of it shows when its load failed: the message and a
// "Réessayer" button that calls onRetry (none without onRetry). The message is shown as plain text;
// one that is an HTML page is never shown as it came. An empty message takes
// no room (the heading then says it all).
class ErrorView : public QFrame {
    Q_OBJECT
public:
    enum class Form {
        // Alone in a page or a panel: centred, a filled button with a refresh icon.
        page,
        // The page form as a card at most 440 wide, with an icon badge.
        card,
        // A strip among other content: the icon, the texts, a text button on the right.
        row,
        // Inside a section: the texts, then a text button, left-aligned.
        block,
    };

    ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    // title and icon are a heading above the message (none when empty).
    ErrorView(Form form, const QString& message, std::function<void()> onRetry, const QString& title = {}, const QString& icon = {},
              QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // The keys of the view, of its "Réessayer" and of its message.
    ErrorView* withKeys(const QString& key, const QString& retryKey = {}, const QString& messageKey = {});

    Form form() const { return _form; }
    QLabel* messageLabel() const { return _message; }
    QLabel* titleLabel() const { return _title; }
    QPushButton* retryButton() const { return _retry; }

private:
    Form _form;
    QLabel* _message = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _retry = nullptr;
};

// The error view's filled "Réessayer" with its refresh icon, for a pane that
// sets it among buttons of its own.
QPushButton* errorRetryButton(std::function<void()> onRetry, QWidget* parent = nullptr);
