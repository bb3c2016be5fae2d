/*
 * Shows the notification templates, the rules and the workers' devices, and lets the user add a
 * template or a rule or revoke a device. Everything displayed comes from reload(), which fetches
 * the configuration and the devices, keeps the configuration in _configuration and builds new
 * content from both. The two create methods open a form dialog whose write passes through
 * _written, while revoke writes directly; both paths end in another reload, so no card is edited
 * in place. createRule takes its choices from _configuration and therefore depends on an earlier
 * load.
 */
#include "rh/notification_settings_panel.h"

#include "core/ui/plain_label.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using RhNotificationLoad = std::pair<Json, QList<Json>>;

// The service is taken by value so that it lives in the coroutine's frame across both waits. The
// requests run one after the other: if the first throws, the second is not made and no half-filled
// pair comes out.
QCoro::Task<RhNotificationLoad> rhConfigurationThenDevices(RhService service)
{
    Json configuration = co_await service.notificationConfiguration();
    QList<Json> devices = co_await service.workerDevices();
    co_return RhNotificationLoad{std::move(configuration), std::move(devices)};
}

// Keeps the strings in their order and skips other entries: ["leave.approved", 3,
// "document.published"] gives two events. The order matters because createRule preselects the
// first.
QStringList rhSupportedEvents(const Json& configuration)
{
    QStringList events;
    for (const Json& item : json::listAt(configuration, "supported_events"))
        if (item.is_string())
            events << json::qstr(item.get<std::string>());
    return events;
}

// The French words of the codes the configuration holds; an unknown code
// is shown as it came.
QString rhLabelOf(const QList<std::pair<const char*, const char*>>& table, const QString& code)
{
    // The first matching row wins. The label is converted from UTF-8 because the French words hold
    // accents, while the codes compared are plain Latin-1.
    for (const auto& [known, label] : table)
        if (code == QLatin1String(known))
            return QString::fromUtf8(label);
    return code;
}

QString rhChannelLabel(const QString& channel)
{
    return rhLabelOf({{"in_app", "Dans l’application"}, {"push", "Notification push"}, {"email", "E-mail"}}, channel);
}

// Names the event on the rule cards and in createRule's list. A supported event without a row here
// can still be chosen, under its bare code.
QString rhEventLabel(const QString& event)
{
    return rhLabelOf({{"document.published", "Document publié"},
                      {"leave.approved", "Congé approuvé"},
                      {"leave.rejected", "Congé refusé"},
                      {"training.reminder", "Rappel de formation"}},
                     event);
}

// The same two wordings are written again in createRule's audience list, so a change here has to
// be made there too.
QString rhAudienceLabel(const QString& audience)
{
    return rhLabelOf({{"worker", "Travailleur concerné"}, {"all", "Toute la société"}}, audience);
}

} // namespace

NotificationSettingsPanel::NotificationSettingsPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("notification-settings-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The area must exist before the first reload, which loads and draws through it. It is given
    // its own way to start a reload, as a callback that does not wait for the result.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    // A constructor cannot co_await, so the first load is launched and the panel is returned
    // before its content is there.
    launch(this, reload());
}

// Builds the request from its arguments alone. The texts are trimmed but not checked for being
// empty.
Json NotificationSettingsPanel::templateBody(const QString& code, const QString& name, const QString& title, const QString& body, bool push,
                                             bool email)
{
    Json sent = Json::object();
    sent["code"] = json::str(code.trimmed());
    sent["name"] = json::str(name.trimmed());
    sent["title_template"] = json::str(title.trimmed());
    sent["body_template"] = json::str(body.trimmed());
    // The in-app channel is always present; the switches only add to it. With push off and email
    // on, the list is ["in_app", "email"].
    Json channels = Json::array({"in_app"});
    if (push)
        channels.push_back("push");
    if (email)
        channels.push_back("email");
    sent["channels"] = std::move(channels);
    return sent;
}

// Six strings in a row, so the order of the arguments matters: interval fills reminder_minutes and
// count fills reminder_count.
Json NotificationSettingsPanel::ruleBody(const QString& event, const QString& templateId, const QString& audience, const QString& delay,
                                         const QString& interval, const QString& count)
{
    Json sent = Json::object();
    sent["event_code"] = json::str(event);
    sent["notification_template_id"] = json::str(templateId);
    sent["audience"] = json::str(audience);
    // A field that rhWhole cannot read is sent as 0 instead of stopping the write. A delay of "15"
    // with an unreadable interval gives 15 and 0.
    sent["delay_minutes"] = rhWhole(delay).value_or(0);
    sent["reminder_minutes"] = rhWhole(interval).value_or(0);
    sent["reminder_count"] = rhWhole(count).value_or(0);
    return sent;
}

// Falls back to the platform when the device has no name of its own.
QString NotificationSettingsPanel::deviceTitle(const Json& device)
{
    if (const std::optional<QString> name = json::optText(device, "device_name"))
        return *name;
    return json::text(device, "platform");
}

QString NotificationSettingsPanel::deviceSubtitle(const Json& device)
{
    const Json worker = json::objectAt(device, "worker");
    return json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name") + QStringLiteral(" · vu ") +
           rhShownDate(json::at(device, "last_seen_at"), QStringLiteral("-"));
}

QCoro::Task<void> NotificationSettingsPanel::reload()
{
    // The load runs through the area, which hands back an empty optional when there is no result
    // to draw. In that case _configuration and the content are not replaced from here.
    QCoro::Task<std::optional<RhNotificationLoad>> loading = _area->load(rhConfigurationThenDevices(_service));
    const std::optional<RhNotificationLoad> both = co_await std::move(loading);
    if (!both)
        co_return;
    // Stored just before the content is built, with no wait in between, so a press on the new
    // "Règle" button finds the same templates as those on screen.
    _configuration = both->first;
    _area->showContent(_content(both->first, both->second));
}

// Builds the whole view anew for each load. The numbers in the object names are positions in the
// current lists, not ids, so the same name can mean another entry after a reload.
QWidget* NotificationSettingsPanel::_content(const Json& configuration, const QList<Json>& devices)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-notification-settings-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    const QList<Json> templates = json::objectsAt(configuration, "templates");
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton* addTemplate = rhButton(QStringLiteral("rh-notif-template-add"), QStringLiteral("Modèle"), QStringLiteral("add"));
    QPushButton* addRule = rhButton(QStringLiteral("rh-notif-rule-add"), QStringLiteral("Règle"), QStringLiteral("rule"), true);
    // A rule must point to a template, so the button is off while there are none. createRule
    // checks again and also requires a supported event.
    addRule->setEnabled(!templates.isEmpty());
    // When the answer to a write never came, the list is loaded again, which shows whether the
    // server took it. Both create buttons and the revoke button work this way, unlike a
    // publication, which cannot be looked up.
    onPressRun(addTemplate, this, [this] { return createTemplate(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    onPressRun(addRule, this, [this] { return createRule(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    actions->addWidget(addTemplate);
    actions->addWidget(addRule);
    column->addLayout(actions);
    int index = 0;
    for (const Json& item : templates) {
        QStringList channels;
        for (const Json& channel : json::listAt(item, "channels"))
            channels << rhChannelLabel(json::textOf(channel));
        // The second line of text joins the code and the channel labels, for example "Dans
        // l’application, Notification push" for ["in_app", "push"], and the title template follows
        // on a line of its own.
        const RhLineCard card = rhLineCard(QStringLiteral("rh-notif-template-%1").arg(index++), json::text(item, "name"),
                                           json::text(item, "code") + QStringLiteral(" · ") + channels.join(QStringLiteral(", ")) +
                                               QLatin1Char('\n') + json::text(item, "title_template"));
        column->addWidget(card.card);
    }
    index = 0;
    for (const Json& rule : json::objectsAt(configuration, "rules")) {
        // The template's name is read from the object nested in the rule, not searched for by id
        // in the templates above.
        const RhLineCard card = rhLineCard(QStringLiteral("rh-notif-rule-%1").arg(index++), rhEventLabel(json::text(rule, "event_code")),
                                           QStringLiteral("Audience : ") + rhAudienceLabel(json::text(rule, "audience")) +
                                               QStringLiteral(" · modèle : ") +
                                               json::text(json::objectAt(rule, "template"), "name"),
                                           QStringLiteral("bolt"));
        column->addWidget(card.card);
    }
    column->addWidget(rhSectionTitle(QStringLiteral("Appareils travailleurs"), QStringLiteral("rh-notif-devices-title")));
    if (devices.isEmpty())
        column->addWidget(plainLabel(QStringLiteral("Aucun appareil push enregistré."), nullptr, "rh-notif-no-device"));
    index = 0;
    for (const Json& device : devices) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-notif-device-%1").arg(index), deviceTitle(device), deviceSubtitle(device));
        // Only an active device gets a button; the others show the "Révoqué" chip in the same
        // place.
        if (json::isTrue(device, "active")) {
            QToolButton* revoking = rhToneButton(QStringLiteral("rh-notif-revoke-%1").arg(index), QStringLiteral("Révoquer"), QStringLiteral("block"),
                                                 RhIconTone::danger);
            // The id is copied into the press because device is only a loop reference, gone by the
            // time the button is used.
            const QString id = json::textOf(json::at(device, "id"));
            onPressRun(revoking, this, [this, id](WriteHandle write) { return revoke(write, id); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            card.trailing->addWidget(revoking, 0, Qt::AlignVCenter);
        } else {
            card.trailing->addWidget(new RhChip(QStringLiteral("Révoqué"), DetailTone::secondary, QStringLiteral("rh-notif-device-%1-revoked").arg(index)),
                                     0, Qt::AlignVCenter);
        }
        column->addWidget(card.card);
        // Raised at the end of the turn, since the card and its button or chip share the same
        // number.
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

// The id is taken by value because the coroutine outlives the call that started it. The reload is
// awaited here, whereas _written only launches it. If the revocation throws, the reload below is
// not reached.
QCoro::Task<void> NotificationSettingsPanel::revoke(WriteHandle write, QString id)
{
    // The press holds until the list is drawn again without the device.
    co_await guarded(this, _service.revokeWorkerDevice(write, id));
    co_await reload();
}

// Opens the form and waits until the dialog is done. rhFormColumn sets column by reference, and
// the fields then appear in the order in which they are added to it.
QCoro::Task<void> NotificationSettingsPanel::createTemplate()
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* code = rhFormLine(column, QStringLiteral("Code"), QStringLiteral("rh-notif-code"));
    QLineEdit* name = rhFormLine(column, QStringLiteral("Nom"), QStringLiteral("rh-notif-name"));
    QLineEdit* title = rhFormLine(column, QStringLiteral("Titre modèle"), QStringLiteral("rh-notif-title"));
    QPlainTextEdit* text = rhMessageField(3, 3, "rh-notif-body");
    column->addWidget(tiskrelInputDecoration(text, {.label = QStringLiteral("Corps modèle")}));
    // Push starts on and e-mail off, so an untouched pair of switches gives ["in_app", "push"].
    QCheckBox* push = rhFormSwitch(column, QStringLiteral("Notification push"), QStringLiteral("rh-notif-push"), true);
    QCheckBox* email = rhFormSwitch(column, QStringLiteral("E-mail"), QStringLiteral("rh-notif-email"), false);
    // A reminder for the user only: templateBody sends placeholders exactly as typed.
    QLabel* variables = plainLabel(QStringLiteral("Variables : {{worker_first_name}}, {{document_title}}, {{leave_start}}, {{leave_end}}"));
    variables->setWordWrap(true);
    column->addWidget(variables);
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // This lambda is not a coroutine itself: it reads the fields at the moment it is called and
    // returns the task from _written. The field pointers must therefore still be valid at that
    // call, but the body built from them no longer needs them.
    actions.write = [this, code, name, title, text, push, email](WriteHandle write) -> QCoro::Task<RhWrite> {
        return _written(_service.createNotificationTemplate(
            write,
            templateBody(code->text(), name->text(), title->text(), text->toPlainText(), push->isChecked(), email->isChecked())));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouveau modèle"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-notif-template-confirm"), std::move(actions)));
}

QCoro::Task<void> NotificationSettingsPanel::createRule()
{
    const QList<Json> templates = json::objectsAt(_configuration, "templates");
    const QStringList events = rhSupportedEvents(_configuration);
    // Besides making an unusable form pointless, this protects the calls to first() below, which
    // need lists that are not empty.
    if (templates.isEmpty() || events.isEmpty())
        co_return;
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    // Each entry pairs the value to send with the text to show. Choosing "Congé approuvé" makes
    // currentData() return "leave.approved", which is what ruleBody receives.
    QList<std::pair<QString, QString>> eventEntries, templateEntries;
    for (const QString& event : events)
        eventEntries.append({event, rhEventLabel(event)});
    for (const Json& item : templates)
        templateEntries.append({json::textOf(json::at(item, "id")), json::text(item, "name")});
    QComboBox* event = rhFormChoice(column, {}, QStringLiteral("rh-notif-event"), eventEntries, events.first());
    QComboBox* chosen = rhFormChoice(column, {}, QStringLiteral("rh-notif-template"), templateEntries, templateEntries.first().first);
    QComboBox* audience = rhFormChoice(column, {}, QStringLiteral("rh-notif-audience"),
                                       {{QStringLiteral("worker"), QStringLiteral("Travailleur concerné")},
                                        {QStringLiteral("all"), QStringLiteral("Toute la société")}},
                                       QStringLiteral("worker"));
    QLineEdit* delay = rhFormLine(column, QStringLiteral("Délai avant envoi (minutes)"), QStringLiteral("rh-notif-delay"), QStringLiteral("0"), {}, true);
    QLineEdit* interval = rhFormLine(column, QStringLiteral("Intervalle des rappels (minutes)"), QStringLiteral("rh-notif-interval"),
                                     QStringLiteral("0"), {}, true);
    QLineEdit* count = rhFormLine(column, QStringLiteral("Nombre de rappels (0 à 10)"), QStringLiteral("rh-notif-count"), QStringLiteral("0"), {}, true);
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // The choices and texts are read when the form is sent, not when it opens. Left untouched, it
    // sends the first event, the first template, the audience "worker" and 0 for the three
    // numbers.
    actions.write = [this, event, chosen, audience, delay, interval, count](WriteHandle write) -> QCoro::Task<RhWrite> {
        return _written(_service.createNotificationRule(write, ruleBody(event->currentData().toString(), chosen->currentData().toString(),
                                                                 audience->currentData().toString(), delay->text(), interval->text(),
                                                                 count->text())));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouvelle règle"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-notif-rule-confirm"), std::move(actions)));
}

// Shared end of both create forms. The write is awaited first, so the reload asks for the lists
// after the server has answered. The reload is launched, not awaited, so the dialog learns of the
// success without waiting for the redraw. If the write throws, neither the reload nor
// RhWrite::sent is reached. The returned Json is dropped because the reload brings the new entry.
QCoro::Task<RhWrite> NotificationSettingsPanel::_written(QCoro::Task<Json> write)
{
    co_await guarded(this, std::move(write));
    launch(this, reload());
    co_return RhWrite::sent;
}
