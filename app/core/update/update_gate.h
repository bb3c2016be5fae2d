#pragma once

class QWidget;

// The application's content inside the update gate where the program can
// update itself (its installer is a Windows one); elsewhere the content
// alone. The platform's file is chosen by the build.
QWidget* withDesktopUpdates(QWidget* content, QWidget* parent);
