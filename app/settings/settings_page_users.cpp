// The settings page's writes of company users.
#include "settings/settings_page.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

namespace {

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

void SettingsPage::_adoptUserAccess(Json userAccess)
{
    if (_data)
        _data = std::make_shared<const SettingsData>(_data->copyWith(std::nullopt, std::move(userAccess)));
}

SettingsUserWrites SettingsPage::_userWrites()
{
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
    writes.service = [self]() { return self ? self->service() : SettingsService(); };
    return writes;
}

QCoro::Task<Json> SettingsPage::_addCompanyUser(WriteHandle write, Json payload)
{
    _saving = true;
    _redraw();
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await writer.addCompanyUser(write, std::move(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (answer)
            _adoptUserAccess(json::objectAt(*answer, "data"));
        _saving = false;
        _redraw();
        showSnackBar(this, answer ? settingsAddUserOutcome(*answer) : stripExceptionPrefix(errorText(failure)));
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return *answer;
}

QCoro::Task<void> SettingsPage::_updateUserProfile(WriteHandle write, QString userId, Json changes)
{
    _saving = true;
    _redraw();
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::exception_ptr failure;
    try {
        Json access = co_await writer.updateUserProfile(write, userId, std::move(changes));
        if (self)
            _adoptUserAccess(std::move(access));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _saving = false;
        _redraw();
        if (failure)
            showSnackBar(this, stripExceptionPrefix(errorText(failure)));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsPage::_sendUserPasswordReset(WriteHandle write, QString userId)
{
    _saving = true;
    _redraw();
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::exception_ptr failure;
    QString text;
    try {
        const Json answer = co_await writer.sendUserPasswordReset(write, userId);
        const QString email = json::text(answer, "email");
        text = email.isEmpty() ? QStringLiteral("Mail de réinitialisation envoyé.")
                               : QStringLiteral("Mail de réinitialisation envoyé à ") + email + u'.';
    } catch (...) {
        failure = std::current_exception();
        text = stripExceptionPrefix(errorText(failure));
    }
    if (self) {
        _saving = false;
        _redraw();
        showSnackBar(this, text);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsPage::_updateUserRoles(WriteHandle write, QString userId, QString applicationCode, QStringList roles)
{
    _saving = true;
    _redraw();
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    std::exception_ptr failure;
    try {
        Json access = co_await writer.updateUserApplicationRoles(write, applicationCode, userId, roles);
        if (self)
            _adoptUserAccess(std::move(access));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _saving = false;
        _redraw();
        showSnackBar(this, failure ? stripExceptionPrefix(errorText(failure)) : QStringLiteral("Accès utilisateur mis à jour."));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsPage::_setCompanyUserActive(WriteHandle write, QString userId, bool active)
{
    _saving = true;
    _redraw();
    const SettingsService writer = service();
    const QPointer<SettingsPage> self(this);
    QString text;
    try {
        Json access = co_await writer.setUserActive(write, active, userId);
        if (self)
            _adoptUserAccess(std::move(access));
        text = active ? QStringLiteral("Utilisateur réactivé.") : QStringLiteral("Utilisateur désactivé");
    } catch (const std::exception& failure) {
        text = stripExceptionPrefix(errorText(failure));
    }
    if (self) {
        _saving = false;
        _redraw();
        showSnackBar(this, text);
    }
}
