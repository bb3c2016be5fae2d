/*
 * Shows one recurring invoice template and runs its actions against the management service. The
 * record held by the page is the single source of the view: the header, the summary card and the
 * line cards are all rebuilt from it. An action asks first where needed, sends its write, stores
 * the record that comes back, marks the page as changed and only then redraws. Deleting and
 * editing close the page with true instead of going on with it. The header's two actions share one
 * press key, which is also how the page tells that it is busy.
 */
#include "gestion/recurring_invoice_detail_page.h"

#include "core/widgets/busy_action.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/recurring_invoice_editor_page.h"
#include "gestion/services/recurring_invoice_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Given as pressKey to both header actions and read by isBusy, so a running press of either one
// counts.
const QString kRecurringAction = QStringLiteral("recurring-action");

// The texts come from the record, so they are set as plain text: a title holding "<b>" shows those
// characters instead of turning bold.
QLabel* recurringDetailText(const QString& text, QWidget* parent, int weight = QFont::Normal,
                            TiskrelTextStyle style = TiskrelTextStyle::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// Amounts fall back to EUR when the record names no currency.
QString recurringCurrency(const Json& record) { return json::text(record, "currency", QStringLiteral("EUR")); }

} // namespace

RecurringInvoiceDetailPage::RecurringInvoiceDetailPage(Json record, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Facture récurrente"), nullptr, parent), _item(std::move(record)), _service(std::move(service))
{
    setObjectName(QStringLiteral("recurring-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("event_repeat"));
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 0, 0, 0);
    setBody(body);
    // _redraw adds the content to _column, so the column has to exist by now.
    _redraw();
}

// Only "active" offers the pause; every other status, an ended or empty one included, offers
// "Réactiver". The values are the ones _menu compares with, so a new entry needs a branch there as
// well.
QList<QPair<QString, QString>> RecurringInvoiceDetailPage::menuFor(const QString& status)
{
    QList<QPair<QString, QString>> items{{QStringLiteral("edit"), QStringLiteral("Modifier")}};
    if (status == QStringLiteral("active"))
        items.append({QStringLiteral("pause"), QStringLiteral("Mettre en pause")});
    else
        items.append({QStringLiteral("resume"), QStringLiteral("Réactiver")});
    items.append({QStringLiteral("end"), QStringLiteral("Terminer")});
    items.append({QStringLiteral("delete"), QStringLiteral("Supprimer")});
    return items;
}

QPair<QString, QString> RecurringInvoiceDetailPage::lineFigures(const Json& line, const QString& currency)
{
    // A quantity or price that is missing or does not read counts as 0, so the line still shows.
    // With quantity 2 and price 12.5 the subtitle multiplies 2 by 1250 cents and the amount is
    // 2500 cents.
    const double quantity = recurring_invoice::number(json::at(line, "quantity")).value_or(0);
    const double price = recurring_invoice::number(json::at(line, "unit_price")).value_or(0);
    return {recurring_invoice::quantityText(quantity) + QStringLiteral(" × ") + figures::amount(recurring_invoice::cents(price), currency),
            figures::amount(recurring_invoice::lineCents(quantity, price), currency)};
}

// Rebuilds the header actions and the whole content from _item. Nothing here follows _item by
// itself, so each change to it needs a call to this method before the page shows it.
void RecurringInvoiceDetailPage::_redraw()
{
    const QString status = json::text(_item, "status");
    setSubtitle(json::text(_item, "title"));
    QList<TiskrelHeaderAction> actions;
    // A template that is not active gets no "Générer" at all, rather than a disabled one. The
    // action returns on the redraw that follows a resume.
    if (status == QStringLiteral("active"))
        actions.append({.key = QStringLiteral("recurring-generate"),
                        .icon = QStringLiteral("play_arrow"),
                        .label = QStringLiteral("Générer"),
                        .press = PressWrite{[this](WriteHandle write) { return _generate(write); },
                                            AfterUnknown::notOfferedAgain("an invoice generated has no key to look it up by; "
                                                                          "the templates read again once the page is left")},
                        .pressOwner = this,
                        .pressKey = kRecurringAction,
                        .filled = true});
    actions.append({.key = QStringLiteral("recurring-menu"),
                    .icon = QStringLiteral("more_vert"),
                    .tooltip = QStringLiteral("Actions"),
                    .press = PressWrite{[this](WriteHandle write) { return _menu(write); },
                                        AfterUnknown::nothingToRead("a status set or a deletion sent again leaves the template as the first did")},
                    .pressOwner = this,
                    .pressKey = kRecurringAction});
    setActions(actions);

    // On the first call there is no content yet. Later the old content leaves the column and is
    // hidden at once, because deleteLater only frees it when control is back in the event loop;
    // until then it would show beside the new one.
    if (_content) {
        _column->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    column->addWidget(_summary(inner));
    column->addWidget(recurringDetailText(QStringLiteral("Lignes"), inner, QFont::Bold, TiskrelTextStyle::titleMedium));
    const QList<Json> lines = doc::objectsOf(json::at(_item, "lines"));
    const QString currency = recurringCurrency(_item);
    // Without lines a card says so, and the loop below then adds nothing.
    if (lines.isEmpty()) {
        QLabel* none = recurringDetailText(QStringLiteral("Aucune ligne."), inner);
        none->setContentsMargins(16, 12, 16, 12);
        column->addWidget(new TiskrelWorkspaceCard(none));
    }
    for (const Json& line : lines) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 12, 16, 12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(recurringDetailText(json::text(line, "description", QStringLiteral("—")), holder, QFont::DemiBold));
        // The pair is the "quantity × price" text, then the line's amount, both in the template's
        // currency.
        const auto [subtitle, amount] = lineFigures(line, currency);
        QLabel* figures = recurringDetailText(subtitle, holder);
        figures->setObjectName(QStringLiteral("recurring-line-figures"));
        TiskrelTheme::setTextRole(figures, QStringLiteral("secondary"));
        texts->addWidget(figures);
        row->addLayout(texts, 1);
        QLabel* total = recurringDetailText(amount, holder, QFont::Bold);
        total->setObjectName(QStringLiteral("recurring-line-amount"));
        // The amount stays on one line; the description beside it takes the remaining width and
        // wraps.
        total->setWordWrap(false);
        row->addWidget(total);
        column->addWidget(new TiskrelWorkspaceCard(holder));
    }
    // The note gets a card only when the record has one, so an empty note leaves no blank card.
    if (recurring_invoice::filled(_item, "customer_note")) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("sticky_note_2"), 22, [](const TiskrelColors& c) { return c.primary; }, holder),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(recurringDetailText(QStringLiteral("Note au client"), holder, QFont::DemiBold));
        texts->addWidget(recurringDetailText(json::text(_item, "customer_note"), holder));
        row->addLayout(texts, 1);
        auto* card = new TiskrelWorkspaceCard(holder);
        card->setObjectName(QStringLiteral("recurring-note"));
        column->addWidget(card);
    }
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("recurring-detail-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner));
    _content = scroll;
    _column->addWidget(scroll);
    // Redraws after the first may add to a page already on screen, where a new child is not
    // visible until it is shown.
    scroll->show();
}

// Builds the top card: title and status, then reference and client, then the figures as label and
// value rows. It reads _item alone and changes nothing, so it can be called again at each redraw.
QWidget* RecurringInvoiceDetailPage::_summary(QWidget* parent)
{
    const Json& item = _item;
    const QString currency = recurringCurrency(item);
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(recurringDetailText(json::text(item, "title", QStringLiteral("Gabarit")), holder, QFont::Black, TiskrelTextStyle::titleLarge), 1);
    auto* chip = new GestionStatusChip(json::text(item, "status"), std::nullopt, holder);
    chip->setObjectName(QStringLiteral("recurring-status-chip"));
    head->addWidget(chip, 0, Qt::AlignVCenter);
    column->addLayout(head);
    // The reference comes first when there is one, as in "reference · client"; without it the
    // client stands alone, with no separator.
    QStringList who;
    if (recurring_invoice::filled(item, "reference"))
        who.append(json::text(item, "reference"));
    who.append(json::text(item, "client_name", QStringLiteral("Client")));
    QLabel* client = recurringDetailText(who.join(QStringLiteral(" · ")), holder);
    TiskrelTheme::setTextRole(client, QStringLiteral("secondary"));
    column->addWidget(client);
    column->addWidget(gestionDivider(holder));

    QString frequency = json::text(item, "frequency_label");
    // The interval is shown only above 1: a count of 3 adds " × 3" to the frequency label, a count
    // of 1 leaves the label as it is.
    if (recurring_invoice::intervalCount(item) > 1)
        frequency += QStringLiteral(" × ") + json::textOf(json::at(item, "interval_count"));
    // The count reads "0" when the record has none. The date of the last generation is joined to
    // it only when filled, so a template that never ran shows the count alone.
    QString generated = json::text(item, "generated_count", QStringLiteral("0"));
    if (recurring_invoice::filled(item, "last_generated_at"))
        generated += QStringLiteral(" · dernière le ") + frenchDateOfIso(json::at(item, "last_generated_at"));
    // Only a JSON boolean true reads as "Oui". A missing value, null, the number 1 or the text
    // "true" all read as "Non".
    const Json& autoIssue = json::at(item, "auto_issue");
    QList<std::tuple<QString, QString, bool>> rows = {
        {QStringLiteral("Prochaine échéance"), frenchDateOfIso(json::at(item, "next_run_on")), true},
        {QStringLiteral("Fréquence"), frequency, false},
        {QStringLiteral("Début"), frenchDateOfIso(json::at(item, "starts_on")), false},
    };
    // The end date is optional and its row is left out when empty; the rows around it keep their
    // order.
    if (recurring_invoice::filled(item, "ends_on"))
        rows.append({QStringLiteral("Fin"), frenchDateOfIso(json::at(item, "ends_on")), false});
    rows.append({QStringLiteral("Délai de paiement"), json::text(item, "due_days", QStringLiteral("0")) + QStringLiteral(" jour(s)"), false});
    rows.append({QStringLiteral("Émission automatique"),
                 autoIssue.is_boolean() && autoIssue.get<bool>() ? QStringLiteral("Oui") : QStringLiteral("Non"), false});
    rows.append({QStringLiteral("Factures générées"), generated, false});
    // The total is the record's own subtotal_minor, not a sum of the line amounts shown below it.
    rows.append({QStringLiteral("Total HTVA"), figures::amount(json::at(item, "subtotal_minor"), currency), true});
    for (const auto& [label, value, emphasis] : rows)
        column->addWidget(new GestionInfoRow(label, value, emphasis, holder));
    auto* card = new TiskrelWorkspaceCard(holder);
    card->setObjectName(QStringLiteral("recurring-summary"));
    return card;
}

// The flag is never set back to false. The signal goes out at each call, also when the flag was
// already set, so a receiver must accept it more than once.
void RecurringInvoiceDetailPage::_markChanged()
{
    _changed = true;
    emit changedSet();
}

bool RecurringInvoiceDetailPage::isBusy() const { return isPressRunning(this, kRecurringAction); }

// Offers the entries that fit the current status and waits for the chosen action, so the press
// keeps running until that action ends. The write handle goes to the status changes and the
// deletion; editing takes none, because the editor saves under its own press.
QCoro::Task<void> RecurringInvoiceDetailPage::_menu(WriteHandle write)
{
    QList<TiskrelChoice> choices;
    for (const auto& [value, label] : menuFor(json::text(_item, "status")))
        choices.append({value, label});
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Actions"), choices));
    // Closing the menu without a choice ends the press with nothing sent.
    if (!chosen)
        co_return;
    if (*chosen == QStringLiteral("edit"))
        co_await _edit();
    else if (*chosen == QStringLiteral("pause"))
        co_await _changeStatus(write, QStringLiteral("paused"));
    else if (*chosen == QStringLiteral("resume"))
        co_await _changeStatus(write, QStringLiteral("active"));
    else if (*chosen == QStringLiteral("end"))
        co_await _changeStatus(write, QStringLiteral("ended"));
    else if (*chosen == QStringLiteral("delete"))
        co_await _delete(write);
}

QCoro::Task<void> RecurringInvoiceDetailPage::_changeStatus(WriteHandle write, QString status)
{
    // When the step throws, the redraw is skipped and both the record and the view stay as they
    // were.
    co_await _changeStatusStep(write, status);
    _redraw();
}

QCoro::Task<void> RecurringInvoiceDetailPage::_changeStatusStep(WriteHandle write, QString status)
{
    // The copy lives in the coroutine's own frame, so the request does not lean on a member of the
    // page while it is awaited.
    const GestionService service = _service;
    const Json updated = co_await guarded(this, service.setRecurringInvoiceStatus(write, json::textOf(json::at(_item, "id")), status));
    // The answer replaces the whole record, not just its status, so the menu and the dates of the
    // next redraw follow what the backend returned.
    _item = updated;
    _markChanged();
}

// Asks for confirmation, naming the client and the due date, then generates and redraws. A refusal
// sends nothing, and a failed step leaves the view untouched.
QCoro::Task<void> RecurringInvoiceDetailPage::_generate(WriteHandle write)
{
    const QString client = json::text(_item, "client_name", QStringLiteral("le client"));
    const QString message = QStringLiteral("Une facture sera créée pour « ") + client + QStringLiteral(" » à la date d’échéance du ")
                            + frenchDateOfIso(json::at(_item, "next_run_on")) + QStringLiteral(".");
    const bool confirmed =
        co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Générer l’échéance ?"), message, QStringLiteral("Générer")));
    if (!confirmed)
        co_return;
    co_await _generateStep(write);
    _redraw();
}

QCoro::Task<void> RecurringInvoiceDetailPage::_generateStep(WriteHandle write)
{
    const GestionService service = _service;
    // The list is read again on the way back, whatever the answer: an
    // invoice made without one shows there.
    _markChanged();
    const Json answer = co_await guarded(this, service.generateRecurringInvoice(write, json::textOf(json::at(_item, "id"))));
    const Json invoice = json::objectAt(answer, "invoice");
    const Json recurring = json::objectAt(answer, "recurring");
    // An answer without the template leaves _item alone: taking the empty object would lose the id
    // that the other actions send.
    if (!recurring.empty())
        _item = recurring;
    // Signals a second time, now that _item holds the template as it stands after the generation.
    _markChanged();
    // An invoice without a number is announced as "Facture brouillon générée."
    showSnackBar(this, QStringLiteral("Facture ") + json::text(invoice, "document_number", QStringLiteral("brouillon")) + QStringLiteral(" générée."));
}

QCoro::Task<void> RecurringInvoiceDetailPage::_delete(WriteHandle write)
{
    const bool confirmed = co_await guarded(
        this, tiskrelConfirm(this, QStringLiteral("Supprimer le gabarit ?"),
                             QStringLiteral("Les factures déjà générées restent intactes ; seules les prochaines échéances disparaissent."),
                             QStringLiteral("Supprimer")));
    if (!confirmed)
        co_return;
    // No redraw follows, unlike the other actions, because the step closes the page.
    co_await _deleteStep(write);
}

QCoro::Task<void> RecurringInvoiceDetailPage::_deleteStep(WriteHandle write)
{
    const GestionService service = _service;
    co_await guarded(this, service.deleteRecurringInvoice(write, json::textOf(json::at(_item, "id"))));
    // Runs only once the deletion succeeded; a throw above leaves the page open and unchanged.
    _markChanged();
    closePageWithResult(this, true);
}

// The editor reports only whether it saved, not the new record, so _item still holds the earlier
// values. That is why the page closes with true after a save instead of staying open on them.
QCoro::Task<void> RecurringInvoiceDetailPage::_edit()
{
    QWidget* editor = new RecurringInvoiceEditorPage(_service, _item);
    const QVariant saved = co_await guarded(this, pushPageForResult(this, editor));
    if (!saved.toBool())
        co_return;
    _markChanged();
    _redraw();
    closePageWithResult(this, true);
}
