#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Small pieces the store dialogs and pages share.
namespace storeui {

// A plain-text label, wrapped; role "secondary", "error"... or none.
QLabel* text(const QString& text, QWidget* parent, const QString& role = {}, const QString& key = {});
// An icon button with a tooltip.
QPushButton* iconButton(const QString& icon, const QString& tooltip, const QString& key, QWidget* parent);
// A thin line.
QWidget* divider(QWidget* parent);
// A row: icon, title and subtitle (subtitle left out when empty), and an end widget.
QWidget* row(const QString& icon, const QString& title, const QString& subtitle, QWidget* end, QWidget* parent);
// A centred busy indicator.
QWidget* spinner(QWidget* parent, const QString& key = {});

} // namespace storeui
