// The settings page's writes of company users.
#include "settings/settings_page.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

namespace {

// Picks the message from the "status" and "invitation_sent" of the answer's "meta". Just a JSON
// true counts as sent: "created" with the flag false or absent tells that the e-mail could not go
// out. A status that is neither "created" nor "already_member", an empty one included, ends in the
// last text.
QString settingsAddUserOutcome(const Json& answer)
{
    const Json meta = json::objectAt(answer, "meta");
    const QString status = json::text(meta, "status");
    if (status == u"created")
        return json::at(meta, "invitation_sent") == Json(true)
                   ? QStringLiteral("Utilisateur créé et invitation envoyée.")
                   : QStringLiteral("Utilisateur créé. L’invitation par e-mail n’a pas pu être envoyée.");
    if (status == u"already_member")
        return QStringLiteral("L’utilisateur était déjà lié à cette société. Ses rôles ont été mis à jour.");
    return QStringLiteral("Utilisateur existant ajouté à la société.");
}

} // namespace

// Replaces the snapshot by a copy with the new user access, so a holder of the old shared pointer
// keeps reading unchanged data. The application values stay, as the first argument is nullopt.
// While there is no snapshot the answer is dropped. Nothing is drawn here: callers follow with
// _redraw().
void SettingsPage::_adoptUserAccess(Json userAccess)
{
    if (_data)
        _data = std::make_shared<const SettingsData>(_data->copyWith(std::nullopt, std::move(userAccess)));
}

SettingsUserWrites SettingsPage::_userWrites()
{
    // The callbacks may outlive the page; a QPointer turns null when the page is destroyed and
    // does not keep it alive.
    const QPointer<SettingsPage> self(this);
    SettingsUserWrites writes;
    writes.addUser = [self](WriteHandle write, Json payload) -> QCoro::Task<Json> {
        return self->_addCompanyUser(write, std::move(payload));
    };
    writes.updateProfile = [self](WriteHandle write, QString id, Json changes) -> QCoro::Task<void> {
        return self->_updateUserProfile(write, std::move(id), std::move(changes));
    };
    writes.passwordReset = [self](WriteHandle write, QString id) -> QCoro::Task<void> {
        return self->_sendUserPasswordReset(write, std::move(id));
    };
    writes.updateRoles = [self](WriteHandle write, QString id, QString code, QStringList roles) -> QCoro::Task<void> {
        return self->_updateUserRoles(write, std::move(id), std::move(code), std::move(roles));
    };
    writes.setActive = [self](WriteHandle write, QString id, bool active) -> QCoro::Task<void> {
        return self->_setCompanyUserActive(write, std::move(id), active);
    };
    // With the page gone, this gives a default-constructed service, and the reload below gives
    // _nothing() instead of a load.
    writes.service = [self]() { return self ? self->service() : SettingsService(); };
    writes.reload = [self]() -> QCoro::Task<void> { return self ? self->_reload(false) : SettingsPage::_nothing(); };
    return writes;
}

QCoro::Task<Json> SettingsPage::_addCompanyUser(WriteHandle write, Json payload)
{
    // A copy held by the coroutine, so the pending request does not rest on the page's own
    // service.
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await writer.addCompanyUser(write, std::move(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been destroyed during the await, so its members are touched only behind
    // this check. The data is adopted before the redraw, which would otherwise show the old
    // access.
    if (self) {
        if (answer) {
            _adoptUserAccess(json::objectAt(*answer, "data"));
            _redraw();
        }
        showSnackBar(this, answer ? settingsAddUserOutcome(*answer) : stripExceptionPrefix(errorText(failure)));
    }
    // The caller gets the exception too, even after the message was shown or when the page is
    // gone.
    if (failure)
        std::rethrow_exception(failure);
    co_return *answer;
}

// The service's answer is already the user access itself, not wrapped in "data" as in
// _addCompanyUser, so it is adopted directly. Success redraws without a message.
QCoro::Task<void> SettingsPage::_updateUserProfile(WriteHandle write, QString userId, Json changes)
{
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::exception_ptr failure;
    try {
        Json access = co_await writer.updateUserProfile(write, userId, std::move(changes));
        if (self) {
            _adoptUserAccess(std::move(access));
            _redraw();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Saved as typing stops, by no control: told here.
    if (self && failure)
        showSnackBar(this, stripExceptionPrefix(errorText(failure)));
    if (failure)
        std::rethrow_exception(failure);
}

// The three below run in a press, which tells their failure and, when no
// answer came, does what its control names before it is live again.

QCoro::Task<void> SettingsPage::_sendUserPasswordReset(WriteHandle write, QString userId)
{
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    // Not caught here: a failure leaves through the task and skips the message. The answer changes
    // no page data, so there is no redraw.
    const Json answer = co_await writer.sendUserPasswordReset(write, userId);
    const QString email = json::text(answer, "email");
    if (self)
        showSnackBar(this, email.isEmpty() ? QStringLiteral("Mail de réinitialisation envoyé.")
                                           : QStringLiteral("Mail de réinitialisation envoyé à ") + email + u'.');
}

QCoro::Task<void> SettingsPage::_updateUserRoles(WriteHandle write, QString userId, QString applicationCode, QStringList roles)
{
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    // The service takes the application code before the user id; both are strings, so a swap would
    // still compile.
    Json access = co_await writer.updateUserApplicationRoles(write, applicationCode, userId, roles);
    if (!self)
        co_return;
    _adoptUserAccess(std::move(access));
    _redraw();
    showSnackBar(this, QStringLiteral("Accès utilisateur mis à jour."));
}

QCoro::Task<void> SettingsPage::_setCompanyUserActive(WriteHandle write, QString userId, bool active)
{
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    Json access = co_await writer.setUserActive(write, active, userId);
    // The write has been accepted by now; only the update of the screen is given up.
    if (!self)
        co_return;
    _adoptUserAccess(std::move(access));
    _redraw();
    showSnackBar(this, active ? QStringLiteral("Utilisateur réactivé.") : QStringLiteral("Utilisateur désactivé"));
}
