#pragma once

#include "core/utils/clock.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;

// How long a snack bar stays.
inline Tunable kSnackBarDuration{std::chrono::seconds(4)};

// A short message at the bottom of the window ("tiskrel-snack-bar"), shown
// over the page for kSnackBarDuration; a newer one replaces the one showing.
// Any widget of the window will do. Returns the bar (it deletes itself).
class TiskrelSnackBar;
TiskrelSnackBar* showSnackBar(QWidget* anyWidgetInWindow, const QString& text);

class TiskrelSnackBar : public QFrame {
    Q_OBJECT
public:
    TiskrelSnackBar(QWidget* window, const QString& text);
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();

    QPointer<QWidget> _window;
    QLabel* _label;
};
