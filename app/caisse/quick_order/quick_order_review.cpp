/*
 * Builds the last page of the quick order flow, where an order is read over, completed and sent
 * for saving. The constructor lays out every card once from the screen's state, and edits go back
 * to the screen, which holds the values. Typed fields call the screen directly and then recompute
 * the amounts in place. The delivery, copies, navigation and submit controls instead queue their
 * call, so that it runs after the click has been fully handled, since a redraw replaces this
 * widget. The labels that depend on typed amounts are kept as guarded pointers, which stay null
 * when their card is not built.
 */
#include "caisse/quick_order/quick_order_review.h"

#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "caisse/quick_order/quick_order_ticket_preview.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/save_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Turns a payment method code into its French label. A code that is not in the map is returned
// unchanged, so the list shows the raw code instead of an empty entry.
QString depositMethodLabel(const QString& code)
{
    static const QMap<QString, QString> labels{{QStringLiteral("cash"), QStringLiteral("Espèces")},
                                               {QStringLiteral("cashdro"), QStringLiteral("Monnayeur")},
                                               {QStringLiteral("bancontact"), QStringLiteral("Bancontact")},
                                               {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
                                               {QStringLiteral("gift_card"), QStringLiteral("Carte cadeau")}};
    return labels.value(code, code);
}

// A typed amount with its unit after it.
QHBoxLayout* reviewSuffixedRow(QLineEdit* field, const QString& suffix)
{
    // The row is returned without a parent, so the caller has to add it to a layout. The suffix
    // label takes the field's parent, which means the field must already have been created inside
    // its box.
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(field, 1);
    row->addWidget(plainLabel(suffix, field->parentWidget()));
    return row;
}

} // namespace

QString QuickOrderReview::_money(qint64 cents) { return figures::money(cents); }

// The screen must not be null: it is read at once, without a check. The state reference serves
// only while building; handlers that run later capture plain values such as a label or a target
// count, or ask the screen again.
QuickOrderReview::QuickOrderReview(QuickOrderApp* screen, QWidget* parent) : QWidget(parent), _screen(screen)
{
    setObjectName(QStringLiteral("quick-order-review"));
    const _QuickOrderAppState& s = screen->state();
    const bool saving = screen->isSaving();
    // An order without an edited id is new. Only a new order gets the deposit card further down.
    const bool isNew = !s._editedOrderId;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("quick-order-review-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* centring = new QHBoxLayout(inner);
    centring->setContentsMargins(16, 16, 16, 16);
    // The cards stay centred, at most 1160 pixels wide.
    auto* cards = new QWidget(inner);
    cards->setMaximumWidth(kCardsMaxWidth);
    // The stretches of 1, 1000 and 1 give the cards nearly all the width until their maximum stops
    // them, and the two sides then share the rest. With 1468 pixels inside the margins, the cards
    // take 1160 and each side gets 154.
    centring->addStretch(1);
    centring->addWidget(cards, 1000);
    centring->addStretch(1);
    auto* page = new QVBoxLayout(cards);
    page->setContentsMargins(0, 0, 0, 0);
    // From 850 pixels the cards stand in two columns, 6 to 5.
    const bool twoColumns = screen->width() >= kTwoColumnsWidth;
    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    auto* left = new QVBoxLayout();
    left->setSpacing(12);
    // With one column, right is the same layout as left, so the cards meant for the right simply
    // follow those on the left. That is why right is added to the row, and later given its
    // stretch, only when there are two columns. The width is read once, here, so the arrangement
    // holds for the life of this widget.
    auto* right = twoColumns ? new QVBoxLayout() : left;
    right->setSpacing(12);
    columns->addLayout(left, 6);
    if (twoColumns)
        columns->addLayout(right, 5);
    page->addLayout(columns);
    page->addStretch(1);
    // The layout that receives the next card. It starts on the left and is switched to right after
    // the note.
    QVBoxLayout* column = left;
    column->addWidget(_section(QStringLiteral("shopping_bag"), QStringLiteral("Votre commande"), _order()));

    // Without any delivery point there is nothing to choose, so the whole delivery card is left
    // out.
    if (!s._deliveryPoints.isEmpty()) {
        auto* box = new QWidget();
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* deliver = new QCheckBox(QStringLiteral("Livrer la commande"), box);
        deliver->setObjectName(QStringLiteral("quick-order-delivery"));
        // The box is ticked before the signal is connected, so restoring the state does not count
        // as a change by the user.
        deliver->setChecked(s._delivery);
        deliver->setEnabled(!saving);
        // Queued because switching delivery changes which rows this card shows, and a redraw
        // replaces the checkbox that is still emitting its signal. With the screen as context, the
        // pending call is dropped if the screen is destroyed first.
        connect(deliver, &QCheckBox::toggled, this, [screen](bool on) { QMetaObject::invokeMethod(screen, [screen, on] { screen->_switchDelivery(on); }, Qt::QueuedConnection); });
        // As wide as it is drawn: a press beside its text does nothing.
        rows->addWidget(deliver, 0, Qt::AlignLeft);
        rows->addWidget(plainLabel(s._delivery ? QStringLiteral("Choisissez le point de livraison.") : QStringLiteral("Sinon, retrait en magasin."), box));
        if (s._delivery) {
            rows->addWidget(plainLabel(QStringLiteral("Où ?"), box));
            for (const Json& point : s._deliveryPoints) {
                // The label identifies the point: it names the chip, decides which one is selected
                // and is what the screen receives. The address is only added to the displayed
                // text.
                const QString label = json::text(point, "label");
                const QString address = json::text(point, "address");
                auto* chip = new TiskrelChoiceChip(address.isEmpty() ? label : label + QStringLiteral(" · ") + address, box);
                chip->setObjectName(QStringLiteral("quick-order-delivery-point-") + label);
                chip->setSelected(s._deliveryPoint == label);
                chip->setEnabled(!saving);
                // The label is captured by value because the loop variable is gone by the time the
                // chip is pressed.
                connect(chip, &TiskrelChoiceChip::chosen, this, [screen, label] { QMetaObject::invokeMethod(screen, [screen, label] { screen->_chooseDeliveryPoint(label); }, Qt::QueuedConnection); });
                rows->addWidget(chip, 0, Qt::AlignLeft);
            }
        }
        column->addWidget(_section(QStringLiteral("local_shipping"), QStringLiteral("Livraison"), box));
    }

    auto* note = new QPlainTextEdit();
    note->setObjectName(QStringLiteral("quick-order-note"));
    note->setPlaceholderText(QStringLiteral("Consignes de préparation (facultatif)"));
    // Filled before textChanged is connected, so showing the stored note does not send it back to
    // the screen.
    note->setPlainText(s._note);
    note->setEnabled(!saving);
    // Three lines high, growing with the text up to six.
    const auto fitNote = [note] {
        // A plain text document gives its height in lines, not in pixels, so it can be clamped
        // directly: 1 line counts as 3, and 10 count as 6. For 4 lines with a spacing of 20 and a
        // document margin of 4, the field becomes 20 * 4 + 2 * (4 + 15) = 118 pixels high.
        const int lines = std::clamp(int(note->document()->documentLayout()->documentSize().height()), 3, 6);
        // The theme's fields take 14 pixels of padding and a border on each side.
        note->setFixedHeight(note->fontMetrics().lineSpacing() * lines + 2 * (int(note->document()->documentMargin()) + 15));
    };
    // The text was set before the signal was connected, so the first fit has to be made by hand.
    fitNote();
    connect(note->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, note, fitNote);
    connect(note, &QPlainTextEdit::textChanged, this, [this, note] {
        const QString text = note->toPlainText();
        // What goes past the limit is refused where it was typed; the rest of the
        // note stays, even a longer note of a reopened order.
        const qsizetype allowed = std::max<qsizetype>(kNoteMaxLength, _screen ? _screen->state()._note.size() : 0);
        if (text.size() > allowed) {
            // Removes the excess just before the cursor, where typing or pasting has left it. With
            // a limit of 2000, pasting 30 characters into a note of 1990 gives 2020, and the 20
            // characters left of the cursor go.
            QTextCursor cursor = note->textCursor();
            cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(text.size() - allowed));
            cursor.removeSelectedText();
            // Removing the text emits textChanged again, and that nested call has already passed
            // the shortened note to the screen. Going on from here would send the old text, which
            // is too long.
            return;
        }
        if (_screen)
            _screen->_setNote(text);
        _typed();
    });
    auto* noteBox = new QWidget();
    auto* noteRows = new QVBoxLayout(noteBox);
    noteRows->setContentsMargins(0, 0, 0, 0);
    noteRows->addWidget(plainLabel(QStringLiteral("Remarque (facultatif)"), noteBox));
    noteRows->addWidget(note);
    column->addWidget(_section(QStringLiteral("notes"), QStringLiteral("Consignes de préparation"), noteBox));

    column = right;
    // The card also appears without any discount right when the order already carries a discount,
    // so that an existing one can be seen and edited.
    if (s._discountMaxPercent > 0 || !s._discount.trimmed().isEmpty()) {
        auto* box = new QWidget();
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->addWidget(plainLabel(QStringLiteral("Remise (facultatif)"), box));
        auto* field = new QLineEdit(s._discount, box);
        field->setObjectName(QStringLiteral("quick-order-discount"));
        field->setEnabled(!saving);
        // textEdited follows the user's typing only, not a text set by code. The call is direct,
        // because rebuilding the page here would take the field away from under the typing.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (_screen)
                _screen->_setDiscount(text);
            _typed();
        });
        rows->addLayout(reviewSuffixedRow(field, QStringLiteral("%")));
        rows->addWidget(plainLabel(s._discountMaxPercent > 0 ? QStringLiteral("Jusqu’à ") + _percentLabel(s._discountMaxPercent) + QStringLiteral(" % selon votre droit de remise.")
                                                              : QStringLiteral("Remise déjà accordée : vous pouvez la garder, pas l’augmenter."),
                                   box));
        // Created empty: _refreshAmounts() writes its text and decides whether it shows. The
        // pointer stays null when this card is left out.
        _discountAmount = plainLabel(QString(), box, "quick-order-discount-amount");
        QFont bold = _discountAmount->font();
        bold.setBold(true);
        _discountAmount->setFont(bold);
        rows->addWidget(_discountAmount);
        column->addWidget(_section(QStringLiteral("percent"), QStringLiteral("Remise sur la commande"), box));
    }

    if (isNew) {
        // A reseller's deposit is only noted on the order, so the texts change and the payment
        // method list is not offered.
        const bool reseller = _isReseller(s._store);
        auto* box = new QWidget();
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        QLabel* intro = plainLabel(reseller ? QStringLiteral("Facultatif. Le montant reste chez le revendeur : il est noté sur la commande, sans encaissement dans votre caisse.")
                                            : QStringLiteral("Aucun acompte n’est obligatoire."),
                                   box);
        TiskrelTheme::setTextRole(intro, QStringLiteral("secondary"));
        rows->addWidget(intro);
        rows->addWidget(plainLabel(reseller ? QStringLiteral("Montant reçu par le magasin") : QStringLiteral("Montant reçu"), box));
        auto* field = new QLineEdit(s._deposit, box);
        field->setObjectName(QStringLiteral("quick-order-deposit"));
        field->setEnabled(!saving);
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (_screen)
                _screen->_setDeposit(text);
            _typed();
        });
        rows->addLayout(reviewSuffixedRow(field, QStringLiteral("€")));
        // The label and the list share one widget, so that they can be hidden and shown together
        // as the deposit is typed.
        if (!reseller && !s._paymentMethods.isEmpty()) {
            auto* methodRow = new QWidget(box);
            auto* line = new QVBoxLayout(methodRow);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(plainLabel(QStringLiteral("Moyen de paiement"), methodRow));
            auto* methods = new QComboBox(methodRow);
            methods->setObjectName(QStringLiteral("quick-order-deposit-method"));
            for (const QString& code : s._paymentMethods)
                methods->addItem(depositMethodLabel(code), code);
            // No chosen method, or one that is not in the list, gives -1, which is raised to 0 so
            // that the first entry shows. Setting the index does not emit activated, so the
            // handler below runs only for a choice made by the user.
            const qsizetype shown = s._depositMethod ? s._paymentMethods.indexOf(*s._depositMethod) : -1;
            methods->setCurrentIndex(int(std::max<qsizetype>(0, shown)));
            methods->setEnabled(!saving);
            connect(methods, &QComboBox::activated, this, [this, methods](int index) {
                if (_screen)
                    _screen->_chooseDepositMethod(methods->itemData(index).toString());
            });
            line->addWidget(methods);
            _methodRow = methodRow;
            rows->addWidget(methodRow);
        }
        // This label and the note under it are shown together, and only for a partial deposit;
        // _refreshAmounts() decides.
        _remaining = plainLabel(QString(), box, "quick-order-deposit-remaining");
        QFont strong = _remaining->font();
        strong.setBold(true);
        _remaining->setFont(strong);
        rows->addWidget(_remaining);
        _remainingNote = plainLabel(reseller ? QStringLiteral("Noté sur la commande, non encaissé.") : QStringLiteral("L’acompte sera repris en caisse."), box);
        TiskrelTheme::setTextRole(_remainingNote, QStringLiteral("secondary"));
        _remainingNote->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        rows->addWidget(_remainingNote);
        column->addWidget(_section(QStringLiteral("account_balance_wallet"), QStringLiteral("Acompte"), box));
    }

    {
        auto* box = new QWidget();
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout();
        QLabel* copies = plainLabel(QStringLiteral("Exemplaires du ticket : ") + QString::number(s._copies), box, "quick-order-copies");
        line->addWidget(copies, 1);
        const int count = s._copies;
        // The helper captures by reference because it is used only inside this block. The click
        // handler outlives it and therefore copies the screen and the target.
        const auto stepButton = [&](const char* key, const char* icon, const QString& tip, int target, bool enabled) {
            auto* button = new QPushButton(box);
            button->setObjectName(QString::fromLatin1(key));
            button->setToolTip(tip);
            TiskrelTheme::setVariant(button, QStringLiteral("icon"));
            tiskrelSetButtonIcon(button, QString::fromLatin1(icon), 20, [](const TiskrelColors& c) { return c.onSurface; });
            button->setEnabled(enabled && !saving);
            // The target is an absolute count fixed when the button is built, not a step added at
            // the press. Two presses handled before a redraw thus ask for the same number.
            connect(button, &QPushButton::clicked, this, [screen, target] { QMetaObject::invokeMethod(screen, [screen, target] { screen->_setCopies(target); }, Qt::QueuedConnection); });
            line->addWidget(button);
        };
        // The limits keep the targets between 0 and 20. At 0 copies the minus button is disabled,
        // at 1 it leads to 0; at 19 the plus button leads to 20, where it is disabled.
        stepButton("quick-order-copies-less", "remove", QStringLiteral("Moins d’exemplaires"), count - 1, count >= 1);
        stepButton("quick-order-copies-more", "add", QStringLiteral("Plus d’exemplaires"), count + 1, count <= 19);
        rows->addLayout(line);
        QLabel* hint = plainLabel(count > 0 ? QStringLiteral("Impression après l’enregistrement.") : QStringLiteral("Aucune impression automatique."), box);
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        rows->addWidget(hint);
        auto* preview = new QPushButton(QStringLiteral("Voir le ticket"), box);
        preview->setObjectName(QStringLiteral("quick-order-ticket-preview"));
        TiskrelTheme::setVariant(preview, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(preview, QStringLiteral("visibility"), 18, [](const TiskrelColors& c) { return c.primary; });
        preview->setEnabled(!saving);
        // Made at the press: the typed fields redraw nothing, and the preview shows them as they stand.
        connect(preview, &QPushButton::clicked, this,
                [screen] { launch(screen, showQuickOrderTicketPreview(screen, screen->state()._ticketOf(Json::object()))); });
        rows->addWidget(preview, 0, Qt::AlignLeft);
        column->addWidget(_section(QStringLiteral("receipt"), QStringLiteral("Ticket de commande"), box));
    }
    // Takes up the free height, so the cards of the shorter column stay at the top instead of
    // spreading out.
    left->addStretch(1);
    if (twoColumns)
        right->addStretch(1);
    // The scroll area takes ownership of inner, which was created without a parent. It is handed
    // over once its layout is in place.
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    // The bar is placed under the scroll area, not inside it, so the total and the submit button
    // do not scroll away with the cards.
    auto* bar = new QFrame();
    bar->setObjectName(QStringLiteral("quick-order-review-bar"));
    // The selector carries the object name so that the border applies to this frame alone and is
    // not inherited by the frames and labels inside it. The two names have to stay the same.
    bar->setStyleSheet(QStringLiteral("QFrame#quick-order-review-bar { border-top: 1px solid %1; }")
                           .arg(TiskrelTheme::colors(screen).outlineVariant.name()));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(16, 8, 16, 12);
    if (s._error) {
        QLabel* error = plainLabel(*s._error, bar, "quick-order-review-error");
        error->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(screen).error.name()));
        error->setWordWrap(true);
        barColumn->addWidget(error);
    }
    auto* row = new QHBoxLayout();
    auto* back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("quick-order-review-back"));
    back->setToolTip(QStringLiteral("Revenir aux produits"));
    TiskrelTheme::setVariant(back, QStringLiteral("icon"));
    tiskrelSetButtonIcon(back, QStringLiteral("arrow_back"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    back->setEnabled(!saving);
    connect(back, &QPushButton::clicked, this, [screen] { QMetaObject::invokeMethod(screen, [screen] { screen->_go(QuickOrderStep::products); }, Qt::QueuedConnection); });
    row->addWidget(back);
    auto* totals = new QVBoxLayout();
    totals->addWidget(plainLabel(QStringLiteral("Total indicatif"), bar));
    _total = plainLabel(QString(), bar, "quick-order-review-total");
    QFont heavy = TiskrelTheme::font(TiskrelTextStyle::titleLarge);
    heavy.setWeight(QFont::ExtraBold);
    _total->setFont(heavy);
    totals->addWidget(_total);
    row->addLayout(totals, 1);
    auto* submit = new QPushButton(screen->width() >= QuickOrderApp::kNarrowWidth ? QStringLiteral("Enregistrer la commande") : QStringLiteral("Enregistrer"), bar);
    submit->setObjectName(QStringLiteral("quick-order-submit"));
    TiskrelTheme::setVariant(submit, QStringLiteral("filled"));
    // During a save the ring takes the place of the check icon, and the button is disabled just
    // below, so a second press cannot submit the order again.
    if (saving)
        tiskrelButtonRing(submit);
    else
        tiskrelSetButtonIcon(submit, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    submit->setEnabled(!saving);
    connect(submit, &QPushButton::clicked, this, [screen] { QMetaObject::invokeMethod(screen, [screen] { screen->_pressSubmit(); }, Qt::QueuedConnection); });
    row->addWidget(submit);
    barColumn->addLayout(row);
    outer->addWidget(new TiskrelHideWhileTyping(bar, this));
    // Has to come last: it fills the labels created above and hides those that do not apply to the
    // starting amounts.
    _refreshAmounts();
}

// Wraps a content widget in a titled card. The content arrives without a parent and is given to
// the card, and the card is returned without one, so the caller must add it to a layout to give it
// an owner.
QWidget* QuickOrderReview::_section(const QString& icon, const QString& title, QWidget* content)
{
    auto* card = new QFrame();
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout();
    auto* glyph = new QLabel(card);
    // Drawn at the device pixel ratio so that the icon stays sharp on high density displays.
    glyph->setPixmap(materialPixmap(icon, 20, TiskrelTheme::colors(this).primary, devicePixelRatioF()));
    head->addWidget(glyph);
    QLabel* caption = plainLabel(title, card);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    head->addWidget(caption, 1);
    column->addLayout(head);
    content->setParent(card);
    column->addWidget(content);
    return card;
}

// Builds the summary from the same ticket call as the preview button, so both start from the same
// data. The screen is used here without a null check, which holds because the constructor calls
// this method while the screen exists. The box is returned without a parent for _section() to
// adopt.
QWidget* QuickOrderReview::_order()
{
    const _QuickOrderAppState& s = _screen->state();
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const QuickOrderTicket ticket = s._ticketOf(Json::object());
    auto* box = new QWidget();
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plainLabel(ticket.customerName, box, "quick-order-review-customer");
    QFont large = TiskrelTheme::font(TiskrelTextStyle::titleLarge);
    large.setBold(true);
    name->setFont(large);
    rows->addWidget(name);
    if (ticket.customerPhone && !ticket.customerPhone->isEmpty()) {
        QLabel* phone = plainLabel(*ticket.customerPhone, box);
        TiskrelTheme::setTextRole(phone, QStringLiteral("secondary"));
        rows->addWidget(phone);
    }

    // The day and where the order goes, in a tinted box.
    const bool delivery = ticket.isDelivery();
    QString where;
    // The delivery label is an optional and is read only in this branch. The address is joined to
    // it after a dot, and one that is absent or blank adds nothing, so no separator is left
    // hanging. A pickup shows the store's name instead.
    if (delivery) {
        where = ticket.deliveryLabel->trimmed();
        if (ticket.deliveryAddress && !ticket.deliveryAddress->trimmed().isEmpty())
            where += QStringLiteral(" · ") + ticket.deliveryAddress->trimmed();
    } else {
        where = ticket.storeName;
    }
    auto* day = new QFrame(box);
    day->setObjectName(QStringLiteral("quick-order-review-day"));
    day->setStyleSheet(QStringLiteral("QFrame#quick-order-review-day { background-color: %1; border-radius: 12px; }")
                           .arg(colors.primaryContainer.name()));
    auto* dayRow = new QHBoxLayout(day);
    dayRow->setContentsMargins(12, 10, 12, 10);
    dayRow->setSpacing(12);
    auto* dayIcon = new QLabel(day);
    dayIcon->setPixmap(materialPixmap(delivery ? QStringLiteral("local_shipping") : QStringLiteral("calendar_today"), 22,
                                      colors.onPrimaryContainer, devicePixelRatioF()));
    dayRow->addWidget(dayIcon, 0, Qt::AlignTop);
    auto* dayTexts = new QVBoxLayout();
    dayTexts->setSpacing(2);
    // The labels need the text colour that goes with the tinted box, and a transparent background
    // so that the tint shows through.
    const QString onContainer = QStringLiteral("color: %1; background: transparent;").arg(colors.onPrimaryContainer.name());
    QLabel* caption = plainLabel(delivery ? QStringLiteral("À livrer le") : QStringLiteral("À retirer le"), day);
    caption->setStyleSheet(onContainer);
    dayTexts->addWidget(caption);
    QLabel* dayLabel = plainLabel(ticket.dateLabel, day);
    QFont bold = dayLabel->font();
    bold.setBold(true);
    dayLabel->setFont(bold);
    dayLabel->setStyleSheet(onContainer);
    dayTexts->addWidget(dayLabel);
    if (!where.isEmpty()) {
        QLabel* place = plainLabel(where, day);
        place->setStyleSheet(onContainer);
        dayTexts->addWidget(place);
    }
    dayRow->addLayout(dayTexts, 1);
    rows->addWidget(day);

    const qsizetype count = ticket.lines.size();
    // The count is of ticket lines, not of pieces: one line of 5 pieces reads "1 ligne". The
    // plural starts at 2, so 0 also stays singular, as French requires.
    rows->addWidget(plainLabel(QString::number(count) + QStringLiteral(" ligne") + (count >= 2 ? QStringLiteral("s") : QString()), box));
    QFont small = TiskrelTheme::font(TiskrelTextStyle::bodyMedium);
    small.setPixelSize(13);
    for (qsizetype i = 0; i < count; ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        QLabel* tag = plainLabel(QStringLiteral("× ") + ticket.lines[i].first, box);
        // The quantity stays on one line. Short ones share the minimum width of 40 pixels, which
        // keeps the product names aligned, and a longer one widens its tag.
        tag->setWordWrap(false);
        tag->setMinimumWidth(40);
        tag->setAlignment(Qt::AlignCenter);
        tag->setFont(bold);
        tag->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 6px; padding: 2px 6px; }")
                               .arg(colors.surfaceContainerHigh.name()));
        row->addWidget(tag, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(plainLabel(ticket.lines[i].second, box));
        // The options are found by the position of their line, so the index must match the order
        // of ticket.lines. A line without options yields an empty list and adds no rows.
        for (const QString& detail : ticket.lineOptions.value(int(i))) {
            QLabel* text = plainLabel(detail, box);
            text->setFont(small);
            TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
            texts->addWidget(text);
        }
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    auto* edit = new QPushButton(QStringLiteral("Modifier les produits"), box);
    edit->setObjectName(QStringLiteral("quick-order-review-edit-products"));
    TiskrelTheme::setVariant(edit, QStringLiteral("text"));
    tiskrelSetButtonIcon(edit, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.primary; });
    edit->setEnabled(!_screen->isSaving());
    // A local copy lets the handler capture the screen itself rather than reach it through this
    // widget, which may be gone when the queued call runs.
    QuickOrderApp* screen = _screen;
    connect(edit, &QPushButton::clicked, this, [screen] { QMetaObject::invokeMethod(screen, [screen] { screen->_go(QuickOrderStep::products); }, Qt::QueuedConnection); });
    rows->addWidget(edit, 0, Qt::AlignLeft);
    return box;
}

// To be called after the new text has been given to the screen: the amounts are computed from the
// screen's state, not from the fields, and would otherwise lag one keystroke behind.
void QuickOrderReview::_typed()
{
    _refreshAmounts();
}

// Recomputes the amounts from the screen's state and updates the existing labels without
// rebuilding anything, so the field being typed in keeps its focus and cursor. Each label is
// checked first, because the discount, method and deposit parts are not built for every order.
void QuickOrderReview::_refreshAmounts()
{
    if (!_screen)
        return;
    const _QuickOrderAppState& s = _screen->state();
    const qint64 total = s._totalMinor();
    if (_total)
        _total->setText(_money(total));
    if (_discountAmount) {
        // The discount is the gross amount less the total. With 5000 cents gross and a total of
        // 4500, the label shows 500 cents; with no difference it is hidden.
        const qint64 amount = s._grossMinor() - total;
        _discountAmount->setText(QStringLiteral("Remise : −") + _money(amount));
        _discountAmount->setVisible(amount > 0);
    }
    // A deposit without a value counts as zero, which hides the payment methods and the remaining
    // amount.
    const qint64 deposit = s._depositMinor().value_or(0);
    if (_methodRow)
        _methodRow->setVisible(deposit > 0);
    if (_remaining) {
        // Shown only while something has been paid and something is still due. For a total of 3000
        // cents, a deposit of 1000 shows 2000 remaining, while 3000 or more hides the line, so a
        // zero or negative remainder is not displayed.
        const bool shown = deposit > 0 && deposit < total;
        _remaining->setText(QStringLiteral("Reste à payer au retrait : ") + _money(total - deposit));
        _remaining->setVisible(shown);
        if (_remainingNote)
            _remainingNote->setVisible(shown);
    }
}
