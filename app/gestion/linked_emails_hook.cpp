#include "gestion/linked_emails_hook.h"

namespace {

LinkedEmailsFactory& linkedEmailsFactory()
{
    static LinkedEmailsFactory factory;
    return factory;
}

} // namespace

void setLinkedEmailsFactory(LinkedEmailsFactory factory)
{
    linkedEmailsFactory() = std::move(factory);
}

QWidget* makeLinkedEmailsSection(const LinkedEmailsRequest& request, QWidget* parent)
{
    const LinkedEmailsFactory& factory = linkedEmailsFactory();
    return factory ? factory(request, parent) : nullptr;
}
