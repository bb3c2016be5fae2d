/*
 * Shows a client's registration in the Peppol directory, lets the user check it again or adopt a
 * suggested identifier, and lists the documents sent that way. The record part and the document
 * list are drawn separately: _redraw rebuilds the first from _client, _redrawDocuments the second
 * from the load's result. _verify and _useSuggestion both go through _start, which registers a
 * press on the window and runs _check. The new record leaves _check through onChanged, and
 * setClient is the way a changed record comes in to be drawn. The code reads _client.billing
 * without testing it, so it must be set.
 */
#include "clients/client_peppol_section.h"

#include "clients/client_record_kit.h"
#include "core/config/app_config.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/notices.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// What one status looks like on screen. The label also serves as the message after a successful
// check, through _statusLabel.
struct PeppolStatusRow {
    QString label;
    QString explanation;
    QString icon;
};

// Statuses are matched exactly, and the last answer is the fallback: an empty or unknown status
// reads as not yet checked.
PeppolStatusRow peppolStatusRow(const QString& status)
{
    if (status == u"registered")
        return {QStringLiteral("Inscrit sur Peppol"), QStringLiteral("Les factures et notes de crédit peuvent lui être envoyées par Peppol."),
                QStringLiteral("verified")};
    if (status == u"not_registered")
        return {QStringLiteral("Introuvable dans l’annuaire Peppol"),
                QStringLiteral("Aucune inscription trouvée pour ce numéro de TVA. Il peut être joignable sans figurer dans l’annuaire : "
                               "envoyez par e-mail, ou demandez-lui son identifiant."),
                QStringLiteral("info")};
    if (status == u"mismatch")
        return {QStringLiteral("Identifiant à corriger"),
                QStringLiteral("L’identifiant enregistré est absent de l’annuaire, mais l’entreprise y figure sous un autre identifiant."),
                QStringLiteral("info")};
    return {QStringLiteral("Pas encore vérifié"),
            QStringLiteral("La vérification se fait la nuit, ou tout de suite avec « Vérifier maintenant »."), QStringLiteral("schedule")};
}

// A small caption above a selectable value, with an optional note under it.
QWidget* peppolFact(const char* key, const QString& caption, const QString& value, const QString& note = {})
{
    auto* fact = new QWidget;
    fact->setObjectName(QLatin1String(key));
    auto* column = new QVBoxLayout(fact);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* captionLabel = plainLabel(caption);
    captionLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(captionLabel, QStringLiteral("secondary"));
    QLabel* valueLabel = plainLabel(value, nullptr, "client-peppol-fact-value");
    // Lets the user select the value with the mouse, to copy an identifier or VAT number.
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    column->addWidget(captionLabel);
    column->addWidget(valueLabel);
    if (!note.isEmpty()) {
        QLabel* noteLabel = plainLabel(note, nullptr, "client-peppol-fact-note");
        noteLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(noteLabel, QStringLiteral("secondary"));
        column->addWidget(noteLabel);
    }
    return fact;
}

// What the directory says the client accepts: a tick or a cross and the kind.
QWidget* peppolAccepts(const QString& label, bool accepted)
{
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("client-peppol-accepts"));
    chip->setProperty("accepted", accepted);
    // The icon alone carries the yes or no on screen, so the accessible name spells it out, as in
    // "Factures : oui".
    chip->setAccessibleName(label + (accepted ? QStringLiteral(" : oui") : QStringLiteral(" : non")));
    TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(new TiskrelIconLabel(accepted ? QStringLiteral("check") : QStringLiteral("close"), 16,
                                        [accepted](const TiskrelColors& c) { return accepted ? c.primary : c.error; }));
    QLabel* text = plainLabel(label);
    text->setWordWrap(false);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    row->addWidget(text);
    return chip;
}

// Empties a layout, nested ones included, so that it can be filled again. takeAt hands over the
// item, which must be deleted here; deleting it does not delete the widget it holds. That widget
// goes through deleteLater because a redraw can follow a click on a button inside this same
// layout, whose signal may still be running. For a nested layout the item is the layout itself, so
// it is emptied first and then deleted with the item.
void peppolClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* inner = item->layout())
            peppolClearLayout(inner);
        delete item;
    }
}

// The moment goes back to ISO text because the shared French date helper takes it in that form. No
// moment gives an empty text.
QString peppolDay(const std::optional<QDateTime>& moment)
{
    return moment ? frenchDateOfIso(moment->toString(Qt::ISODateWithMs)) : QString();
}

} // namespace

const QString ClientPeppolSection::kFailure = QStringLiteral("L’annuaire Peppol ne répond pas, réessayez dans un moment.");

// ---- document tile

PeppolDocumentTile::PeppolDocumentTile(const Json& document, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("client-peppol-document"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
    // A type other than "credit_note" is treated as an invoice, in the title, the icon and the
    // page opened.
    const bool creditNote = json::text(document, "document_type") == u"credit_note";
    // Kept for the click, where it is passed as the variant of the page to open, next to the
    // document's id.
    _kind = creditNote ? QStringLiteral("credit-notes") : QStringLiteral("invoices");
    _id = json::text(document, "id");
    _title = (creditNote ? QStringLiteral("Note de crédit") : QStringLiteral("Facture")) + QLatin1Char(' ') +
             json::text(document, "document_number");
    // The issue date comes first; the document date replaces it when it is empty.
    QString issued = json::text(document, "issued_at");
    if (issued.isEmpty())
        issued = json::text(document, "document_date");
    _subtitle = frenchDateOfIso(issued) + QStringLiteral(" · ") + figures::amount(json::at(document, "total_minor"));
    const QString state = json::text(json::at(document, "metadata"), "peppol_status");
    const bool failed = state == u"failed";
    // A state that is missing or not one of the three reads "En file".
    _state = state == u"delivered" ? QStringLiteral("Remis")
             : state == u"sent"    ? QStringLiteral("Envoyé")
             : failed              ? QStringLiteral("Échec")
                                   : QStringLiteral("En file");
    setAccessibleName(_title);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(creditNote ? QStringLiteral("assignment_return") : QStringLiteral("receipt_long"), 22,
                                        [](const TiskrelColors& c) { return c.primary; }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(_title, nullptr, "client-peppol-document-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    QLabel* subtitle = plainLabel(_subtitle, nullptr, "client-peppol-document-subtitle");
    subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The stretch gives the texts the spare width, which keeps the state at the right edge.
    row->addLayout(texts, 1);
    QLabel* stateLabel = plainLabel(_state, nullptr, "client-peppol-document-state");
    stateLabel->setWordWrap(false);
    stateLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    if (failed)
        TiskrelTheme::setTextRole(stateLabel, QStringLiteral("error"));
    row->addWidget(stateLabel);
}

void PeppolDocumentTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Acting on the release, and only inside the tile, lets the user cancel by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        client_record::_pushPage(this, QStringLiteral("CommercialDetailPage"), {{PageArg::variant, _kind}, {PageArg::id, _id}}, _title);
    QFrame::mouseReleaseEvent(event);
}

// ---- section

ClientPeppolSection::ClientPeppolSection(const ClientItem& client, ClientsService service,
                                         std::function<void(const ClientItem&)> onChanged, QWidget* parent)
    : QWidget(parent), _client(client), _service(std::move(service)), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("client-peppol-section"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The record column and the document column are separate layouts, so each can be cleared and
    // refilled while the heading between them stays.
    _recordColumn = new QVBoxLayout;
    _recordColumn->setSpacing(14);
    column->addLayout(_recordColumn);
    QLabel* heading = plainLabel(QStringLiteral("Documents envoyés par Peppol"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(heading);
    _documentsColumn = new QVBoxLayout;
    _documentsColumn->setSpacing(8);
    column->addLayout(_documentsColumn);

    // Made once and kept outside the columns that get cleared; _redraw just enables or disables
    // it. The progress ring below works the same way.
    _verifyButton = new QPushButton(QStringLiteral("Vérifier maintenant"));
    _verifyButton->setObjectName(QStringLiteral("client-peppol-verify"));
    TiskrelTheme::setVariant(_verifyButton, QStringLiteral("tonal"));
    tiskrelSetButtonIcon(_verifyButton, QStringLiteral("sync"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_verifyButton, &QPushButton::clicked, this, [this] { _verify(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* action = new QWidget;
    auto* actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    auto* ring = new QProgressBar;
    ring->setObjectName(QStringLiteral("client-peppol-progress"));
    // A range of 0 to 0 is Qt's busy indicator, which moves without showing a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(16, 16);
    _busyRing = ring;
    actionRow->addWidget(_busyRing);
    actionRow->addWidget(_verifyButton);
    outer->addWidget(new ClientSectionScaffold(QStringLiteral("Peppol"), QString(), content, action));
    // The first drawing has to wait until here, since _redraw uses the button and the ring. The
    // list is drawn before its load is launched and again when the load ends.
    _redraw();
    _redrawDocuments();
    launch(this, _loadDocuments());
}

// Only the record part is drawn again: the documents are neither cleared nor reloaded.
void ClientPeppolSection::setClient(const ClientItem& client)
{
    _client = client;
    _redraw();
}

QString ClientPeppolSection::_statusLabel(const QString& status) { return peppolStatusRow(status).label; }

// The stored participant identifier is searched when there is one. Otherwise the VAT number is
// reduced to its ASCII letters and digits, so "BE 0123.456.789" becomes "BE0123456789". The limit
// of 128 matters because isLetterOrNumber also accepts accented letters and other scripts.
QUrl ClientPeppolSection::_directoryUrl() const
{
    QString query = _client.billing->peppolParticipantId.trimmed();
    if (query.isEmpty())
        for (const QChar c : _client.vatNumber)
            if (c.isLetterOrNumber() && c.unicode() < 128)
                query += c;
    return url::join(AppConfig::_value(kPeppolDirectoryUrlKey, kPeppolDirectoryDefaultUrl),
                     QStringLiteral("/public/locale-fr_FR/menuitem-search"), {{QStringLiteral("q"), query}});
}

QCoro::Task<void> ClientPeppolSection::_loadDocuments()
{
    // A service of its own, asked once.
    const GestionService gestion;
    // The list is assigned once the answer is complete, so a failed load leaves _documents as it
    // was. A cancelled load is thrown on before the general handler can turn it into an error
    // text, and it skips the lines below that touch the section.
    try {
        QList<Json> documents = co_await guarded(this, gestion.clientPeppolDocuments(QString::number(_client.id)));
        _documents = std::move(documents);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A failure is not an empty list: its text is shown instead.
        _documentsError = stripExceptionPrefix(errorText(failure));
    }
    // Cleared after a success and after a failure alike, and before the drawing, which would
    // otherwise stop at the busy bar.
    _loadingDocuments = false;
    _redrawDocuments();
}

// Without a suggested identifier, _check skips the update and goes straight to the verification.
void ClientPeppolSection::_verify() { _start(std::nullopt); }

// Trimming is for the blank test alone: the identifier is passed on exactly as it was suggested.
void ClientPeppolSection::_useSuggestion()
{
    const QString suggested = _client.billing->peppolSuggestedId;
    if (!suggested.trimmed().isEmpty())
        _start(suggested);
}

// The client's id is part of the key, so checks of two clients in one window are told apart:
// client 42 gives "client-peppol-verify:42".
QString ClientPeppolSection::_pressKey() const { return QStringLiteral("client-peppol-verify:%1").arg(_client.id); }

// The state is asked of the window rather than kept in a member, so another section for the same
// client finds the press too.
bool ClientPeppolSection::isBusy() const { return isPressRunning(window(), _pressKey()); }

void ClientPeppolSection::_start(std::optional<QString> suggested)
{
    // The window's press, and its snack bar: the answer is told there even
    // after the section was left, and a section drawn anew meanwhile comes
    // busy. A check asked again is the same check, the identifier put again
    // the same field.
    QWidget* window = this->window();
    // The section may be destroyed while the check runs, so the lambdas hold this guarded pointer
    // and copies of the service, id and callback instead of reading members.
    const QPointer<ClientPeppolSection> self(this);
    runPress(nullptr, window,
             [self, window = QPointer<QWidget>(window), service = _service, id = _client.id, suggested = std::move(suggested),
              onChanged = _onChanged](WriteHandle write) { return _check(self, window, write, service, id, suggested, onChanged); },
             {.unknown = AfterUnknown::nothingToRead("a Peppol check asked again, and its identifier put again, are the same"),
              .key = _pressKey(),
              .busy = [self](bool) {
                  // The flag passed in is ignored, because _redraw asks isBusy itself.
                  if (self)
                      self->_redraw();
              }});
}

// Works from its parameters alone and reads no member of the section. With a suggestion it stores
// the identifier first and verifies second, so that the check applies to the new identifier. If
// the update fails, the verification is not attempted.
QCoro::Task<void> ClientPeppolSection::_check(QPointer<ClientPeppolSection> self, QPointer<QWidget> window, WriteHandle write, ClientsService service,
                                            qint64 id, std::optional<QString> suggested,
                                            std::function<void(const ClientItem&)> onChanged)
{
    // Two results are kept to tell the outcomes apart: verified, stored but not verified, or
    // neither.
    std::optional<ClientItem> updated;
    std::optional<ClientItem> verified;
    try {
        // The update carries this one field, nested as {"billing": {"peppol_participant_id":
        // ...}}, and not the whole record as the contact form does.
        if (suggested) {
            Json billing = Json::object();
            billing["peppol_participant_id"] = json::str(*suggested);
            Json body = Json::object();
            body["billing"] = std::move(billing);
            updated = co_await guarded(window.data(), service.update(write, id, std::move(body)));
        }
        verified = co_await guarded(window.data(), service.verifyPeppol(write, id));
    } catch (const Cancelled&) {
        // A cancelled check ends here, with no callback and no message.
        throw;
    } catch (const std::exception&) {
        // Whatever the cause, one message.
    }
    // The verified record is the later of the two answers, so it alone is passed on, even when an
    // update came before it.
    if (verified) {
        onChanged(*verified);
        // The window can be gone by the time the answer comes; the callback is still called, the
        // message is dropped.
        if (window)
            showSnackBar(window, _statusLabel(verified->billing->peppolStatus));
    } else {
        // The identifier stored by a successful first step shows although the check failed.
        if (updated)
            onChanged(*updated);
        if (window)
            showSnackBar(window, kFailure);
    }
}

// Rebuilds the whole record column from _client, so widgets in it must not be kept across calls.
// It is called for a new record and whenever the press changes its busy state.
void ClientPeppolSection::_redraw()
{
    peppolClearLayout(_recordColumn);
    _verifyButton->setEnabled(!isBusy());
    _busyRing->setVisible(isBusy());
    const ClientBilling& billing = *_client.billing;
    const PeppolStatusRow status = peppolStatusRow(billing.peppolStatus);

    auto* statusCard = new QFrame;
    statusCard->setObjectName(QStringLiteral("client-peppol-status"));
    TiskrelTheme::setRole(statusCard, QStringLiteral("tintTile"));
    auto* statusRow = new QHBoxLayout(statusCard);
    statusRow->setContentsMargins(16, 14, 16, 14);
    statusRow->setSpacing(12);
    statusRow->addWidget(new TiskrelIconLabel(status.icon, 26, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
    auto* statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(4);
    QLabel* label = plainLabel(status.label, nullptr, "client-peppol-status-label");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Bold));
    statusTexts->addWidget(label);
    statusTexts->addWidget(plainLabel(status.explanation, nullptr, "client-peppol-status-explanation"));
    statusRow->addLayout(statusTexts, 1);
    _recordColumn->addWidget(statusCard);

    const Json& directory = billing.peppolDirectory;
    // A blank place is never left for the identifier: an empty one reads "Non renseigné". The note
    // about automatic completion depends on the directory data holding that key.
    _recordColumn->addWidget(peppolFact(
        "client-peppol-fact-id", QStringLiteral("Identifiant Peppol"),
        client_record::ifEmpty(billing.peppolParticipantId, QStringLiteral("Non renseigné")),
        json::has(directory, "filled_automatically_at")
            ? QStringLiteral("Complété automatiquement le ") + frenchDateOfIso(json::at(directory, "filled_automatically_at"))
            : QString()));
    _recordColumn->addWidget(peppolFact("client-peppol-fact-vat", QStringLiteral("Numéro de TVA"), _client.vatNumber));
    // Without a name in the directory data, the name and both acceptance chips are left out, so no
    // cross appears for a client the data says nothing about.
    const QString name = json::text(directory, "name");
    if (!name.isEmpty()) {
        const QString country = json::text(directory, "country");
        _recordColumn->addWidget(peppolFact(
            "client-peppol-fact-name", QStringLiteral("Nom dans l’annuaire"),
            country.isEmpty() ? name : name + QStringLiteral(" · ") + country,
            json::has(directory, "registered_on")
                ? QStringLiteral("Inscrit depuis le ") + frenchDateOfIso(json::at(directory, "registered_on"))
                : QString()));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        // A missing or non-boolean value counts as not accepted. The type is tested first because
        // get<bool>() throws on another type.
        chips->addWidget(peppolAccepts(QStringLiteral("Factures"), json::at(directory, "invoice").is_boolean() &&
                                                                     json::at(directory, "invoice").get<bool>()));
        chips->addWidget(peppolAccepts(QStringLiteral("Notes de crédit"), json::at(directory, "credit_note").is_boolean() &&
                                                                            json::at(directory, "credit_note").get<bool>()));
        chips->addStretch(1);
        _recordColumn->addLayout(chips);
    }
    _recordColumn->addWidget(peppolFact("client-peppol-fact-checked", QStringLiteral("Dernière vérification"),
                                        billing.peppolCheckedAt ? peppolDay(billing.peppolCheckedAt) : QStringLiteral("Jamais")));

    // Both conditions are needed: a suggestion left in the record under another status is not
    // offered.
    if (billing.peppolStatus == u"mismatch" && !billing.peppolSuggestedId.trimmed().isEmpty()) {
        auto* suggestion = new QFrame;
        suggestion->setObjectName(QStringLiteral("client-peppol-suggestion"));
        TiskrelTheme::setRole(suggestion, QStringLiteral("tintTile"));
        auto* row = new QHBoxLayout(suggestion);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("lightbulb"), 22, [](const TiskrelColors& c) { return c.primary; }));
        row->addWidget(plainLabel(QStringLiteral("Identifiant trouvé dans l’annuaire : ") + billing.peppolSuggestedId), 1);
        auto* use = new QPushButton(QStringLiteral("Utiliser cet identifiant"));
        use->setObjectName(QStringLiteral("client-peppol-use-suggestion"));
        TiskrelTheme::setVariant(use, QStringLiteral("filled"));
        // This button is new at each redraw, so it takes the busy state here instead of being
        // switched later like the verify button.
        use->setEnabled(!isBusy());
        connect(use, &QPushButton::clicked, this, [this] { _useSuggestion(); });
        row->addWidget(use);
        _recordColumn->addWidget(suggestion);
    }

    auto* link = new QPushButton(QStringLiteral("Voir dans l’annuaire Peppol"));
    link->setObjectName(QStringLiteral("client-peppol-directory-link"));
    TiskrelTheme::setVariant(link, QStringLiteral("text"));
    tiskrelSetButtonIcon(link, QStringLiteral("open_in_new"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The address is worked out at the click, from the record held at that moment.
    connect(link, &QPushButton::clicked, this, [this] { client_record::_launchClientUri(this, _directoryUrl()); });
    _recordColumn->addWidget(link, 0, Qt::AlignLeft);
}

// Shows one of four states, tested in this order: loading, failed, empty, filled. The error comes
// before the empty test because a failed first load also leaves the list empty, and would
// otherwise claim that nothing was sent.
void ClientPeppolSection::_redrawDocuments()
{
    peppolClearLayout(_documentsColumn);
    if (_loadingDocuments) {
        _documentsColumn->addWidget(tiskrelBusyBar(nullptr, "client-peppol-documents-progress"));
        return;
    }
    if (_documentsError) {
        QLabel* error = plainLabel(*_documentsError, nullptr, "client-peppol-documents-error");
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        _documentsColumn->addWidget(error);
        return;
    }
    if (_documents.isEmpty()) {
        _documentsColumn->addWidget(
            plainLabel(QStringLiteral("Aucun document envoyé par Peppol à ce client."), nullptr, "client-peppol-documents-empty"));
        return;
    }
    for (const Json& document : _documents)
        _documentsColumn->addWidget(new PeppolDocumentTile(document));
}
