/*
 * Lists the messages sent to one client, newest state fetched page by page, with chips that narrow
 * the list to one channel. Every change follows the same path: a press starts a load, the load
 * writes its answer into the section's members, and a full redraw rebuilds the list from those
 * members. Loads may overlap, so each one takes a number and only the latest may write its
 * outcome. The messages are asked for by client id together with the addresses and phone numbers
 * found on the client's record. Cards and chips hold no data of their own beyond what the redraw
 * gives them.
 */
#include "clients/client_communications_section.h"

#include "clients/client_record_kit.h"
#include "clients/utils/client_phone.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/notices.h"
#include "communication/services/communication_formats.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The channels a client's messages go by, with their icons; their labels
// are the messaging's own.
struct ClientChannel {
    const char* key;
    const char* icon;
};

// The order here is the order of the chips. The table also decides which channels count as known:
// any other key gets the fallback icon and an empty label.
const ClientChannel kClientChannels[] = {
    {"sms", "sms"},
    {"whatsapp", "chat"},
    {"email", "mail"},
    {"peppol", "description"},
    {"courrier", "local_post_office"},
};

QString clientChannelIcon(const QString& channel)
{
    for (const ClientChannel& known : kClientChannels)
        if (channel == QLatin1String(known.key))
            return QLatin1String(known.icon);
    return QStringLiteral("chat_bubble_outline");
}

// One message of the list: icon, title, subtitle and a chevron; a tap opens it.
class ClientMessageCard : public QFrame {
public:
    // The colour is passed as a function of the theme's colours, not as a fixed value, and
    // captures the failed flag by value because it outlives this constructor's arguments.
    ClientMessageCard(const QString& icon, bool failed, const QString& title, const QString& subtitle, std::function<void()> onOpen)
        : _onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("client-communication-card"));
        TiskrelTheme::setRole(this, QStringLiteral("card"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(14);
        row->addWidget(new TiskrelIconLabel(icon, 26, [failed](const TiskrelColors& c) { return failed ? c.error : c.primary; }),
                       0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* heading = plainLabel(title);
        heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        texts->addWidget(heading);
        QLabel* sub = plainLabel(subtitle);
        sub->setWordWrap(true);
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }),
                       0, Qt::AlignVCenter);
    }

protected:
    // Accepting the press makes this card the one that receives the matching release; a plain
    // widget ignores it and the press would go on to its parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must fall inside the card, so sliding off before letting go cancels the tap.
        // An empty callback is skipped, since calling one would throw.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
            _onOpen();
    }

private:
    std::function<void()> _onOpen;
};

QPushButton* clientChannelChip(const QString& key, const QString& label, bool chosen)
{
    auto* chip = new QPushButton(label);
    chip->setObjectName(QStringLiteral("client-communications-chip-") + key);
    chip->setCheckable(true);
    chip->setChecked(chosen);
    chip->setAccessibleName(label);
    TiskrelTheme::setVariant(chip, QStringLiteral("tab"));
    return chip;
}

// The messaging hub's sheet of one message, reached through the registry.
QCoro::Task<void> clientOpenMessage(QWidget* screen, QString messageId)
{
    // The id is taken by value because the coroutine may outlive the caller's string. The sheet's
    // result is awaited but not used.
    PageArgs args;
    args.insert(PageArg::id, messageId);
    QCoro::Task<QVariant> sheet = PageRegistry::showDialog(QStringLiteral("showCommunicationMessage"), screen, std::move(args));
    (void)co_await std::move(sheet);
}

} // namespace

// Checks the table before asking for the label, so an unknown channel yields an empty string,
// which the title and subtitle builders then drop.
QString ClientCommunicationsSection::channelLabel(const QString& channel)
{
    for (const ClientChannel& known : kClientChannels)
        if (channel == QLatin1String(known.key))
            return communicationChannelLabel(channel);
    return {};
}

QString ClientCommunicationsSection::statusLabel(const QString& status) { return communicationStatusLabel(status); }

// Uses the trimmed subject when there is one, else "Message" followed by the channel's label. With
// a blank subject and an unknown channel, the final trim removes the dangling space and leaves
// just "Message".
QString ClientCommunicationsSection::messageTitle(const Json& message)
{
    const QString subject = json::text(message, "subject").trimmed();
    if (!subject.isEmpty())
        return subject;
    return (QStringLiteral("Message ") + channelLabel(json::text(message, "channel"))).trimmed();
}

QString ClientCommunicationsSection::messageSubtitle(const Json& message)
{
    QStringList parts;
    // Empty parts are skipped before joining, so a message without a recipient or with an unknown
    // channel shows no stray separator.
    for (const QString& part : {channelLabel(json::text(message, "channel")), frenchDateOfIso(json::at(message, "created_at")),
                                statusLabel(json::text(message, "status")), json::text(message, "recipient")})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" · "));
}

// Gathers the distinct ways to reach the client: e-mail addresses first, then phones, with the
// client's own values ahead of the contacts' in each group. This order matters because the list is
// cut at the end.
QStringList ClientCommunicationsSection::_recipients(const ClientItem& client)
{
    QStringList addresses;
    const auto addAddress = [&addresses](const QString& email) {
        // Trimming and lower-casing come before the duplicate test, so two spellings that differ
        // only in case count once. Text without an @ is left out, which also covers an empty
        // field.
        const QString address = email.trimmed().toLower();
        if (address.contains(u'@') && !addresses.contains(address))
            addresses << address;
    };
    addAddress(client.email);
    addAddress(client.billing->billingEmail);
    for (const ClientContact& contact : client.contacts)
        addAddress(contact.email);

    QStringList recipients = addresses;
    const auto addPhone = [&recipients](const QString& phone) {
        // Duplicates are compared in the converted form, so one number written in two ways enters
        // once; a number that can't be converted is dropped.
        const std::optional<QString> number = clientPhoneToE164(phone);
        if (number && !recipients.contains(*number))
            recipients << *number;
    };
    addPhone(client.phoneMobile);
    addPhone(client.phoneFixed);
    for (const ClientContact& contact : client.contacts) {
        addPhone(contact.phoneMobile);
        addPhone(contact.phoneFixed);
    }
    // Cuts from the end, so phones are lost before e-mail addresses. A shorter list is returned
    // whole.
    return recipients.mid(0, kMaxRecipients);
}

ClientCommunicationsSection::ClientCommunicationsSection(const ClientItem& client, QWidget* parent)
    : QWidget(parent), _client(client)
{
    setObjectName(QStringLiteral("client-communications-section"));
    auto* content = new QWidget;
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);

    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("client-communications-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setAccessibleName(QStringLiteral("Actualiser"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 22, [](const TiskrelColors& c) { return c.primary; });
    // The lambda drops the bool that the clicked signal carries, which must not be taken for the
    // "more" argument.
    connect(refresh, &QToolButton::clicked, this, [this] { _load(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scaffold = new ClientSectionScaffold(QStringLiteral("Communications"), QString(), content, refresh);
    outer->addWidget(_scaffold);
    // The redraw uses both the list layout and the scaffold, so it can only run once the two are
    // set.
    _redraw();
    _load();
}

// Built at the first use and kept for the later loads.
CommunicationService& ClientCommunicationsSection::_service()
{
    if (!_communication)
        _communication.emplace();
    return *_communication;
}

void ClientCommunicationsSection::_load(bool more) { launch(this, _loadTask(more)); }

void ClientCommunicationsSection::_choose(std::optional<QString> channel)
{
    // Pressing the chip already chosen asks nothing again; the refresh button is the way to reload
    // the same channel.
    if (channel == _channel)
        return;
    _channel = std::move(channel);
    _redraw();
    _load();
}

QCoro::Task<void> ClientCommunicationsSection::_loadTask(bool more)
{
    // Marks this load as the latest. If load 1 is still waiting when load 2 starts, the counter
    // stands at 2, so load 1 finds 1 != 2 on its return and leaves without touching the rows, the
    // error or the loading flag, which load 2 will settle.
    const quint64 number = ++_loadNumber;
    _loading = true;
    _error.reset();
    _redraw();
    // The current page moves only when an answer arrives. If page 4 fails while page 3 is current,
    // the next press of "Afficher plus" asks for page 4 again.
    const int page = more ? _currentPage + 1 : 1;
    // A local copy, so the service used by the request lives in the coroutine's own frame across
    // the wait.
    const CommunicationService service = _service();
    try {
        const Json answer = co_await guarded(
            this, service.clientCommunications(_channel, QString::number(_client.id), page, _recipients(_client)));
        // A later load has been asked: its answer is the one shown.
        if (number != _loadNumber)
            co_return;
        // Old rows stay on screen until the answer is there, and are cleared only for a fresh
        // list; a further page is appended to them.
        if (!more)
            _rows.clear();
        const Json& data = json::at(answer, "data");
        if (data.is_array())
            for (const Json& row : data)
                if (row.is_object())
                    _rows.append(row);
        const Json& meta = json::objectAt(answer, "meta");
        _currentPage = int(client_json::nullableInt(json::at(meta, "current_page")).value_or(1));
        _lastPage = int(client_json::nullableInt(json::at(meta, "last_page")).value_or(1));
        // Read after the rows are appended, because without a total in the answer the number of
        // rows held stands in for it. Missing page numbers both fall back to 1, which leaves no
        // further page to offer.
        _total = int(client_json::nullableInt(json::at(meta, "total")).value_or(_rows.size()));
    } catch (const Cancelled&) {
        // Passed on before the general handler, so a cancelled load is not shown as an error and
        // the section's members are left alone.
        throw;
    } catch (const std::exception& failure) {
        // The failure of an overtaken load is dropped too, or it would put an error over the newer
        // load's result.
        if (number != _loadNumber)
            co_return;
        _error = settingsError(failure);
    }
    _loading = false;
    _redraw();
}

// Rebuilds everything below the heading from the current members, so callers set those first and
// then call this.
void ClientCommunicationsSection::_redraw()
{
    _scaffold->setSubtitle(QString::number(_total) + QStringLiteral(" message(s) envoyé(s)"));
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion is deferred because this may run inside the click of a chip or button that
            // is itself being removed. Hiding it at once keeps the old widget from showing until
            // then. Deleting the layout item does not delete its widget.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    auto* chips = new QWidget;
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    QPushButton* all = clientChannelChip(QStringLiteral("all"), QStringLiteral("Tous"), !_channel);
    // A chip stays chosen when it is pressed again.
    connect(all, &QPushButton::clicked, this, [this, all] {
        all->setChecked(true);
        _choose(std::nullopt);
    });
    flow->addWidget(all);
    for (const ClientChannel& known : kClientChannels) {
        const QString key = QLatin1String(known.key);
        // An unset channel equals no key, so while "Tous" is chosen none of these chips is
        // checked.
        QPushButton* chip = clientChannelChip(key, communicationChannelLabel(QString::fromLatin1(known.key)), _channel == key);
        const bool chosen = _channel == key;
        tiskrelSetButtonIcon(chip, QLatin1String(known.icon), 16,
                             [chosen](const TiskrelColors& c) { return chosen ? c.onPrimary : c.primary; });
        connect(chip, &QPushButton::clicked, this, [this, chip, key] {
            chip->setChecked(true);
            _choose(key);
        });
        flow->addWidget(chip);
    }
    _list->addWidget(chips);

    if (_error) {
        QLabel* error = plainLabel(*_error, nullptr, "client-communications-error");
        error->setWordWrap(true);
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        // The rows already held are still drawn under the error. The empty notice waits until
        // loading has ended without an error, so it doesn't flash during the first load.
        _list->addWidget(error);
    } else if (!_loading && _rows.isEmpty()) {
        _list->addWidget(plainLabel(QStringLiteral("Aucune communication envoyée à ce client."), nullptr,
                                    "client-communications-empty"));
    }

    for (const Json& message : _rows) {
        const QString channel = json::text(message, "channel");
        const bool failed = json::text(message, "status") == u"failed";
        const QString id = json::textOf(json::at(message, "id"));
        // The card's callback checks this pointer before opening, as the section may be gone by
        // then.
        QPointer<ClientCommunicationsSection> self(this);
        _list->addWidget(new ClientMessageCard(failed ? QStringLiteral("error") : clientChannelIcon(channel), failed,
                                               messageTitle(message), messageSubtitle(message), [self, id] {
                                                   if (self)
                                                       launch(self, clientOpenMessage(self, id));
                                               }));
    }

    // The progress bar takes the place of the button, so a further page can't be asked for while a
    // load is running. On page 1 of 3 the button shows; on page 3 of 3 it does not.
    if (_loading) {
        _list->addWidget(tiskrelBusyBar(nullptr, "client-communications-progress"), 0, Qt::AlignHCenter);
    } else if (_currentPage < _lastPage) {
        auto* more = new QPushButton(QStringLiteral("Afficher plus"));
        more->setObjectName(QStringLiteral("client-communications-more"));
        TiskrelTheme::setVariant(more, QStringLiteral("outlined"));
        connect(more, &QPushButton::clicked, this, [this] { _load(true); });
        _list->addWidget(more, 0, Qt::AlignHCenter);
    }
}
