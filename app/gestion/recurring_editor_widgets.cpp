/*
 * Builds the labels and picker fields of the recurring editors and carries out the end of their
 * save. A picker field keeps in its "placeholder" property whether it shows a hint instead of a
 * value: the setter updates it and the stylesheet takes the text colour from it.
 */
#include "gestion/recurring_editor_widgets.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"

#include <QLabel>
#include <QPushButton>

namespace {

void recurringStylePicker(QPushButton* field)
{
    const TiskrelColors& c = TiskrelTheme::colors(field);
    const bool empty = field->property("placeholder").toBool();
    field->setStyleSheet(QStringLiteral("QPushButton { text-align: left; font-weight: 400; background: %1; border: 1px solid %2;"
                                        " border-radius: 13px; padding: 0px 14px; color: %3; }")
                             .arg(c.inputFill.name(), c.inputBorder.name(), (empty ? c.hint : c.onSurface).name()));
}

} // namespace

QLabel* recurringEditorText(const QString& text, QWidget* parent, int weight, TiskrelTextStyle style)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

QPushButton* recurringPickerField(const char* key, const QString& icon)
{
    auto* field = new QPushButton;
    field->setObjectName(QString::fromLatin1(key));
    field->setCursor(Qt::PointingHandCursor);
    // The mirrored layout puts the button's icon after its text.
    field->setLayoutDirection(Qt::RightToLeft);
    tiskrelSetButtonIcon(field, icon, 18, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    // The stylesheet holds fixed colour names, so it has to be built again when the theme's
    // colours change.
    TiskrelTheme::keepFresh(field, [field] { recurringStylePicker(field); });
    return field;
}

void recurringSetPickerText(QPushButton* field, const QString& text, const QString& placeholder)
{
    const bool empty = text.isEmpty();
    field->setText(empty ? placeholder : text);
    // Styled again only when the field passes from hint to value or back. An unset property reads
    // as false.
    if (field->property("placeholder").toBool() != empty) {
        field->setProperty("placeholder", empty);
        recurringStylePicker(field);
    }
}

QCoro::Task<void> recurringSaveAndClose(WriteHandle handle, QWidget* page, QString problem, WriteStep<QCoro::Task<Json>()> write)
{
    if (!problem.isEmpty()) {
        showSnackBar(page, problem);
        co_return;
    }
    // Lives until the coroutine ends, so a write that throws releases it too.
    const TiskrelLeaveGuard::Writing writing(page);
    // A throw here skips the close, and the page stays open with what was typed.
    co_await guarded(page, write(handle));
    closePageWithResult(page, true);
}
