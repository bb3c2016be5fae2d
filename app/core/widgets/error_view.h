#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// What a page shows when its load failed: the message centred, then a filled
// "Réessayer" button with a refresh icon that calls onRetry. The message is
// shown as plain text; one that is an HTML page is never shown as it came.
class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QLabel* messageLabel() const { return _message; }
    QPushButton* retryButton() const { return _retry; }

private:
    QLabel* _message;
    QPushButton* _retry;
};
