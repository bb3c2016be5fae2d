/*
 * Ties string keys to factories in the page registry, so that a page, a dialog or a widget can be
 * opened by name, without its header. The page factories ignore their PageArgs and parent the new
 * page to context.parent. The dialog entry hands over a coroutine that reads its arguments itself,
 * while the widget factory unpacks named arguments into constructor parameters.
 */
#include "communication/communication_pages.h"

#include "communication/communication_hub_page.h"
#include "communication/communication_journal_page.h"
#include "communication/communication_message_sheet.h"
#include "communication/discussions/discussions_page.h"
#include "communication/settings/communication_settings_page.h"
#include "communication/mail/linked_emails_section.h"
#include "communication/mail/mail_inbox_page.h"
#include "core/ui/page_registry.h"

void registerCommunicationPages()
{
    PageRegistry::registerPage(QStringLiteral("CommunicationJournalPage"),
                               [](const PageArgs&, const PageContext& context) -> QWidget* {
                                   return new CommunicationJournalPage(std::nullopt, context.parent);
                               });
    PageRegistry::registerPage(QStringLiteral("CommunicationHubPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new CommunicationHubPage(context.parent);
    });
    PageRegistry::registerDialog(QStringLiteral("showCommunicationMessage"), communicationMessageDialog);
    PageRegistry::registerPage(QStringLiteral("CommunicationSettingsPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new CommunicationSettingsPage(context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("MailInboxPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new MailInboxPage(context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("DiscussionsPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new DiscussionsPage(context.parent);
    });
    // The e-mails linked to a record, on the client, document and work-site
    // pages: "targetType", "targetId", "title", "flat", "canCopyAttachments"
    // and "onAttachmentCopied" (a std::function<void()>).
    PageRegistry::registerWidget(QStringLiteral("LinkedEmailsSection"), [](const PageArgs& args, QWidget* parent) -> QWidget* {
        const QString id = args.value(QStringLiteral("targetId")).toString();
        // Without a record id there is nothing to list, so the factory gives null and whoever
        // asked for the widget must allow for that. An id stored as an invalid QVariant ends here
        // too, since it converts to an empty string.
        if (id.isEmpty())
            return nullptr;
        // The callback has to sit in its QVariant as exactly std::function<void()>: value() gives
        // an empty function for a bare lambda. The two flags read false when their variant is
        // invalid.
        return new LinkedEmailsSection(args.value(QStringLiteral("targetType")).toString(), id, args.value(QStringLiteral("title")).toString(),
                                       args.value(QStringLiteral("flat")).toBool(), args.value(QStringLiteral("canCopyAttachments")).toBool(),
                                       args.value(QStringLiteral("onAttachmentCopied")).value<std::function<void()>>(), parent);
    });
}
