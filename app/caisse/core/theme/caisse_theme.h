#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

// The till's look over the surrounding theme: larger filled and outlined
// buttons, text buttons 48 high, snack bars with 14-radius corners. Set as
// the style sheet of the till's root and of its dialogs.
QString caisseTheme(const TiskrelColors& colors);
// Applies it to root, again after every theme switch.
void applyCaisseTheme(QWidget* root);

// The colours of the till, from the brightness of the theme in force.
class CaissePalette {
public:
    // The accent of the checkout path.
    static QColor checkout(const QWidget* context);
    static QColor checkout(bool dark);
    // The colour of a category or product tile: the sum of the name's code
    // points modulo 5 into the palette of the brightness.
    static QColor category(const QWidget* context, const QString& name);
    static QColor category(bool dark, const QString& name);
};

// An icon in a rounded square tinted with the colour, the title, and the
// subtitle below it when given. The colour defaults to the primary one.
class CaisseSectionHeading : public QWidget {
    Q_OBJECT
public:
    CaisseSectionHeading(const QString& icon, const QString& title, const QString& subtitle = {},
                         const QColor& color = {}, QWidget* parent = nullptr);
};

// A centred, scrollable block: the icon on a soft disc, the title, the message.
class CaisseEmptyState : public QWidget {
    Q_OBJECT
public:
    CaisseEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr);
};
