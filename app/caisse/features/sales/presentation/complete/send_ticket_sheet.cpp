/*
 * Lets the cashier pick a channel and a recipient for a sale's ticket and has the server send it.
 * The constructor builds the frame in its loading state and launches _load, which keeps the
 * server's channels or an error, has _rebuild swap the middle of the dialog and lets _choose
 * preset the first channel. After that _refresh redraws the existing widgets from _channel, _error
 * and the running state of the press. The button and the Enter key both start _send under
 * kSendKey; success closes the dialog, a refusal leaves it open with a message.
 */
#include "caisse/features/sales/presentation/complete/send_ticket_sheet.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The key is both the member name under the answer's "channels" and the value sent back as
// "channel", so it has to match the server's spelling.
struct SendChannel {
    const char* key;
    const char* label;
    const char* icon;
};

// The order of the choices on screen.
constexpr SendChannel kSendChannels[] = {{"sms", "SMS", "sms"}, {"whatsapp", "WhatsApp", "chat"}, {"email", "E-mail", "alternate_email"}};

QString sendChannelLabel(const QString& key)
{
    for (const SendChannel& channel : kSendChannels)
        if (key == QLatin1String(channel.key))
            return QString::fromUtf8(channel.label);
    return key;
}

const QString kSendConnectionText = QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin.");

} // namespace

SendTicketDialog::SendTicketDialog(FocusRoute* route, CaisseApi& api, QString saleUuid, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api), _saleUuid(std::move(saleUuid))
{
    setObjectName(QStringLiteral("caisse-send-ticket-dialog"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("send"), QStringLiteral("Envoyer le ticket")));
    _content = new QWidget;
    layout->addWidget(_content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _close = new QPushButton(QStringLiteral("Fermer"));
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _sendButton = new QPushButton;
    _sendButton->setObjectName(QStringLiteral("caisse-send-ticket-send"));
    TiskrelTheme::setVariant(_sendButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_sendButton, QStringLiteral("send"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // Shares kSendKey with the Enter key's press in _rebuild, so isPressRunning in _refresh sees a
    // send whichever way it began.
    onPressRun(_sendButton, this, [this](WriteHandle write) { return _send(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a ticket sent cannot be looked up"), .key = kSendKey, .busy = [this](bool) { _refresh(); }});
    actions->addWidget(_close);
    actions->addWidget(_sendButton);
    layout->addLayout(actions);
    // Runs once the buttons exist, because the _refresh at its end uses _close and _sendButton
    // without a null check. _loading is still true, so this pass draws the progress bar.
    _rebuild();
    launch(this, _load());
}

QStringList SendTicketDialog::_available() const
{
    QStringList keys;
    for (const SendChannel& channel : kSendChannels) {
        const auto found = _channels.find(QString::fromUtf8(channel.key));
        if (found == _channels.end())
            continue;
        // A channel counts only when "available" is the boolean true: absent, null, 1 or "true"
        // leave it out. The type is tested first because get<bool> throws on other types.
        const auto available = found->find("available");
        if (available != found->end() && available->is_boolean() && available->get<bool>())
            keys.append(QString::fromUtf8(channel.key));
    }
    return keys;
}

QCoro::Task<void> SendTicketDialog::_load()
{
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_api).delivery(_saleUuid);
        const Json delivery = co_await guarded(this, std::move(asking));
        const Json* data = delivery.is_object() ? &delivery : nullptr;
        if (!data)
            throw FormatException(QStringLiteral("data"));
        // Filled apart and moved into _channels only when the whole answer has been read. A valid
        // "sms" followed by an "email" that is a string throws, and no channel is offered.
        QMap<QString, Json> channels;
        const auto listed = data->find("channels");
        // A missing or null "channels" is no error: the map stays empty and _rebuild shows the
        // hint about the settings.
        if (listed != data->end() && !listed->is_null()) {
            if (!listed->is_object())
                throw FormatException(QStringLiteral("channels"));
            // Keys outside the fixed table are none of the till's business.
            for (const SendChannel& channel : kSendChannels) {
                const auto entry = listed->find(channel.key);
                if (entry == listed->end())
                    continue;
                if (!entry->is_object())
                    throw FormatException(QStringLiteral("channels"));
                channels.insert(QString::fromUtf8(channel.key), *entry);
            }
        }
        _channels = std::move(channels);
    } catch (const Cancelled&) {
        // Rethrown ahead of the catch-all, which would turn a cancellation into a connection
        // message and go on using the dialog.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kSendConnectionText;
    }
    _loading = false;
    const QStringList available = _available();
    // _loading is cleared first so that _rebuild draws the choices, and _choose follows because it
    // writes into the _recipient created there. After a failure the list is empty, so _choose does
    // not run and cannot wipe the error.
    _rebuild();
    if (!available.isEmpty())
        _choose(available.first());
}

void SendTicketDialog::_choose(const QString& channel)
{
    _channel = channel;
    const Json info = _channels.value(channel);
    const auto recipient = info.find("recipient");
    // Replaces whatever was typed, with an empty field when the server gave no string. A number
    // typed under SMS is gone after a switch to E-mail.
    _recipient->setText(recipient != info.end() && recipient->is_string() ? QString::fromStdString(recipient->get<std::string>()) : QString());
    _error.reset();
    // setText refreshes through textChanged only when the text differs, and before the error is
    // cleared. If SMS and WhatsApp have the same number, this call alone moves the highlight.
    _refresh();
}

QCoro::Task<void> SendTicketDialog::_send(WriteHandle write)
{
    const QString recipient = _recipient ? _recipient->text().trimmed() : QString();
    // The button is enabled by the channel alone, so a blank recipient is stopped here, before the
    // server is asked.
    if (!_channel || recipient.isEmpty())
        co_return;
    const QString channel = *_channel;
    _error.reset();
    _refresh();
    try {
        QCoro::Task<void> sending = TerminalSalesService(_api).sendTicket(
            write, _saleUuid, Json{{"channel", channel.toStdString()}, {"recipient", recipient.toStdString()}});
        co_await guarded(this, std::move(sending));
    } catch (const Cancelled&) {
        throw;
    } catch (const CaisseOutcomeUnknown&) {
        // No answer: the press tells it, and the send is not offered again.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        // An unknown outcome can also arrive as another exception type. It has to leave _send as
        // an exception, since storing it in _error would present it to the press as an ordinary
        // end.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        _error = kSendConnectionText;
    }
    if (_error) {
        _refresh();
        co_return;
    }
    // Read before the close, while the dialog still sits in its window; the message is shown there
    // afterwards.
    QWidget* window = this->window();
    if (_route)
        _route->close();
    showSnackBar(window, QStringLiteral("Ticket envoyé par ") + sendChannelLabel(channel) + u'.');
}

void SendTicketDialog::_rebuild()
{
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    // replaceWidget hands back the old widget's layout item, which the caller has to delete. The
    // old widget itself stays a child of the dialog, hence the hide and the deleteLater.
    delete layout()->replaceWidget(_content, content);
    _content->hide();
    _content->deleteLater();
    _content = content;
    // These belonged to the old content, which is about to be destroyed. _refresh skips them while
    // null, as during loading or when no channel is available.
    _recipient = nullptr;
    _recipientLabel = nullptr;
    _selector = nullptr;
    if (_loading) {
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(120);
        body->addWidget(progress, 0, Qt::AlignHCenter);
    } else {
        const QStringList available = _available();
        // After a failed load the list is empty too, but then the error line speaks and this hint
        // would mislead.
        if (available.isEmpty() && !_error) {
            auto* none = new QLabel(QStringLiteral("Aucun canal d’envoi n’est configuré (Gestion → Paramètres → SMS ou E-mails)."));
            none->setWordWrap(true);
            body->addWidget(none);
        }
        if (!available.isEmpty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            _selector = new QButtonGroup(content);
            _selector->setExclusive(true);
            for (const QString& key : available) {
                for (const SendChannel& channel : kSendChannels) {
                    if (key != QLatin1String(channel.key))
                        continue;
                    auto* segment = new QPushButton(QString::fromUtf8(channel.label));
                    // _refresh finds the chosen segment by building this name again from _channel,
                    // so the prefix has to be the same in both places.
                    segment->setObjectName(QStringLiteral("caisse-send-channel-") + key);
                    segment->setCheckable(true);
                    tiskrelSetButtonIcon(segment, QString::fromUtf8(channel.icon), 18, [](const TiskrelColors& c) { return c.primary; });
                    _selector->addButton(segment);
                    connect(segment, &QPushButton::clicked, this, [this, key] { _choose(key); });
                    row->addWidget(segment, 1);
                }
            }
            body->addLayout(row);
            _recipientLabel = new QLabel;
            body->addWidget(_recipientLabel);
            _recipient = new QLineEdit;
            _recipient->setObjectName(QStringLiteral("caisse-send-recipient"));
            connect(_recipient, &QLineEdit::returnPressed, this,
                    [this] {
                        runPress(_sendButton, this, [this](WriteHandle write) { return _send(write); },
                                 {.unknown = AfterUnknown::notOfferedAgain("a ticket sent cannot be looked up"), .key = kSendKey,
                                  .busy = [this](bool) { _refresh(); }});
                    });
            connect(_recipient, &QLineEdit::textChanged, this, [this] { _refresh(); });
            body->addWidget(_recipient);
        }
    }
    _errorLine = new QLabel;
    _errorLine->setObjectName(QStringLiteral("caisse-send-error"));
    // Server messages land here; as plain text, a "<" in them is shown as written.
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLine, QStringLiteral("error"));
    body->addWidget(_errorLine);
    _refresh();
}

void SendTicketDialog::_refresh()
{
    const bool sending = isPressRunning(this, kSendKey);
    const bool email = _channel == u"email";
    if (_recipientLabel)
        _recipientLabel->setText(email ? QStringLiteral("Adresse e-mail") : QStringLiteral("Numéro de téléphone"));
    if (_recipient) {
        _recipient->setAccessibleName(_recipientLabel->text());
        _recipient->setInputMethodHints(email ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly);
        _recipient->setEnabled(!sending);
    }
    if (_selector) {
        for (QAbstractButton* segment : _selector->buttons()) {
            segment->setEnabled(!sending);
            const bool chosen = _channel && segment->objectName() == QStringLiteral("caisse-send-channel-") + *_channel;
            // Needed for the first channel, which _load chooses without a click. On a click Qt has
            // already checked the segment and, the group being exclusive, unchecked the other.
            if (chosen != segment->isChecked())
                segment->setChecked(chosen);
            // The chosen channel stands out as the filled segment.
            TiskrelTheme::setVariant(segment, chosen ? QStringLiteral("filled") : QString());
        }
    }
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(bool(_error));
    _close->setEnabled(!sending);
    setPressEnabled(_sendButton, _channel.has_value());
    _sendButton->setText(QStringLiteral("Envoyer"));
    if (_route) {
        // The height of wrapped labels depends on the width, so the layout is brought up to date
        // and then asked for its height at the fixed 420. The height is fixed too, so a new error
        // line gets room only through this.
        layout()->activate();
        setFixedHeight(layout()->totalHeightForWidth(width()));
        _route->relayout();
    }
}

QCoro::Task<void> openSendTicketSheet(QWidget* context, CaisseApi& api, QString saleUuid)
{
    // The builder keeps a pointer to api but its own copy of saleUuid, so api has to outlive the
    // dialog.
    CaisseApi* held = &api;
    std::function<QWidget*(FocusRoute*)> builder = [held, saleUuid](FocusRoute* route) -> QWidget* {
        return new SendTicketDialog(route, *held, saleUuid);
    };
    QCoro::Task<std::optional<Json>> showing = showCaisseDialog<Json>(std::move(builder), context);
    co_await std::move(showing);
}
