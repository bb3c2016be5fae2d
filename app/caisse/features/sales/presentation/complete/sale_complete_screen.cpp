/*
 * Draws the page shown once a sale is done and runs its prints, its sharing and its sending. The
 * summary and the paper are two lasting widgets: _arrange moves them between one and two columns,
 * while _rebuild refills only the summary from the ticket, the print outcome, the device print
 * flag and the share probe. Both prints run under one press key, whose busy callback calls
 * _rebuild, so the coroutines just change the state and leave the drawing to it.
 * openSaleCompleteScreen wires the page to the router and waits until it is left.
 */
#include "caisse/features/sales/presentation/complete/sale_complete_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/core/providers.h"
#include "caisse/features/printing/ticket_paper.h"
#include "caisse/features/printing/ticket_pdf.h"
#include "caisse/features/sales/presentation/complete/send_ticket_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/pdf_viewer_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text is forced because a label otherwise guesses the format and could read a text with
// tags as markup.
QLabel* completeText(const QString& text, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// The scroll area takes ownership of the content, so a content that must outlive it has to be
// given another parent first, as _arrange does. Being resizable, it fits the content to its own
// width, which lets the wrapped labels break.
QScrollArea* completeScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// The number of the sale, else its uuid: names the print job and the shared file.
QString completeTicketName(const Ticket& ticket) { return ticket.documentNumber.isEmpty() ? ticket.saleUuid : ticket.documentNumber; }

// The tone is a name rather than a colour, as it goes both to toneColour and to the "tone"
// property of the status box.
struct StatusLine {
    QString icon;
    QString tone; // "primary", "error" or "outline"
    QString text;
};

// A print on this device outweighs the till's outcome: with a failed till print followed by a
// device print, the line reads as printed, not as an error. The skipped case leaves the switch for
// the last return, which also ends the function for a value outside the cases.
StatusLine statusLineOf(bool printedOnDevice, TicketPrintOutcome outcome)
{
    if (printedOnDevice)
        return {QStringLiteral("print"), QStringLiteral("primary"), QStringLiteral("Ticket imprimé sur l’imprimante du poste.")};
    switch (outcome) {
    case TicketPrintOutcome::printed:
        return {QStringLiteral("print"), QStringLiteral("primary"), QStringLiteral("Ticket imprimé sur l’imprimante de la caisse.")};
    case TicketPrintOutcome::failed:
        return {QStringLiteral("print_disabled"), QStringLiteral("error"),
                QStringLiteral("L’imprimante de la caisse ne répond pas. Imprime le ticket sur ce poste, ou réessaie.")};
    case TicketPrintOutcome::noPrinter:
        return {QStringLiteral("print_disabled"), QStringLiteral("outline"),
                QStringLiteral("Pas d’imprimante de caisse sur ce poste : imprime le ticket ici si le client le souhaite.")};
    case TicketPrintOutcome::skipped:
        break;
    }
    return {QStringLiteral("receipt"), QStringLiteral("outline"), QStringLiteral("Ticket non imprimé (impression automatique désactivée).")};
}

// A name other than "primary" and "error" falls back to the outline colour.
QColor toneColour(const QString& tone)
{
    const TiskrelColors& c = TiskrelTheme::colors();
    if (tone == u"primary")
        return c.primary;
    if (tone == u"error")
        return c.error;
    return c.outline;
}

} // namespace

// The order matters: _rebuild needs _summary, and _arrange needs _frame, _summary and
// _paperHolder. The narrow arrangement is only a start; the first resize event picks the one that
// fits.
SaleCompleteScreen::SaleCompleteScreen(Ticket ticket, TicketPrintOutcome outcome, Action reprint, Action markPrinted, SystemPrint systemPrint,
                                       CaisseApi* api, std::function<void()> leave, QWidget* parent)
    : QWidget(parent),
      _ticket(std::move(ticket)),
      _outcome(outcome),
      _reprint(std::move(reprint)),
      _markPrinted(std::move(markPrinted)),
      _systemPrintAction(std::move(systemPrint)),
      _api(api),
      _leave(std::move(leave))
{
    setObjectName(QStringLiteral("sale-complete-screen"));
    // Lets the page itself hold the focus, which showEvent then takes.
    setFocusPolicy(Qt::StrongFocus);
    auto* body = new QWidget;
    _frame = new QVBoxLayout(body);
    _frame->setContentsMargins(16, 16, 16, 16);
    _summary = new QWidget;
    _paperHolder = new QWidget;
    auto* centring = new QHBoxLayout(_paperHolder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* paper = new TicketPaper(_ticket);
    paper->setObjectName(QStringLiteral("sale-complete-paper"));
    paper->setMaximumWidth(380);
    centring->addStretch(1);
    // With stretches of 1, 100 and 1 the paper gets nearly the full width until it reaches its
    // maximum of 380; the rest is then shared by the two sides, which keeps it centred.
    centring->addWidget(paper, 100, Qt::AlignTop);
    centring->addStretch(1);

    auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Vente terminée"), body, this);
    scaffold->setEyebrow(QStringLiteral("Caisse"));
    scaffold->setIcon(QStringLiteral("check_circle"));
    // No back arrow: the page is left through "Nouvelle vente".
    auto* place = new QWidget;
    place->setFixedSize(0, 0);
    scaffold->setLeading(place);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    _rebuild();
    _arrange(false);
    // Started last, because its answer may call _rebuild on the finished page.
    launch(this, _probeShare());
}

// Taking the focus at each show sends the Enter key to keyPressEvent without a click on the page
// first.
void SaleCompleteScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus();
}

void SaleCompleteScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The limit belongs to the wide side: 859 gives one column, 860 gives two. Calling this at
    // each resize is cheap, as _arrange returns at once while the side stays the same.
    _arrange(event->size().width() >= kTwoColumnsWidth);
}

void SaleCompleteScreen::keyPressEvent(QKeyEvent* event)
{
    // Even while a print runs.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        _newSale();
        return;
    }
    // Other keys keep the default handling, so a parent widget can still receive them.
    QWidget::keyPressEvent(event);
}

void SaleCompleteScreen::_arrange(bool wide)
{
    // _wide is empty before the first call and an empty optional equals neither true nor false, so
    // that call always builds the columns. Afterwards only crossing the limit does.
    if (_wide == wide)
        return;
    _wide = wide;
    QWidget* previous = _columns;
    // Both widgets leave the old scroll areas before these are deleted; as their children they
    // would be destroyed with them, and the pointers kept here would dangle.
    _summary->setParent(nullptr);
    _paperHolder->setParent(nullptr);
    _columns = new QWidget;
    _columns->setObjectName(wide ? QStringLiteral("sale-complete-two-columns") : QStringLiteral("sale-complete-one-column"));
    if (wide) {
        auto* row = new QHBoxLayout(_columns);
        row->setContentsMargins(0, 0, 0, 0);
        // Each side has its own scroll area, so a long receipt moves without the buttons. The
        // widths are shared 5 to 4 in favour of the summary.
        row->addWidget(completeScroll(_summary), 5);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::VLine);
        row->addWidget(divider);
        row->addWidget(completeScroll(_paperHolder), 4);
    } else {
        // In one column the summary and the paper share a single scroll area and move together.
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_summary);
        column->addWidget(_paperHolder);
        column->addStretch(1);
        auto* outer = new QVBoxLayout(_columns);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(completeScroll(list));
    }
    if (previous) {
        // replaceWidget hands back the layout item of the old columns, which the caller must
        // delete. The item does not own its widget, hence the separate deleteLater.
        delete _frame->replaceWidget(previous, _columns);
        previous->deleteLater();
    } else {
        _frame->addWidget(_columns, 1);
    }
    // Changing the parent of a widget hides it, so both have to be shown again explicitly.
    _summary->show();
    _paperHolder->show();
}

namespace {

// The page's prints are one action: one at a time, every button waiting.
const QString kPrintKey = QStringLiteral("sale-complete-print");

} // namespace

// Asks by page and key, not by button, since _rebuild replaces the buttons while the print they
// started is still running.
bool SaleCompleteScreen::busy() const { return isPressRunning(this, kPrintKey); }

void SaleCompleteScreen::_rebuild()
{
    // Read once, so the property and all the buttons of this drawing agree. A change of the busy
    // state needs a new _rebuild to show.
    const bool printing = busy();
    setProperty("caisseBackRefused", printing);
    // A widget accepts a new layout only once the old one is gone. Deleting the layout leaves the
    // widgets it placed, which the loop below removes.
    delete _summary->layout();
    // Direct children only, as their own children go with them. The list is used again at the end
    // to tell the old widgets from the new ones, because those waiting for deleteLater are still
    // children of _summary.
    const QList<QWidget*> previous = _summary->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : previous) {
        // Hidden at once but deleted later: the button whose press led to this call may be among
        // them and must survive until its handler has returned.
        child->hide();
        child->deleteLater();
    }
    auto* column = new QVBoxLayout(_summary);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(14);

    // The total and how it was paid.
    auto* head = new QHBoxLayout;
    head->addWidget(new TiskrelIconLabel(QStringLiteral("check_circle"), 40, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* total = completeText(formatMinor(_ticket.totalMinor), TiskrelTextStyle::headlineLarge, QFont::ExtraBold);
    total->setObjectName(QStringLiteral("sale-complete-total"));
    texts->addWidget(total);
    // Absent parts are skipped, so no stray separator appears: a numbered sale without an invoice
    // and with two payments gives three parts and two dots.
    QStringList parts;
    if (!_ticket.documentNumber.isEmpty())
        parts << _ticket.documentNumber;
    if (const std::optional<QString> invoice = _ticket.invoiceLabel())
        parts << *invoice;
    for (const TicketPayment& payment : _ticket.payments)
        parts << paymentMethodLabel(payment.method) + u' ' + formatMinor(payment.amountMinor);
    auto* details = completeText(parts.join(QStringLiteral(" · ")));
    details->setObjectName(QStringLiteral("sale-complete-details"));
    TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
    texts->addWidget(details);
    head->addLayout(texts, 1);
    column->addLayout(head);

    // An exact payment has a change of 0 and gets no card.
    if (_ticket.changeMinor > 0) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("sale-complete-change"));
        const TiskrelColors& c = TiskrelTheme::colors();
        card->setStyleSheet(QStringLiteral("#sale-complete-change { background: %1; border-radius: 14px; } QLabel { color: %2; }")
                                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("payments"), 28, [](const TiskrelColors& c) { return c.onPrimaryContainer; }));
        row->addWidget(completeText(QStringLiteral("Monnaie à rendre"), TiskrelTextStyle::titleMedium), 1);
        auto* change = completeText(formatMinor(_ticket.changeMinor), TiskrelTextStyle::headlineSmall, QFont::ExtraBold);
        change->setObjectName(QStringLiteral("sale-complete-change-amount"));
        change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(change);
        column->addWidget(card);
    }

    const StatusLine status = statusLineOf(_printedOnDevice, _outcome);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("sale-complete-status"));
    box->setProperty("tone", status.tone);
    QColor tone = toneColour(status.tone);
    // The background is the tone at 8 % opacity. It is written as HexArgb because the plain name
    // of a colour drops the alpha and would give a solid fill.
    QColor wash = tone;
    wash.setAlphaF(0.08);
    box->setStyleSheet(QStringLiteral("#sale-complete-status { border: 1px solid %1; border-radius: 12px; background: %2; }")
                           .arg(tone.name(), wash.name(QColor::HexArgb)));
    auto* statusRow = new QHBoxLayout(box);
    statusRow->setContentsMargins(14, 12, 14, 12);
    // The icon gets the tone by value, so it keeps the colour computed in this drawing until the
    // next _rebuild, like the border and the background next to it.
    auto* statusIcon = new TiskrelIconLabel(status.icon, 24, [tone](const TiskrelColors&) { return tone; });
    statusIcon->setObjectName(QStringLiteral("sale-complete-status-icon"));
    statusRow->addWidget(statusIcon, 0, Qt::AlignTop);
    auto* statusText = completeText(status.text);
    statusText->setObjectName(QStringLiteral("sale-complete-status-text"));
    statusRow->addWidget(statusText, 1);
    column->addWidget(box);

    auto* buttons = new QWidget;
    auto* flow = new TiskrelFlowLayout(buttons, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    // Used for the secondary buttons; an empty variant leaves the button in its default style. The
    // flow layout wraps them onto further lines when the width runs out.
    const auto addButton = [flow, printing](const QString& key, const QString& text, const QString& icon, const QString& variant) {
        auto* button = new QPushButton(text);
        button->setObjectName(key);
        if (!variant.isEmpty())
            TiskrelTheme::setVariant(button, variant);
        tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
        button->setEnabled(!printing);
        flow->addWidget(button);
        return button;
    };
    // The page is drawn again as a print starts and once it ended.
    const PressOptions printPress{.unknown = AfterUnknown::nothingToRead("a print goes to a printer and leaves nothing to read back"),
                                  .key = kPrintKey,
                                  .busy = [this](bool) { _rebuild(); }};
    // Without a till printer there is nothing to retry, so only the device print is offered. The
    // label follows the last outcome: again after a success, retry after a failure, plain print
    // when it was skipped.
    if (_outcome != TicketPrintOutcome::noPrinter) {
        const QString label = _outcome == TicketPrintOutcome::printed  ? QStringLiteral("Réimprimer sur la caisse")
                            : _outcome == TicketPrintOutcome::failed ? QStringLiteral("Réessayer sur la caisse")
                                                                     : QStringLiteral("Imprimer sur la caisse");
        QPushButton* till = addButton(QStringLiteral("sale-complete-till-print"), label, QStringLiteral("print"), {});
        onPressRun(till, this, [this] { return _tillPrint(); }, printPress);
    }
    QPushButton* device = addButton(QStringLiteral("sale-complete-device-print"), QStringLiteral("Imprimer sur ce poste"),
                                    QStringLiteral("computer"), {});
    onPressRun(device, this, [this] { return _devicePrint(); }, printPress);
    if (_api) {
        QPushButton* send = addButton(QStringLiteral("sale-complete-send"), QStringLiteral("Envoyer le ticket"), QStringLiteral("send"), {});
        // Sending and sharing are launched directly, without the print key, so they neither
        // disable the buttons nor redraw the page.
        connect(send, &QPushButton::clicked, this, [this] { launch(this, _openSend()); });
    }
    // Absent from the first drawing, as the flag starts false; the button comes with the _rebuild
    // that _probeShare makes.
    if (_shareAvailable) {
        QPushButton* share = addButton(QStringLiteral("sale-complete-share"), QStringLiteral("Partager le PDF"), QStringLiteral("share"),
                                       QStringLiteral("text"));
        connect(share, &QPushButton::clicked, this, [this] { launch(this, _share()); });
    }
    column->addWidget(buttons);

    auto* next = new QPushButton(QStringLiteral("Nouvelle vente"));
    next->setObjectName(QStringLiteral("sale-complete-new"));
    TiskrelTheme::setVariant(next, QStringLiteral("filled"));
    tiskrelSetButtonIcon(next, QStringLiteral("shopping_cart"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    next->setFixedHeight(56);
    next->setEnabled(!printing);
    // The button is disabled during a print, whereas the Enter key reaches _newSale even then.
    connect(next, &QPushButton::clicked, this, [this] { _newSale(); });
    column->addWidget(next);
    column->addStretch(1);
    // Shown now rather than at the next event round, so the page never shows two summaries.
    for (QWidget* child : _summary->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!previous.contains(child))
            child->show();
}

// The press's print on the till printer; the page draws its outcome, and a
// failure is told by the press in the till's words.
QCoro::Task<void> SaleCompleteScreen::_tillPrint()
{
    try {
        QCoro::Task<void> printing = _reprint();
        co_await guarded(this, std::move(printing));
    } catch (const Cancelled&) {
        // A cancellation passes through unchanged; the catch-all below would turn it into a
        // printer failure.
        throw;
    } catch (...) {
        // Stored before the throw, so the drawing at the end of the press shows the error line and
        // the retry label.
        _outcome = TicketPrintOutcome::failed;
        throw StateError(QStringLiteral("L’imprimante de la caisse ne répond toujours pas."));
    }
    // Reached only when the print ended without an exception, including a retry after a failure:
    // the line turns to printed and the button to a reprint.
    _outcome = TicketPrintOutcome::printed;
}

// Prints through the function given to the constructor, then marks the receipt, then sets the
// flag. _outcome stays untouched, so the till button keeps its label after a print on this device.
QCoro::Task<void> SaleCompleteScreen::_devicePrint()
{
    try {
        QCoro::Task<bool> printing = _systemPrintAction(_ticket);
        const bool handed = co_await guarded(this, std::move(printing));
        // False means that nothing was handed to a printer: the receipt isn't marked, the status
        // line stays and no error is told.
        if (handed) {
            // The queued receipt must not come out of the till printer later.
            QCoro::Task<void> marking = _markPrinted();
            co_await guarded(this, std::move(marking));
            // Set last, so the status line announces the device print only after the marking has
            // also completed.
            _printedOnDevice = true;
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        throw StateError(QStringLiteral("Aucune imprimante disponible sur ce poste."));
    }
}

namespace {

// The ticket is taken by value: the coroutine keeps its own copy while it is suspended, whatever
// becomes of the caller's.
QCoro::Task<QByteArray> completeTicketPdf(Ticket ticket)
{
    const TicketPdfDocument document = co_await buildTicketPdf(ticket);
    co_return document.bytes();
}

} // namespace

// Static, so it needs no page: openSaleCompleteScreen passes it to the constructor, and the page
// calls it through _systemPrintAction, which another function can replace. The lambda holds its
// own copy of the ticket for the later making of the document.
QCoro::Task<bool> SaleCompleteScreen::_systemPrint(Ticket ticket)
{
    // The roll PDF is made once the dialog is accepted: a cancelled one costs nothing.
    std::function<QCoro::Task<QByteArray>()> document = [ticket] { return completeTicketPdf(ticket); };
    QCoro::Task<bool> printing = Printing::printMadeOnAccept(QStringLiteral("Ticket ") + completeTicketName(ticket), std::move(document));
    co_return co_await std::move(printing);
}

// Asks the platform once per page whether files can be shared. A failure counts as no and is not
// told to the seller, since the only effect is a button left out.
QCoro::Task<void> SaleCompleteScreen::_probeShare()
{
    bool available = false;
    try {
        available = co_await guarded(this, Sharing::isAvailable());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    // As the flag starts false, only a positive answer redraws the summary.
    if (available != _shareAvailable) {
        _shareAvailable = available;
        _rebuild();
    }
}

QCoro::Task<void> SaleCompleteScreen::_share()
{
    try {
        // The PDF is made afresh at each press. The file is named after the sale: number "12"
        // gives "ticket-12.pdf", and without a number the uuid takes its place.
        const TicketPdfDocument document = co_await guarded(this, buildTicketPdf(_ticket));
        const QString name = QStringLiteral("ticket-") + completeTicketName(_ticket) + QStringLiteral(".pdf");
        const QStringList paths{pdfSharedCopy(document.bytes(), name)};
        co_await guarded(this, Sharing::shareFiles(paths));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Told here because this task is launched directly and has no press to report its error.
        // One text covers making the PDF, copying it and sharing it.
        showSnackBar(this, QStringLiteral("Le partage du ticket a échoué. Réessaie."));
    }
}

QCoro::Task<void> SaleCompleteScreen::_openSend()
{
    // Tested when the task runs and before _api is dereferenced, as the page may have been built
    // without one.
    if (!_api || busy())
        co_return;
    QCoro::Task<void> sending = openSendTicketSheet(this, *_api, _ticket.saleUuid);
    co_await guarded(this, std::move(sending));
}

void SaleCompleteScreen::_newSale()
{
    // An empty function would throw when called, so a page built without one just stays open.
    if (_leave)
        _leave();
}

// Completes only when the page has been left, so the caller can wait for it before going on. The
// api is held by reference and must outlive the page.
QCoro::Task<void> openSaleCompleteScreen(QWidget* context, CaisseApi& api, std::function<QCoro::Task<void>()> markPrinted,
                                         TicketPrintOutcome outcome, std::function<QCoro::Task<void>()> reprint, Ticket ticket)
{
    CaisseProviders* providers = CaisseProviders::of(context);
    // Without providers there is no router to push on: the call completes at once and no page is
    // shown.
    if (!providers)
        co_return;
    CaisseRouter* router = &providers->router();
    // The page keeps the leave function, so the router is held through a pointer that turns null
    // when the router is destroyed.
    QPointer<CaisseRouter> guard(router);
    std::function<void()> leave = [guard] {
        // Pops only while this page is on top. A second Enter after the page has gone finds
        // another name there and does not remove the sale screen below.
        if (guard && guard->topName() == u"/vente-terminee")
            guard->pop();
    };
    auto* screen = new SaleCompleteScreen(std::move(ticket), outcome, std::move(reprint), std::move(markPrinted),
                                          &SaleCompleteScreen::_systemPrint, &api, std::move(leave));
    QCoro::Task<std::any> pushing = router->push(QStringLiteral("/vente-terminee"), screen);
    // The value the page is popped with is ignored; only the moment of leaving counts.
    co_await std::move(pushing);
}
