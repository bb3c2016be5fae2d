/*
 * Collects the counts, shipping choice, solution and remark of one returned parcel and sends them
 * as a single JSON body. Apart from the remark, which stays in its field, the choices live in
 * members of the dialog: a counter or card reports the wish of the user, a setter limits and
 * stores it, and _refresh writes the stored state back to the widgets. Confirming runs the
 * caller's submit action through dialogSave and closes the route with true after a save. While
 * that press runs, the content and the close button are disabled. open() shows the dialog and
 * turns a missing result into false.
 */
#include "webshop/return_receipt_dialog.h"

#include "core/widgets/dialog_save.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/save_bar.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Muted text takes its look from the theme's secondary role, not from a colour set here.
QLabel* receiptLabel(const QString& text, const char* key = nullptr, bool muted = false)
{
    QLabel* label = plainLabel(text, nullptr, key);
    if (muted)
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// Comes back without a parent: the layout it is added to hands it to that layout's widget, which
// then deletes it.
QFrame* receiptRule()
{
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    // A faint line in either scheme.
    rule->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 90);"));
    return rule;
}

// A solution card: tinted and outlined in the primary colour when chosen.
class ReturnReceiptCard : public QFrame {
public:
    // The card runs onChoose for a click or a key but does not mark itself chosen. It waits for
    // setChosen, so the dialog stays the one place that knows the choice.
    ReturnReceiptCard(const ReturnReceiptDialog::Solution& solution, bool withIcon, std::function<void()> onChoose)
        : _onChoose(std::move(onChoose))
    {
        // The empty word, which stands for deciding later, gets the name part "later", so that the
        // object name does not end in a bare dash.
        setObjectName(QStringLiteral("return-receipt-solution-") + (solution.word.isEmpty() ? QStringLiteral("later") : solution.word));
        setCursor(Qt::PointingHandCursor);
        // A QFrame takes no focus by default; without this policy the card could not be reached
        // with Tab and keyPressEvent would get no keys.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(solution.title);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        if (withIcon)
            line->addWidget(new TiskrelIconLabel(solution.icon, 24, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = receiptLabel(solution.title);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        texts->addWidget(title);
        QLabel* description = receiptLabel(solution.description, nullptr, true);
        description->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        texts->addWidget(description);
        line->addLayout(texts, 1);
    }
    void setChosen(bool chosen)
    {
        _chosen = chosen;
        // The colour and outline are the visible signs of the choice; this text tells it to a
        // screen reader as well.
        setAccessibleDescription(chosen ? QStringLiteral("Choisie") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QColor fill = colors.primary;
        fill.setAlphaF(0.10f);
        painter.setPen(QPen(_chosen ? colors.primary : colors.outlineVariant, _chosen ? 2 : 1));
        painter.setBrush(_chosen ? fill : QColor(Qt::transparent));
        // Drawn one pixel inside the widget: the 2-pixel pen of a chosen card is centred on the
        // edge of the rectangle and so covers pixels 0 to 2. Without the inset its outer half
        // would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        QFrame::paintEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // A release outside the card does nothing, so a press can still be taken back by moving
        // the pointer away first.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
            _onChoose();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            _onChoose();
            return;
        }
        // Other keys go to the base class, which leaves them unhandled so that they travel on to
        // the parent.
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _onChoose;
    bool _chosen = false;
};

} // namespace

// The visible label is the same for each article, so the article's name goes into the accessible
// name and the tool tips, where it tells one counter from the next.
ReturnReceiptCounter::ReturnReceiptCounter(const QString& itemName, const QString& label, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("return-receipt-counter"));
    setAccessibleName(itemName + QStringLiteral(" : ") + label);
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
    _label = receiptLabel(label);
    _layout->addWidget(_label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Builds a text such as "Diminuer Reçu — " followed by the article's name, used as the tool
    // tip and, through toolTipText, as the accessible name of a button that shows nothing but an
    // icon.
    const auto button = [&](const QString& icon, const QString& verb, const char* key) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(key));
        b->setToolTip(plain_text::toolTip(verb + QLatin1Char(' ') + label + QStringLiteral(" — ") + itemName));
        b->setAccessibleName(plain_text::toolTipText(b->toolTip()));
        tiskrelSetButtonIcon(b, icon, 20, [](const TiskrelColors& c) { return c.primary; });
        return b;
    };
    _minus = button(QStringLiteral("remove"), QStringLiteral("Diminuer"), "return-receipt-minus");
    _plus = button(QStringLiteral("add"), QStringLiteral("Augmenter"), "return-receipt-plus");
    _number = receiptLabel(QStringLiteral("0"), "return-receipt-value");
    _number->setWordWrap(false);
    _number->setAlignment(Qt::AlignCenter);
    // The minimum width keeps the two buttons in place while the number goes from one digit to
    // two.
    _number->setMinimumWidth(32);
    _number->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    buttons->addWidget(_minus);
    buttons->addWidget(_number);
    buttons->addWidget(_plus);
    // The buttons sit in a widget of their own so that the outer layout moves and left-aligns them
    // as one block when its direction changes.
    auto* holder = new QWidget;
    holder->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(holder, 0, Qt::AlignLeft);
    // A click leaves _value alone and emits the wanted number. The display moves when the owner
    // answers with setValue, so a value the owner limits is shown as limited.
    connect(_minus, &QToolButton::clicked, this, [this] {
        if (_value >= 1)
            emit changed(_value - 1);
    });
    connect(_plus, &QToolButton::clicked, this, [this] {
        if (_value < _maximum)
            emit changed(_value + 1);
    });
}

// Stores both numbers without limiting them, so the caller has to pass a value from 0 to maximum.
// It emits nothing, which lets the owner call it while handling changed without a loop. Value 3 of
// 3 turns plus off and leaves minus on; 0 of 0 turns both off.
void ReturnReceiptCounter::setValue(qint64 value, qint64 maximum)
{
    _value = value;
    _maximum = maximum;
    _number->setText(QString::number(value));
    _minus->setEnabled(value >= 1);
    _plus->setEnabled(value < maximum);
}

// Reads the arrangement last applied by resizeEvent, not the present width.
bool ReturnReceiptCounter::labelBeside() const { return _layout->direction() == QBoxLayout::LeftToRight; }

// Goes by the counter's own width, not the window's, so a narrow column in a wide window still
// puts the label above the buttons.
void ReturnReceiptCounter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QBoxLayout::Direction wanted = width() >= 300 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_layout->direction() != wanted)
        _layout->setDirection(wanted);
}

// The order matters: a refund-only return is offered the first two entries, so "later" and
// "refund" have to stay in front. The empty word means no decision yet, and body() then sends no
// resolution. The list is built at the first call and lives until the program ends, so the
// reference stays valid.
const QList<ReturnReceiptDialog::Solution>& ReturnReceiptDialog::solutions()
{
    static const QList<Solution> list{
        {QString(), QStringLiteral("À choisir plus tard"), QStringLiteral("Enregistrer la réception et garder le dossier ouvert."),
         QStringLiteral("schedule")},
        {QStringLiteral("refund"), QStringLiteral("Remboursement et note de crédit"), QStringLiteral("Demande d’IBAN ; le virement reste à faire."),
         QStringLiteral("account_balance")},
        {QStringLiteral("voucher"), QStringLiteral("Bon d’achat"), QStringLiteral("Note de crédit et bon d’achat envoyé par e-mail."),
         QStringLiteral("card_giftcard")},
        {QStringLiteral("replacement"), QStringLiteral("Renvoi d’un colis"), QStringLiteral("Commande de remplacement à préparer, étiquette comprise."),
         QStringLiteral("local_shipping")},
        {QStringLiteral("none"), QStringLiteral("Sans suite"), QStringLiteral("Aucune compensation ; le retour reste enregistré."),
         QStringLiteral("task_alt")},
    };
    return list;
}

// _shipping reads _inputs and not the parameter, which has been moved from by then; this relies on
// _inputs being declared before _shipping. The route may be null, in which case the dialog works
// but closes nothing.
ReturnReceiptDialog::ReturnReceiptDialog(FocusRoute* route, Inputs inputs, bool fullScreen, QWidget* parent)
    : QFrame(parent), _route(route), _inputs(std::move(inputs)), _fullScreen(fullScreen), _shipping(_inputs.shippingIncluded)
{
    setObjectName(QStringLiteral("return-receipt-dialog"));
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));
    // Full screen lifts both limits: 100000 pixels is wider than a real window, and a share of 1.0
    // is the full height.
    setProperty(FocusRoute::kMaxWidthProperty, fullScreen ? 100000 : 760);
    setProperty(FocusRoute::kMaxHeightShareProperty, fullScreen ? 1.0 : 0.92);
    // A tap outside never closes it: "Fermer" and Escape do.
    if (_route)
        _route->dismissByBarrier(false);
    // Both counts start at the expected number, so confirming without touching a counter records
    // everything as received and put back in stock. The maps are keyed by identifier, which
    // therefore has to be unique among the items.
    for (const ReturnReceiptItem& item : _inputs.items) {
        _received.insert(item.identifier, item.expected);
        _restock.insert(item.identifier, item.expected);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 14, 12, 10);
    QLabel* title = receiptLabel(QStringLiteral("Réception du retour"), "return-receipt-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    titleRow->addWidget(title, 1);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("return-receipt-close"));
    _close->setToolTip(QStringLiteral("Fermer"));
    _close->setAccessibleName(QStringLiteral("Fermer"));
    tiskrelSetButtonIcon(_close, QStringLiteral("close"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    connect(_close, &QToolButton::clicked, this, [this] { closeDialog(); });
    titleRow->addWidget(_close);
    outer->addLayout(titleRow);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(12);
    column->addWidget(_heading(1, QStringLiteral("Vérifier les articles reçus")));
    QLabel* intro = receiptLabel(QStringLiteral("Contrôlez les quantités et l’état des articles. Les articles absents ne sont pas compensés."), nullptr, true);
    column->addWidget(intro);
    for (const ReturnReceiptItem& item : _inputs.items)
        column->addWidget(_item(item));

    _switch = new QCheckBox(_inputs.shippingIncluded ? QStringLiteral("Frais de livraison inclus d’office") : QStringLiteral("Inclure les frais de livraison"));
    _switch->setObjectName(QStringLiteral("return-receipt-shipping"));
    _switch->setChecked(_shipping);
    // With the shipping included from the start, the switch is checked and disabled and merely
    // shows the fact.
    _switch->setEnabled(!_inputs.shippingIncluded);
    // Connected after setChecked above: setShipping ends in _refresh, which uses the cards, the
    // error label and the confirm button, and these do not exist yet at this point.
    connect(_switch, &QCheckBox::toggled, this, [this](bool on) { setShipping(on); });
    column->addWidget(_switch);
    QLabel* shippingNote = receiptLabel(_inputs.shippingIncluded ? QStringLiteral("Rétractation légale : la livraison d’origine est remboursée avec les articles.")
                                                                 : QStringLiteral("Après vérification des frais à compenser."),
                                        "return-receipt-shipping-note", true);
    shippingNote->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    shippingNote->setContentsMargins(26, 0, 0, 0);
    column->addWidget(shippingNote);
    column->addWidget(receiptRule());

    column->addWidget(_heading(2, QStringLiteral("Choisir la suite du retour")));
    column->addWidget(receiptLabel(QStringLiteral("Choisissez une solution maintenant ou décidez plus tard."), nullptr, true));
    const QList<Solution>& offered = solutions();
    // A refund-only return gets entries 0 and 1, later and refund; other returns get the whole
    // list.
    for (int i = 0; i < (_inputs.refundOnly ? 2 : int(offered.size())); ++i) {
        const QString word = offered[i].word;
        // The icon is left out in full screen, which open() picks for narrow windows, so the texts
        // get that width.
        auto* card = new ReturnReceiptCard(offered[i], !_fullScreen, [this, word] { choose(word); });
        _cards.append({word, card});
        column->addWidget(card);
    }

    column->addWidget(receiptLabel(QStringLiteral("Contrôle et remarques (facultatif)"), "return-receipt-remark-label"));
    _remark = new QPlainTextEdit;
    _remark->setObjectName(QStringLiteral("return-receipt-remark"));
    _remark->setAccessibleName(QStringLiteral("Contrôle et remarques (facultatif)"));
    _remark->setPlaceholderText(QStringLiteral("État des articles, emballage, différence constatée…"));
    const int lineHeight = _remark->fontMetrics().lineSpacing();
    // Room for three to five lines plus 16 pixels around them: with a line spacing of 18 the field
    // is 70 to 106 pixels high, and longer text scrolls inside it.
    _remark->setMinimumHeight(lineHeight * 3 + 16);
    _remark->setMaximumHeight(lineHeight * 5 + 16);
    connect(_remark, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _remark->toPlainText();
        // setPlainText below emits textChanged again, but the text is then exactly at the limit
        // and the inner run does nothing. It also sends the cursor back to the start, hence the
        // saved position: after a paste that ends at 2300 the cursor is put at 2000.
        if (text.size() > kRemarkLimit) {
            QTextCursor cursor = _remark->textCursor();
            const int position = std::min<int>(cursor.position(), kRemarkLimit);
            _remark->setPlainText(text.left(kRemarkLimit));
            cursor = _remark->textCursor();
            cursor.setPosition(position);
            _remark->setTextCursor(cursor);
        }
    });
    column->addWidget(_remark);
    column->addStretch(1);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("return-receipt-list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(content);
    outer->addWidget(_scroll, 1);

    auto* bar = new QWidget;
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(20, 10, 20, 16);
    barColumn->setSpacing(8);
    _errorLabel = receiptLabel(QString(), "return-receipt-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    // _refresh shows or hides this label when its text changes. The first empty error is no
    // change, so without this call an empty line would take up space until the first failure.
    _errorLabel->hide();
    barColumn->addWidget(_errorLabel);
    _confirm = new QPushButton;
    _confirm->setObjectName(QStringLiteral("return-receipt-confirm"));
    TiskrelTheme::setVariant(_confirm, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_confirm, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The counts and the close wait for the write, not only the button: the
    // press draws them as it starts and ends.
    onPressRun(_confirm, this, [this] { return _submit(); },
               {.unknown = AfterUnknown::nothingToRead("its save step reads the case again itself"),
                .key = kConfirmKey,
                .busy = [this](bool) { _refresh(); }});
    barColumn->addWidget(_confirm);
    auto* hiding = new TiskrelHideWhileTyping(bar);
    hiding->setObjectName(QStringLiteral("return-receipt-bottom"));
    outer->addWidget(hiding);
    // Has to come last, since it uses the widgets made above. It replaces the counters' initial 0
    // of 0 with the real counts and marks the "later" card, because _resolution starts empty.
    _refresh();
}

QWidget* ReturnReceiptDialog::_heading(int step, const QString& title)
{
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(10);
    QLabel* number = receiptLabel(QString::number(step));
    number->setAlignment(Qt::AlignCenter);
    // A radius of 13 on a fixed square of 26 turns the background into a circle.
    number->setFixedSize(26, 26);
    number->setStyleSheet(QStringLiteral("border-radius: 13px; background: palette(highlight); color: palette(highlighted-text); font-weight: 700;"));
    line->addWidget(number);
    QLabel* text = receiptLabel(title);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    line->addWidget(text, 1);
    return box;
}

QWidget* ReturnReceiptDialog::_item(const ReturnReceiptItem& item)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("return-receipt-item"));
    TiskrelTheme::setRole(box, QStringLiteral("card"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    QLabel* name = receiptLabel(item.name);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    column->addWidget(name);
    // The number of an order line is what was shipped; that of a problem line is what is expected
    // back. The word shown follows the source of the items.
    QLabel* expected = receiptLabel((_inputs.byOrderLine ? QStringLiteral("Expédié") : QStringLiteral("Attendu")) + QStringLiteral(" : ") +
                                        QString::number(item.expected),
                                    "return-receipt-expected", true);
    expected->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    column->addWidget(expected);
    column->addWidget(receiptRule());
    auto* received = new ReturnReceiptCounter(item.name, QStringLiteral("Reçu"));
    auto* restock = new ReturnReceiptCounter(item.name, QStringLiteral("À remettre en stock"));
    // The handlers keep the identifier, the same key under which _refresh finds the two counters
    // and their counts.
    const QString id = item.identifier;
    connect(received, &ReturnReceiptCounter::changed, this, [this, id](qint64 value) { setReceived(id, value); });
    connect(restock, &ReturnReceiptCounter::changed, this, [this, id](qint64 value) { setRestock(id, value); });
    _receivedCounters.insert(id, received);
    _restockCounters.insert(id, restock);
    column->addWidget(received);
    column->addWidget(restock);
    return box;
}

// Keeps 0 <= restock <= received <= expected. With 3 expected and both counts at 3, setting 1 here
// brings restock down to 1; setting 3 again leaves restock at 1, to be raised by hand. An id that
// matches no item is limited to 0 and is not sent, as body() goes through the items.
void ReturnReceiptDialog::setReceived(const QString& id, qint64 value)
{
    qint64 expected = 0;
    for (const ReturnReceiptItem& item : _inputs.items)
        if (item.identifier == id)
            expected = item.expected;
    value = std::clamp<qint64>(value, 0, std::max<qint64>(expected, 0));
    _received[id] = value;
    // Restock follows down, never up.
    if (_restock.value(id) > value)
        _restock[id] = value;
    _refresh();
}

// The bound is the received count, not the expected one: with 2 received, a request for 5 stores
// 2.
void ReturnReceiptDialog::setRestock(const QString& id, qint64 value)
{
    _restock[id] = std::clamp<qint64>(value, 0, _received.value(id));
    _refresh();
}

// When the shipping is included from the start, false has no effect, and _refresh sets the switch
// back to the stored value.
void ReturnReceiptDialog::setShipping(bool on)
{
    _shipping = _inputs.shippingIncluded || on;
    _refresh();
}

// The word is stored as given, without a check against solutions(), and body() sends it on; pass
// one of the words of that list, or an empty one for later.
void ReturnReceiptDialog::choose(const QString& resolution)
{
    _resolution = resolution;
    _refresh();
}

// The one place where state reaches the widgets: the setters end here, and the press calls it when
// it starts and ends. A new piece of state has to be drawn here too, or it would be stored without
// being seen.
void ReturnReceiptDialog::_refresh()
{
    for (const ReturnReceiptItem& item : _inputs.items) {
        if (ReturnReceiptCounter* counter = _receivedCounters.value(item.identifier))
            counter->setValue(_received.value(item.identifier), std::max<qint64>(item.expected, 0));
        if (ReturnReceiptCounter* counter = _restockCounters.value(item.identifier))
            counter->setValue(_restock.value(item.identifier), _received.value(item.identifier));
    }
    {
        // Blocked so that setChecked does not emit toggled, which would run setShipping and with
        // it this method again from within itself.
        const QSignalBlocker blocker(_switch);
        _switch->setChecked(_shipping);
    }
    // The cards are stored as QFrame because their class is known in this source alone. The list
    // is filled with ReturnReceiptCard objects and nothing else, which is what makes the cast
    // valid.
    for (const auto& [word, card] : _cards)
        static_cast<ReturnReceiptCard*>(card)->setChosen(word == _resolution);
    const bool busy = isBusy();
    // Disables the content and not the scroll area, so the user can still scroll through the
    // entries during the write.
    _scroll->widget()->setEnabled(!busy);
    _close->setEnabled(!busy);
    // A receipt without articles cannot be confirmed.
    setPressEnabled(_confirm, !_inputs.items.isEmpty());
    _confirm->setText(QStringLiteral("Confirmer la réception"));
    const QString error = _error.value_or(QString());
    // Done on a change only. Each tap on a counter passes through here, and without the test the
    // same error would be announced to a screen reader again at each tap.
    if (_errorLabel->text() != error) {
        _errorLabel->setText(error);
        _errorLabel->setAccessibleName(error);
        _errorLabel->setVisible(!error.isEmpty());
        if (!error.isEmpty()) {
            QAccessibleEvent alert(_errorLabel, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
    }
}

// Gives for example {"items": {"12": {"received": 2, "restock": 1}}, "include_shipping": false,
// "resolution": "refund"}. Items with zero counts are sent as well; the resolution and the note
// are left out when empty.
Json ReturnReceiptDialog::body() const
{
    Json counts = Json::object();
    for (const ReturnReceiptItem& item : _inputs.items)
        counts[json::str(item.identifier)] = Json{{"received", _received.value(item.identifier)}, {"restock", _restock.value(item.identifier)}};
    Json body = Json::object();
    body[_inputs.byOrderLine ? "lines" : "items"] = counts;
    body["include_shipping"] = _shipping;
    if (!_resolution.isEmpty())
        body["resolution"] = json::str(_resolution);
    if (const QString note = _remark->toPlainText().trimmed(); !note.isEmpty())
        body["note"] = json::str(note);
    return body;
}

// Copies the body and the action before the first wait, so what is sent is the state at the moment
// of the press.
QCoro::Task<void> ReturnReceiptDialog::_submit()
{
    if (!_inputs.submit)
        co_return;
    const Json sent = body();
    const Submit submit = _inputs.submit;
    // Holds copies and not the dialog, so the write itself does not depend on the dialog staying
    // alive.
    WriteStep<QCoro::Task<void>()> write = [submit, sent](WriteHandle handle) { return submit(handle, sent); };
    DialogSaveSteps steps{.failure =
                              [this](QString told) {
                                  // An empty message clears the error of an earlier attempt;
                                  // _refresh then hides the label.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _refresh();
                              },
                          .unknown = AfterUnknown::reloadStarted(_inputs.readAgain)};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    // A save closes with true. An unknown outcome closes without a result, which open() reports as
    // false, while readAgain sees to the fresh view of the case. After another outcome the dialog
    // stays open with its entries. _route is checked after the wait because it may have been
    // destroyed in the meantime.
    if (outcome == DialogSaveOutcome::saved && _route)
        _route->closeWith(true);
    else if (outcome == DialogSaveOutcome::unknown && _route)
        _route->close();
}

bool ReturnReceiptDialog::isBusy() const { return isPressRunning(this, kConfirmKey); }

void ReturnReceiptDialog::closeDialog()
{
    // Also holds back calls that do not come from the disabled close button: closing now would
    // drop the dialog before the outcome of the write is known.
    if (isBusy())
        return;
    if (_route)
        _route->close();
}


QCoro::Task<bool> ReturnReceiptDialog::open(QWidget* context, Inputs inputs)
{
    // The width of the whole window counts, not that of the calling widget: 639 pixels gives full
    // screen, 640 the large dialog. Without a context it is the large dialog.
    const bool fullScreen = context && context->window()->width() < kFullScreenBelow;
    FocusRoute::Builder builder = [inputs, fullScreen](FocusRoute* route) -> QWidget* {
        return new ReturnReceiptDialog(route, inputs, fullScreen);
    };
    QCoro::Task<std::optional<bool>> shown = showFocusDialog<bool>(context, std::move(builder));
    const std::optional<bool> done = co_await std::move(shown);
    // A dialog closed without a result counts as not recorded.
    co_return done.value_or(false);
}
