#pragma once

class QLabel;
class QString;
class QWidget;

// A word-wrapped label that shows its text as it is: texts from servers and
// users are never read as rich text. The key, when given, is its object name.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, const char* key = nullptr);
