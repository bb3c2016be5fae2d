#pragma once

#include <QString>

class QScrollArea;
class QWidget;

// A frameless vertical scroll around a column: inner sized to the width,
// no horizontal bar, the page's ground showing through (viewport and inner
// transparent). key names the scroll area.
QScrollArea* tiskrelColumnScroll(QWidget* inner, const QString& key = {}, QWidget* parent = nullptr);
