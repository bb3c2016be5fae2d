#include "gestion/stores/store_users_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/form_fields.h"
#include "gestion/stores/store_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The user objects of a list of the answer.
QList<Json> storeUserObjects(const Json& answer, const char* key)
{
    QList<Json> users;
    for (const Json& user : json::listAt(answer, key))
        if (user.is_object())
            users.append(user);
    return users;
}

} // namespace

StoreUsersDialog::StoreUsersDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent)
    : QWidget(parent), _route(route), _service(std::move(service)), _storeId(json::text(store, "id"))
{
    setObjectName(QStringLiteral("store-users"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(storeui::text(json::text(store, "name"), this, QStringLiteral("secondary")));
    column->addWidget(storeui::text(QStringLiteral("Les utilisateurs rattachés prennent commande dans leurs magasins. Sur un appareil réglé "
                                                   "sur ce magasin, seuls ses utilisateurs sont proposés au code PIN."),
                                    this, QStringLiteral("secondary")));
    auto* listBox = new QWidget(this);
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    column->addWidget(listBox);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("store-users-busy"));
    _bar->setRange(0, 0);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(3);
    column->addWidget(_bar);

    _attachRow = new QWidget(this);
    auto* attachLine = new QHBoxLayout(_attachRow);
    attachLine->setContentsMargins(0, 0, 0, 0);
    attachLine->setSpacing(8);
    _candidates = new QComboBox(_attachRow);
    _candidates->setObjectName(QStringLiteral("store-users-candidate"));
    _candidates->setPlaceholderText(QStringLiteral("Utilisateur à rattacher"));
    _candidates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _candidates->setMinimumContentsLength(16);
    connect(_candidates, &QComboBox::activated, this, [this](int index) {
        _candidate = _candidates->itemData(index).toString();
        _redraw();
    });
    attachLine->addWidget(tiskrelInputDecoration(_candidates, {.label = QStringLiteral("Utilisateur à rattacher")}), 1);
    _attach = new QPushButton(QStringLiteral("Rattacher"), _attachRow);
    _attach->setObjectName(QStringLiteral("store-users-attach"));
    TiskrelTheme::setVariant(_attach, QStringLiteral("filled"));
    connect(_attach, &QPushButton::clicked, this, [this] {
        if (_busy || !_candidate)
            return;
        const GestionService service = _service;
        _run(service.attachStoreUser(_storeId, *_candidate));
    });
    attachLine->addWidget(_attach, 0, Qt::AlignBottom);
    column->addWidget(_attachRow);
    _errorLabel = storeui::text(QString(), this, QStringLiteral("error"), QStringLiteral("store-users-error"));
    column->addWidget(_errorLabel);

    _close = new QPushButton(QStringLiteral("Fermer"));
    _close->setObjectName(QStringLiteral("store-users-close"));
    TiskrelTheme::setVariant(_close, QStringLiteral("text"));
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _load();
}

void StoreUsersDialog::_load()
{
    const GestionService service = _service;
    _run(service.storeUsers(_storeId));
}

void StoreUsersDialog::_run(QCoro::Task<Json> request)
{
    _busy = true;
    _error.reset();
    _redraw();
    launch(this, _finish(std::move(request)));
}

QCoro::Task<void> StoreUsersDialog::_finish(QCoro::Task<Json> request)
{
    try {
        Json answer = co_await guarded(this, std::move(request));
        _answer = std::move(answer);
        _candidate.reset();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _error = settingsError(failure);
    }
    _busy = false;
    _redraw();
}

void StoreUsersDialog::_redraw()
{
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = _list->parentWidget();
    const QList<Json> users = _answer ? storeUserObjects(*_answer, "users") : QList<Json>();
    const QList<Json> candidates = _answer ? storeUserObjects(*_answer, "candidates") : QList<Json>();
    if (!_answer) {
        if (_busy) {
            _list->addWidget(storeui::spinner(host, QStringLiteral("store-users-loading")));
        } else {
            auto* retry = new QPushButton(QStringLiteral("Réessayer"), host);
            retry->setObjectName(QStringLiteral("store-users-retry"));
            TiskrelTheme::setVariant(retry, QStringLiteral("outlined"));
            tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.primary; });
            connect(retry, &QPushButton::clicked, this, &StoreUsersDialog::_load);
            _list->addWidget(retry, 0, Qt::AlignLeft);
        }
    } else if (users.isEmpty()) {
        _list->addWidget(storeui::text(QStringLiteral("Aucun utilisateur rattaché : tous les utilisateurs de la société peuvent prendre commande ici."),
                                       host, {}, QStringLiteral("store-users-empty")));
    } else {
        for (const Json& user : users) {
            const QString id = json::text(user, "keycloak_id");
            QPushButton* remove = storeui::iconButton(QStringLiteral("person_remove"), QStringLiteral("Retirer du magasin"),
                                                      QStringLiteral("store-user-remove-") + id, nullptr);
            remove->setEnabled(!_busy);
            connect(remove, &QPushButton::clicked, this, [this, id] {
                if (_busy)
                    return;
                const GestionService service = _service;
                _run(service.detachStoreUser(_storeId, id));
            });
            QWidget* row = storeui::row(QStringLiteral("person"), json::text(user, "name"), QString(), remove, host);
            row->setObjectName(QStringLiteral("store-user-") + id);
            _list->addWidget(row);
        }
    }
    _bar->setVisible(_busy && _answer.has_value());

    // A new set of candidates starts the drop-down empty again.
    QStringList ids;
    for (const Json& candidate : candidates)
        ids.append(json::text(candidate, "keycloak_id"));
    if (ids != _shownCandidates) {
        _shownCandidates = ids;
        _candidates->clear();
        for (const Json& candidate : candidates)
            _candidates->addItem(json::text(candidate, "name"), json::text(candidate, "keycloak_id"));
        _candidates->setCurrentIndex(-1);
        _candidate.reset();
    }
    if (!_candidate)
        _candidates->setCurrentIndex(-1);
    _attachRow->setVisible(!candidates.isEmpty());
    _candidates->setEnabled(!_busy);
    _attach->setEnabled(_candidate.has_value() && !_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    if (QWidget* frame = parentWidget())
        frame->updateGeometry();
    QTimer::singleShot(0, this, [this] {
        if (_route)
            _route->relayout();
    });
}

QCoro::Task<void> openStoreUsersDialog(QWidget* context, GestionService service, Json store)
{
    FocusRoute::Builder builder = [service, store](FocusRoute* route) -> QWidget* {
        auto* body = new StoreUsersDialog(route, service, store);
        auto* frame = new FocusDialog(QStringLiteral("Utilisateurs du magasin"), body, body->actions());
        frame->setObjectName(QStringLiteral("store-users-frame"));
        return frame;
    };
    co_await showFocusDialog<bool>(context, std::move(builder));
}
