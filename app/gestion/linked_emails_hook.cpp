/*
 * Turns a typed LinkedEmailsRequest into the generic arguments of a registry widget and back, so
 * the screens and the mail area share a name and argument keys instead of a direct dependency.
 * makeLinkedEmailsSection packs the request and asks the registry; the closure stored by
 * setLinkedEmailsFactory unpacks it and calls the maker. A maker has to be registered before a
 * screen asks for its block.
 */
#include "gestion/linked_emails_hook.h"

#include "core/ui/page_registry.h"

#include <QVariant>

namespace {

// The section's name in the page registry and the arguments it reads.
const QString kLinkedEmailsWidget = QStringLiteral("LinkedEmailsSection");

// The keys must match those of linkedEmailsRequestOf letter for letter: a mistyped one reads back
// as an empty text or false, without an error.
PageArgs linkedEmailsArgs(const LinkedEmailsRequest& request)
{
    PageArgs args{{QStringLiteral("targetType"), request.targetType},
                  {QStringLiteral("targetId"), request.targetId},
                  {QStringLiteral("title"), request.title},
                  {QStringLiteral("flat"), request.flat},
                  {QStringLiteral("canCopyAttachments"), request.canCopyAttachments}};
    // Left out when empty, so the reader's value<>() yields an empty function.
    if (request.onAttachmentCopied)
        args.insert(QStringLiteral("onAttachmentCopied"), QVariant::fromValue(request.onAttachmentCopied));
    return args;
}

LinkedEmailsRequest linkedEmailsRequestOf(const PageArgs& args)
{
    LinkedEmailsRequest request;
    request.targetType = args.value(QStringLiteral("targetType")).toString();
    request.targetId = args.value(QStringLiteral("targetId")).toString();
    request.title = args.value(QStringLiteral("title")).toString();
    request.flat = args.value(QStringLiteral("flat")).toBool();
    request.canCopyAttachments = args.value(QStringLiteral("canCopyAttachments")).toBool();
    request.onAttachmentCopied = args.value(QStringLiteral("onAttachmentCopied")).value<std::function<void()>>();
    return request;
}

} // namespace

void setLinkedEmailsFactory(LinkedEmailsFactory factory)
{
    if (!factory) {
        PageRegistry::unregisterWidget(kLinkedEmailsWidget);
        return;
    }
    // The maker is copied into the closure, which outlives this call.
    PageRegistry::registerWidget(kLinkedEmailsWidget, [factory](const PageArgs& args, QWidget* parent) -> QWidget* {
        return factory(linkedEmailsRequestOf(args), parent);
    });
}

QWidget* makeLinkedEmailsSection(const LinkedEmailsRequest& request, QWidget* parent)
{
    return PageRegistry::createWidget(kLinkedEmailsWidget, linkedEmailsArgs(request), parent);
}
