/*
 * Puts a column in a scroll area that owns it and fits it to its width, leaving only the height to
 * scroll.
 */
#include "core/widgets/column_scroll.h"

#include <QScrollArea>

QScrollArea* tiskrelColumnScroll(QWidget* inner, const QString& key, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    if (!key.isEmpty())
        scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns this property on.
    inner->setAutoFillBackground(false);
    return scroll;
}
