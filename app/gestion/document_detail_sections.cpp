// The acceptance card, the order's follow-up, and the side column's client,
// linked documents and attachments of the document view.
#include "gestion/document_detail_view.h"

#include "core/widgets/detail_progress.h"
#include "gestion/document_detail_layouts.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_status_labels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Gives the Material icon name for a document type. A type that is not in the table, the empty one
// included, gets the generic file icon. The table is built once, on the first call.
QString gestionDocumentTypeIcon(const QString& type)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("quote"), QStringLiteral("description")},
        {QStringLiteral("order"), QStringLiteral("shopping_bag")},
        {QStringLiteral("delivery_note"), QStringLiteral("local_shipping")},
        {QStringLiteral("proforma"), QStringLiteral("request_page")},
        {QStringLiteral("invoice"), QStringLiteral("receipt_long")},
        {QStringLiteral("credit_note"), QStringLiteral("assignment_return")},
        {QStringLiteral("ticket"), QStringLiteral("point_of_sale")},
    };
    return icons.value(type, QStringLiteral("insert_drive_file"));
}

// Covers the same types as the icon table above, so a new type needs an entry in both; without one
// its rows read "Document".
QString DocumentDetailView::_linkedTypeLabel(const QString& type)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("quote"), QStringLiteral("Devis")},
        {QStringLiteral("order"), QStringLiteral("Commande")},
        {QStringLiteral("delivery_note"), QStringLiteral("Bon de livraison")},
        {QStringLiteral("proforma"), QStringLiteral("Pro forma")},
        {QStringLiteral("invoice"), QStringLiteral("Facture")},
        {QStringLiteral("credit_note"), QStringLiteral("Avoir")},
        {QStringLiteral("ticket"), QStringLiteral("Ticket de caisse")},
    };
    return labels.value(type, QStringLiteral("Document"));
}

// Words a link according to its direction. Just "next" selects the forward wording; another value,
// even an empty one, selects the backward one. For example "invoiced_as" gives "Facturée par" with
// "next" and "Facture de" otherwise.
QString DocumentDetailView::_linkLabel(const QString& linkType, const QString& direction)
{
    const bool next = direction == u"next";
    // Full and partial credits share one wording, so the label does not tell them apart.
    if (linkType == u"credited_by" || linkType == u"partially_credited_by")
        return next ? QStringLiteral("Créditée par") : QStringLiteral("Crédite");
    if (linkType == u"invoiced_as")
        return next ? QStringLiteral("Facturée par") : QStringLiteral("Facture de");
    if (linkType == u"delivered_as")
        return next ? QStringLiteral("Livrée par") : QStringLiteral("Livraison de");
    if (linkType == u"converted_to")
        return next ? QStringLiteral("Transformé en") : QStringLiteral("Issu de");
    // Link types without a wording of their own still get a neutral one, so the row always says
    // which way the link goes.
    return next ? QStringLiteral("Suite") : QStringLiteral("Origine");
}

QString DocumentDetailView::_operationalLabel(const QString& code)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("paid"), QStringLiteral("Payée")},
        {QStringLiteral("unpaid"), QStringLiteral("Non payée")},
        {QStringLiteral("pending"), QStringLiteral("En attente")},
        {QStringLiteral("refunded"), QStringLiteral("Remboursée")},
        {QStringLiteral("partially_refunded"), QStringLiteral("Remboursée en partie")},
        {QStringLiteral("imported"), QStringLiteral("Importée")},
        {QStringLiteral("picking"), QStringLiteral("En préparation")},
        {QStringLiteral("picking_completed"), QStringLiteral("Préparée")},
        {QStringLiteral("packed"), QStringLiteral("Emballée")},
        {QStringLiteral("shipped"), QStringLiteral("Expédiée")},
        {QStringLiteral("delivered"), QStringLiteral("Livrée")},
        {QStringLiteral("ready_for_pickup"), QStringLiteral("Prête au retrait")},
        {QStringLiteral("picked_up"), QStringLiteral("Retirée")},
    };
    // An unlisted code is shown readable instead of being hidden: "on_hold" becomes "on hold". The
    // copy is needed because replace changes the string in place.
    return labels.value(code, QString(code).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

// Formats an address as up to three lines: street, locality, country. A value that is not an
// object, or is an empty one, gives an empty string. _clientSection compares two of these results,
// so a change of format applies to both sides of that comparison.
QString DocumentDetailView::_addressText(const Json& address)
{
    if (!address.is_object() || address.empty())
        return {};
    // The parts that are not null and whose text is not empty, joined by spaces.
    const auto joined = [&](std::initializer_list<std::pair<const char*, QString>> parts) {
        QStringList kept;
        for (const auto& [key, prefix] : parts) {
            const Json& value = json::at(address, key);
            if (value.is_null())
                continue;
            const QString text = json::textOf(value);
            // The prefix is added after the emptiness test, so a missing box number leaves no lone
            // "bte ".
            if (!text.isEmpty())
                kept << prefix + text;
        }
        return kept.join(QLatin1Char(' '));
    };
    const QString line = doc::text(address, "line");
    // A ready-made line wins over the separate fields, and a line made of spaces counts as
    // missing. With no line, street "Rue A", number 12 and box 3 give "Rue A 12 bte 3".
    const QString street = !line.trimmed().isEmpty()
                               ? line
                               : joined({{"street", QString()}, {"number", QString()}, {"box", QStringLiteral("bte ")}});
    const QString locality = joined({{"postal_code", QString()}, {"city", QString()}});
    QStringList lines;
    // Blank parts are dropped here, so the lines joined below never have an empty one between
    // them.
    for (const QString& part : {street, locality, doc::text(address, "country")})
        if (!part.trimmed().isEmpty())
            lines << part;
    return lines.join(QLatin1Char('\n'));
}

// ---- acceptance card

QList<QWidget*> DocumentDetailView::_signatureSection()
{
    // The formatted signing date decides whether there is a card at all: without it the list is
    // empty, even if a signer name or a signature image is present.
    const QString signedAt = _dateTime(json::at(_p.document, "signed_at"));
    if (signedAt.isEmpty())
        return {};
    // Both colours are the success tone with a lower alpha, 7 % for the fill and 35 % for the
    // border. They are given as functions so that the band works them out again when the theme
    // changes.
    auto* card = new docview::Band(
        docview::Band::Look::framed,
        [](const TiskrelColors& c) {
            QColor fill = detailToneColors(DetailTone::success, c).foreground;
            fill.setAlphaF(0.07f);
            return fill;
        },
        nullptr,
        [](const TiskrelColors& c) {
            QColor border = detailToneColors(DetailTone::success, c).foreground;
            border.setAlphaF(0.35f);
            return border;
        });
    card->setObjectName(QStringLiteral("quote-signature-card"));
    auto* outer = new QVBoxLayout(card);
    outer->setContentsMargins(16, 14, 16, 14);
    auto* split = new GestionSplitLayout(kSignatureBesideFrom);
    outer->addLayout(split);

    auto* left = new QWidget(card);
    auto* column = docview::column(left, 10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new DetailIconBadge(QStringLiteral("verified"), DetailTone::success, 32, left));
    auto* title = docview::text(QStringLiteral("Accepté par le client"), left, TiskrelTextStyle::titleMedium, 800);
    docview::tint(title, [](const TiskrelColors& c) { return detailToneColors(DetailTone::success, c).foreground; });
    heading->addWidget(title, 1);
    column->addLayout(heading);
    QList<QPair<QString, QString>> entries{{QStringLiteral("Signataire"), doc::text(_p.document, "signer_name")},
                                           {QStringLiteral("E-mail"), doc::text(_p.document, "signer_email")},
                                           {QStringLiteral("Signé le"), signedAt}};
    // The fingerprint is one long word: invisible break points let it wrap
    // on a phone instead of widening the whole page.
    QString hash = doc::trimmed(_p.document, "signature_hash");
    // The step is 17 because each inserted character shifts the rest by one: 16 characters of the
    // hash plus the break. A hash of 64 characters gets breaks at 16, 33 and 50 and grows to 67,
    // so the next position, 67, ends the loop without a trailing break.
    for (qsizetype at = 16; at < hash.size(); at += 17)
        hash.insert(at, QChar(0x200B));
    // Unlike the three entries above, the fingerprint gets its row just when there is one.
    if (!hash.isEmpty())
        entries.append({QStringLiteral("Empreinte SHA-256"), hash});
    column->addWidget(new DetailInfoGrid(entries));
    split->addWidget(left);

    const QString image = doc::text(_p.document, "signature_image");
    // When no picture can be had from the stored text, the frame is left out and the details stand
    // alone.
    if (const std::optional<QImage> picture = _dataUriPicture(image)) {
        // The inner size leaves 2 px on each side of the frame, enough to clear its 1 px border.
        QWidget* frame = docview::pictureFrame(*picture, QSize(280, 120), QSize(276, 116), QStringLiteral("Signature du client"),
                                               "quote-signature-image");
        split->addWidget(frame);
    }
    // The 12 px gap under the card belongs to the returned widget, so it comes and goes with the
    // card. The wrapper has no parent, and the caller must take it into its layout.
    auto* spaced = new QWidget;
    auto* spacing = new QVBoxLayout(spaced);
    spacing->setContentsMargins(0, 0, 0, 12);
    spacing->addWidget(card);
    return {spaced};
}

// ---- order follow-up

QWidget* DocumentDetailView::_orderProgress()
{
    const QString status = doc::text(_p.document, "status");
    // The values are positions in the list of five steps given to DetailProgress below, so the two
    // must keep the same order. "cancelled" sits on the first step and "returned" on the last.
    static const QHash<QString, int> steps{{QStringLiteral("confirmed"), 0}, {QStringLiteral("processing"), 1},
                                           {QStringLiteral("ready"), 2},     {QStringLiteral("shipped"), 3},
                                           {QStringLiteral("completed"), 4}, {QStringLiteral("returned"), 4},
                                           {QStringLiteral("cancelled"), 0}};
    // A status outside the table gives -1, which is none of the five positions.
    const int current = steps.value(status, -1);
    // These two statuses end the order outside its normal course. The flag goes to the progress
    // bar, adds the status to the title and turns the section to the danger tone.
    const bool stopped = status == u"cancelled" || status == u"returned";

    auto* content = new QWidget;
    auto* column = docview::column(content, 14);
    auto* progress = new DetailProgress({{QStringLiteral("Confirmée"), QStringLiteral("thumb_up")},
                                         {QStringLiteral("En préparation"), QStringLiteral("inventory_2")},
                                         {QStringLiteral("Prête"), QStringLiteral("check_box")},
                                         {QStringLiteral("Expédiée"), QStringLiteral("local_shipping")},
                                         {QStringLiteral("Terminée"), QStringLiteral("flag")}},
                                        current, stopped, content);
    progress->setObjectName(QStringLiteral("document-order-steps"));
    column->addWidget(progress);

    const Json metadata = _metadata();
    QList<QPair<QString, QString>> pairs;
    static const QList<QPair<const char*, QString>> operational{{"payment_status", QStringLiteral("Paiement")},
                                                                {"picking_status", QStringLiteral("Préparation")},
                                                                {"shipping_status", QStringLiteral("Expédition")}};
    // The rows follow the order of this list, and a status that is missing or empty gets no row.
    for (const auto& [key, label] : operational) {
        const QString code = doc::text(metadata, key);
        if (!code.isEmpty())
            pairs.append({label, _operationalLabel(code)});
    }
    const bool hasCarrier = !json::at(metadata, "carrier_name").is_null();
    // The grid needs at least one operational status or a carrier. The tracking number is added to
    // a grid that exists for one of these reasons and does not create one by itself.
    if (!pairs.isEmpty() || hasCarrier) {
        if (hasCarrier)
            pairs.append({QStringLiteral("Transporteur"), doc::text(metadata, "carrier_name")});
        if (!json::at(metadata, "tracking_number").is_null())
            pairs.append({QStringLiteral("Suivi colis"), doc::text(metadata, "tracking_number")});
        auto* grid = new DetailInfoGrid(pairs, 3, content);
        grid->setObjectName(QStringLiteral("document-order-grid"));
        column->addWidget(grid);
    }
    QString title = QStringLiteral("Suivi de la commande");
    if (stopped)
        title += QStringLiteral(" · ") + gestionDocumentStatusLabel(status).value_or(status);
    // For a stopped order the title reads "Suivi de la commande · " and then the status label, or
    // the raw status code when it has no label.
    QWidget* section = _section(title, QStringLiteral("timeline"), content, stopped ? DetailTone::danger : DetailTone::primary);
    section->setObjectName(QStringLiteral("document-order-progress"));
    return section;
}

// ---- linked documents

QList<QWidget*> DocumentDetailView::_linkedSection()
{
    const QList<Json> items = doc::list(_p.relations, "linked_documents");
    const Json metadata = _metadata();
    const Json& invoiceNumber = json::at(metadata, "invoice_number");
    // Either source is enough for the section: the list of linked documents, or just an invoice
    // number in the metadata.
    if (items.isEmpty() && invoiceNumber.is_null())
        return {};
    auto* content = new QWidget;
    auto* column = docview::column(content, 4);
    for (const Json& item : items) {
        const QString type = doc::text(item, "document_type");
        const Json& number = json::at(item, "document_number");
        // A document without a number is shown as a draft, so an unnumbered invoice reads "Facture
        // brouillon".
        const QString title =
            _linkedTypeLabel(type) + QLatin1Char(' ') + (number.is_null() ? QStringLiteral("brouillon") : json::textOf(number));
        const QString status = doc::text(item, "status");
        QStringList parts{_linkLabel(doc::text(item, "link_type"), doc::text(item, "direction")),
                          frenchDateOfIso(json::at(item, "document_date")), gestionDocumentStatusLabel(status).value_or(status)};
        // Empty parts and lone dashes are removed before joining, so no separator is left hanging:
        // "Facturée par", "—" and "Envoyée" become "Facturée par · Envoyée".
        parts.removeIf([](const QString& part) { return part.isEmpty() || part == u"—"; });
        auto* amount = docview::text(figures::amount(json::at(item, "total_minor"), doc::text(item, "currency", QStringLiteral("EUR"))),
                                     nullptr, TiskrelTextStyle::bodyMedium, 700, false);
        // Stays empty when the page gave no handler, and the row is then built without an action.
        std::function<void()> open;
        if (_p.onOpenLinked)
            open = [onOpen = _p.onOpenLinked, item] { onOpen(item); };
        auto* row = new DetailListRow(gestionDocumentTypeIcon(type), title, parts.join(QStringLiteral(" · ")), amount, DetailTone::accent,
                                      open);
        row->setObjectName(QStringLiteral("document-linked-row"));
        column->addWidget(row);
    }
    // The invoice number from the metadata is a fallback for an empty list. It cannot be null
    // here, because the early return above has dealt with that case. Just the number is known, not
    // a document to open, so the row gets neither an amount nor an action.
    if (items.isEmpty()) {
        auto* row = new DetailListRow(QStringLiteral("receipt_long"), QStringLiteral("Facture ") + json::textOf(invoiceNumber),
                                      QStringLiteral("Facture d’origine"), nullptr, DetailTone::accent);
        row->setObjectName(QStringLiteral("document-origin-invoice"));
        column->addWidget(row);
    }
    QWidget* section = _section(QStringLiteral("Documents liés"), QStringLiteral("account_tree"), content, DetailTone::accent);
    section->setObjectName(QStringLiteral("document-linked"));
    return {section};
}

// ---- client

QWidget* DocumentDetailView::_clientSection()
{
    const Json client = _client();
    const Json metadata = _metadata();
    // Takes the first value unless it is null, and otherwise the text of the second. The test is
    // for null alone: an empty string in the first place is kept and the second is not consulted.
    const auto either = [](const Json& first, const char* firstKey, const Json& second, const char* secondKey) {
        const Json& value = json::at(first, firstKey);
        return value.is_null() ? doc::text(second, secondKey) : json::textOf(value);
    };
    QString name = either(client, "display_name", metadata, "customer_name");
    // The placeholder is for a client with no name in either source. The test looks at the raw
    // values again because the text in name no longer tells null from empty.
    if (json::at(client, "display_name").is_null() && json::at(metadata, "customer_name").is_null())
        name = QStringLiteral("Client non renseigné");
    const QString billing = _addressText(json::at(_p.document, "billing_address_snapshot"));
    const QString shipping = _addressText(json::at(_p.document, "shipping_address_snapshot"));
    // The client record comes first and the order's metadata fills in for name and e-mail. For the
    // phone both keys are read from the client, with the mobile number standing in for a null
    // phone.
    QList<QPair<QString, QString>> entries{{QStringLiteral("Nom"), name},
                                           {QStringLiteral("E-mail"), either(client, "email", metadata, "customer_email")},
                                           {QStringLiteral("Téléphone"), either(client, "phone", client, "mobile")},
                                           {QStringLiteral("N° TVA"), doc::text(client, "vat_number")},
                                           {QStringLiteral("Adresse de facturation"), billing}};
    // The comparison is made on the formatted text, so two snapshots that differ in their fields
    // but print alike count as one address. When both are absent the two empty strings match and
    // no delivery row is added.
    if (shipping != billing)
        entries.append({QStringLiteral("Adresse de livraison"), shipping});
    QWidget* section = _section(QStringLiteral("Client"), QStringLiteral("person"), new DetailInfoGrid(entries, 1), DetailTone::secondary);
    section->setObjectName(QStringLiteral("document-client"));
    return section;
}

// ---- attachments

QList<QWidget*> DocumentDetailView::_attachmentsSection()
{
    // With no attachment the list is empty, so no heading is shown above an empty section.
    const QList<Json> items = doc::list(_p.document, "attachments");
    if (items.isEmpty())
        return {};
    auto* content = new QWidget;
    auto* column = docview::column(content, 4);
    for (const Json& item : items) {
        std::function<void()> open;
        // As with the linked documents, the closure owns copies of the handler and the item, and a
        // missing handler leaves the row without an action.
        if (_p.onOpenAttachment)
            open = [onOpen = _p.onOpenAttachment, item] { onOpen(item); };
        // An attachment without a name still gets a readable row under the default title.
        auto* row = new DetailListRow(QStringLiteral("insert_drive_file"), doc::text(item, "name", QStringLiteral("Pièce jointe")), QString(),
                                      nullptr, DetailTone::secondary, open);
        row->setObjectName(QStringLiteral("document-attachment-row"));
        column->addWidget(row);
    }
    QWidget* section = _section(QStringLiteral("Pièces jointes"), QStringLiteral("attach_file"), content, DetailTone::secondary);
    section->setObjectName(QStringLiteral("document-attachments"));
    return {section};
}
