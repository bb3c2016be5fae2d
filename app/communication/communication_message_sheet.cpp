#include "communication/communication_message_sheet.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/plain_label.h"
#include "core/utils/async.h"

#include <QLabel>

namespace {

QCoro::Task<void> communicationSheetDriver(QWidget* screen, QString messageId)
{
    FocusRoute::Builder builder = [messageId](FocusRoute*) {
        QLabel* text = plainLabel(ModulePlaceholderPage::kMessage, nullptr, "communication-message-placeholder");
        text->setWordWrap(true);
        auto* sheet = new FocusDialog(QStringLiteral("Message"), text);
        sheet->setObjectName(QStringLiteral("communication-message-sheet"));
        sheet->setProperty("messageId", messageId);
        return sheet;
    };
    (void)co_await showFocusDialog<bool>(screen, std::move(builder));
}

} // namespace

void showCommunicationMessage(QWidget* screen, CommunicationService service, QString messageId)
{
    (void)service;
    launch(screen, communicationSheetDriver(screen, std::move(messageId)));
}
