#pragma once

#include "core/widgets/workspace.h"

#include <QList>
#include <QString>

// A titled card of the product screens: the icon in the accent colour and
// the title in bold above the children, full width.
class ProductSection : public TiskrelFormCard {
public:
    ProductSection(const QString& title, const QString& icon, const QList<QWidget*>& children, QWidget* parent = nullptr);
};
