#pragma once

#include <QAbstractButton>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// A row or tile that is tapped as a whole: its children lay themselves out
// inside, a faint fill shows the hover, an optional rounded outline frames it.
class CatalogTapArea : public QAbstractButton {
    Q_OBJECT
public:
    explicit CatalogTapArea(QWidget* parent = nullptr, int radius = 0, bool outlined = false);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _radius;
    bool _outlined;
};

class QLayout;

// Empties a layout that is redrawn: its widgets leave at once and are
// deleted later, so a button may redraw the layout that holds it.
void catalogClearLayout(QLayout* layout);

// A small rounded tag with a text ("Actif", an integration).
QLabel* catalogChip(const QString& text, QWidget* parent = nullptr, bool muted = false);
// A checkable choice chip (filters).
QPushButton* catalogChoiceChip(const QString& text, bool selected, QWidget* parent = nullptr);
// A flat icon button with a tooltip.
QPushButton* catalogIconButton(const QString& icon, const QString& tooltip, QWidget* parent = nullptr);

class FocusRoute;

// Makes a tap on the dimmed barrier around a route's dialog do nothing (a
// form that keeps its input until "Annuler"); Escape still dismisses it.
void catalogKeepOpenOnBarrierTap(FocusRoute* route);

// A confirmation of the catalog screens: "Annuler" (key "<key>-cancel") and
// the filled confirm button ("<key>-confirm", in the error colour when
// danger); the message's label is "<key>-message". True only for the confirm.
struct CatalogConfirm {
    QString title;
    QString message;
    QString confirmLabel;
    QString key;
    bool danger = false;
};
QCoro::Task<bool> catalogConfirm(QWidget* context, CatalogConfirm confirm);
// "Supprimer" under the key "catalog-delete".
QCoro::Task<bool> catalogConfirmDelete(QWidget* context, QString title, QString message, bool danger = false);
