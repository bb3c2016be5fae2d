/*
 * Puts the content in a DesktopUpdateGate made with the given parent.
 */
#include "core/update/update_gate.h"

#include "core/update/desktop_update_gate.h"

QWidget* withDesktopUpdates(QWidget* content, QWidget* parent) { return new DesktopUpdateGate(content, parent); }
