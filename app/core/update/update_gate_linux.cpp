#include "core/update/update_gate.h"

#include <QWidget>

// The Windows installer cannot run here: the Linux build does not update itself.
QWidget* withDesktopUpdates(QWidget* content, QWidget* parent)
{
    content->setParent(parent);
    return content;
}
