// The money and trail of the document view: amounts, payment request,
// payments, notes and history.
#include "gestion/document_detail_view.h"

#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/money.h"
#include "core/widgets/gestion_info_row.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "core/utils/status_labels.h"
#include "gestion/services/gestion_status_labels.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A decoded picture bigger than this many pixels is not loaded.
constexpr qint64 kDocViewMaxPicturePixels = 4096LL * 4096LL;

// Pads with a leading zero, so 7 becomes "07"; a longer number is kept whole.
QString docViewTwoDigitsOf(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---- small operations

std::optional<QByteArray> DocumentDetailView::_decodeBase64(const QString& text)
{
    // Strict decoding: a character outside the base64 alphabet makes the whole text fail, where
    // the default mode would skip it and return altered bytes.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // toLatin1 turns what it cannot write into "?", which is not base64, but
    // a Latin-1 letter would pass through: only ASCII text is base64.
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    return result.decoded;
}

// Has three outcomes that the caller must tell apart. nullopt means there is no comma or the
// payload is not base64; a null QImage means the payload is too long, has too many pixels or
// cannot be read as a picture; otherwise the decoded picture is returned. The media type before
// the comma is not looked at.
std::optional<QImage> DocumentDetailView::_dataUriPicture(const QString& dataUri)
{
    const qsizetype comma = dataUri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // The server's text is not trusted: past the cap it is not decoded at all.
    if (dataUri.size() - comma - 1 > kMaxPictureText)
        return QImage();
    const std::optional<QByteArray> bytes = _decodeBase64(dataUri.mid(comma + 1));
    if (!bytes)
        return std::nullopt;
    // The reader keeps a pointer to this buffer, so the buffer is declared first and outlives it.
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is asked before the pixels are decoded, so a small file announcing a huge picture
    // does not cost its memory. The cast makes the product 64-bit; 65536 x 65536 would overflow an
    // int. 5000 x 3000 gives 15000000 and passes the cap of 16777216, 5000 x 4000 does not. A
    // format that reports no size goes on to the read.
    if (size.isValid() && qint64(size.width()) * size.height() > kDocViewMaxPicturePixels)
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

// Gives day/month/year and hour:minute in the machine's time zone, so 08:07 UTC reads 09:07 at
// UTC+1. A null, unreadable or invalid value gives an empty string, which the history rows accept
// as a missing date.
QString DocumentDetailView::_dateTime(const Json& value)
{
    const QString text = value.is_null() ? QString() : json::textOf(value);
    const std::optional<QDateTime> when = readIsoDateTime(text);
    if (!when || !when->isValid())
        return {};
    const QDateTime local = when->toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    return docViewTwoDigitsOf(day.day()) + QLatin1Char('/') + docViewTwoDigitsOf(day.month()) + QLatin1Char('/') + QString::number(day.year()) +
           QLatin1Char(' ') + docViewTwoDigitsOf(time.hour()) + QLatin1Char(':') + docViewTwoDigitsOf(time.minute());
}

// Picks the first text available, from the most specific to the most general: the event's own
// description, the client's acceptance, the new status, then the event type.
QString DocumentDetailView::_eventLabel(const Json& event)
{
    const QString description = doc::text(event, "description");
    if (!description.isEmpty())
        return description;
    const QString type = doc::text(event, "event_type");
    // Tested before the status, so an acceptance that also carries a to_status is named as an
    // acceptance and not as a plain status change.
    if (type == u"client_accepted")
        return QStringLiteral("Accepté par le client");
    const QString toStatus = doc::text(event, "to_status");
    // A status without a known label is shown by its code.
    if (!toStatus.isEmpty())
        return QStringLiteral("Statut : ") + gestionDocumentStatusLabel(toStatus).value_or(toStatus);
    static const QHash<QString, QString> labels{
        {QStringLiteral("created"), QStringLiteral("Création")},
        {QStringLiteral("updated"), QStringLiteral("Modification")},
        {QStringLiteral("issued"), QStringLiteral("Émission")},
        {QStringLiteral("payment_allocated"), QStringLiteral("Paiement affecté")},
        {QStringLiteral("migrated"), QStringLiteral("Reprise de l’ancien logiciel")},
        {QStringLiteral("client_accepted"), QStringLiteral("Accepté par le client")},
    };
    if (type.isEmpty())
        return QStringLiteral("Action");
    // An unknown type is made readable by turning underscores into spaces: "foo_bar" becomes "foo
    // bar".
    return labels.value(type, QString(type).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

QString DocumentDetailView::_paymentMethodLabel(const QString& code) { return paymentMethodLabelOf(code).value_or(code); }

// The text is taken by value, so the coroutine owns its copy and does not depend on the caller's
// string.
QCoro::Task<void> DocumentDetailView::_copy(QString text)
{
    QGuiApplication::clipboard()->setText(text);
    // The clipboard is set in any case; only the message is skipped when the view is not on
    // screen.
    if (isVisible())
        showSnackBar(this, QStringLiteral("Copié."));
    co_return;
}

// ---- amounts

QWidget* DocumentDetailView::_amountsSection()
{
    // Sums the VAT of the lines by rate first, because the number of distinct rates decides
    // whether the section shows one VAT row or several. The keys list keeps the rates in the order
    // of the lines, which the hash alone would not.
    const QList<Json> lines = doc::list(_p.document, "lines");
    QStringList keys;
    // Exact sums in cents, rounded once when shown.
    QHash<QString, exact::Decimal> vatByRate;
    for (const Json& line : lines) {
        const Json& snapshot = json::at(line, "tax_snapshot");
        // A line without a tax snapshot or rate belongs to no rate row and is left out of the
        // breakdown.
        if (!snapshot.is_object() || json::at(snapshot, "tax_rate").is_null())
            continue;
        // Grouped by the exact rate: 5,5 % and 6 % are two rows.
        const QString key = _rateText(json::at(snapshot, "tax_rate"));
        exact::Decimal vat;
        // tax_minor is already in cents and takes precedence. The snapshot's tax_amount is in
        // whole currency units, hence the factor of 100: 12.5 becomes 1250 cents. An amount that
        // cannot be made a decimal falls back to the untouched vat.
        if (const std::optional<double> cents = doc::number(line, "tax_minor"))
            vat = exact::Decimal::ofDouble(*cents).value_or(vat);
        else
            vat = exact::Decimal::ofDouble(doc::number(snapshot, "tax_amount").value_or(0)).value_or(vat) * exact::Decimal::of(100);
        if (!vatByRate.contains(key))
            keys << key;
        vatByRate[key] = vatByRate.value(key) + vat;
    }

    auto* content = new QWidget;
    QVBoxLayout* column = docview::column(content, 2);
    const auto row = [&](const QString& label, const QString& value, bool emphasis = false) {
        auto* r = new GestionInfoRow(label, value, emphasis, content);
        if (emphasis) {
            // Emphasised rows get a heavier label font, and clearing the text role drops the
            // label's role-based colouring.
            r->labelWidget()->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 800));
            TiskrelTheme::setTextRole(r->labelWidget(), QString());
        }
        column->addWidget(r);
        return r;
    };
    row(QStringLiteral("Sous-total HT"), _money(json::at(_p.document, "subtotal_minor")));
    const double discount = doc::number(_p.document, "discount_minor").value_or(0);
    // The minus sign is put before the stored amount here, so the row expects discount_minor as a
    // positive number. A zero or missing discount has no row.
    if (discount != 0)
        row(QStringLiteral("Remises"), QStringLiteral("− ") + _money(json::at(_p.document, "discount_minor")));
    // The breakdown needs at least two rates and some VAT that is not zero. Lines at 21 and 6 with
    // VAT give two rows; lines all at 21, or several rates that all sum to zero, give the single
    // row with the document's own tax_minor.
    const bool someVat = std::any_of(keys.cbegin(), keys.cend(), [&](const QString& key) { return !vatByRate.value(key).isZero(); });
    if (keys.size() > 1 && someVat) {
        for (const QString& key : keys)
            row(QStringLiteral("TVA ") + key + QStringLiteral(" %"), figures::amount(vatByRate.value(key).rounded(0).value_or(0), _currency()));
    } else {
        row(QStringLiteral("TVA"), _money(json::at(_p.document, "tax_minor")));
    }
    row(QStringLiteral("Total TTC"), _money(json::at(_p.document, "total_minor")), true)->setObjectName(QStringLiteral("document-total-row"));

    if (_type() == u"invoice") {
        // Only an invoice whose balance is a number gets the paid row and the balance box; without
        // one the section ends at the total.
        if (const std::optional<double> balance = doc::number(_p.document, "balance_minor")) {
            auto* divider = new QFrame(content);
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(120,120,140,0.25); border: none;"));
            column->addSpacing(6);
            column->addWidget(divider);
            column->addSpacing(6);
            const Json& paid = json::at(_p.document, "paid_minor");
            // A missing or non-numeric paid amount is shown as zero, so the row keeps its meaning
            // beside the balance.
            row(QStringLiteral("Déjà payé"), QStringLiteral("− ") + _money(doc::number(paid) ? paid : Json(0)));
            // A negative balance, as after an overpayment, also counts as settled: -500 reads
            // "Soldée", with the negative amount still shown beside it.
            const bool settled = *balance <= 0;
            auto* box = new docview::Band(
                docview::Band::Look::framed,
                settled ? TiskrelColorPick([](const TiskrelColors& c) { return detailToneColors(DetailTone::success, c).background; })
                        : TiskrelColorPick([](const TiskrelColors& c) {
                              QColor fill = c.primaryContainer;
                              fill.setAlphaF(0.55f);
                              return fill;
                          }),
                content);
            box->setObjectName(QStringLiteral("document-balance-box"));
            auto* boxRow = new QHBoxLayout(box);
            boxRow->setContentsMargins(12, 10, 12, 10);
            // The ink follows the same settled test as the fill above, so that text and background
            // stay a matching pair; change both together.
            const TiskrelColorPick ink = settled ? TiskrelColorPick([](const TiskrelColors& c) {
                return detailToneColors(DetailTone::success, c).foreground;
            })
                                                 : TiskrelColorPick([](const TiskrelColors& c) { return c.onPrimaryContainer; });
            auto* label = docview::text(settled ? QStringLiteral("Soldée") : QStringLiteral("Reste à payer"), box,
                                        TiskrelTextStyle::bodyLarge, 800, false);
            auto* amount = docview::text(_money(json::at(_p.document, "balance_minor")), box, TiskrelTextStyle::bodyLarge, 900, false);
            amount->setObjectName(QStringLiteral("document-balance-amount"));
            docview::tint(label, ink);
            docview::tint(amount, ink);
            boxRow->addWidget(label, 1);
            boxRow->addWidget(amount);
            column->addSpacing(6);
            column->addWidget(box);
        }
    }
    QWidget* section = _section(QStringLiteral("Montants"), QStringLiteral("calculate"), content, DetailTone::accent);
    section->setObjectName(QStringLiteral("document-amounts"));
    return section;
}

// ---- payment request

QWidget* DocumentDetailView::_paymentRow(const QString& label, std::function<void()> onCopy, const QString& value, bool monospace)
{
    // Created without a parent: the caller adds the row to its layout, which takes it over.
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* caption = docview::text(label, rowWidget, TiskrelTextStyle::labelMedium, 700);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    auto* valueLabel = docview::text(value, rowWidget, TiskrelTextStyle::bodyLarge, 800);
    valueLabel->setObjectName(QStringLiteral("document-payment-value"));
    docview::selectable(valueLabel);
    if (monospace) {
        // Starts from the label's own font and sets only spacing and a style hint, so size and
        // weight stay as chosen above.
        QFont font = valueLabel->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        font.setStyleHint(QFont::TypeWriter);
        valueLabel->setFont(font);
    }
    texts->addWidget(caption);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
    auto* copy = new QToolButton(rowWidget);
    copy->setObjectName(QStringLiteral("document-copy-button"));
    copy->setToolTip(QStringLiteral("Copier"));
    copy->setAccessibleName(QStringLiteral("Copier"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(copy, QStringLiteral("content_copy"), 20, [](const TiskrelColors& c) { return c.primary; });
    // The callback is moved into the connection, and the button is its context, so both go when
    // the button is destroyed. An empty callback makes a click do nothing.
    QObject::connect(copy, &QToolButton::clicked, copy, [onCopy = std::move(onCopy)] {
        if (onCopy)
            onCopy();
    });
    row->addWidget(copy, 0, Qt::AlignVCenter);
    return rowWidget;
}

// Returns one section or an empty list, so the caller can append the result without testing it.
// Credit notes have none, and a BIC alone is not enough: a communication or an IBAN is required.
QList<QWidget*> DocumentDetailView::_paymentRequestSection()
{
    const Json& payment = json::at(_p.document, "payment");
    if (_type() == u"credit_note" || !payment.is_object())
        return {};
    const QString communication = doc::trimmed(payment, "communication");
    const QString iban = doc::trimmed(payment, "iban");
    const QString bic = doc::trimmed(payment, "bic");
    if (communication.isEmpty() && iban.isEmpty())
        return {};
    auto* content = new QWidget;
    auto* column = docview::column(content, 6);
    // Captures the text by value because the click comes long after this method has returned and
    // its local strings are gone.
    const auto copier = [this](const QString& text) { return [this, text] { launch(this, _copy(text)); }; };
    if (!communication.isEmpty()) {
        QWidget* r = _paymentRow(QStringLiteral("Communication structurée"), copier(communication), communication, true);
        r->setObjectName(QStringLiteral("document-payment-communication"));
        column->addWidget(r);
    }
    if (!iban.isEmpty()) {
        // The BIC is only displayed beside the IBAN; the copy button takes the IBAN alone, ready
        // to paste into an account field.
        const QString shown = bic.isEmpty() ? iban : iban + QStringLiteral(" · BIC ") + bic;
        QWidget* r = _paymentRow(QStringLiteral("IBAN"), copier(iban), shown);
        r->setObjectName(QStringLiteral("document-payment-iban"));
        column->addWidget(r);
    }
    // Only nullopt, for a text that is no data URI with valid base64, drops the picture and its
    // caption. A null image, from a picture refused or unreadable, still reaches the frame.
    if (const std::optional<QImage> qr = _dataUriPicture(doc::text(payment, "qr_image"))) {
        column->addSpacing(6);
        column->addWidget(docview::pictureFrame(*qr, QSize(170, 170), QSize(168, 168), QStringLiteral("QR code de paiement SEPA"), "document-payment-qr"), 0,
                          Qt::AlignHCenter);
        auto* caption = docview::text(QStringLiteral("Le client scanne ce code : montant, IBAN et communication sont préremplis."), content,
                                      TiskrelTextStyle::bodySmall);
        caption->setObjectName(QStringLiteral("document-payment-qr-caption"));
        caption->setAlignment(Qt::AlignHCenter);
        TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
        column->addWidget(caption);
    }
    QWidget* section = _section(QStringLiteral("Paiement"), QStringLiteral("qr_code_2"), content, DetailTone::primary);
    section->setObjectName(QStringLiteral("document-payment-request"));
    return {section};
}

// ---- payments

QList<QWidget*> DocumentDetailView::_paymentsSection()
{
    // The payments come from the relations, not from the document itself, which holds only the
    // totals used in the amounts section.
    const QList<Json> payments = doc::list(_p.relations, "payments");
    if (payments.isEmpty())
        return {};
    auto* content = new QWidget;
    auto* column = docview::column(content, 4);
    for (const Json& payment : payments) {
        const Json& date = json::at(payment, "payment_date");
        // The day of the payment is preferred; the day it was allocated stands in when
        // payment_date is null.
        const QString title = frenchDateOfIso(date.is_null() ? json::at(payment, "allocated_at") : date);
        QStringList parts;
        const Json& method = json::at(payment, "method");
        parts << (method.is_null() ? QString() : _paymentMethodLabel(json::textOf(method))) << doc::text(payment, "bank_reference")
              << doc::text(payment, "payer_name");
        // Absent method, reference or payer arrive here as empty texts; removing them before the
        // join avoids doubled separators.
        parts.removeIf([](const QString& part) { return part.trimmed().isEmpty(); });
        auto* amount = docview::text(figures::amount(json::at(payment, "amount_minor"), _currency()), nullptr, TiskrelTextStyle::bodyMedium,
                                     800, false);
        column->addWidget(new DetailListRow(QStringLiteral("check_circle"), title, parts.join(QStringLiteral(" · ")), amount,
                                            DetailTone::success));
    }
    QWidget* section = _section(QStringLiteral("Paiements"), QStringLiteral("payments"), content, DetailTone::success);
    section->setObjectName(QStringLiteral("document-payments"));
    return {section};
}

// ---- notes

QList<QWidget*> DocumentDetailView::_notes()
{
    QList<QWidget*> sections;
    const QString internal = doc::trimmed(_p.document, "internal_note");
    // The internal note stays in its own section with a lock icon, apart from the document's texts
    // grouped below.
    if (!internal.isEmpty()) {
        auto* note = docview::text(internal, nullptr);
        docview::selectable(note);
        QWidget* section = _section(QStringLiteral("Note interne"), QStringLiteral("lock"), note, DetailTone::warning);
        section->setObjectName(QStringLiteral("document-internal-note"));
        sections << section;
    }
    // The order of this list is the order on screen; a new text field needs only an entry here.
    static const QList<QPair<const char*, QString>> texts{{"introduction", QStringLiteral("Introduction")},
                                                          {"customer_note", QStringLiteral("Note au client")},
                                                          {"conclusion", QStringLiteral("Conclusion")},
                                                          {"legal_mentions", QStringLiteral("Mentions")}};
    QList<QPair<QString, QString>> entries;
    for (const auto& [key, label] : texts) {
        const QString value = doc::trimmed(_p.document, key);
        if (!value.isEmpty())
            entries.append({label, value});
    }
    // Blank texts were skipped above, so the section is left out when none of the four has
    // content.
    if (!entries.isEmpty()) {
        QWidget* section = _section(QStringLiteral("Textes du document"), QStringLiteral("notes"), new DetailInfoGrid(entries, 1),
                                    DetailTone::secondary, true, false);
        section->setObjectName(QStringLiteral("document-texts"));
        sections << section;
    }
    return sections;
}

// ---- history

QList<QWidget*> DocumentDetailView::_historySection()
{
    const QList<Json> events = doc::list(_p.document, "events");
    const QList<Json> emails = doc::list(_p.document, "emails");
    // Either list is enough for the section to appear; it is omitted only when both are empty.
    if (events.isEmpty() && emails.isEmpty())
        return {};
    auto* content = new QWidget;
    auto* column = docview::column(content, 4);
    // E-mails come first, then events, each in the order received; the two lists are not merged by
    // time.
    for (const Json& email : emails) {
        // An unsent or unreadable date comes back empty from _dateTime and is dropped here with
        // the other empty parts.
        QStringList parts{doc::text(email, "recipient"), _dateTime(json::at(email, "sent_at")), doc::text(email, "status")};
        parts.removeIf([](const QString& part) { return part.isEmpty(); });
        column->addWidget(new DetailListRow(QStringLiteral("mail"), doc::text(email, "subject", QStringLiteral("E-mail")),
                                            parts.join(QStringLiteral(" · ")), nullptr, DetailTone::accent));
    }
    for (const Json& event : events)
        column->addWidget(new DetailListRow(QStringLiteral("circle"), _eventLabel(event), _dateTime(json::at(event, "occurred_at")),
                                            nullptr, DetailTone::secondary));
    QWidget* section = _section(QStringLiteral("Historique"), QStringLiteral("history"), content, DetailTone::secondary, true, true);
    section->setObjectName(QStringLiteral("document-history"));
    return {section};
}
