#pragma once

#include "core/ui/screen_scaffold.h"

#include <QAbstractButton>

#include <qcoro/qcorotask.h>

// One row of the account page: an icon, a label and an end icon on a tile.
class FocusAccountRow : public QAbstractButton {
    Q_OBJECT
public:
    FocusAccountRow(const QString& key, const QString& icon, const QString& label, const QString& endIcon, bool danger = false,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {160, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QString _endIcon;
    bool _danger;
};

// What concerns the signed-in user: their reminder rules, the company and
// users settings, their PIN, their password at the identity server, signing out.
class FocusAccountPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit FocusAccountPage(QWidget* parent = nullptr);

    // Pushes page onto the nearest navigator.
    void _open(QWidget* page);
    QCoro::Task<void> _signOut();

    // The identity server's page where the user changes their password.
    static QUrl passwordPageUrl();

private:
    void _updateTitle();
};
