/*
 * Fills the settings hub with its sections at once, then loads the user's rights and rebuilds the
 * sections if the mailboxes turn out not to be allowed. A failed load leaves the first set in
 * place.
 */
#include "communication/settings/communication_settings_page.h"

#include "communication/mail/mailboxes_settings_panel.h"
#include "communication/settings/communication_settings_tabs.h"
#include "communication/settings/sending_methods_panel.h"
#include "communication/settings/template_editor_page.h"
#include "core/utils/async.h"

CommunicationSettingsPage::CommunicationSettingsPage(QWidget* parent)
    : SettingsHubPage(QStringLiteral("Communication"), {}, 0, {}, parent)
{
    setObjectName(QStringLiteral("communication-settings-page"));
    // Done here rather than through the base constructor, which runs before _api and _rights
    // exist.
    setSections(_sectionsFor(_rights));
    launch(this, _loadRights());
}

QList<SettingsHubSection> CommunicationSettingsPage::_sectionsFor(const UserAccess& rights)
{
    // Each builder captures its own copy, so it does not refer back to the page.
    const CommunicationService api = _api;
    QList<SettingsHubSection> sections{
        {QStringLiteral("Méthodes d’envoi"), QStringLiteral("send"), [api] { return new SendingMethodsPanel(api); }, false},
        {QStringLiteral("Modèles"), QStringLiteral("article"), [api] { return new CommunicationTemplatesTab(api); }, false},
        {QStringLiteral("Image de marque"), QStringLiteral("palette"), [api] { return new CommunicationBrandingTab(api); }, false},
        {QStringLiteral("Quotas"), QStringLiteral("speed"), [api] { return new CommunicationQuotasTab(api); }, false},
        {QStringLiteral("Désinscrits"), QStringLiteral("unsubscribe"), [api] { return new CommunicationOptOutsTab(api); }, false},
    };
    if (rights.allows(QStringLiteral("tiskrel-gestion"), QString::fromLatin1(kMailboxesRight)))
        sections.append({QStringLiteral("Boîtes mail"), QStringLiteral("mail"),
                         [] { return new MailboxesSettingsPanel; }, false});
    return sections;
}

QCoro::Task<void> CommunicationSettingsPage::_loadRights()
{
    const AccessService access = _access;
    UserAccess rights;
    try {
        rights = co_await guarded(this, access.load());
    } catch (const Cancelled&) {
        // Passed on before the general handler, so a cancelled load leaves the page's members
        // untouched.
        throw;
    } catch (const std::exception&) {
        // Unread rights allow everything: the backend has the last word.
        _rightsSettled = true;
        co_return;
    }
    _rights = std::move(rights);
    _rightsArrived = true;
    _rightsSettled = true;
    const QList<SettingsHubSection> next = _sectionsFor(_rights);
    // Only the mailboxes section depends on the rights, so the count tells the sets apart: 6 with
    // it, 5 without. A second conditional section would need a finer comparison.
    if (next.size() != sections().size())
        setSections(next);
}
