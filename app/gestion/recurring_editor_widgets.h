#pragma once

#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "core/ui/theme.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// What the editors of recurring invoices and recurring orders share.

// A wrapped plain-text label.
QLabel* recurringEditorText(const QString& text, QWidget* parent, int weight = QFont::Normal,
                            TiskrelTextStyle style = TiskrelTextStyle::bodyMedium);

// A field that cannot be typed in: its text (or a placeholder) and an icon at its end.
QPushButton* recurringPickerField(const char* key, const QString& icon);
void recurringSetPickerText(QPushButton* field, const QString& text, const QString& placeholder);

// The end of a save: a problem is told and nothing is sent; else write runs
// with the page held as writing and the page closes with a result. A refusal
// or a failure reaches the press, which tells it over the page.
QCoro::Task<void> recurringSaveAndClose(WriteHandle handle, QWidget* page, QString problem, WriteStep<QCoro::Task<Json>()> write);
