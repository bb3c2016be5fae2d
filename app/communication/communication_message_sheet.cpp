#include "communication/communication_message_sheet.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/plain_label.h"

#include <QLabel>

QCoro::Task<QVariant> communicationMessageSheet(QWidget* screen, PageArgs args)
{
    const QString messageId = args.value(PageArg::id).toString();
    FocusRoute::Builder builder = [messageId](FocusRoute*) {
        QLabel* text = plainLabel(ModulePlaceholderPage::kMessage, nullptr, "communication-message-placeholder");
        text->setWordWrap(true);
        auto* sheet = new FocusDialog(QStringLiteral("Message"), text);
        sheet->setObjectName(QStringLiteral("communication-message-sheet"));
        sheet->setProperty("messageId", messageId);
        return sheet;
    };
    (void)co_await showFocusDialog<bool>(screen, std::move(builder));
    co_return QVariant();
}
