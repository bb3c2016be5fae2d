/*
 * Builds the dialog that issues a gift card or a promo code to one client, in three steps (client,
 * source, amount) followed by a success page. The state lives in members such as _step,
 * _selectedClient, _selectedSource and _created; handlers change them and then call _redraw, which
 * rebuilds the variable parts and picks the page. _submit checks the typed values and starts
 * _submitTask, which writes through dialogSave and stores the answer in _created. Closing hands
 * the route the source of the voucher created, or nothing, and showVoucherCreateDialog passes that
 * on to its caller.
 */
#include "clients/widgets/voucher_create_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/notices.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Counted in QString units (UTF-16), so a character outside the basic plane, such as most emoji,
// uses two of the 191.
constexpr int kVoucherDescriptionMax = 191;
// 100 000 €, the largest amount a voucher may carry.
constexpr qint64 kVoucherMaxCents = 10000000;

// Makes the labels used all over the dialog: wrapped, with a weight and a size relative to the
// default font. A key becomes the label's object name; without one the label stays unnamed.
QLabel* voucherDialogText(const QString& text, QWidget* parent, int weight = QFont::Normal, qreal scale = 1.0, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    // Client names, reasons and codes pass through here; plain text keeps Qt from reading
    // something like "<b>" in them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

// Empties a layout so that it can be filled again; the layout itself and its parent widget stay.
// The redraw methods call it first, otherwise each redraw would add a second set of rows below the
// first.
void voucherDialogClear(QLayout* layout)
{
    // takeAt(0) hands over the item and moves the rest up, so index 0 is right on each turn, and a
    // null return ends the loop on an empty layout.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Maybe the widget whose click runs now: gone once it returns.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is its own layout item: it has to be emptied here, before the delete
            // below destroys it, or its widgets would stay on screen without a layout.
            voucherDialogClear(inner);
        }
        delete item;
    }
}

// A short text at the right end inside a line edit ("€", "mois").
void voucherDialogSuffix(QLineEdit* field, const QString& text)
{
    // The layout is installed on the line edit itself: the stretch pushes the label to the right
    // end, inside the frame.
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 12, 0);
    row->addStretch(1);
    QLabel* suffix = voucherDialogText(text, field);
    suffix->setWordWrap(false);
    TiskrelTheme::setTextRole(suffix, QStringLiteral("secondary"));
    row->addWidget(suffix);
    // Reserves the suffix's width plus 8 pixels on the right, so that long typed text scrolls
    // before it runs under the suffix.
    field->setTextMargins(0, 0, suffix->sizeHint().width() + 8, 0);
}

QString voucherDialogKindIcon(bool giftCard) { return giftCard ? QStringLiteral("card_giftcard") : QStringLiteral("local_offer"); }

} // namespace

// The kind of voucher is fixed for the dialog's life; texts, icon and the way of retrying a save
// follow from _giftCard. The reference drawn here stays the same until _reset, so each try at one
// gift card sends the same one.
VoucherCreateDialog::VoucherCreateDialog(FocusRoute* route, bool giftCard, GestionService service, QWidget* parent)
    : QFrame(parent), _route(route), _routeObject(route), _giftCard(giftCard), _service(std::move(service)),
      _reference(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("voucher-dialog"));
    setProperty(FocusRoute::kMaxWidthProperty, kMaxWidth);
    setProperty(FocusRoute::kMaxHeightShareProperty, kMaxHeightShare);
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));
    _searchTimer = new QTimer(this);
    _searchTimer->setSingleShot(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(14);
    column->addWidget(_header());
    auto* progress = new QWidget(this);
    progress->setObjectName(QStringLiteral("voucher-progress"));
    _progressBox = new QVBoxLayout(progress);
    _progressBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(progress);

    _scrollInner = new QWidget;
    _scrollInner->setObjectName(QStringLiteral("voucher-body"));
    // The order of the pages is a contract with _redraw: 0 client, 1 source, 2 amount, 3 success.
    // The first three indexes equal _step, so a page inserted between them has to shift the step
    // numbers too.
    _pages = new QStackedLayout(_scrollInner);
    _pages->addWidget(_clientStep());
    _pages->addWidget(_sourceStep());
    _pages->addWidget(_amountStep());
    // Starts empty; _redrawSuccess fills its box once there is an answer to show.
    auto* success = new QWidget;
    success->setObjectName(QStringLiteral("voucher-success"));
    _successBox = new QVBoxLayout(success);
    _successBox->setContentsMargins(0, 4, 0, 4);
    _successBox->setSpacing(12);
    _pages->addWidget(success);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("voucher-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_scrollInner);
    _scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on for the widget it receives, so it can only be
    // turned off after that call; before it, the dialog's own background would be painted over.
    _scrollInner->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    auto* notices = new QWidget(this);
    _noticeBox = new QVBoxLayout(notices);
    _noticeBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(notices);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    // Two buttons serve all steps and the success page. The handlers below decide at click time
    // from _created and _step, and _redrawFooter sets the captions from the same conditions, so a
    // change to one needs the same change in the other.
    _first = new QPushButton(this);
    _second = new QPushButton(this);
    TiskrelTheme::setVariant(_second, QStringLiteral("filled"));
    connect(_first, &QPushButton::clicked, this, [this] {
        if (_created)
            _reset();
        else if (_step == 0)
            _close();
        else
            _back();
    });
    connect(_second, &QPushButton::clicked, this, [this] {
        if (_created)
            _close();
        else if (_step == 2)
            _submit();
        else
            _nextStep();
    });
    footer->addWidget(_first);
    footer->addWidget(_second);
    column->addLayout(footer);

    // The search takes the text as it stands when the timer runs out, not as it was when the timer
    // was started.
    connect(_searchTimer, &QTimer::timeout, this, [this] { launch(this, _searchClients(_search->text().trimmed())); });
    // No tap outside closes the dialog, and the system's dismiss goes through "Fermer".
    if (_route)
        _route->installEventFilter(this);
    // Has to come last: it touches the pages, the boxes, the close button and both footer buttons
    // created above.
    _redraw();
}

VoucherCreateDialog::~VoucherCreateDialog() { _searchTimer->stop(); }

// Serves two watched objects: the route, whose ways of dismissing are taken over, and the amount
// page, whose width decides how its two fields are laid out. Other events go on to QFrame.
bool VoucherCreateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _routeObject && _routeObject) {
        // Returning true consumes the press, so the route does not get to act on it.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        // Escape is consumed even while a voucher is being written. _close then returns without
        // doing anything, so the key cannot dismiss the dialog in the middle of a save.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            _close();
            return true;
        }
    }
    if (watched == _amountPage && event->type() == QEvent::Resize) {
        // From kFieldsBesideFrom pixels on, amount and validity stand side by side; below that
        // they are stacked. The direction is only set when it differs, so an ordinary resize does
        // not invalidate the layout again.
        const auto direction = _amountPage->width() >= kFieldsBesideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_fieldsRow->direction() != direction)
            _fieldsRow->setDirection(direction);
    }
    return QFrame::eventFilter(watched, event);
}

QSize VoucherCreateDialog::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

// As high as the route lets it be: its steps differ in height, and the body scrolls.
int VoucherCreateDialog::heightForWidth(int) const { return QWIDGETSIZE_MAX; }

// Header, step indicator, footer.

QWidget* VoucherCreateDialog::_header()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("voucher-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* badge = new QFrame(header);
    badge->setFixedSize(48, 48);
    TiskrelTheme::setRole(badge, QStringLiteral("tintTile"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new TiskrelIconLabel(voucherDialogKindIcon(_giftCard), 26, [](const TiskrelColors& c) { return c.primary; }, badge), 0,
                        Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* overline = voucherDialogText(_giftCard ? QStringLiteral("CARTE CADEAU") : QStringLiteral("CODE PROMO"), header, QFont::Bold, 0.8);
    TiskrelTheme::setTextRole(overline, QStringLiteral("primary"));
    texts->addWidget(overline);
    texts->addWidget(voucherDialogText(_giftCard ? QStringLiteral("Créer une carte cadeau") : QStringLiteral("Créer un code promo"), header,
                                       QFont::Bold, 1.35, "voucher-title"));
    QLabel* subtitle = voucherDialogText(_giftCard ? QStringLiteral("Nominative, avec facture brouillon automatique.")
                                                   : QStringLiteral("Nominatif, utilisable immédiatement en caisse."),
                                         header);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // Kept as a member, unlike the rest of the header, because _redraw disables it during a save.
    _closeButton = new QPushButton(header);
    _closeButton->setObjectName(QStringLiteral("voucher-close"));
    _closeButton->setToolTip(QStringLiteral("Fermer"));
    _closeButton->setAccessibleName(QStringLiteral("Fermer"));
    TiskrelTheme::setVariant(_closeButton, QStringLiteral("icon"));
    tiskrelSetButtonIcon(_closeButton, QStringLiteral("close"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    connect(_closeButton, &QPushButton::clicked, this, &VoucherCreateDialog::_close);
    row->addWidget(_closeButton, 0, Qt::AlignTop);
    return header;
}

// Rebuilds the three numbered circles from _step. With _step at 1, the first circle shows a tick
// and the line after it is coloured, the second shows "2" filled, and the third shows "3" in grey
// after a grey line.
void VoucherCreateDialog::_redrawProgress()
{
    voucherDialogClear(_progressBox);
    // The whole container is hidden once the voucher exists, so the success page does not keep an
    // empty strip above it.
    _progressBox->parentWidget()->setVisible(!_created);
    if (_created)
        return;
    auto* bar = new QWidget;
    auto* grid = new QVBoxLayout(bar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    auto* circles = new QHBoxLayout;
    circles->setSpacing(8);
    auto* labels = new QHBoxLayout;
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QStringList names{QStringLiteral("Client"), QStringLiteral("Source"), QStringLiteral("Montant")};
    for (int i = 0; i < 3; ++i) {
        const bool done = i < _step;
        const bool current = i == _step;
        auto* circle = new QLabel(bar);
        circle->setObjectName(QStringLiteral("voucher-progress-%1").arg(i));
        circle->setFixedSize(28, 28);
        circle->setAlignment(Qt::AlignCenter);
        if (done) {
            circle->setPixmap(materialPixmap(QStringLiteral("check"), 18, c.onPrimary));
        } else {
            circle->setText(QString::number(i + 1));
        }
        const QColor fill = done || current ? c.primary : c.surfaceContainerHigh;
        const QColor ink = done || current ? c.onPrimary : c.onSurfaceVariant;
        // The radius of 14 is half of the fixed 28-pixel side, which turns the square label into a
        // circle; the two numbers have to change together.
        circle->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 14px; font-weight: 700;").arg(fill.name(), ink.name()));
        circles->addWidget(circle);
        if (i < 2) {
            auto* line = new QFrame(bar);
            line->setFixedHeight(2);
            line->setStyleSheet(QStringLiteral("background: %1;").arg((done ? c.primary : c.outlineVariant).name()));
            circles->addWidget(line, 1);
        }
        QLabel* label = voucherDialogText(names[i], bar, current ? QFont::Bold : QFont::Normal, 0.9);
        label->setWordWrap(false);
        if (!current && !done)
            TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        // Each label takes a third of the width, so left, centre and right alignment bring them
        // under the first, middle and last circle.
        label->setAlignment(i == 0 ? Qt::AlignLeft : i == 1 ? Qt::AlignHCenter : Qt::AlignRight);
        labels->addWidget(label, 1);
    }
    grid->addLayout(circles);
    grid->addLayout(labels);
    _progressBox->addWidget(bar);
}

QWidget* VoucherCreateDialog::_stepIntro(const QString& title, const QString& text, QWidget* parent)
{
    auto* intro = new QWidget(parent);
    auto* column = new QVBoxLayout(intro);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    column->addWidget(voucherDialogText(title, intro, QFont::Bold, 1.1));
    QLabel* line = voucherDialogText(text, intro);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    column->addWidget(line);
    return intro;
}

// Gives the two shared buttons the caption, object name and enabled state of the current step. The
// object names change with the role, so a lookup by name finds a button only while it plays that
// role.
void VoucherCreateDialog::_redrawFooter()
{
    // Only "Retour" carries an icon. Clearing it first keeps the arrow from staying behind when
    // the same button becomes "Annuler" or "Créer une autre".
    _first->setIcon(QIcon());
    if (_created) {
        _first->setObjectName(QStringLiteral("voucher-create-another"));
        _first->setText(QStringLiteral("Créer une autre"));
        _first->setEnabled(true);
        _second->setObjectName(QStringLiteral("voucher-finish"));
        _second->setText(QStringLiteral("Terminer"));
        _second->setEnabled(true);
        return;
    }
    if (_step == 0) {
        _first->setObjectName(QStringLiteral("voucher-cancel"));
        _first->setText(QStringLiteral("Annuler"));
    } else {
        _first->setObjectName(QStringLiteral("voucher-back"));
        _first->setText(QStringLiteral("Retour"));
        tiskrelSetButtonIcon(_first, QStringLiteral("arrow_back"), 18, [](const TiskrelColors& c) { return c.primary; });
    }
    _first->setEnabled(!isSubmitting());
    if (_step < 2) {
        _second->setObjectName(QStringLiteral("voucher-continue"));
        _second->setText(QStringLiteral("Continuer"));
        // The same conditions as in _nextStep: a client for step 0, a source for step 1. The
        // amount step does not disable its button on bad input; _submit shows the messages
        // instead.
        _second->setEnabled(_step == 0 ? _selectedClient.has_value() : _selectedSource.has_value());
    } else {
        _second->setObjectName(QStringLiteral("voucher-submit"));
        _second->setText(isSubmitting() ? QStringLiteral("Création…") : _giftCard ? QStringLiteral("Émettre la carte") : QStringLiteral("Créer le code"));
        _second->setEnabled(!isSubmitting());
    }
}

// The one place where state becomes visible. Handlers set their members first and call this
// afterwards; it rebuilds the generated parts but leaves the amount, validity and description
// inputs alone, so typed text survives.
void VoucherCreateDialog::_redraw()
{
    _redrawProgress();
    _redrawClientStep();
    _redrawSourceStep();
    _redrawSummary();
    _redrawSuccess();
    // _created wins over _step, which is still 2 after a successful save.
    _pages->setCurrentIndex(_created ? 3 : _step);
    voucherDialogClear(_noticeBox);
    if (_submitError && !_created) {
        auto* notice = new TiskrelNotice(*_submitError, true);
        notice->setObjectName(QStringLiteral("voucher-submit-error"));
        _noticeBox->addWidget(notice);
    }
    _closeButton->setEnabled(!isSubmitting());
    _redrawFooter();
    updateGeometry();
    // The size hints follow once the layouts have run.
    QTimer::singleShot(0, this, [this] {
        // Runs on a later turn of the event loop, when the route may no longer be there, hence the
        // test.
        if (_route)
            _route->relayout();
    });
}

// Moves on only when the current step has its selection, whatever the state of the button; on the
// amount step it does nothing.
void VoucherCreateDialog::_nextStep()
{
    if (_step == 0 && _selectedClient) {
        _step = 1;
        _redraw();
        // The sources are loaded on the first arrival at the step. Going back and forth keeps the
        // list, while an empty one is asked for again unless a load is already running.
        if (_sources.isEmpty() && !_sourcesLoading)
            _loadSources();
    } else if (_step == 1 && _selectedSource) {
        _step = 2;
        _redraw();
    }
}

// Only the step number changes, so the selections and the typed values are still there when the
// user comes forward again.
void VoucherCreateDialog::_back()
{
    if (isSubmitting() || _step == 0)
        return;
    --_step;
    _redraw();
}

// Amount step.

namespace {

// The typed amount by the kit's reader; the decimals are checked below, in
// the dialog's own words.
std::optional<exact::Decimal> voucherAmount(const QString& text)
{
    typed::Rules rules;
    // Deliberately wider than the two decimals allowed, so that an amount with three decimals is
    // still read as a number and _validateAmount can tell it apart from text that is no amount.
    rules.decimals = 18;
    return typed::read(text, QStringLiteral("Montant"), rules).value();
}

} // namespace

// Turns the typed amount into whole cents, or none when it cannot be sent. 50 gives 5000 and
// 100000 gives 10000000, which is still accepted; zero, a negative amount, one cent more than the
// maximum, or a third significant decimal give none, without rounding.
std::optional<qint64> VoucherCreateDialog::_amountCents(const QString& text)
{
    // No more than cents: what is sent is exactly what the summary shows.
    const std::optional<exact::Decimal> value = voucherAmount(text);
    const std::optional<qint64> cents = value ? value->exactly(2) : std::nullopt;
    if (!cents || *cents <= 0 || *cents > kVoucherMaxCents)
        return std::nullopt;
    return cents;
}

// Returns the message for the field, or an empty string when the amount is good. It applies the
// same limits as _amountCents but names the reason, so the two have to be changed together.
QString VoucherCreateDialog::_validateAmount(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Indique un montant.");
    // The order settles which message shows when several apply: an amount above the maximum that
    // also has three decimals is reported as too large.
    const std::optional<exact::Decimal> value = voucherAmount(text);
    if (!value || !(*value > exact::Decimal()))
        return QStringLiteral("Montant invalide.");
    // The limit is held in cents, so 10000000 with a scale of 2 stands for 100000.00. The
    // comparison is strict: exactly 100 000 € passes.
    if (*value > exact::Decimal::of(kVoucherMaxCents, 2))
        return QStringLiteral("Maximum 100 000 €.");
    if (value->decimals() > 2)
        return QStringLiteral("Deux décimales au plus.");
    return {};
}

// None stands for a blank field as well as for rejected text. Only after _validateValidity has
// accepted the text can none be read as "no limit", which is why _submit validates first.
std::optional<int> VoucherCreateDialog::_validityValue(const QString& text)
{
    // The kit's reader: a whole number of months from 1 to 60, never a unit or an exponent.
    const std::optional<exact::Decimal> months =
        typed::number(text, {.decimals = 0, .min = exact::Decimal::of(1), .max = exact::Decimal::of(60)});
    const std::optional<qint64> whole = months ? months->exactly(0) : std::nullopt;
    if (!whole)
        return std::nullopt;
    return int(*whole);
}

QString VoucherCreateDialog::_validateValidity(const QString& text)
{
    // A blank field is a valid choice here, unlike for the amount: it means a voucher without an
    // end date.
    if (text.trimmed().isEmpty())
        return {};
    return _validityValue(text) ? QString() : QStringLiteral("Entre 1 et 60 mois.");
}

QString VoucherCreateDialog::_money(qint64 cents)
{
    return figures::money(cents);
}

// Builds the amount page once and keeps pointers to the inputs, since their text is read directly
// when summarising and submitting. The signals are connected at the end because their handlers
// need the decorated fields and _summaryBox to exist.
QWidget* VoucherCreateDialog::_amountStep()
{
    _amountPage = new QWidget;
    _amountPage->setObjectName(QStringLiteral("voucher-amount-step"));
    auto* column = new QVBoxLayout(_amountPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(_stepIntro(QStringLiteral("Montant et confirmation"),
                                 QStringLiteral("Vérifie les informations avant de générer ") +
                                     (_giftCard ? QStringLiteral("la carte cadeau") : QStringLiteral("le code promo")) + QStringLiteral("."),
                                 _amountPage));

    _amount = new QLineEdit;
    _amount->setObjectName(QStringLiteral("voucher-amount"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    voucherDialogSuffix(_amount, QStringLiteral("€"));
    _amountField = tiskrelInputDecoration(_amount, {.label = QStringLiteral("Montant"), .hintText = QStringLiteral("50,00")});

    _validity = new QLineEdit(QStringLiteral("12"));
    _validity->setObjectName(QStringLiteral("voucher-validity"));
    _validity->setInputMethodHints(Qt::ImhDigitsOnly);
    voucherDialogSuffix(_validity, QStringLiteral("mois"));
    _validityField = tiskrelInputDecoration(_validity, {.label = QStringLiteral("Validité"), .hintText = QStringLiteral("12")});
    auto* validityBlock = new QWidget;
    auto* validityColumn = new QVBoxLayout(validityBlock);
    validityColumn->setContentsMargins(0, 0, 0, 0);
    validityColumn->setSpacing(2);
    validityColumn->addWidget(_validityField);
    QLabel* note = voucherDialogText(QStringLiteral("Vide = sans limite"), validityBlock, QFont::Normal, 0.85, "voucher-validity-note");
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    validityColumn->addWidget(note);

    auto* fields = new QWidget(_amountPage);
    // Starts stacked; eventFilter switches the direction once the page has a real width.
    _fieldsRow = new QBoxLayout(QBoxLayout::TopToBottom, fields);
    _fieldsRow->setContentsMargins(0, 0, 0, 0);
    _fieldsRow->setSpacing(14);
    _fieldsRow->addWidget(_amountField, 1, Qt::AlignTop);
    _fieldsRow->addWidget(validityBlock, 1, Qt::AlignTop);
    column->addWidget(fields);

    _description = new QPlainTextEdit;
    _description->setObjectName(QStringLiteral("voucher-description"));
    // Without this, Tab would type a tab character into the reason instead of moving to the next
    // control.
    _description->setTabChangesFocus(true);
    _description->setFixedHeight(_description->fontMetrics().lineSpacing() * 2 + 30);
    column->addWidget(tiskrelInputDecoration(_description, {.label = QStringLiteral("Motif (facultatif)"), .hintText = QStringLiteral("Motif de la remise")}));

    auto* summary = new QFrame(_amountPage);
    summary->setObjectName(QStringLiteral("voucher-summary"));
    TiskrelTheme::keepFresh(summary, [summary] {
        const TiskrelColors& c = TiskrelTheme::colors(summary);
        summary->setStyleSheet(QStringLiteral("#voucher-summary { border: 1px solid %1; border-radius: 14px; background: transparent; }")
                                   .arg(c.outlineVariant.name()));
    });
    _summaryBox = new QVBoxLayout(summary);
    _summaryBox->setContentsMargins(16, 12, 16, 12);
    _summaryBox->setSpacing(8);
    column->addWidget(summary);
    column->addStretch(1);

    // Each change redraws the summary (and the field's message once it was checked).
    const auto changed = [this] {
        // The messages are refreshed with the summary, so an error disappears as soon as the text
        // becomes valid.
        _checkFields();
        _redrawSummary();
    };
    // textEdited fires for the user's own edits only, not for setText, so filling the field from
    // code does not come through here.
    connect(_amount, &QLineEdit::textEdited, this, changed);
    connect(_validity, &QLineEdit::textEdited, this, changed);
    connect(_amount, &QLineEdit::returnPressed, this, &VoucherCreateDialog::_submit);
    connect(_validity, &QLineEdit::returnPressed, this, &VoucherCreateDialog::_submit);
    // QPlainTextEdit has no maximum length, so the cap is applied after the fact: if a paste
    // brings the text to 200 units, the first 191 are kept.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _description->toPlainText();
        if (text.size() > kVoucherDescriptionMax) {
            // setPlainText would emit textChanged again and re-enter this handler. It also puts
            // the cursor at the start, so the cursor is moved back to the end for the user to go
            // on typing.
            QSignalBlocker block(_description);
            _description->setPlainText(text.left(kVoucherDescriptionMax));
            _description->moveCursor(QTextCursor::End);
        }
        _redrawSummary();
    });
    // Needed for eventFilter to receive this page's resize events.
    _amountPage->installEventFilter(this);
    return _amountPage;
}

void VoucherCreateDialog::_checkFields()
{
    // The fields speak once the user typed in them or tried to send.
    const bool amountShown = _fieldsChecked || _amount->isModified();
    // The preset "12" does not count as modified, since it was not typed by the user.
    const bool validityShown = _fieldsChecked || _validity->isModified();
    _amountField->setErrorText(amountShown ? _validateAmount(_amount->text()) : QString());
    _validityField->setErrorText(validityShown ? _validateValidity(_validity->text()) : QString());
}

// One line of the summary. The fixed caption width keeps the values lined up across rows, and the
// key names the value label, not the row.
QWidget* VoucherCreateDialog::_summaryRow(const QString& label, const QString& value, const char* key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* caption = voucherDialogText(label, row);
    caption->setFixedWidth(90);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    line->addWidget(caption, 0, Qt::AlignTop);
    QLabel* text = voucherDialogText(value, row, QFont::Bold, 1.0, key);
    text->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(text, 1);
    return row;
}

// Rebuilds the summary from the selections and from what the inputs hold now. It runs on each edit
// as well as on each redraw, so it must stay free of side effects on the inputs.
void VoucherCreateDialog::_redrawSummary()
{
    voucherDialogClear(_summaryBox);
    QWidget* box = _summaryBox->parentWidget();
    _summaryBox->addWidget(_summaryRow(QStringLiteral("Client"), _selectedClient ? _clientName(*_selectedClient) : QStringLiteral("—"),
                                       "voucher-summary-client", box));
    _summaryBox->addWidget(_summaryRow(QStringLiteral("Source"), _selectedSource ? _sourceName(*_selectedSource) : QStringLiteral("—"),
                                       "voucher-summary-source", box));
    // Uses the same conversion as _submit, so an amount appears here only if it could be sent;
    // otherwise the row shows a dash.
    const std::optional<qint64> amount = _amountCents(_amount->text());
    _summaryBox->addWidget(_summaryRow(QStringLiteral("Montant"), amount ? _money(*amount) : QStringLiteral("—"), "voucher-summary-amount", box));
    const std::optional<int> months = _validityValue(_validity->text());
    _summaryBox->addWidget(_summaryRow(QStringLiteral("Validité"), months ? QString::number(*months) + QStringLiteral(" mois") : QStringLiteral("Sans limite"),
                                       "voucher-summary-validity", box));
    const QString reason = _description->toPlainText().trimmed();
    // The reason is optional, so a blank one gets no row at all, unlike the missing client or
    // source, which show a dash.
    if (!reason.isEmpty())
        _summaryBox->addWidget(_summaryRow(QStringLiteral("Motif"), reason, "voucher-summary-reason", box));
    if (_giftCard) {
        auto* divider = new QFrame(box);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(this).outlineVariant.name()));
        _summaryBox->addWidget(divider);
        auto* last = new QWidget(box);
        auto* row = new QHBoxLayout(last);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("receipt_long"), 18, [](const TiskrelColors& c) { return c.primary; }, last));
        row->addWidget(voucherDialogText(QStringLiteral("Facture brouillon au nom du client"), last, QFont::DemiBold), 1);
        _summaryBox->addWidget(last);
    }
}

// Submit.

void VoucherCreateDialog::_submit()
{
    // The Return key in the amount and validity fields leads here as well as the button, so a
    // disabled button alone would not stop a second submission during a save.
    if (isSubmitting() || _step != 2 || _created)
        return;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // From the first try on, the fields show their messages even if they were never touched, so an
    // empty amount is now reported.
    _fieldsChecked = true;
    _checkFields();
    if (!_validateAmount(_amount->text()).isEmpty() || !_validateValidity(_validity->text()).isEmpty())
        return;
    const std::optional<QString> clientId = _clientId(_selectedClient);
    const std::optional<qint64> amount = _amountCents(_amount->text());
    // Also unwraps the values for the task: it receives a client, a source and an amount that are
    // known to be present.
    if (!clientId || !_selectedSource || !amount)
        return;
    // The source's "value" is what gets sent; a source without one falls back to the default given
    // in the call below.
    const std::optional<QString> value = json::optText(*_selectedSource, "value");
    launch(this, _submitTask(*clientId, value.value_or(QStringLiteral("tiskrel")), *amount));
}

namespace {

// A copy of what one voucher needs, taken before the write starts. A retry of the same save
// therefore sends the same values, whatever happens to the dialog's members meanwhile.
struct VoucherIssue {
    GestionService service;
    QString clientId;
    bool giftCard;
    QString source;
    qint64 cents;
    QString description;
    // Set for gift cards only.
    std::optional<QString> reference;
    // None means no limit on the validity.
    std::optional<int> months;
};

// Takes its arguments by value because a coroutine may suspend: copies live in its frame, while
// references could outlast what they point to. The backend's answer leaves through the shared
// pointer, as the task itself returns nothing.
QCoro::Task<void> voucherIssue(WriteHandle write, VoucherIssue issue, std::shared_ptr<Json> answer)
{
    *answer = co_await issue.service.issueVoucher(write, issue.clientId, issue.giftCard, issue.source, issue.cents, issue.description,
                                                  issue.reference, issue.months);
}

} // namespace

QCoro::Task<void> VoucherCreateDialog::_submitTask(QString clientId, QString source, qint64 cents)
{
    // Filled before the first co_await, while the fields still hold the text _submit has just
    // checked.
    const VoucherIssue issue{_service,
                             clientId,
                             _giftCard,
                             source,
                             cents,
                             _description->toPlainText(),
                             _giftCard ? std::optional<QString>(_reference) : std::nullopt,
                             _validityValue(_validity->text())};
    // Shared between this coroutine and the write step, and holding a default Json until a write
    // completes; it is read only after the outcome is "saved".
    auto answer = std::make_shared<Json>();
    // The lambda is not a coroutine itself: it passes copies of its captures to voucherIssue, so
    // the running task does not depend on the lambda staying alive.
    WriteStep<QCoro::Task<void>()> write = [issue, answer](WriteHandle handle) { return voucherIssue(handle, issue, answer); };
    // Held open while it writes: a refusal shows in the dialog, the amount and the client kept.
    // A gift card carries its one reference on every try; a promo code has
    // none, so the list is read again before a second "Créer".
    AfterUnknown unknown = _giftCard
                               ? AfterUnknown::nothingToRead("every try sends the card's one reference: the backend makes one card of them")
                               : AfterUnknown::reloadStarted(_readAgain);
    // Busy is the save step's own (isSubmitting); the refusal's text is kept here.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text clears the stored error, which takes the notice
                                  // away at the redraw that follows.
                                  _submitError = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = std::move(unknown)};
    // Any outcome other than saved ends here with _created unset, so the dialog stays on the
    // amount step.
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    if (outcome != DialogSaveOutcome::saved)
        co_return;
    // Setting _created is what switches page, footer and click handlers over to the success view
    // at the next redraw.
    _created = *answer;
    // The provider named in the answer comes first, then that of the chosen source, then a fixed
    // default. _createdSource is thus set after each success, and _close relies on it to report
    // that something was created.
    const std::optional<QString> provider = json::optText(*answer, "provider");
    const std::optional<QString> sourceProvider = _selectedSource ? json::optText(*_selectedSource, "provider") : std::nullopt;
    _createdSource = provider ? *provider : sourceProvider ? *sourceProvider : QStringLiteral("tiskrel");
    _codeCopied = false;
    _redraw();
}

// Success view.

void VoucherCreateDialog::_redrawSuccess()
{
    // Cleared even when there is nothing to show, so that the code of the previous voucher is gone
    // after _reset.
    voucherDialogClear(_successBox);
    if (!_created)
        return;
    QWidget* box = _successBox->parentWidget();
    const TiskrelColors& c = TiskrelTheme::colors(this);
    auto* mark = new QLabel(box);
    mark->setFixedSize(64, 64);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(materialPixmap(QStringLiteral("check"), 36, c.onPrimary));
    mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 32px;").arg(c.primary.name()));
    _successBox->addWidget(mark, 0, Qt::AlignHCenter);
    QLabel* title = voucherDialogText(_giftCard ? QStringLiteral("Carte cadeau créée") : QStringLiteral("Code promo créé"), box, QFont::Bold, 1.3,
                                      "voucher-success-title");
    title->setAlignment(Qt::AlignHCenter);
    _successBox->addWidget(title);
    QLabel* text = voucherDialogText(_giftCard ? QStringLiteral("La carte est active. La facture brouillon a été préparée au nom du client.")
                                               : QStringLiteral("Le code est actif et utilisable immédiatement en caisse."),
                                     box);
    text->setAlignment(Qt::AlignHCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    _successBox->addWidget(text);

    auto* codeBox = new QFrame(box);
    codeBox->setObjectName(QStringLiteral("voucher-code-box"));
    codeBox->setStyleSheet(QStringLiteral("#voucher-code-box { border: 1px solid %1; border-radius: 14px; background: %2; }")
                               .arg(c.outlineVariant.name(), c.surfaceContainerLow.name()));
    auto* codeColumn = new QVBoxLayout(codeBox);
    codeColumn->setContentsMargins(16, 14, 16, 14);
    codeColumn->setSpacing(6);
    QLabel* caption = voucherDialogText(_giftCard ? QStringLiteral("Code de la carte") : QStringLiteral("Code promo"), codeBox, QFont::Normal, 0.9);
    caption->setAlignment(Qt::AlignHCenter);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    codeColumn->addWidget(caption);
    QLabel* code = voucherDialogText(json::text(*_created, "code"), codeBox, QFont::Black, 1.0, "voucher-created-code");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::Black);
    // The size comes from QFontInfo because QFont::pixelSize is -1 for a font set in points. A
    // label resolved at 15 pixels gives a code of 24.
    mono.setPixelSize(qRound(QFontInfo(code->font()).pixelSize() * 1.6));
    code->setFont(mono);
    code->setAlignment(Qt::AlignHCenter);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeColumn->addWidget(code);
    const QString invoice = json::text(*_created, "invoice_number").trimmed();
    // The line appears only if the answer carries an invoice number, whichever kind of voucher was
    // created.
    if (!invoice.isEmpty()) {
        QLabel* line = voucherDialogText(QStringLiteral("Facture brouillon ") + invoice, codeBox, QFont::Normal, 0.9, "voucher-created-invoice");
        line->setAlignment(Qt::AlignHCenter);
        codeColumn->addWidget(line);
    }
    _successBox->addWidget(codeBox);
    // The button is made anew at each redraw, so its "copied" look has to come from _codeCopied
    // rather than from the button.
    auto* copy = new QPushButton(_codeCopied ? QStringLiteral("Code copié") : QStringLiteral("Copier le code"), box);
    copy->setObjectName(QStringLiteral("voucher-copy-code"));
    tiskrelSetButtonIcon(copy, _codeCopied ? QStringLiteral("check") : QStringLiteral("content_copy"), 18,
                         [](const TiskrelColors& colors) { return colors.primary; });
    connect(copy, &QPushButton::clicked, this, &VoucherCreateDialog::_copyCode);
    _successBox->addWidget(copy, 0, Qt::AlignHCenter);
    _successBox->addStretch(1);
}

// Puts the trimmed code on the clipboard; a blank code leaves the clipboard and the button as they
// were. The redraw replaces the very button being clicked, which works because voucherDialogClear
// defers the deletion.
void VoucherCreateDialog::_copyCode()
{
    const QString code = _created ? json::text(*_created, "code").trimmed() : QString();
    if (code.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(code);
    _codeCopied = true;
    _redraw();
}

// Brings the dialog back to the first step for another voucher of the same kind. Any new member
// that belongs to a single voucher has to be reset here too.
void VoucherCreateDialog::_reset()
{
    _searchTimer->stop();
    // A search or a load of sources begun before the reset now belongs to an older generation than
    // the dialog.
    ++_searchGeneration;
    ++_sourcesGeneration;
    _step = 0;
    // _createdSource is left alone on purpose of the result: closing after "Créer une autre" still
    // reports the last voucher created.
    _created.reset();
    _selectedClient.reset();
    _results.clear();
    _searching = false;
    _searched = false;
    _searchError.reset();
    // An empty list makes _nextStep load the sources again for the next client.
    _sources.clear();
    _selectedSource.reset();
    _sourcesError.reset();
    _sourcesLoading = false;
    _submitError.reset();
    // The next gift card needs its own reference; with the old one the backend would take it for
    // another try at the card already made.
    _reference = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _codeCopied = false;
    _fieldsChecked = false;
    {
        // With signals blocked, emptying the inputs does not run their handlers against a
        // half-reset dialog. The blockers end with this block, and one check and one redraw
        // follow.
        const QSignalBlocker a(_search), b(_amount), c(_validity), d(_description);
        _search->clear();
        _amount->clear();
        _validity->setText(QStringLiteral("12"));
        _description->clear();
    }
    _checkFields();
    _redraw();
}

// The common way out for the close button, "Annuler", "Terminer" and Escape. It refuses while a
// save is running, so the outcome of a write is not lost with the dialog.
void VoucherCreateDialog::_close()
{
    if (isSubmitting() || !_route)
        return;
    // A pending search must not start once the dialog is on its way out.
    _searchTimer->stop();
    if (_createdSource)
        _route->closeWith(*_createdSource);
    else
        _route->close();
}

// Shows the dialog and waits for it to close. The result is the source of the last voucher
// created, or none if it closed without creating one.
QCoro::Task<std::optional<QString>> showVoucherCreateDialog(QWidget* context, bool giftCard, GestionService service,
                                                            std::function<void()> readAgain)
{
    // Captures by value, since the route calls the builder with itself as argument and the dialog
    // then keeps its own copies.
    FocusRoute::Builder builder = [giftCard, service, readAgain](FocusRoute* route) -> QWidget* {
        auto* dialog = new VoucherCreateDialog(route, giftCard, service);
        // Has to be set before the user can submit: _submitTask hands it on for promo codes, to
        // read the list again after a save whose outcome is unknown.
        dialog->setReadAgain(readAgain);
        return dialog;
    };
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}
