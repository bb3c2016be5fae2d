#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The small controls settings panels build their rows from.

// A plain-text label (settingsPlainText) in a text role of the theme
// ("secondary", "label", "error"), none when role is empty.
QLabel* settingsRoleText(const QString& text, const QString& role, QWidget* parent, const QString& key = {});
// A keyed button in a variant of the theme ("text", "icon"), none when variant is empty.
QPushButton* settingsButton(const QString& text, const QString& key, const QString& variant, QWidget* parent);
// A keyed icon button with its tool tip, the icon in on-surface-variant.
QPushButton* settingsIconButton(const QString& icon, const QString& tip, const QString& key, QWidget* parent);
// A row's leading icon, 22 pixels in the primary colour of context.
QLabel* settingsIcon(const QString& icon, QWidget* parent, const QWidget* context);
// Opens page on the navigator of from, or as a window of its own when there is none.
void settingsPushPage(QWidget* from, QWidget* page);
