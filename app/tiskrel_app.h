#pragma once

#include <QWidget>

// The root of the application: the whole window's content.
class TiskreLApp : public QWidget {
    Q_OBJECT
public:
    explicit TiskreLApp(QWidget* parent = nullptr);
};

// A page with only a centred circular progress indicator.
class ProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPage(QWidget* parent = nullptr);
};
