#pragma once

#include "communication/services/communication_service.h"
#include "core/session/access_service.h"
#include "core/session/user_access.h"
#include "core/settings_kit/settings_hub.h"

#include <qcoro/qcorotask.h>

// The messaging engine's settings, in a hub titled "Communication": the
// sending methods, the templates, the branding, the quotas, the opt-outs and,
// while the rights allow managing them, the mailboxes. One service serves
// every section but the mailboxes'. Until the rights arrive (and when they
// cannot be read) every section is there.
class CommunicationSettingsPage : public SettingsHubPage {
    Q_OBJECT
public:
    explicit CommunicationSettingsPage(QWidget* parent = nullptr);

    const CommunicationService& service() const { return _api; }
    const UserAccess& rights() const { return _rights; }
    bool rightsArrived() const { return _rightsArrived; }
    // The rights' load ended, answered or failed.
    bool rightsSettled() const { return _rightsSettled; }

    static constexpr const char* kMailboxesRight = "gestion.messages.mail.manage";

private:
    QList<SettingsHubSection> _sectionsFor(const UserAccess& rights);
    QCoro::Task<void> _loadRights();

    CommunicationService _api;
    AccessService _access;
    UserAccess _rights;
    bool _rightsArrived = false;
    bool _rightsSettled = false;
};
