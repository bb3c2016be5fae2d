#pragma once

#include <QString>

#include <exception>

class QLabel;
class QPushButton;
class QWidget;

// The small pieces the survey settings pages draw with.
namespace survey_settings {

// A wrapped plain-text label; semi-bold when asked.
QLabel* text(const QString& text, QWidget* parent, bool bold = false);
// A framed card in the surface colour, 16 inside; the content goes in its layout.
QWidget* card(const QString& key, QWidget* parent);
// A keyed button with a leading icon ("filled", "outlined" or "text").
QPushButton* button(const QString& text, const QString& icon, const QString& key, const QString& variant, QWidget* parent);
// A keyed icon button with its tooltip (none when empty).
QPushButton* iconButton(const QString& icon, const QString& tip, const QString& key, QWidget* parent);
// A small filled circle holding a short text ("v2", "1").
QLabel* badge(const QString& text, QWidget* parent);
// An indeterminate progress bar, centred.
QWidget* progress(QWidget* parent);
// The failure's text.
QString message(std::exception_ptr failure);

} // namespace survey_settings
