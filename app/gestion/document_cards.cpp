/*
 * Builds three read-only cards from blocks of a document's JSON: its Peppol transmission, its
 * settlement and its postal sends. Each constructor reads the block once and lays out labels, so
 * new data needs a new card. The Peppol and settlement cards share one frame and one header row
 * from the helpers below, and keep the header's state label so that its colour can follow the
 * outcome. The postal card builds its own list and collapses to nothing when there are no sends.
 * Status codes without a French label are shown as received.
 */
#include "gestion/document_cards.h"

#include "core/utils/checked_number.h"
#include "core/ui/icons.h"
#include "core/utils/money.h"
#include "core/utils/status_labels.h"
#include "core/widgets/detail_kit.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

TiskrelColorPick docCardErrorInk()
{
    return [](const TiskrelColors& c) { return c.error; };
}

TiskrelColorPick docCardPrimaryInk()
{
    return [](const TiskrelColors& c) { return c.primary; };
}

TiskrelColorPick docCardSecondaryInk()
{
    // Falls back to the plain text colour when the palette leaves the secondary one unset, so the
    // label does not get an invalid colour.
    return [](const TiskrelColors& c) { return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface; };
}

// An elevated card, 16 inside and 12 below; its column is returned.
QVBoxLayout* docCardElevatedCard(QWidget* owner, int spacing)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* card = new QFrame(owner);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    outer->addWidget(card);
    // The layout is installed directly on the card, so the callers get the card back with
    // column->parentWidget() and use it as parent for their labels. Nesting this column in another
    // layout must keep that true.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return column;
}

// Icon, title taking the free width, and a state text, all on one row.
QLabel* docCardCardHeader(QVBoxLayout* column, QWidget* card, const QString& icon, const QString& title, const QString& state)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new TiskrelIconLabel(icon, 22, docCardPrimaryInk(), card));
    // The stretch of 1 gives the title the spare width and pushes the state text to the right
    // edge.
    row->addWidget(docview::text(title, card, TiskrelTextStyle::titleMedium, 700), 1);
    auto* stateLabel = docview::text(state, card, TiskrelTextStyle::bodyMedium, 700, false);
    row->addWidget(stateLabel);
    column->addLayout(row);
    // Returned so that the caller can name and colour it; only the caller knows whether the state
    // is good or bad.
    return stateLabel;
}

} // namespace

// ---- Peppol

QString PeppolTransmissionCard::statusLabel(const Json& status)
{
    // A null status means that no transmission was recorded, which differs from an unknown code:
    // the latter falls through to the lookup and is shown as it is.
    if (status.is_null())
        return QStringLiteral("Non envoyée");
    const QString code = json::textOf(status);
    static const QHash<QString, QString> labels{{QStringLiteral("queued"), QStringLiteral("En file")},
                                                {QStringLiteral("sending"), QStringLiteral("Envoi en cours")},
                                                {QStringLiteral("sent"), QStringLiteral("Transmise")},
                                                {QStringLiteral("delivered"), QStringLiteral("Remise au client")},
                                                {QStringLiteral("failed"), QStringLiteral("Échec")}};
    return labels.value(code, code);
}

// Lays out the header first, then the recipient, the attachments, their problems and the refusal
// reason, each only when the block has it. An empty block therefore gives a card with the header
// alone, reading "Non envoyée".
PeppolTransmissionCard::PeppolTransmissionCard(const Json& peppol, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("peppol-card"));
    QVBoxLayout* column = docCardElevatedCard(this, 6);
    QWidget* card = column->parentWidget();
    const Json& status = json::at(peppol, "status");
    const bool failed = !status.is_null() && json::textOf(status) == u"failed";
    _status = docCardCardHeader(column, card, QStringLiteral("hub"), QStringLiteral("Transmission Peppol"), statusLabel(status));
    _status->setObjectName(QStringLiteral("peppol-status"));
    docview::tint(_status, failed ? docCardErrorInk() : docCardPrimaryInk());

    // Adds one named, coloured line under the header. The order of the calls below is the order on
    // screen.
    const auto line = [&](const QString& text, TiskrelColorPick ink, const char* key) {
        auto* label = docview::text(text, card);
        label->setObjectName(QString::fromLatin1(key));
        docview::tint(label, std::move(ink));
        column->addWidget(label);
    };
    const QString participant = doc::text(peppol, "participant_id");
    if (!participant.isEmpty())
        line(QStringLiteral("Destinataire : ") + participant, docCardSecondaryInk(), "peppol-participant");
    const Json& attachments = json::at(peppol, "attachments");
    if (attachments.is_array() && !attachments.empty()) {
        QStringList names;
        for (const Json& name : attachments)
            names << json::textOf(name);
        line(QStringLiteral("Joint au document Peppol : ") + names.join(QStringLiteral(", ")), docCardSecondaryInk(), "peppol-attachments");
    }
    const Json& problems = json::at(peppol, "attachment_problems");
    // Each problem gets its own line in the error colour whatever the status, so a delivered
    // document can still show an attachment problem. These lines share one object name.
    if (problems.is_array())
        for (const Json& problem : problems)
            line(json::textOf(problem), docCardErrorInk(), "peppol-attachment-problem");
    if (failed) {
        // A refusal without a reason still gets a line, with a stock sentence in place of the
        // missing text.
        const QString reason = doc::trimmed(peppol, "error", QStringLiteral("raison non communiquée par le réseau."));
        line(QStringLiteral("Envoi refusé : ") + reason, docCardErrorInk(), "peppol-refusal");
    }
}

// ---- settlement

SettlementCard::SettlementCard(const Json& settlement, bool refund, const QString& currency, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settlement-card"));
    // Tells an absent amount from a zero one: a missing key gives nullopt, while a number that
    // cannot be truncated to an integer counts as 0.
    const auto whole = [&](const char* key) -> std::optional<qint64> {
        if (const std::optional<double> value = doc::number(settlement, key))
            return checked::truncated(*value).value_or(0);
        return std::nullopt;
    };
    const std::optional<qint64> balance = whole("balance_minor");
    const qint64 paid = whole("paid_minor").value_or(0);
    // An absent balance does not compare equal to 0, so a payment without a known balance is not
    // taken as settled. With paid 12100 and balance 0 the card is settled; with paid 5000 and
    // balance 7100 it shows what remains.
    _settled = paid > 0 && balance == 0;
    QString state;
    // Nothing paid is tested first, so a document with a zero balance and no payment reads "Non
    // réglée" and not "Payée".
    if (paid == 0)
        state = QStringLiteral("Non réglée");
    else if (_settled)
        state = refund ? QStringLiteral("Remboursée") : QStringLiteral("Payée");
    else
        state = QStringLiteral("Reste ") + figures::amount(json::at(settlement, "balance_minor"), currency);

    QVBoxLayout* column = docCardElevatedCard(this, 8);
    QWidget* card = column->parentWidget();
    _state = docCardCardHeader(column, card, QStringLiteral("payments"), refund ? QStringLiteral("Remboursements") : QStringLiteral("Paiements"),
                        state);
    _state->setObjectName(QStringLiteral("settlement-state"));
    // The settled green is a fixed colour, unlike the primary ink of the other states, which is
    // picked from the theme's colours.
    if (_settled)
        docview::tintFixed(_state, kSettledColor);
    else
        docview::tint(_state, docCardPrimaryInk());

    for (const Json& line : doc::list(settlement, "lines")) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The day as every date is shown (a text that is no ISO date as it came),
        // the method by its French label.
        const QString date = doc::text(line, "date");
        const QString day = frenchDateOfIso(date);
        // "—" is what the date helper gives for a text it cannot read. An empty date leaves this
        // part empty, and the method then stands alone without a separator.
        QString left = day == u"—" ? date : day;
        const QString method = doc::text(line, "method");
        if (!method.isEmpty()) {
            // A method code without a French label is shown as received.
            const QString label = paymentMethodLabelOf(method).value_or(method);
            left = left.isEmpty() ? label : left + QStringLiteral(" · ") + label;
        }
        auto* when = docview::text(left, card);
        when->setObjectName(QStringLiteral("settlement-line"));
        row->addWidget(when, 1);
        auto* amount = docview::text(figures::amount(json::at(line, "amount_minor"), currency), card, TiskrelTextStyle::bodyMedium, 600, false);
        amount->setObjectName(QStringLiteral("settlement-amount"));
        row->addWidget(amount);
        column->addLayout(row);
    }
}

// ---- postal sends

QString PostalSendsCard::statusLabel(const QString& status)
{
    static const QHash<QString, QString> labels{{QStringLiteral("queued"), QStringLiteral("En file")},
                                                {QStringLiteral("sending"), QStringLiteral("En cours d’envoi")},
                                                {QStringLiteral("sent"), QStringLiteral("Envoyé")},
                                                {QStringLiteral("delivered"), QStringLiteral("Distribué")},
                                                {QStringLiteral("failed"), QStringLiteral("Échec")},
                                                {QStringLiteral("cancelled"), QStringLiteral("Annulé")}};
    return labels.value(status, status);
}

// Builds the text from what the send holds: unreadable dates and absent pages or prices are left
// out, while the step is always added.
QString PostalSendsCard::detailsLine(const Json& send)
{
    QStringList parts;
    const QString day = frenchDateOfIso(json::at(send, "created_at"));
    if (day != u"—")
        parts << day;
    const QString step = doc::trimmed(send, "step_label");
    // The step label sent with the letter takes precedence; the translated status is only the
    // fallback when that label is blank.
    parts << (step.isEmpty() ? statusLabel(doc::text(send, "status")) : step);
    if (const std::optional<double> pages = doc::number(send, "pages"))
        parts << QString::number(checked::truncated(*pages).value_or(0)) + QStringLiteral(" page(s)");
    if (const std::optional<double> price = doc::number(send, "price_minor")) {
        // Euros with a decimal comma, never grouped.
        const qint64 cents = exact::units(*price, 0);
        // The sign is split off because integer division would lose it on small amounts: -5 cents
        // gives 0 and 05, shown as "-0,05 €". Likewise 123456 cents becomes "1234,56 €", the cents
        // being padded to two digits.
        const qint64 magnitude = cents < 0 ? -cents : cents;
        parts << QStringLiteral("%1%2,%3 €")
                     .arg(cents < 0 ? QStringLiteral("-") : QString())
                     .arg(magnitude / 100)
                     .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    }
    return parts.join(QStringLiteral(" · "));
}

PostalSendsCard::PostalSendsCard(const Json& sends, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("postal-sends-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QList<Json> items = doc::objectsOf(sends);
    _empty = items.isEmpty();
    if (_empty) {
        // The widget still exists in its parent's layout when there are no letters, so it is fixed
        // at zero size. The callers can read isEmpty() to tell this case.
        setFixedSize(0, 0);
        return;
    }
    auto* content = new QWidget;
    auto* column = docview::column(content, 0);
    for (const Json& send : items) {
        auto* entry = new QWidget(content);
        entry->setObjectName(QStringLiteral("postal-send"));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 6, 0, 6);
        lines->setSpacing(2);
        QStringList who{doc::trimmed(send, "address_label"), doc::trimmed(send, "recipient")};
        // Blank parts are removed before joining, so a send with only a recipient shows no stray
        // separator.
        who.removeIf([](const QString& part) { return part.isEmpty(); });
        lines->addWidget(docview::text(who.join(QStringLiteral(" · ")), entry, TiskrelTextStyle::bodyMedium, 700));
        auto* details = docview::text(detailsLine(send), entry, TiskrelTextStyle::bodySmall);
        details->setObjectName(QStringLiteral("postal-send-details"));
        lines->addWidget(details);
        const QString tracking = doc::text(send, "tracking_number");
        if (!tracking.isEmpty()) {
            auto* label = docview::text(QStringLiteral("Suivi : ") + tracking, entry, TiskrelTextStyle::bodySmall, 700);
            // Selectable, so that the tracking number can be copied.
            docview::selectable(label);
            lines->addWidget(label);
        }
        const QString error = doc::text(send, "error");
        // The error text appears only while the status is "failed"; an error left on a send that
        // has since moved on to another status stays hidden.
        if (doc::text(send, "status") == u"failed" && !error.isEmpty()) {
            auto* label = docview::text(error, entry, TiskrelTextStyle::bodySmall);
            label->setObjectName(QStringLiteral("postal-send-error"));
            docview::tint(label, docCardErrorInk());
            lines->addWidget(label);
        }
        column->addWidget(entry);
    }
    outer->addWidget(new DetailSection(QStringLiteral("Courriers"), QStringLiteral("local_post_office"), content, DetailTone::primary,
                                       nullptr, false, true));
}
