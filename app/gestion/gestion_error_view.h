#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The error pane of document screens: the message centred, then a filled
// "Réessayer" button with a refresh icon that calls onRetry.
class GestionErrorView : public QWidget {
    Q_OBJECT
public:
    GestionErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return _message; }
    QPushButton* retryButton() const { return _retry; }

private:
    QLabel* _message;
    QPushButton* _retry;
};
