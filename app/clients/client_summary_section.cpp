/*
 * Draws the read-only summary of a client: a scrolling column with a grid of cards and, when the
 * client has notes, a card for them. The section's constructor does all the work once, turning the
 * client into texts through the static helpers and into callbacks for the cards that open a link.
 * Nothing is redrawn afterwards, so a changed client needs a new section. A card knows nothing of
 * clients: it shows the strings it is given and runs its callback, which reaches the record screen
 * through a guarded pointer.
 */
#include "clients/client_summary_section.h"

#include "clients/client_record_kit.h"
#include "clients/services/client_rules.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

// The placeholder goes to the visible label alone: _value keeps the text as passed, so value() is
// still empty on a card that reads "Non renseigné".
ClientSummaryCard::ClientSummaryCard(const QString& icon, const QString& label, const QString& value, const QString& actionIcon,
                                     std::function<void()> action, QWidget* parent)
    : QFrame(parent), _label(label), _value(value), _action(std::move(action))
{
    setObjectName(QStringLiteral("client-summary-card"));
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* caption = plainLabel(label);
    caption->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    QLabel* shown = plainLabel(client_record::ifEmpty(value, QStringLiteral("Non renseigné")), nullptr, "client-summary-value");
    shown->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    texts->addWidget(caption);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    // Without an action the card gets neither the hand cursor nor the trailing icon, so it doesn't
    // look clickable. An action passed without an icon gets "open_in_new".
    if (_action) {
        setCursor(Qt::PointingHandCursor);
        row->addWidget(new TiskrelIconLabel(actionIcon.isEmpty() ? QStringLiteral("open_in_new") : actionIcon, 20,
                                            [](const TiskrelColors& c) { return c.primary; }));
    }
}

void ClientSummaryCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the card, so dragging off it before letting go cancels the
    // click.
    if (_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _action();
    QFrame::mouseReleaseEvent(event);
}

ClientSummarySection::ClientSummarySection(const ClientItem& client, QWidget* screen, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("client-summary-section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The list follows the width of the viewport, which lets the grid choose its number of columns
    // as the window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    TiskrelTheme::setRole(scroll, QStringLiteral("transparent"));
    outer->addWidget(scroll);
    auto* list = new QWidget;
    TiskrelTheme::setRole(list, QStringLiteral("transparent"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 0, 20);
    column->setSpacing(12);
    QLabel* heading = plainLabel(QStringLiteral("Coordonnées principales"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    column->addWidget(heading);

    auto* gridHolder = new QWidget;
    // 2 pixels kept free at the right: cards are (W − 14) / 2, 12 apart, or W − 2 alone.
    _grid = new TiskrelColumnsLayout([](int width, int) { return width + 2 >= kTwoColumnsFrom ? 2 : 1; }, 12, 0, gridHolder);
    // The + 2 above gives back this right margin: a width of 678 counts as 680 and gets two
    // columns, 677 gets one.
    _grid->setContentsMargins(0, 0, 2, 0);
    // The callbacks below outlive this constructor, so they hold the screen through a QPointer,
    // which turns null if the screen is destroyed first.
    QPointer<QWidget> links(screen);
    // A blank number gives an empty function, which leaves its card without a click. The callback
    // gets the number as stored, not the form phoneDisplay makes for reading.
    const auto phoneAction = [links](const QString& number) -> std::function<void()> {
        if (number.trimmed().isEmpty())
            return {};
        return [links, number] { client_record::_openPhone(links, number); };
    };
    const ClientBilling& billing = *client.billing;
    // A blank fixed line has no card at all, while the mobile card below is added in either case
    // and then shows the placeholder.
    if (!client.phoneFixed.trimmed().isEmpty())
        _grid->addWidget(new ClientSummaryCard(QStringLiteral("phone"), QStringLiteral("Téléphone fixe"), phoneDisplay(client.phoneFixed),
                                               QStringLiteral("call"), phoneAction(client.phoneFixed)));
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("phone_iphone"), QStringLiteral("Mobile"), phoneDisplay(client.phoneMobile),
                                           QStringLiteral("call"), phoneAction(client.phoneMobile)));
    std::function<void()> mail;
    if (!client.email.trimmed().isEmpty())
        mail = [links, email = client.email] { client_record::_openEmail(links, email); };
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("mail"), QStringLiteral("E-mail"), client.email, QStringLiteral("mail"), mail));
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("translate"), QStringLiteral("Langue des documents"),
                                           _languageLabel(client.language)));
    const QString address = _address(client);
    // The test is on the address itself and not on the text: without a default address the text is
    // "Aucune adresse renseignée", which must not be sent to the map.
    std::function<void()> maps;
    if (client.defaultAddress())
        maps = [links, address] { client_record::_openMaps(links, address); };
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("location_on"), QStringLiteral("Adresse principale"), address,
                                           QStringLiteral("route"), maps));
    // The billing number comes first; the client's own serves only when that one is empty.
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("receipt_long"), QStringLiteral("Numéro TVA"),
                                           billing.vatNumber.isEmpty() ? client.vatNumber : billing.vatNumber));
    if (!billing.viesStatus.isEmpty())
        _grid->addWidget(new ClientSummaryCard(QStringLiteral("verified"), QStringLiteral("Preuve VIES"), _viesText(billing)));
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("hub"), QStringLiteral("Identifiant Peppol"), billing.peppolParticipantId));
    // The label wins over the number of days. With no label, 30 days reads "30 jours"; with
    // neither, term stays empty and the card shows the placeholder.
    QString term = billing.paymentTermsLabel;
    if (term.isEmpty() && billing.paymentTermsDays)
        term = QString::number(*billing.paymentTermsDays) + QStringLiteral(" jours");
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("schedule"), QStringLiteral("Échéance de paiement"), term));
    _grid->addWidget(new ClientSummaryCard(QStringLiteral("groups"), QStringLiteral("Contacts liés"),
                                           QString::number(client.contacts.size()) + QStringLiteral(" contact(s)")));
    column->addWidget(new TiskrelFormCard(gridHolder, 0));

    if (!client.notes.trimmed().isEmpty()) {
        auto* notes = new QWidget;
        notes->setObjectName(QStringLiteral("client-summary-notes"));
        auto* inside = new QVBoxLayout(notes);
        inside->setSpacing(6);
        QLabel* title = plainLabel(QStringLiteral("Notes"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        inside->addWidget(title);
        inside->addWidget(plainLabel(client.notes, nullptr, "client-summary-notes-text"));
        column->addWidget(new TiskrelFormCard(notes));
    }
    // Takes up the spare height, so that a short summary stays at the top.
    column->addStretch(1);
    // Qt wants the layout set on the widget before this call; the scroll area then owns the list
    // and all it holds.
    scroll->setWidget(list);
}

// Read back from the layout rather than from a list kept aside, so the order is the one on screen
// and optional cards appear only when they were added.
QList<ClientSummaryCard*> ClientSummarySection::cards() const
{
    QList<ClientSummaryCard*> cards;
    for (int i = 0; i < _grid->count(); ++i)
        if (auto* card = qobject_cast<ClientSummaryCard*>(_grid->itemAt(i)->widget()))
            cards.append(card);
    return cards;
}

int ClientSummarySection::columnsAt(int gridWidth) const { return _grid->columnsAt(gridWidth); }

// Joins street, locality and country, leaving out what is empty. Text for reading and, when there
// is a default address, also what the map is opened with.
QString ClientSummarySection::_address(const ClientItem& client)
{
    const std::optional<ClientAddress> address = client.defaultAddress();
    if (!address)
        return QStringLiteral("Aucune adresse renseignée");
    const QString street = address->streetLine().trimmed();
    const QString locality = address->locality().trimmed();
    QStringList parts{street};
    // Some streets already carry the locality: one that ends in "1000 bruxelles" with the locality
    // "1000 Bruxelles" doesn't get it twice, since case is ignored.
    if (!locality.isEmpty() && !street.toLower().contains(locality.toLower()))
        parts << locality;
    parts << address->country;
    // A null QString equals an empty one, so this drops every empty part. Without it a missing
    // street would leave a separator at the start.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// The status comes first, then the day of the check and the consultation number, each only when
// known. A status other than "valid" or "invalid" reads as not verified. Call it with a status
// present, as the section does: an empty one would also read as not verified.
QString ClientSummarySection::_viesText(const ClientBilling& billing)
{
    QStringList parts;
    if (billing.viesStatus == u"valid")
        parts << QStringLiteral("Valide");
    else if (billing.viesStatus == u"invalid")
        parts << QStringLiteral("Invalide");
    else
        parts << QStringLiteral("Non vérifié (VIES indisponible)");
    if (billing.viesCheckedAt)
        parts << billing.viesCheckedAt->toString(QStringLiteral("dd/MM/yyyy"));
    const QString number = json::text(billing.viesProof, "consultation_number");
    if (!number.isEmpty())
        parts << QStringLiteral("n° ") + number;
    return parts.join(QStringLiteral(" · "));
}

// French is the fallback: an empty or unlisted code reads "Français", just as "fr" does.
QString ClientSummarySection::_languageLabel(const QString& language)
{
    if (language == u"nl")
        return QStringLiteral("Néerlandais");
    if (language == u"en")
        return QStringLiteral("Anglais");
    if (language == u"es")
        return QStringLiteral("Espagnol");
    return QStringLiteral("Français");
}
