/*
 * Builds the dialog that lists the users attached to one store and lets the operator detach them
 * or attach a candidate. The answer of a read, an attach or a detach replaces the stored one
 * through _keep, which also drops the pending choice. _redraw then derives the rows, the drop-down
 * and the button state from that answer and from isBusy(), so widgets hold no state of their own
 * to reconcile. Requests go through the base class helpers, except the re-read, which awaits its
 * answer itself.
 */
#include "gestion/stores/store_users_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "gestion/stores/store_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

StoreUsersDialog::StoreUsersDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent)
    : StoreListDialog(QStringLiteral("store-users"), route, store,
                      QStringLiteral("Les utilisateurs rattachés prennent commande dans leurs magasins. Sur un appareil réglé "
                                     "sur ce magasin, seuls ses utilisateurs sont proposés au code PIN."),
                      parent),
      _service(std::move(service)), _storeId(json::text(store, "id"))
{
    _attachRow = new QWidget(this);
    auto* attachLine = new QHBoxLayout(_attachRow);
    attachLine->setContentsMargins(0, 0, 0, 0);
    attachLine->setSpacing(8);
    _candidates = new QComboBox(_attachRow);
    _candidates->setObjectName(QStringLiteral("store-users-candidate"));
    _candidates->setPlaceholderText(QStringLiteral("Utilisateur à rattacher"));
    // Keeps the field about 16 characters wide whatever the length of the names, so a long one
    // cannot stretch the dialog.
    _candidates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _candidates->setMinimumContentsLength(16);
    // activated fires for a user's choice only, so the clear() and setCurrentIndex() calls in
    // _redraw never write _candidate. The redraw is what enables the attach button after a choice.
    connect(_candidates, &QComboBox::activated, this, [this](int index) {
        _candidate = _candidates->itemData(index).toString();
        _redraw();
    });
    attachLine->addWidget(tiskrelInputDecoration(_candidates, {.label = QStringLiteral("Utilisateur à rattacher")}), 1);
    _attach = new QPushButton(QStringLiteral("Rattacher"), _attachRow);
    _attach->setObjectName(QStringLiteral("store-users-attach"));
    TiskrelTheme::setVariant(_attach, QStringLiteral("filled"));
    // Attaching is the user's press on "Rattacher"; opening the dialog
    // only reads the list.
    _onChange(_attach, [this](WriteHandle write) { return _attachCandidate(write); });
    attachLine->addWidget(_attach, 0, Qt::AlignBottom);
    controls()->addWidget(_attachRow);
    // Called from the constructor body, this runs the override of this very class; the widgets
    // _redraw touches must exist by now.
    _load();
}

void StoreUsersDialog::_load()
{
    const GestionService service = _service;
    _read<Json>(service.storeUsers(_storeId), [this](Json answer) { _keep(std::move(answer)); });
}

// Dropping the choice with the old answer matters after an attach: the chosen user may no longer
// be a candidate.
void StoreUsersDialog::_keep(Json answer)
{
    _answer = std::move(answer);
    _candidate.reset();
}

QCoro::Task<void> StoreUsersDialog::_attachCandidate(WriteHandle write)
{
    if (!_candidate)
        co_return;
    const GestionService service = _service;
    // The write answers with a full users and candidates list, which is kept as it is, so no
    // second read follows.
    QCoro::Task<Json> attaching = service.attachStoreUser(write, _storeId, *_candidate);
    std::function<void(Json)> keep = [this](Json answer) { _keep(std::move(answer)); };
    co_await _change<Json>(std::move(attaching), std::move(keep));
}

// id is taken by value because the coroutine outlives the click that started it and the row it
// came from.
QCoro::Task<void> StoreUsersDialog::_detach(WriteHandle write, QString id)
{
    const GestionService service = _service;
    QCoro::Task<Json> detaching = service.detachStoreUser(write, _storeId, id);
    std::function<void(Json)> keep = [this](Json answer) { _keep(std::move(answer)); };
    co_await _change<Json>(std::move(detaching), std::move(keep));
}

// Unlike _load, this keeps the answer and redraws itself. If the await throws, neither line runs
// and the list on screen stays.
QCoro::Task<void> StoreUsersDialog::_readAgain()
{
    const GestionService service = _service;
    Json answer = co_await guarded(this, service.storeUsers(_storeId));
    _keep(std::move(answer));
    _redraw();
}

void StoreUsersDialog::_redraw()
{
    _clearList(_answer.has_value());
    QVBoxLayout* rows = list();
    QWidget* host = rows->parentWidget();
    const QList<Json> users = _answer ? json::objectsAt(*_answer, "users") : QList<Json>();
    const QList<Json> candidates = _answer ? json::objectsAt(*_answer, "candidates") : QList<Json>();
    // The empty message needs an answer: before the first one the list is merely unknown, and the
    // loop below adds nothing.
    if (_answer && users.isEmpty()) {
        rows->addWidget(storeui::text(QStringLiteral("Aucun utilisateur rattaché : tous les utilisateurs de la société peuvent prendre commande ici."),
                                       host, {}, QStringLiteral("store-users-empty")));
    } else {
        for (const Json& user : users) {
            const QString id = json::text(user, "keycloak_id");
            QPushButton* remove = storeui::iconButton(QStringLiteral("person_remove"), QStringLiteral("Retirer du magasin"),
                                                      QStringLiteral("store-user-remove-") + id, nullptr);
            _onChange(remove, [this, id](WriteHandle write) { return _detach(write, id); });
            QWidget* row = storeui::row(QStringLiteral("person"), json::text(user, "name"), QString(), remove, host);
            row->setObjectName(QStringLiteral("store-user-") + id);
            rows->addWidget(row);
        }
    }

    // A new set of candidates starts the drop-down empty again.
    QStringList ids;
    for (const Json& candidate : candidates)
        ids.append(json::text(candidate, "keycloak_id"));
    // The drop-down is refilled only when the ids or their order differ. Picking a name also
    // redraws, and a refill there would wipe the choice just made. With a and b shown, an answer
    // holding only b refills it.
    if (ids != _shownCandidates) {
        _shownCandidates = ids;
        _candidates->clear();
        for (const Json& candidate : candidates)
            _candidates->addItem(json::text(candidate, "name"), json::text(candidate, "keycloak_id"));
        _candidates->setCurrentIndex(-1);
        _candidate.reset();
    }
    // Needed even when the ids are unchanged: _keep may have dropped the choice while the
    // drop-down still shows the old name.
    if (!_candidate)
        _candidates->setCurrentIndex(-1);
    _attachRow->setVisible(!candidates.isEmpty());
    _candidates->setEnabled(!isBusy());
    setPressEnabled(_attach, _candidate.has_value() && !isBusy());
    _endRedraw(_answer.has_value());
}

QCoro::Task<void> openStoreUsersDialog(QWidget* context, GestionService service, Json store)
{
    // service and store are captured by copy, so the builder does not depend on this function's
    // parameters.
    FocusRoute::Builder builder = [service, store](FocusRoute* route) -> QWidget* {
        auto* body = new StoreUsersDialog(route, service, store);
        auto* frame = new FocusDialog(QStringLiteral("Utilisateurs du magasin"), body, body->actions());
        frame->setObjectName(QStringLiteral("store-users-frame"));
        return frame;
    };
    co_await showFocusDialog<bool>(context, std::move(builder));
}
