#pragma once

// Small pieces the agenda's screens share.

#include "core/ui/theme.h"

#include <QString>

#include <exception>

class QLabel;
class QWidget;

namespace agenda {

// What the agenda shows of a failure: its text less a leading "Exception:"
// and the blanks after it.
QString failureText(std::exception_ptr failure);

// A plain-text label (never read as rich text) in a style of the theme.
QLabel* text(const QString& text, QWidget* parent, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium,
             int weight = QFont::Normal);

// A centred empty state: a large icon in the primary colour, the title, the text muted.
QWidget* emptyState(const QString& icon, const QString& title, const QString& message, const char* key,
                    QWidget* parent = nullptr);


} // namespace agenda
