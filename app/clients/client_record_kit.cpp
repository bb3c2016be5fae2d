/*
 * Supplies what the sections of a client's record are built from: short texts, outside links, page
 * opening, the save step and the Qt blocks they are drawn with. Maps, e-mail and phone presses
 * each turn their text into a QUrl and end in _launchClientUri, which runs one coroutine that
 * opens the link and reports a failure on the screen. saveRecord awaits the service and hands the
 * saved client to the caller's callback. Widgets and screens may be destroyed while a coroutine
 * waits, so those are held through QPointer and read again afterwards. The blocks are assembled in
 * their constructors, and their layouts take ownership of the widgets passed in.
 */
#include "clients/client_record_kit.h"

#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Both arguments are taken by value because the coroutine outlives the call that started it. A
// thrown error and a plain false end the same way, in one message. The screen is tested after the
// wait, since it may have been closed in the meantime, and then nothing is shown.
QCoro::Task<void> clientLaunchDriver(QPointer<QWidget> screen, QUrl url)
{
    bool opened = false;
    try {
        opened = co_await UrlLauncher::open(url);
    } catch (...) {
        opened = false;
    }
    if (!opened && screen)
        showSnackBar(screen, QStringLiteral("Aucune application disponible pour ouvrir ce lien."));
}

// The button is made without a parent: the layout it is added to gives it one. An empty action is
// accepted and makes the click do nothing here, which lets a caller attach its own handling, as
// the archive button of ClientDataCard does.
QToolButton* clientCardIconButton(const QString& tooltip, const QString& icon, std::function<void()> action, bool muted)
{
    auto* button = new QToolButton;
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(button, icon, 20, [muted](const TiskrelColors& c) {
        return muted ? QColor(c.onSurfaceVariant.red(), c.onSurfaceVariant.green(), c.onSurfaceVariant.blue(), 150) : c.primary;
    });
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    QObject::connect(button, &QToolButton::clicked, button, [action] {
        if (action)
            action();
    });
    return button;
}

} // namespace

namespace client_record {

QString _percent(double value)
{
    return figures::percent(value, 2);
}

// Only the test trims: " a " comes back with its spaces, while "  " gives the fallback.
QString ifEmpty(const QString& text, const QString& fallback) { return text.trimmed().isEmpty() ? fallback : text; }

// Addresses and contacts count by number only, so editing one in place, or replacing one of two by
// another, leaves the hash as it was. The billing data is read without a test, so the client must
// carry it.
size_t updatedHash(const ClientItem& client)
{
    return qHashMulti(0, client.displayName, client.email, client.phoneMobile, client.phoneFixed, client.billing->vatNumber,
                      client.billing->peppolParticipantId, client.addresses.size(), client.contacts.size());
}

QString sectionLabel(ClientSection section)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // section added without a label. A value outside the enum falls through to the empty string.
    switch (section) {
    case ClientSection::summary: return QStringLiteral("Résumé");
    case ClientSection::identity: return QStringLiteral("Coordonnées");
    case ClientSection::addresses: return QStringLiteral("Adresses");
    case ClientSection::contacts: return QStringLiteral("Contacts");
    case ClientSection::billing: return QStringLiteral("Facturation");
    case ClientSection::commercial: return QStringLiteral("Documents et activité");
    case ClientSection::communications: return QStringLiteral("Communications");
    case ClientSection::emails: return QStringLiteral("E-mails");
    case ClientSection::peppol: return QStringLiteral("Peppol");
    }
    return {};
}

QString sectionIcon(ClientSection section)
{
    switch (section) {
    case ClientSection::summary: return QStringLiteral("dashboard");
    case ClientSection::identity: return QStringLiteral("badge");
    case ClientSection::addresses: return QStringLiteral("location_on");
    case ClientSection::contacts: return QStringLiteral("contacts");
    case ClientSection::billing: return QStringLiteral("receipt_long");
    case ClientSection::commercial: return QStringLiteral("description");
    case ClientSection::communications: return QStringLiteral("forum");
    case ClientSection::emails: return QStringLiteral("alternate_email");
    case ClientSection::peppol: return QStringLiteral("hub");
    }
    return {};
}

// Keeps the order of kClientSections. The test reads the client's own vatNumber, not the one under
// billing that updatedHash uses, and a number made only of spaces counts as none.
QList<ClientSection> offeredSections(const ClientItem& client)
{
    QList<ClientSection> sections;
    for (const ClientSection section : kClientSections)
        if (section != ClientSection::peppol || !client.vatNumber.trimmed().isEmpty())
            sections.append(section);
    return sections;
}

QUrl mapsUrl(const QString& text)
{
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(kMapsHost);
    address.setPath(QStringLiteral("/maps/search/"));
    // The query is handed over already encoded, so it must not be set in DecodedMode, which would
    // encode each "%" a second time.
    address.setQuery(url::encodeQuery({{QStringLiteral("api"), QStringLiteral("1")}, {QStringLiteral("query"), text.trimmed()}}),
                     QUrl::StrictMode);
    return address;
}

QUrl emailUrl(const QString& address)
{
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address as plain text: a "%" stands for itself and is not read as the
    // start of an escape, and a "?" is encoded instead of opening the query part.
    link.setPath(address.trimmed(), QUrl::DecodedMode);
    return link;
}

QUrl phoneUrl(const QString& number)
{
    QString kept;
    // Compares with the ASCII digits because QChar::isDigit also accepts those of other scripts.
    // "01 23-45" becomes "012345". A "+" is kept wherever it stands, and a text without digits or
    // "+" leaves the path empty.
    for (const QChar c : number)
        if ((c >= u'0' && c <= u'9') || c == u'+')
            kept += c;
    QUrl link;
    link.setScheme(QStringLiteral("tel"));
    link.setPath(kept);
    return link;
}

void _launchClientUri(QWidget* screen, QUrl url) { launch(screen, clientLaunchDriver(QPointer<QWidget>(screen), std::move(url))); }

void _openMaps(QWidget* screen, const QString& text) { _launchClientUri(screen, mapsUrl(text)); }

void _openEmail(QWidget* screen, const QString& address) { _launchClientUri(screen, emailUrl(address)); }

void _openPhone(QWidget* screen, const QString& number) { _launchClientUri(screen, phoneUrl(number)); }

void _pushPage(QWidget* from, const QString& pageClass, const QVariantMap& args, const QString& title)
{
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{title, nullptr});
    // A bare placeholder gets a header, whose back button closes the route.
    if (qobject_cast<ModulePlaceholderPage*>(page))
        page = new TiskrelScreenScaffold(title, page);
    // Inside a navigator the page goes onto its stack and the function ends there; the lines after
    // this block serve only a widget that has none.
    if (TiskrelPageStack* stack = TiskrelPageStack::of(from)) {
        stack->push(page);
        return;
    }
    // A widget without a parent is a window of its own. Nothing else owns it then, so
    // WA_DeleteOnClose is what frees it when the user closes it.
    page->setParent(nullptr);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(1000, 720);
    page->show();
}

// Gives a press that must return a task one that finishes without waiting, so the caller needs no
// separate path for "nothing to send".
QCoro::Task<void> noWrite() { co_return; }

// When the update fails, the exception leaves through co_await and onSaved is not called. The
// owner is read before the wait and self after it, so self may be null by then. The lambda holds
// its own copies of the callback and the saved client, and so does not depend on this coroutine's
// frame. onSaved is called without a test and must not be empty.
QCoro::Task<void> saveRecord(QPointer<QObject> self, QPointer<QObject> owner, WriteHandle write, ClientsService service, qint64 id,
                             Json body, std::function<void(const ClientItem&)> onSaved)
{
    const ClientItem saved = co_await guarded(owner.data(), service.update(write, id, std::move(body)));
    afterPress(self.data(), QStringLiteral("save"), [onSaved, saved] { onSaved(saved); });
}

} // namespace client_record

// Content and action may both be null; each is then left out of the column.
ClientSectionScaffold::ClientSectionScaffold(const QString& title, const QString& subtitle, QWidget* content, QWidget* action,
                                             QWidget* parent)
    : QWidget(parent), _content(content)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("client-section-scroll"));
    // Lets the canvas grow with the viewport, so the column uses the full width and the stretch at
    // its end has free height to absorb.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    TiskrelTheme::setRole(scroll, QStringLiteral("transparent"));
    outer->addWidget(scroll);

    auto* canvas = new QWidget;
    TiskrelTheme::setRole(canvas, QStringLiteral("transparent"));
    _column = new QVBoxLayout(canvas);
    _column->setSpacing(16);
    // The column never shrinks below its content: the scroll area scrolls instead.
    _column->setSizeConstraint(QLayout::SetMinimumSize);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* heading = plainLabel(title, nullptr, "client-section-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Bold));
    _subtitle = plainLabel(subtitle, nullptr, "client-section-subtitle");
    TiskrelTheme::setTextRole(_subtitle, QStringLiteral("secondary"));
    texts->addWidget(heading);
    texts->addWidget(_subtitle);
    header->addLayout(texts, 1);
    if (action)
        header->addWidget(action, 0, Qt::AlignTop);
    _column->addLayout(header);
    if (content)
        _column->addWidget(content);
    // Takes the spare height, so a short section stays at the top instead of spreading out.
    _column->addStretch(1);
    // The canvas is handed over once its layout is in place: QScrollArea does not show a widget
    // whose layout is added afterwards.
    scroll->setWidget(canvas);
}

void ClientSectionScaffold::setSubtitle(const QString& subtitle) { _subtitle->setText(subtitle); }

void ClientSectionScaffold::resizeEvent(QResizeEvent* event)
{
    // Measured on the whole window, not on this widget: a narrow section in a wide window still
    // gets 24. The margin is worked out again only when this widget itself is resized.
    const int margin = window()->width() >= 600 ? 24 : 16;
    _column->setContentsMargins(margin, margin, margin, margin);
    QWidget::resizeEvent(event);
}

ClientDataCard::ClientDataCard(const QString& icon, const QString& title, const QString& subtitle, const QStringList& tags,
                               std::function<void()> onEdit, PressWrite archive,
                               const QList<ClientCardAction>& actions, const QColor& iconColor, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("client-data-card"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(14);
    // A default QColor is invalid, which means "use the theme's primary colour"; a valid one is
    // kept whatever the theme.
    auto* symbol = new TiskrelIconLabel(icon, 28, [iconColor](const TiskrelColors& c) { return iconColor.isValid() ? iconColor : c.primary; });
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* heading = plainLabel(title);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    texts->addWidget(heading);
    QLabel* sub = plainLabel(client_record::ifEmpty(subtitle, QStringLiteral("—")));
    TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
    texts->addWidget(sub);
    // Without tags no row is created, so no empty strip or extra spacing is left under the
    // subtitle.
    if (!tags.isEmpty()) {
        auto* chips = new QWidget;
        auto* flow = new TiskrelFlowLayout(chips, 6, 6);
        flow->setContentsMargins(0, 2, 0, 0);
        for (const QString& tag : tags) {
            QLabel* chip = plainLabel(tag);
            // A tag stays on one line; the flow layout moves whole chips to the next row instead.
            chip->setWordWrap(false);
            chip->setObjectName(QStringLiteral("client-data-card-tag"));
            TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
            chip->setContentsMargins(8, 2, 8, 2);
            chip->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
            flow->addWidget(chip);
        }
        texts->addWidget(chips);
    }
    row->addLayout(texts, 1);
    for (const ClientCardAction& extra : actions)
        row->addWidget(clientCardIconButton(extra.tooltip, extra.icon, extra.action, extra.muted), 0, Qt::AlignTop);
    row->addWidget(clientCardIconButton(QStringLiteral("Modifier"), QStringLiteral("edit"), std::move(onEdit), false), 0, Qt::AlignTop);
    // Made with an empty action because onPressRun, just below, attaches the press. Passing one
    // here as well would run two things on a single click.
    QToolButton* archiveButton = clientCardIconButton(QStringLiteral("Archiver"), QStringLiteral("archive"), {}, false);
    onPressRun(archiveButton, this, std::move(archive.run), {.unknown = std::move(archive.unknown)});
    row->addWidget(archiveButton, 0, Qt::AlignTop);
}

ClientInlineEmpty::ClientInlineEmpty(const QString& icon, const QString& text, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("client-inline-empty"));
    TiskrelTheme::setRole(this, QStringLiteral("tintTile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    // This stretch and the one at the end share the spare width equally, which centres the icon
    // and text.
    row->addStretch(1);
    row->addWidget(new TiskrelIconLabel(icon, 24, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* label = plainLabel(text);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    row->addWidget(label);
    row->addStretch(1);
}

ClientResponsiveFields::ClientResponsiveFields(const QList<QWidget*>& fields, QWidget* parent) : QWidget(parent)
{
    // At 719 wide there is one column; at 720 there are two of (720 − 14) / 2 = 353 each.
    _layout = new TiskrelColumnsLayout([](int width, int) { return width >= kTwoColumnsFrom ? 2 : 1; }, 14, 14, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* field : fields)
        _layout->addWidget(field);
}

// Asks the layout itself, so the answer follows the same rule that places the fields.
int ClientResponsiveFields::columnsAt(int width) const { return _layout->columnsAt(width); }
