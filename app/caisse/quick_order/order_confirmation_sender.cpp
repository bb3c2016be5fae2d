/*
 * Offers to send an order's confirmation through the channels the server lists for that order. The
 * load fills _channels and _redraw turns them into buttons; a press runs _send, which asks for a
 * recipient in a dialog, sends the request and records the result in _sent or _error. The panel
 * holds no other display state: _redraw builds it anew from those three fields and the running
 * presses, so a change to them shows only after a redraw. Cancelled is rethrown by both
 * coroutines, so a cancelled wait is never reported as a failed one.
 */
#include "caisse/quick_order/order_confirmation_sender.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/save_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// code is the key used in the server's answer and in the request, label is what the seller reads,
// and icon is a name handed to materialIcon.
struct OrderChannel {
    const char* code;
    const char* label;
    const char* icon;
};

// This table decides which channels can appear. _load drops a code that has no row here, so
// _redraw can count on finding an icon and a label for each channel it draws.
constexpr OrderChannel kOrderChannels[] = {
    {"email", "E-mail", "alternate_email"},
    {"sms", "SMS", "sms"},
    {"whatsapp", "WhatsApp", "chat"},
};

// The comparison is exact and case-sensitive: "sms" is found, "SMS" gives null. The pointer refers
// to the constant table, so it stays valid for the whole run.
const OrderChannel* orderChannel(const QString& code)
{
    for (const OrderChannel& channel : kOrderChannels)
        if (code == QLatin1String(channel.code))
            return &channel;
    return nullptr;
}

// Widgets are released with deleteLater because a redraw can be started by one of the buttons
// being removed, whose signal may still be on the stack. Nested layouts are emptied first;
// otherwise the widgets placed in them would stay behind as children of the panel.
void senderClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* inner = item->layout())
            senderClearLayout(inner);
        // Deleting a widget's item leaves the widget itself alone, while for a nested layout the
        // item is the layout, so this line frees it.
        delete item;
    }
}

} // namespace

_RecipientDialog::_RecipientDialog(QString channel, QString label, QString recipient, Json methods, FocusRoute* route,
                                   QWidget* parent)
    : CaisseDialogSurface(parent), _route(route)
{
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    QLabel* title = plainLabel(QStringLiteral("Envoyer par ") + label);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(title);

    // Every code other than "email" is treated as a phone channel, which covers both SMS and
    // WhatsApp. A new channel with another kind of address needs a case here.
    const bool email = channel == u"email";
    QLabel* caption = plainLabel(email ? QStringLiteral("Adresse e-mail") : QStringLiteral("Numéro de téléphone"));
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    layout->addWidget(caption);
    controller = new QLineEdit(recipient);
    controller->setObjectName(QStringLiteral("quick-order-recipient"));
    // The hints steer an on-screen keyboard and do not validate the text; _submit refuses only a
    // blank one.
    controller->setInputMethodHints(email ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly);
    connect(controller, &QLineEdit::returnPressed, this, [this] { _submit(); });
    layout->addWidget(controller);

    // Stays empty when the server sends no array of methods; the dialog then asks for the
    // recipient only.
    QList<QPair<qint64, QString>> options;
    if (methods.is_array())
        for (const Json& method : methods) {
            // An entry is kept only if its id is a JSON number that converts to a whole qint64. An
            // id written as text, such as "3", is skipped, and the entries after it are still
            // read.
            const std::optional<double> id = json::doubleOf(json::at(method, "id"));
            const std::optional<qint64> whole = id ? checked::truncated(*id) : std::nullopt;
            if (!json::at(method, "id").is_number() || !whole)
                continue;
            const Json& name = json::at(method, "name");
            options.append({*whole, name.is_string() ? json::qstr(name.get<std::string>())
                                                                       : json::textOf(name)});
        }
    // The first method is the default even when no list is shown. With one method it is sent
    // without asking; with none methodId stays empty and _send leaves method_id out of the
    // request.
    if (!options.isEmpty())
        methodId = options.first().first;
    if (options.size() >= 2) {
        QLabel* with = plainLabel(QStringLiteral("Envoyer avec"));
        TiskrelTheme::setTextRole(with, QStringLiteral("secondary"));
        layout->addWidget(with);
        _methods = new QComboBox;
        _methods->setObjectName(QStringLiteral("quick-order-recipient-method"));
        // The list is filled before the signal is connected, because adding the first item already
        // moves the current index from -1 to 0. methodId holds that first id from the default
        // above.
        for (const auto& [id, name] : options)
            _methods->addItem(name, QVariant::fromValue(id));
        connect(_methods, &QComboBox::currentIndexChanged, this,
                [this](int index) { methodId = _methods->itemData(index).toLongLong(); });
        layout->addWidget(_methods);
    }

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    // Closing without a value leaves _send with no recipient, so it stops before any request.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    auto* send = new QPushButton(QStringLiteral("Envoyer"));
    send->setObjectName(QStringLiteral("quick-order-recipient-send"));
    TiskrelTheme::setVariant(send, QStringLiteral("filled"));
    connect(send, &QPushButton::clicked, this, [this] { _submit(); });
    row->addWidget(cancel);
    row->addWidget(send);
    layout->addLayout(row);
    controller->setFocus();
}

// Reached from both the Enter key and the send button. A text of spaces only is trimmed to nothing
// and the dialog simply stays open.
void _RecipientDialog::_submit()
{
    const QString recipient = controller->text().trimmed();
    if (recipient.isEmpty() || !_route)
        return;
    _route->closeWith(OrderRecipient{recipient, methodId});
}

// The API object is kept by reference and must outlive this widget. onActivity may be empty; it is
// tested before each call.
OrderConfirmationSender::OrderConfirmationSender(CaisseApi& api, QString orderUuid, std::function<void()> onActivity,
                                                 QWidget* parent)
    : QWidget(parent), _api(api), _orderUuid(std::move(orderUuid)), _onActivity(std::move(onActivity))
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
    // Drawn once with no channels, which hides the panel until the load has found some.
    _redraw();
    launch(this, _load());
}

QString OrderConfirmationSender::channelLabel(const QString& code)
{
    const OrderChannel* channel = orderChannel(code);
    return channel ? QString::fromUtf8(channel->label) : QString();
}

QStringList OrderConfirmationSender::channels() const
{
    QStringList codes;
    for (const auto& channel : _channels)
        codes << channel.first;
    return codes;
}

// The channels are gathered in a local list and stored only once all are read, so a bad entry
// cannot leave half a list. _loaded turns true after a failure too: it says that the attempt
// ended, not that it succeeded.
QCoro::Task<void> OrderConfirmationSender::_load()
{
    try {
        QCoro::Task<Json> loading = TerminalOrdersService(_api).quickOrderDelivery(_orderUuid);
        const Json delivery = co_await guarded(this, std::move(loading));
        const Json& channels = json::at(delivery, "channels");
        QList<QPair<QString, Json>> kept;
        if (channels.is_object())
            for (const auto& [code, channel] : channels.items()) {
                // An unknown code is skipped before its value is looked at, so {"other": 1, "sms":
                // {}} still offers SMS. A known code whose value is not an object throws instead,
                // and then no channel is offered at all.
                if (!orderChannel(json::qstr(code)))
                    continue;
                if (!channel.is_object())
                    throw FormatException(QStringLiteral("channels"));
                kept.append({json::qstr(code), channel});
            }
        _channels = kept;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The panel stays out of the way when the channels cannot be read.
        _channels.clear();
    }
    _loaded = true;
    _redraw();
    emit loadEnded();
}

// The activity callback runs once at the press and again when the recipient is chosen, since the
// dialog may stay open for a long time in between. Only then is the request built and sent.
QCoro::Task<void> OrderConfirmationSender::_send(WriteHandle write, QString code)
{
    if (_onActivity)
        _onActivity();
    Json channel;
    for (const auto& entry : _channels)
        if (entry.first == code)
            channel = entry.second;
    const Json methods = json::at(channel, "methods");
    // A proposal that is not a string opens the dialog with an empty field rather than failing.
    const Json& proposed = json::at(channel, "recipient");
    const QString recipient = proposed.is_string() ? json::qstr(proposed.get<std::string>()) : QString();
    const QString label = channelLabel(code);
    // The lambda captures copies, so it does not depend on how long the channel entry or this
    // function's locals stay in place.
    std::function<QWidget*(FocusRoute*)> builder = [code, label, recipient, methods](FocusRoute* route) -> QWidget* {
        return new _RecipientDialog(code, label, recipient, methods, route);
    };
    QCoro::Task<std::optional<OrderRecipient>> asking = showCaisseDialog<OrderRecipient>(std::move(builder), this);
    const std::optional<OrderRecipient> chosen = co_await guarded(this, std::move(asking));
    // A dismissed dialog changes nothing: an earlier error is still shown, because it is cleared
    // only further down.
    if (!chosen)
        co_return;

    if (_onActivity)
        _onActivity();
    _error.reset();
    _redraw();
    Json body = Json::object();
    body["channel"] = json::str(code);
    body["recipient"] = json::str(chosen->recipient);
    if (chosen->methodId)
        body["method_id"] = *chosen->methodId;
    try {
        QCoro::Task<Json> sending = TerminalOrdersService(_api).sendQuickOrder(write, _orderUuid, body);
        const Json data = co_await guarded(this, std::move(sending));
        if (!data.is_object())
            throw FormatException(QStringLiteral("data"));
        // The server's own form of the recipient is shown when it returns one; otherwise the text
        // the seller entered is used.
        const Json& used = json::at(data, "recipient");
        const QString sentTo = used.is_string() ? json::qstr(used.get<std::string>()) : chosen->recipient;
        // Each channel has one entry. Sending by e-mail to A, by SMS to B, then by e-mail to C
        // leaves e-mail with C first and SMS with B second.
        bool known = false;
        for (auto& entry : _sent)
            if (entry.first == code) {
                entry.second = sentTo;
                known = true;
            }
        if (!known)
            _sent.append({code, sentTo});
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
        // The first message of the first field in error is more precise than the general one, so
        // it wins. Both emptiness tests are needed before first() may be called on the outer and
        // the inner container.
        const auto& errors = failure.errors();
        _error = !errors.isEmpty() && !errors.first().isEmpty() ? errors.first().first() : failure.message();
    } catch (...) {
        // An answer the till cannot read: nothing is recorded as sent.
        _error = QStringLiteral("Réponse du serveur illisible.");
    }
    _redraw();
}

// Also runs as the busy callback of each press, which is how the ring and the disabled buttons
// appear at the start and go at the end.
void OrderConfirmationSender::_redraw()
{
    senderClearLayout(_layout);
    setVisible(!_channels.isEmpty());
    if (_channels.isEmpty())
        return;
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QLabel* heading = plainLabel(QStringLiteral("Envoyer la confirmation au client"));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
    _layout->addWidget(heading);

    auto* buttons = new QWidget;
    auto* flow = new TiskrelFlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // One confirmation at a time: while a channel's press runs the others wait.
    bool anySending = false;
    // This needs its own pass: the first button must already know whether the last channel is
    // sending.
    for (const auto& [code, channel] : _channels)
        anySending = anySending || isPressRunning(this, QStringLiteral("send-") + code);
    for (const auto& [code, channel] : _channels) {
        bool sent = false;
        for (const auto& entry : _sent)
            sent = sent || entry.first == code;
        // Not null here, because _load keeps only codes found in the table.
        const OrderChannel* known = orderChannel(code);
        const bool sendingThis = isPressRunning(this, QStringLiteral("send-") + code);
        const QString icon = sent ? QStringLiteral("check") : QString::fromLatin1(known->icon);
        auto* button = new QPushButton(materialIcon(icon, 18, colors.primary), channelLabel(code));
        if (sendingThis)
            tiskrelButtonRing(button);
        button->setObjectName(QStringLiteral("quick-order-send-") + code);
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        // A copy is captured because code refers to an element of _channels, while the lambda
        // lives as long as the button.
        const QString chosen = code;
        // The key, for example "send-sms", must be built exactly as in the isPressRunning calls
        // above, or the ring and the waiting of the other buttons would be lost.
        onPressRun(button, this, [this, chosen](WriteHandle write) { return _send(write, chosen); },
                   {.unknown = AfterUnknown::notOfferedAgain("a confirmation sent cannot be looked up"),
                    .key = QStringLiteral("send-") + chosen,
                    .busy = [this](bool) { _redraw(); }});
        if (anySending && !sendingThis)
            setPressEnabled(button, false);
        flow->addWidget(button);
    }
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(buttons);
    centred->addStretch();
    _layout->addLayout(centred);

    for (const auto& [code, recipient] : _sent) {
        QLabel* line = plainLabel(channelLabel(code) + QStringLiteral(" envoyé à ") + recipient + u'.');
        line->setAlignment(Qt::AlignHCenter);
        _layout->addWidget(line);
    }
    if (_error) {
        QLabel* error = plainLabel(*_error);
        error->setObjectName(QStringLiteral("quick-order-send-error"));
        error->setAlignment(Qt::AlignHCenter);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
        _layout->addWidget(error);
    }
}
