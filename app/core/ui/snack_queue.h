#pragma once

#include <QString>

class QWidget;

// showSnackBar (core/ui/snack_bar.h) in turn: the bar shows after the one
// showing, and those queued before, have gone, so that several messages in
// a row are each read for kSnackBarDuration. Any widget of the window will do.
void queueSnackBar(QWidget* anyWidgetInWindow, const QString& text);
