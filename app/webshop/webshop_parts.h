#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QVBoxLayout>
#include <QWidget>

// Small pieces the order and after-sales pages both build with.
namespace webshop {

// Widgets stacked in a column without margins.
inline QWidget* columnOf(const QList<QWidget*>& widgets, int spacing = 8)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* widget : widgets)
        column->addWidget(widget);
    return box;
}

} // namespace webshop
