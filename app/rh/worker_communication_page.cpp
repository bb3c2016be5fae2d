/*
 * Lists the mobile devices of one worker, lets an active one be revoked and sends the worker a
 * notification. The service gives the devices without a worker filter, so reload narrows the list
 * through devicesOf before _content draws the cards. A revocation runs from its button's press and
 * then reads the devices again. The notification takes another path: _notify opens a dialog whose
 * send button passes the typed note to rhSendNote, and a confirmation appears on the page once the
 * dialog has closed with that note. Both paths use the worker record and the service the page was
 * built with.
 */
#include "rh/worker_communication_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"
#include "rh/workers_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// What the notification dialog gives when sent: the title and the message.
using RhNote = std::pair<QString, QString>;

} // namespace

WorkerCommunicationPage::WorkerCommunicationPage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Communication et appareils"), nullptr, parent), _worker(std::move(worker)),
      _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-worker-communication"));
    setIcon(QStringLiteral("devices"));
    // Created before the launch at the end of the constructor, because reload loads and draws
    // through it.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    setBody(_area);

    auto* notify = new QPushButton(QStringLiteral("Notifier"));
    notify->setObjectName(QStringLiteral("rh-communication-notify"));
    TiskrelTheme::setVariant(notify, QStringLiteral("filled"));
    tiskrelSetButtonIcon(notify, QStringLiteral("send"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(notify, &QPushButton::clicked, this, [this] { launch(this, _notify()); });
    setFloatingActionButton(notify);
    launch(this, reload());
}

QList<Json> WorkerCommunicationPage::devicesOf(const QList<Json>& devices, const QString& workerId)
{
    // Keeps the order received: for the worker "7", devices whose worker ids are 7, 9 and 7 give
    // the first and the third. No match gives an empty list, which _content turns into the "Aucun
    // appareil" card.
    QList<Json> own;
    for (const Json& device : devices)
        if (json::textOf(json::at(device, "worker_id")) == workerId)
            own.append(device);
    return own;
}

QString WorkerCommunicationPage::deviceSubtitle(const Json& device)
{
    // An active device with no last activity reads "Actif · dernière activité inconnue". The state
    // comes from the same test on "active" that decides in _content whether a revoke button is
    // made, so text and button agree.
    return (json::isTrue(device, "active") ? QStringLiteral("Actif") : QStringLiteral("Révoqué")) + QStringLiteral(" · dernière activité ") +
           rhShownDate(json::at(device, "last_seen_at"), QStringLiteral("inconnue"));
}

QCoro::Task<void> WorkerCommunicationPage::reload()
{
    // Taken as text because devicesOf compares it with the text of each device's "worker_id".
    const QString id = json::textOf(json::at(_worker, "id"));
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.workerDevices());
    const std::optional<QList<Json>> devices = co_await std::move(loading);
    // Runs only with an answer. An empty list is an answer too and still draws the introduction
    // and the empty card.
    if (devices)
        _area->showContent(_content(devicesOf(*devices, id)));
}

QWidget* WorkerCommunicationPage::_content(const QList<Json>& devices)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-communication-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 88);
    column->setSpacing(10);
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Dossier travailleur"), QStringLiteral("Communication"),
                                           WorkersPanel::fullName(_worker) + QStringLiteral(" · notifications et appareils mobiles."),
                                           QStringLiteral("notifications")));
    if (devices.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("phonelink_off"), QStringLiteral("Aucun appareil"),
                                             QStringLiteral("Ce travailleur n’a enregistré aucun appareil mobile."));
        empty->setObjectName(QStringLiteral("rh-communication-empty"));
        column->addWidget(empty);
    }
    int index = 0;
    for (const Json& device : devices) {
        QFrame* card = rhCard(QStringLiteral("rh-device-%1").arg(index));
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("smartphone"), 24, [](const TiskrelColors& c) { return c.primary; }, card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The platform stands in when the device has no name.
        QLabel* title = plainLabel(json::text(device, "device_name", json::text(device, "platform")), card);
        title->setObjectName(QStringLiteral("rh-device-title-%1").arg(index));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* subtitle = plainLabel(deviceSubtitle(device), card);
        subtitle->setObjectName(QStringLiteral("rh-device-subtitle-%1").arg(index));
        subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        // A revoked device keeps its card but gets no button, so there is nothing to press a
        // second time after the reload.
        if (json::isTrue(device, "active")) {
            auto* revoke = new QToolButton(card);
            revoke->setObjectName(QStringLiteral("rh-device-revoke-%1").arg(index));
            revoke->setToolTip(QStringLiteral("Révoquer"));
            revoke->setAutoRaise(true);
            tiskrelSetButtonIcon(revoke, QStringLiteral("block"), 22, [](const TiskrelColors& c) { return c.error; });
            // Copied out of the record, because the press comes after this loop and the list it
            // walks are gone.
            const QString id = json::textOf(json::at(device, "id"));
            // The press supplies the write handle that _revoke passes on to the service. When the
            // outcome stays unknown, the devices are read again, and the list shows whether the
            // revocation took effect.
            onPressRun(revoke, this, [this, id](WriteHandle write) { return _revoke(write, id); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            line->addWidget(revoke);
        }
        column->addWidget(card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

QCoro::Task<void> WorkerCommunicationPage::_revoke(WriteHandle write, QString deviceId)
{
    // No confirmation: the revocation goes at once.
    co_await guarded(this, _service.revokeWorkerDevice(write, deviceId));
    // Reached when the call returned normally; an exception from it leaves this method first. The
    // reload replaces the card, which then reads "Révoqué" and has no button if the service
    // reports the device inactive.
    co_await reload();
}

namespace {

// Nothing sent without a title and a message.
QCoro::Task<void> rhSendNote(WriteHandle write, RhService service, QString workerId, RhNote note)
{
    // Both parts are trimmed before the test, so a title of spaces counts as empty. In that case
    // the coroutine ends normally without calling the service, and _notify has to repeat the test
    // before it reports anything.
    const QString title = note.first.trimmed();
    const QString message = note.second.trimmed();
    if (!title.isEmpty() && !message.isEmpty())
        (void)co_await service.sendNotification(write, message, title, workerId);
}

} // namespace

QCoro::Task<void> WorkerCommunicationPage::_notify()
{
    // Holds its own copies of the service and the worker's id, so the dialog can send without
    // reaching back into the page.
    WriteStep<QCoro::Task<void>(RhNote)> sendNote = [service = _service, id = json::textOf(json::at(_worker, "id"))](WriteHandle write,
                                                                                                                 RhNote note) {
        return rhSendNote(write, service, id, std::move(note));
    };
    FocusRoute::Builder builder = [sendNote](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* title = new QLineEdit;
        title->setObjectName(QStringLiteral("rh-notify-title"));
        column->addWidget(tiskrelInputDecoration(title, {.label = QStringLiteral("Titre")}));
        QPlainTextEdit* message = rhMessageField(3, 6, "rh-notify-message");
        column->addWidget(tiskrelInputDecoration(message, {.label = QStringLiteral("Message")}));
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("rh-notify-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        // Closes the route without a note, so the await at the end of _notify gets none and shows
        // no message.
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* send = new QPushButton(QStringLiteral("Envoyer"));
        send->setObjectName(QStringLiteral("rh-notify-send"));
        TiskrelTheme::setVariant(send, QStringLiteral("filled"));
        QObject::connect(send, &QPushButton::clicked, body, [body, title, message, sendNote] {
            // The fields are read once, at the press. The same copy is sent and given back by the
            // dialog, so typing during the sending changes neither.
            const RhNote note{title->text(), message->toPlainText()};
            WriteStep<QCoro::Task<void>()> write = [sendNote, note](WriteHandle handle) { return sendNote(handle, note); };
            // Launched on the body, which is also the context of the connection, so the save is
            // bound to the dialog's content and not to the page.
            launch(body, dialogSaveThenClose(body, note, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a notification sent cannot be looked up")}));
        });
        return new FocusDialog(QStringLiteral("Notifier le travailleur"), body, {cancel, send});
    };
    const std::optional<RhNote> note = co_await guarded(this, showFocusDialog<RhNote>(this, std::move(builder)));
    // A note coming back does not prove that one was sent, since rhSendNote skips blank ones. The
    // same trimmed test keeps "Notification envoyée." from appearing for a title "  " or an empty
    // message.
    if (note && !note->first.trimmed().isEmpty() && !note->second.trimmed().isEmpty())
        showSnackBar(this, QStringLiteral("Notification envoyée."));
}
