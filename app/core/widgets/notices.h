#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class TiskrelIconLabel;

// A message inside a form, full width, 16 pixels below it: error colours and
// an error icon when it is an error, else the information look.
class TiskrelNotice : public QWidget {
    Q_OBJECT
public:
    TiskrelNotice(const QString& message, bool error = false, const QString& icon = {}, QWidget* parent = nullptr);

    bool isError() const { return _error; }
    QString iconName() const;
    QString message() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _error;
    TiskrelIconLabel* _icon;
    QLabel* _message;
};

// The empty or error state of a whole panel: a card at most 440 wide, centred,
// with an icon badge, a title, a message and, when both the label and the
// action are given, a filled button with a refresh icon.
class TiskrelMessageCard : public QWidget {
    Q_OBJECT
public:
    TiskrelMessageCard(const QString& icon, const QString& title, const QString& message, const QString& actionLabel = {},
                       std::function<void()> action = {}, QWidget* parent = nullptr);

    QWidget* card() const { return _card; }
    QPushButton* actionButton() const { return _button; }
    QLabel* titleLabel() const { return _title; }
    QLabel* messageLabel() const { return _message; }

    static constexpr int kMaxWidth = 440;

private:
    QFrame* _card;
    QLabel* _title;
    QLabel* _message;
    QPushButton* _button = nullptr;
};

// A figure tile: the icon in the primary colour and the label on one line, then the value.
class TiskrelMetric : public QFrame {
    Q_OBJECT
public:
    TiskrelMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent = nullptr);
    void setValue(const QString& value);

private:
    QLabel* _value;
};

// An indeterminate progress bar with its key.
QProgressBar* tiskrelBusyBar(QWidget* parent, const char* key);
