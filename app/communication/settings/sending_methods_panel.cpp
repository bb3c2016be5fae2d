/*
 * Fills a settings pane with the sending methods the communication service returns, grouped by
 * channel, and starts the adding, editing, testing and deleting of a method. The first show starts
 * a load; its answer or its error text is kept as state, and the whole pane is redrawn from that,
 * so a row is not patched in place. Coming back to the application, closing the edit dialog and a
 * successful delete go through the same load again, while a sent test does not. Loads are
 * numbered, and one that was overtaken leaves the state as it is.
 */
#include "communication/settings/sending_methods_panel.h"

#include "communication/provider_logo.h"
#include "communication/settings/sending_method_dialog.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Matches the channel as the server spells it, case included. E-mail has no case of its own: it
// takes the primary tone at the end, as would a channel added to the section table without a tone
// here.
DetailTone methodsSectionTone(const QString& channel)
{
    if (channel == u"sms")
        return DetailTone::accent;
    if (channel == u"whatsapp")
        return DetailTone::success;
    if (channel == u"courrier")
        return DetailTone::warning;
    return DetailTone::primary;
}

// For a button with an icon and no text: the tip is also its accessible name, without which a
// screen reader would have nothing to say. The key becomes the object name, which has to differ
// from row to row.
QPushButton* methodsIconButton(const QString& icon, const QString& tip, const QString& key)
{
    auto* button = new QPushButton;
    button->setObjectName(key);
    // Qt reads a tooltip as rich text when it looks like markup, hence the conversion; the
    // accessible name is plain text and takes the tip as it is.
    button->setToolTip(plain_text::toolTip(tip));
    button->setAccessibleName(tip);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    return button;
}

// A row's two lines: the title (with what leads it) and the text.
QWidget* methodsRowTexts(QWidget* lead, const QString& title, const QString& text, const QString& key)
{
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // Null when the row has no logo; the title then starts at the left edge.
    if (lead)
        head->addWidget(lead, 0, Qt::AlignVCenter);
    auto* name = new TiskrelElidedLabel(title);
    name->setObjectName(key + QStringLiteral("-title"));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    // The stretch gives the title the width its lead leaves, and the label elides what does not
    // fit.
    head->addWidget(name, 1);
    column->addLayout(head);
    QLabel* second = plainLabel(text);
    second->setObjectName(key + QStringLiteral("-text"));
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    column->addWidget(second);
    return texts;
}

} // namespace

SettingsPaneHeader::SettingsPaneHeader(const QString& title, const QList<QWidget*>& actions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-pane-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 14);
    row->setSpacing(10);
    _title = plainLabel(title);
    _title->setObjectName(QStringLiteral("settings-pane-title"));
    _title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    row->addWidget(_title, 1);
    // Adding an action to the row makes the header its parent, so a caller passes fresh buttons
    // and does not delete them. They stand to the right of the title in list order.
    for (QWidget* action : actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
}

// The order here is the order of the sections on screen. _list draws methods only under these
// channels, so a new channel needs its entry here before its methods get rows.
const QList<SendingMethodsPanel::Section>& SendingMethodsPanel::sections()
{
    static const QList<Section> table{{"email", "E-mail", "alternate_email"},
                                      {"sms", "SMS", "sms"},
                                      {"whatsapp", "WhatsApp", "chat"},
                                      {"courrier", "Courrier", "local_post_office"}};
    return table;
}

// Builds the second line of a method's row from provider, account and connection state. A provider
// label "Gmail", no connected address, a "sender" setting of "Accueil" and an OAuth entry not yet
// connected give "Gmail · Accueil · Non connecté".
QString SendingMethodsPanel::methodText(const Json& method)
{
    QStringList parts;
    parts << json::text(method, "provider_label", json::text(method, "provider"));
    std::optional<QString> account = json::optText(method, "connected_email");
    const Json& settings = json::at(method, "settings");
    // The order is a priority: the first key that yields a text wins, and none is looked at once
    // the connected address is known.
    for (const char* key : {"from_address", "sender", "service_name", "phone_number_id", "organisation_id"})
        if (!account)
            account = json::optText(settings, key);
    parts << account.value_or(QString());
    // Only a method that carries an OAuth entry can be reported as not connected; for the others
    // the missing flag means nothing.
    if (!json::at(method, "oauth").is_null() && !json::isTrue(method, "oauth_connected"))
        parts << QStringLiteral("Non connecté");
    // An absent account was added as an empty string; it goes before the join, or the line would
    // show a separator with nothing after it.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// Only the progress pane is put up here. Nothing is requested until the panel is first shown, so
// building it among other settings panes costs no call.
SendingMethodsPanel::SendingMethodsPanel(CommunicationService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("sending-methods-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _show(loadPaneProgress("sending-methods-loading"));
}

void SendingMethodsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the panel becomes visible again; without this flag every
    // return would connect the state signal once more and start another load.
    if (_started)
        return;
    _started = true;
    // Recorded before connecting, so that the first state change is compared with the state the
    // application really was in.
    _applicationState = QGuiApplication::applicationState();
    _stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this, &SendingMethodsPanel::_onApplicationState);
    _reload();
}

void SendingMethodsPanel::_onApplicationState(Qt::ApplicationState state)
{
    // Only a change from another state to active counts, for example on return from the browser
    // where a consent was given. A panel hidden at that moment does not load, but the state is
    // still recorded for the next change.
    const bool cameBack = state == Qt::ApplicationActive && _applicationState != Qt::ApplicationActive;
    _applicationState = state;
    if (cameBack && isVisible())
        _reload();
}

void SendingMethodsPanel::_reload() { launch(this, _reloading()); }

// Not a coroutine itself: it takes the next number and hands back the load that carries it, so a
// caller can launch the task or await it. Every load has to start here, since calling _load with
// an older number would throw its answer away.
QCoro::Task<void> SendingMethodsPanel::_reloading()
{
    const int number = ++_number;
    _loading = true;
    return _load(number);
}

QCoro::Task<void> SendingMethodsPanel::_load(int number)
{
    // A local copy lives in the coroutine's frame for as long as the request is awaited, apart
    // from the panel's member.
    const CommunicationService service = _service;
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        // Cancelled is caught ahead of the general case and passed on, so that a cancelled load
        // does not end up as an error text in the pane.
        answer = co_await guarded(this, service.sendingMethods());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Kept in a local until the number is checked: an overtaken load must not replace the
        // result of a newer one with its failure.
        failure = settingsError(error);
    }
    // Only the newest load fills the pane.
    if (number != _number)
        co_return;
    // Reached by the newest load alone. With loads 1 and 2 under way, the answer of 1 is dropped
    // whether it comes first or last, and the loading flag stays set until 2 has ended. Answer and
    // failure are then set together, so exactly one of them holds a value when _draw runs.
    _loading = false;
    _answer = std::move(answer);
    _failure = std::move(failure);
    _draw();
}

// Swaps the single child of the column and takes ownership of the new pane through the layout.
void SendingMethodsPanel::_show(QWidget* pane)
{
    if (_pane) {
        _column->removeWidget(_pane);
        _pane->hide();
        // Deleted later, not at once: the old pane can hold the very button whose click led here,
        // and its signal may still be on the stack.
        _pane->deleteLater();
    }
    _pane = pane;
    _column->addWidget(pane, 1);
    pane->show();
}

void SendingMethodsPanel::_draw()
{
    // A failure replaces the whole pane, the add button included; the error text is itself the
    // button that loads again.
    if (_failure) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->addStretch(1);
        auto* retry = new QPushButton(*_failure);
        retry->setObjectName(QStringLiteral("sending-methods-retry"));
        TiskrelTheme::setVariant(retry, QStringLiteral("text"));
        tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(retry, &QPushButton::clicked, this, [this] { _reload(); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
        _show(holder);
        return;
    }
    const Json answer = _answer.value_or(Json::object());
    QList<Json> methods;
    // Entries that are not objects are skipped, so the row builders can count on reading fields
    // from each one.
    for (const Json& method : json::listAt(answer, "data"))
        if (method.is_object())
            methods.append(method);
    QList<Json> providers;
    for (const Json& provider : json::listAt(answer, "providers"))
        if (provider.is_object())
            providers.append(provider);
    const Json& platform = json::at(answer, "platform");

    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("sending-methods-pane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* add = new QPushButton(QStringLiteral("Ajouter"));
    add->setObjectName(QStringLiteral("sending-methods-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // A new method has to pick one of the offered providers, so without any there is nothing the
    // dialog could create.
    add->setEnabled(!providers.isEmpty());
    // Passing no method opens the form for a new one. The task from _reloading is what runs after
    // an unknown outcome, since only a fresh list can tell whether the method was created.
    onPressRun(add, this, [this] { return _edit(std::nullopt); }, {.unknown = AfterUnknown::reload([this] { return _reloading(); })});
    column->addWidget(new SettingsPaneHeader(QStringLiteral("Méthodes d’envoi"), {add}));

    // The platform's own e-mail sender counts as content: with it and no methods, the list is
    // still drawn, with that single row.
    if (methods.isEmpty() && !platform.is_object()) {
        column->addStretch(1);
        QLabel* empty = plainLabel(QStringLiteral("Aucune méthode d’envoi."));
        empty->setObjectName(QStringLiteral("sending-methods-empty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(1);
    } else {
        column->addWidget(_list(methods, platform), 1);
    }
    _show(pane);
}

// Walks the section table and gathers each channel's methods, which keep the server's order within
// their section. The returned scroll area holds everything, and the caller puts it in the pane.
QWidget* SendingMethodsPanel::_list(const QList<Json>& methods, const Json& platform)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(14);
    for (const Section& section : sections()) {
        const QString channel = QString::fromLatin1(section.channel);
        QList<QWidget*> rows;
        // Placed ahead of the methods, and enough by itself to make the e-mail section appear.
        if (channel == u"email" && platform.is_object())
            rows << _platformRow(platform);
        for (const Json& method : methods)
            if (json::text(method, "channel") == channel)
                rows << _methodRow(method);
        // Skipped before any widget is made, so a channel without methods leaves no empty block.
        if (rows.isEmpty())
            continue;
        auto* holder = new QWidget;
        auto* list = new QVBoxLayout(holder);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        for (QWidget* row : rows)
            list->addWidget(row);
        auto* block = new DetailSection(QString::fromUtf8(section.title), QString::fromLatin1(section.icon), holder, methodsSectionTone(channel));
        block->setObjectName(QStringLiteral("sending-methods-section-") + channel);
        column->addWidget(block);
    }
    // Takes up the spare height, so that a few short sections stay at the top and are not
    // stretched.
    column->addStretch(1);
    auto* scroll = tiskrelColumnScroll(inner, QStringLiteral("sending-methods-list"));
    return scroll;
}

// A plain frame, with no tap, test or delete: the row only informs, since the platform sender is
// not one of the methods that can be edited here.
QWidget* SendingMethodsPanel::_platformRow(const Json& platform)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("sending-method-platform"));
    TiskrelTheme::setRole(row, QStringLiteral("softCard"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 12, 10);
    layout->setSpacing(12);
    const QString text = json::text(platform, "provider_label", QStringLiteral("Mailjet")) + QStringLiteral(" · ") +
                         json::text(platform, "from_address") +
                         QStringLiteral("\nInclus pour toutes les sociétés : sert quand aucune autre méthode e-mail n’est choisie.");
    layout->addWidget(methodsRowTexts(nullptr, QStringLiteral("E-mail Tiskrel"), text, QStringLiteral("sending-method-platform")), 1);
    const bool inUse = json::isTrue(platform, "in_use");
    auto* chip = inUse ? new GestionStatusChip(QStringLiteral("confirmed"), QStringLiteral("Utilisé par défaut"))
                       : new GestionStatusChip(QStringLiteral("pending"), QStringLiteral("En réserve"));
    chip->setObjectName(QStringLiteral("sending-method-platform-status"));
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    return row;
}

// The id goes into the object names of the row and its parts: id 7 gives "sending-method-7", with
// "-title", "-status", "-test" and "-delete" for what it holds.
QWidget* SendingMethodsPanel::_methodRow(const Json& method)
{
    const QString id = json::text(method, "id");
    const QString key = QStringLiteral("sending-method-") + id;
    // The method is captured by value here and in the buttons below. The list it comes from is
    // local to _draw and is gone by the time of a tap.
    auto* row = new TapFrame([this, method] { launch(this, _edit(method)); });
    row->setObjectName(key);
    row->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setRole(row, QStringLiteral("softCard"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 8, 10);
    layout->setSpacing(10);
    // Stays null for the other providers, and methodsRowTexts then leaves the place out.
    ProviderLogo* logo = nullptr;
    const QString provider = json::text(method, "provider");
    if (provider == u"gmail")
        logo = new ProviderLogo(provider, 18);
    layout->addWidget(methodsRowTexts(logo, json::text(method, "name"), methodText(method), key), 1);
    const bool active = json::isTrue(method, "active");
    auto* chip = active ? new GestionStatusChip(QStringLiteral("confirmed"), QStringLiteral("Active"))
                        : new GestionStatusChip(QStringLiteral("cancelled"), QStringLiteral("Inactive"));
    chip->setObjectName(key + QStringLiteral("-status"));
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    // The test dialog asks for an e-mail address or a phone number, and a letter has neither, so
    // this channel gets no test button.
    if (json::text(method, "channel") != u"courrier") {
        QPushButton* test = methodsIconButton(QStringLiteral("send"), QStringLiteral("Envoyer un test"), key + QStringLiteral("-test"));
        onPressRun(test, this, [this, method] { return _test(method); }, {.unknown = AfterUnknown::reload([this] { return _reloading(); })});
        layout->addWidget(test, 0, Qt::AlignVCenter);
    }
    QPushButton* remove = methodsIconButton(QStringLiteral("delete_outline"), QStringLiteral("Supprimer"), key + QStringLiteral("-delete"));
    // The write handle given for this press is passed on to the delete. The test button takes
    // none, because its dialog gets its own when it submits.
    onPressRun(remove, this, [this, method](WriteHandle write) { return _delete(write, method); }, {.unknown = AfterUnknown::reload([this] { return _reloading(); })});
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// Opens the form on a copy of the method, or for a new one when there is none. The providers are
// gathered into a list of their own, so a load that replaces the answer while the dialog is open
// does not alter the choices.
QCoro::Task<void> SendingMethodsPanel::_edit(std::optional<Json> method)
{
    QList<Json> providers;
    for (const Json& provider : json::listAt(_answer.value_or(Json::object()), "providers"))
        if (provider.is_object())
            providers.append(provider);
    // Read again whatever the outcome: a method created before its connection failed is listed, and the next
    // "Ajouter" does not make it twice.
    (void)co_await guarded(this, showSendingMethodDialog(this, _service, std::move(providers), std::move(method)));
    _reload();
}

namespace {

// A free coroutine with its parameters by value: they are kept in its frame while the request
// runs. A lambda that was itself the coroutine would keep its captures in the lambda object, which
// may be gone sooner. Without an id or a recipient it ends normally and sends nothing.
QCoro::Task<void> sendingMethodTest(CommunicationService service, WriteHandle write, std::optional<qint64> id, QString recipient)
{
    if (id && !recipient.isEmpty())
        co_await service.testSendingMethod(write, *id, recipient);
}

} // namespace

// Asks for a recipient in a dialog that does the sending itself, then confirms in a snack bar once
// the dialog has closed.
QCoro::Task<void> SendingMethodsPanel::_test(Json method)
{
    const bool email = json::text(method, "channel") == u"email";
    const std::optional<qint64> id = json::optInt(method, "id");
    const CommunicationService service = _service;
    // Captures plain values and not the panel, so the dialog's widgets do not reach back into it.
    FocusRoute::Builder builder = [email, id, service](FocusRoute* route) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("sending-method-test-recipient"));
        const QString label = email ? QStringLiteral("Adresse e-mail") : QStringLiteral("Numéro de téléphone");
        field->setAccessibleName(label);
        field->setInputMethodHints(email ? (Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase) : Qt::ImhDialableCharactersOnly);
        column->addWidget(tiskrelInputDecoration(field, {.label = label}));
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("sending-method-test-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* send = new QPushButton(QStringLiteral("Envoyer"));
        send->setObjectName(QStringLiteral("sending-method-test-send"));
        TiskrelTheme::setVariant(send, QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // Shared by the button and the Enter key. Both connections have the body as context, so
        // they end with it and the raw field pointer is not used after the form is destroyed.
        const auto submit = [body, field, id, service] {
            // Trimmed once, so the recipient sent and the one the dialog closes with are the same
            // text.
            const QString recipient = field->text().trimmed();
            WriteStep<QCoro::Task<void>()> write = [service, id, recipient](WriteHandle handle) { return sendingMethodTest(service, handle, id, recipient); };
            launch(body, dialogSaveThenClose(body, recipient, std::move(write), {.unknown = AfterUnknown::nothingToRead("a test message records nothing")}));
        };
        QObject::connect(send, &QPushButton::clicked, body, submit);
        QObject::connect(field, &QLineEdit::returnPressed, body, submit);
        auto* dialog = new FocusDialog(QStringLiteral("Envoyer un test"), body, {cancel, send});
        dialog->setObjectName(QStringLiteral("sending-method-test-dialog"));
        field->setFocus();
        return dialog;
    };
    const std::optional<QString> recipient = co_await guarded(this, showFocusDialog<QString>(this, std::move(builder)));
    // Mirrors the conditions of sendingMethodTest: an empty field or a missing id sent nothing, so
    // nothing may be announced. A cancelled dialog brings no recipient at all.
    if (recipient && !recipient->isEmpty() && id)
        _snack(QStringLiteral("Message de test mis en file d’envoi."));
}

// Asks first, then deletes with the handle it was given, and loads the list again only after
// success.
QCoro::Task<void> SendingMethodsPanel::_delete(WriteHandle write, Json method)
{
    const QString title = QStringLiteral("Supprimer « ") + json::text(method, "name") + QStringLiteral(" » ?");
    FocusRoute::Builder builder = [title](FocusRoute* route) {
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("sending-method-delete-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* confirm = new QPushButton(QStringLiteral("Supprimer"));
        confirm->setObjectName(QStringLiteral("sending-method-delete-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->closeWith(false); });
        QObject::connect(confirm, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        auto* dialog = new FocusDialog(title, new QWidget, {cancel, confirm});
        dialog->setObjectName(QStringLiteral("sending-method-delete-dialog"));
        return dialog;
    };
    const std::optional<bool> confirmed = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // Closing the dialog without an answer counts as a refusal, so only an explicit press on the
    // confirm button goes further.
    if (!confirmed.value_or(false))
        co_return;
    const std::optional<qint64> id = json::optInt(method, "id");
    if (!id)
        co_return;
    const CommunicationService service = _service;
    try {
        co_await guarded(this, service.deleteSendingMethod(write, *id));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // The current exception can only be fetched inside the handler. The return that follows
        // leaves the list as it was drawn.
        tellFailure(this, std::current_exception());
        co_return;
    }
    _reload();
}

void SendingMethodsPanel::_snack(const QString& text) { showSnackBar(this, text); }
