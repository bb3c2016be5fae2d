// The scan and count step of the inventory wizard.
#include "stock/screens/inventory_scan_page.h"

#include "core/ui/focus_dialog.h"
#include "core/widgets/busy_action.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/widgets/barcode_scanner.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/stock_status_chip.h"
#include "stock/screens/scan_card.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The barcode kinds _toggleCamera hands to the camera view. They don't bind the scan field, whose
// text goes to _submit whatever its form.
const QList<BarcodeFormat> kInventoryFormats{BarcodeFormat::ean13, BarcodeFormat::ean8, BarcodeFormat::upcA,
                                             BarcodeFormat::upcE, BarcodeFormat::code128, BarcodeFormat::code39};

// The entry may be null, as when the session's catalogue has no such product, or may lack a name;
// both give the caller's fallback, so a card or a dialog title is not left blank.
QString scanNameOf(const Json* entry, const QString& fallback)
{
    const std::optional<QString> name = entry ? json::optText(*entry, "name") : std::nullopt;
    return name.value_or(fallback);
}

// Empties a list before it is rebuilt. It handles widgets set directly in the box; a layout nested
// straight in it would be dropped without its widgets, so callers add one card per entry.
void clearScanBox(QLayout* box)
{
    while (QLayoutItem* item = box->takeAt(0)) {
        // Later: the widget may be the one whose click is being handled.
        if (QWidget* widget = item->widget()) {
            // Hidden and detached at once, so the old card is gone from the page before its
            // rebuilt twin with the same object name arrives, while the object itself lives until
            // control is back in the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller; deleting it frees the layout's slot but not
        // the widget.
        delete item;
    }
}

// Builds one figure tile and hands its number label back through value, so the caller can change
// the number later. The tile has no parent yet: the layout it is added to must take it over.
QFrame* scanTile(const QString& key, const QString& caption, QLabel** value, const QColor& ground, const QColor& ink)
{
    auto* tile = new QFrame;
    tile->setObjectName(key);
    // The rule names the tile by its object name because a QLabel is a QFrame too: a bare QFrame
    // rule would also paint the ground and the corners on the labels inside.
    tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 14px; }").arg(key, ground.name()));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    *value = plainLabel(QStringLiteral("0"));
    (*value)->setObjectName(key + QStringLiteral("-value"));
    (*value)->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    (*value)->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    QLabel* label = plainLabel(caption);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    column->addWidget(*value);
    column->addWidget(label);
    return tile;
}

// The owner becomes the parent, so a scroll area that _placeColumns has taken out of the columns
// still lives and is deleted with the step.
QScrollArea* scanScroll(QWidget* owner)
{
    auto* scroll = new QScrollArea(owner);
    // Lets the content follow the width of the viewport instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// The wizard's own quantity dialog: the counted quantity of one product.
QCoro::Task<std::optional<double>> askCountedQuantity(QWidget* context, QString title, double counted)
{
    // Title and quantity are captured by value, because the builder is moved into the dialog call
    // and must not lean on the variables here. Cancelling closes without a quantity; saving closes
    // with the number read.
    FocusRoute::Builder builder = [title, counted](FocusRoute* route) -> QWidget* {
        auto* field = new QLineEdit(stockQuantityFieldText(counted));
        field->setObjectName(QStringLiteral("counted-quantity-field"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* save = new QPushButton(QStringLiteral("Enregistrer"));
        save->setObjectName(QStringLiteral("counted-quantity-save"));
        TiskrelTheme::setVariant(save, QStringLiteral("filled"));
        // The buttons hold the route weakly, so a click that comes once the route is gone does
        // nothing.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(field, {.label = QStringLiteral("Quantité comptée")});
        // Shared by the button and the Enter key. The dialog closes only when the reading gives a
        // number; otherwise it stays open with the text as typed.
        const auto confirm = [guard, field, decorated] {
            if (!guard)
                return;
            // A text that is no quantity is refused inside, as typed.
            const typed::Reading reading = readCountedQuantity(field->text());
            // Set on each attempt, so the refusal of an earlier try is replaced by the result of
            // this one.
            decorated->setErrorText(reading.refusal());
            if (const std::optional<double> quantity = reading.toDouble())
                guard->closeWith(*quantity);
        };
        QObject::connect(save, &QPushButton::clicked, save, confirm);
        QObject::connect(field, &QLineEdit::returnPressed, field, confirm);
        column->addWidget(decorated);
        // Waits for the next turn of the event loop, since the field is not yet in a shown dialog
        // while the builder runs. With the field as context, the call is dropped if the field dies
        // first.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
        return new FocusDialog(title, body, {cancel, save});
    };
    co_return co_await showFocusDialog<double>(context, std::move(builder));
}

} // namespace

// Returns the keyboard to the scan field so the next code lands there. The focus is set from the
// event loop, after the click or dialog in progress has finished with it, and the field is checked
// again then because the step may be gone.
void InventoryScanPage::_focusScan()
{
    if (_scanField)
        QTimer::singleShot(0, _scanField, [field = _scanField] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
}

// Builds the widgets of the step with empty texts and wires them; _refreshScan fills them from the
// session. The caller has to keep the returned widget in _scan, since _refreshScan does nothing
// without it. The parts are held in QPointers, which turn null when the step is deleted, so the
// methods that test them can still be called afterwards.
QWidget* InventoryScanPage::_buildScan()
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("inventory-scan"));
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);

    // Header: the label, the kind of count and the sending chip.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    _title = plainLabel(QString(), nullptr, "scan-label");
    _title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    _kind = plainLabel(QString(), nullptr, "scan-kind");
    TiskrelTheme::setTextRole(_kind, QStringLiteral("secondary"));
    titles->addWidget(_title);
    titles->addWidget(_kind);
    header->addLayout(titles, 1);
    // Left empty here: _refreshChip puts the chip in and replaces it when its text or tone
    // changes.
    _chipRow = new QHBoxLayout;
    header->addLayout(_chipRow);
    column->addLayout(header);

    // The three figures.
    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    // Plain pointers first, because scanTile writes through a QLabel** and the members are
    // QPointers; they are copied over once the tiles exist.
    QLabel* products = nullptr;
    QLabel* units = nullptr;
    QLabel* gaps = nullptr;
    figures->addWidget(scanTile(QStringLiteral("figure-products"), QStringLiteral("Produits"), &products, colors.surfaceContainerHigh,
                                colors.onSurface));
    column->addLayout(figures);
    figures->addWidget(scanTile(QStringLiteral("figure-units"), QStringLiteral("Unités"), &units, colors.surfaceContainerHigh, colors.onSurface));
    figures->addWidget(scanTile(QStringLiteral("figure-gaps"), QStringLiteral("Écarts"), &gaps, colors.surfaceContainerHigh, colors.onSurface));
    _figureProducts = products;
    _figureUnits = units;
    _figureGaps = gaps;

    // The counting area.
    _countingArea = new QWidget;
    // The area has no parent until _placeColumns puts it in a scroll area. The counted area below
    // is treated the same, which lets both move between the wide and the narrow form without being
    // rebuilt.
    auto* counting = new QVBoxLayout(_countingArea);
    counting->setContentsMargins(0, 0, 8, 0);
    counting->setSpacing(10);
    QLabel* countingTitle = plainLabel(QStringLiteral("Scanner et compter"));
    countingTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    counting->addWidget(countingTitle);
    _scanField = new QLineEdit;
    _scanField->setObjectName(QStringLiteral("scan-field"));
    // A code being scanned looks for a product: not work to keep.
    TiskrelLeaveGuard::optOut(_scanField);
    _scanField->setPlaceholderText(QStringLiteral("Code-barres, référence ou nom"));
    _scanField->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    _scanField->addAction(materialIcon(QStringLiteral("qr_code"), 22, colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(_scanField, 1);
    _cameraButton = new QPushButton;
    _cameraButton->setObjectName(QStringLiteral("scan-camera"));
    TiskrelTheme::setVariant(_cameraButton, QStringLiteral("icon"));
    scanRow->addWidget(_cameraButton);
    counting->addLayout(scanRow);
    // Holds the camera's place between the scan row and the suggestions; it stays empty until
    // _toggleCamera opens a view.
    _cameraBox = new QVBoxLayout;
    counting->addLayout(_cameraBox);
    _suggestionsBox = new QVBoxLayout;
    _suggestionsBox->setSpacing(6);
    counting->addLayout(_suggestionsBox);
    auto* warningBox = new QFrame;
    warningBox->setObjectName(QStringLiteral("scan-warning-box"));
    warningBox->setStyleSheet(QStringLiteral("QFrame#scan-warning-box { background: %1; border-radius: 12px; }").arg(colors.errorContainer.name()));
    auto* warningRow = new QVBoxLayout(warningBox);
    warningRow->setContentsMargins(14, 10, 14, 10);
    _warningLabel = plainLabel(QString(), nullptr, "scan-warning");
    _warningLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onErrorContainer.name()));
    // The label must stay a direct child of its box: _refreshScan shows or hides the whole box
    // through the label's parentWidget().
    warningRow->addWidget(_warningLabel);
    counting->addWidget(warningBox);
    // Shown in place of the current product's card: _refreshCurrent makes one of the two visible
    // and hides the other.
    _hint = new QFrame;
    _hint->setObjectName(QStringLiteral("scan-hint"));
    _hint->setStyleSheet(QStringLiteral("QFrame#scan-hint { background: %1; border-radius: 12px; }").arg(colors.surfaceContainerHigh.name()));
    auto* hintRow = new QHBoxLayout(_hint);
    hintRow->setContentsMargins(14, 10, 14, 10);
    hintRow->addWidget(plainLabel(QStringLiteral("Chaque scan ajoute une unité. Vous pouvez ensuite saisir la quantité physique exacte.")), 1);
    counting->addWidget(_hint);

    // The current product's card.
    _currentCard = new QFrame;
    _currentCard->setObjectName(QStringLiteral("scan-current"));
    TiskrelTheme::setRole(_currentCard, QStringLiteral("card"));
    auto* card = new QVBoxLayout(_currentCard);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(8);
    _currentName = plainLabel(QString(), nullptr, "current-name");
    _currentName->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    _currentReference = plainLabel(QString(), nullptr, "current-reference");
    TiskrelTheme::setTextRole(_currentReference, QStringLiteral("secondary"));
    auto* noteBox = new QFrame;
    noteBox->setObjectName(QStringLiteral("current-note-box"));
    noteBox->setStyleSheet(QStringLiteral("QFrame#current-note-box { background: %1; border-radius: 10px; }").arg(colors.tertiaryContainer().name()));
    auto* noteRow = new QVBoxLayout(noteBox);
    noteRow->setContentsMargins(12, 8, 12, 8);
    _currentNote = plainLabel(QString(), nullptr, "current-note");
    _currentNote->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onTertiaryContainer().name()));
    // As with the warning, _refreshCurrent reaches the box through the label's parent, so no
    // widget may come between them.
    noteRow->addWidget(_currentNote);
    card->addWidget(_currentName);
    card->addWidget(_currentReference);
    card->addWidget(noteBox);
    auto* tiles = new QHBoxLayout;
    QLabel* expected = nullptr;
    QLabel* counted = nullptr;
    tiles->addWidget(scanTile(QStringLiteral("current-expected"), QStringLiteral("PHYSIQUE ATTENDU"), &expected, colors.surfaceContainerHigh,
                              colors.onSurface));
    tiles->addWidget(scanTile(QStringLiteral("current-counted"), QStringLiteral("PHYSIQUE COMPTÉ"), &counted, colors.primaryContainer, colors.primary));
    _currentExpected = expected;
    _currentCounted = counted;
    card->addLayout(tiles);
    auto* adjust = new QHBoxLayout;
    auto* minus = new QPushButton(QStringLiteral("−1"));
    minus->setObjectName(QStringLiteral("current-minus"));
    TiskrelTheme::setVariant(minus, QStringLiteral("outlined"));
    // _count writes this field, not _refreshCurrent, so a quantity being typed outlives a refresh
    // that has another cause, such as opening the camera.
    _quantityField = new QLineEdit;
    _quantityField->setObjectName(QStringLiteral("current-quantity"));
    _quantityField->setAlignment(Qt::AlignCenter);
    _quantityField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* plus = new QPushButton(QStringLiteral("+1"));
    plus->setObjectName(QStringLiteral("current-plus"));
    TiskrelTheme::setVariant(plus, QStringLiteral("outlined"));
    adjust->addWidget(minus);
    adjust->addWidget(_quantityField, 1);
    adjust->addWidget(plus);
    card->addLayout(adjust);
    counting->addWidget(_currentCard);
    counting->addStretch(1);

    // The counted list.
    _countedArea = new QWidget;
    auto* list = new QVBoxLayout(_countedArea);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    _countedTitle = plainLabel(QString(), nullptr, "counted-title");
    _countedTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    list->addWidget(_countedTitle);
    auto* filters = new QHBoxLayout;
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("counted-search"));
    search->setPlaceholderText(QStringLiteral("Rechercher dans le comptage"));
    auto* gapsOnly = new QPushButton(QStringLiteral("Écarts uniquement"));
    gapsOnly->setObjectName(QStringLiteral("counted-gaps"));
    gapsOnly->setCheckable(true);
    TiskrelTheme::setVariant(gapsOnly, QStringLiteral("outlined"));
    filters->addWidget(search, 1);
    filters->addWidget(gapsOnly);
    list->addLayout(filters);
    _countedBox = new QVBoxLayout;
    _countedBox->setSpacing(6);
    list->addLayout(_countedBox);
    list->addStretch(1);

    _columns = new QBoxLayout(QBoxLayout::LeftToRight);
    _columns->setSpacing(16);
    column->addLayout(_columns, 1);
    // All three scroll areas exist from the start with the step as parent; _placeColumns shows
    // either the left and right ones or the single one.
    _leftScroll = scanScroll(step);
    _rightScroll = scanScroll(step);
    _singleScroll = scanScroll(step);
    // At a width of 800, for example, _wide starts as false while _placeColumns works out true, so
    // it does not take the layout as already done.
    _wide = !(width() >= kWideFrom); // forces the first placement
    _placeColumns();

    // The bottom bar.
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("scan-bar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 8, 0, 8);
    _summary = plainLabel(QString(), nullptr, "scan-summary");
    _validate = new QPushButton(QStringLiteral("Vérifier et valider"));
    _validate->setObjectName(QStringLiteral("scan-validate"));
    TiskrelTheme::setVariant(_validate, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_validate, QStringLiteral("checklist"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    barRow->addWidget(_summary, 1);
    barRow->addWidget(_validate);
    column->addWidget(new TiskrelHideWhileTyping(bar));

    // textEdited fires for the user's edits but not for clear(), so emptying the field after a
    // count does not start another search.
    connect(_scanField, &QLineEdit::textEdited, this, &InventoryScanPage::_onTyping);
    connect(_scanField, &QLineEdit::returnPressed, this, [this] { _submit(_scanField->text()); });
    connect(_cameraButton, &QPushButton::clicked, this, &InventoryScanPage::_toggleCamera);
    connect(plus, &QPushButton::clicked, this, [this] {
        if (_current)
            _count(*_current, 1.0);
        _focusScan();
    });
    // Sent as a set and not as an addition of −1, so that it can stop at zero: from 0.5 the result
    // is 0, not −0.5. A product brought down to zero stays in the count; taking it out is the work
    // of _remove.
    connect(minus, &QPushButton::clicked, this, [this] {
        if (_current && _session)
            _count(*_current, std::nullopt, std::max(0.0, _session->counts().value(*_current).qty - 1));
        _focusScan();
    });
    connect(_quantityField, &QLineEdit::returnPressed, this, &InventoryScanPage::_confirmQuantityField);
    // The search text is kept in a member, as is the gaps switch below, because the list is
    // rebuilt after each count and has to come back with the same filter.
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _countedSearch = text;
        _refreshCounted();
    });
    connect(gapsOnly, &QPushButton::toggled, this, [this](bool on) {
        _gapsOnly = on;
        _refreshCounted();
    });
    // The press runs _finish with its own write handle. If it ends without a known outcome,
    // _lookUpValidation finds out what happened instead of the validation being taken as failed.
    // The key is the one shared constant for this press.
    onPressRun(_validate, this, [this](WriteHandle write) { return _finish(write); },
               {.unknown = AfterUnknown::lookUp([this] { return _lookUpValidation(); }), .key = kValidate});
    return step;
}

// Moves the two areas between the wide form, each in its own scroll area side by side, and the
// narrow form, stacked in one. The same widgets are moved, so typed text, the camera and the lists
// survive a resize. Needs the areas and the scroll areas to exist, which _buildScan sees to before
// its call.
void InventoryScanPage::_placeColumns()
{
    if (!_columns)
        return;
    const bool wide = width() >= kWideFrom;
    // Nothing to do while the width stays on the same side of kWideFrom. Empty columns mean
    // nothing has been placed yet, so that case goes on.
    if (wide == _wide && _columns->count() > 0)
        return;
    _wide = wide;
    // Empties all three scroll areas before filling any, so each area is free of its old place
    // whichever form comes next. takeWidget gives null for a scroll area that holds nothing.
    for (QScrollArea* scroll : {_leftScroll.data(), _rightScroll.data(), _singleScroll.data()}) {
        if (QWidget* inner = scroll->takeWidget(); inner && inner != _countingArea && inner != _countedArea) {
            // The column of the narrow form holds both areas: keep them.
            _countingArea->setParent(scroll->parentWidget());
            _countedArea->setParent(scroll->parentWidget());
            // Only the narrow form's wrapper gets here. Both areas have been moved out to the step
            // just before, because deleting a widget deletes its children too.
            delete inner;
        }
        _columns->removeWidget(scroll);
        scroll->hide();
    }
    if (wide) {
        _leftScroll->setWidget(_countingArea);
        _rightScroll->setWidget(_countedArea);
        // The stretches share the width two to three: of 1000 free pixels the counting side gets
        // about 400 and the counted list about 600.
        _columns->addWidget(_leftScroll, 2);
        _columns->addWidget(_rightScroll, 3);
        _leftScroll->show();
        _rightScroll->show();
    } else {
        // A throwaway wrapper, since a scroll area takes one widget; it is made anew on each
        // change to the narrow form and deleted on the way back.
        auto* both = new QWidget;
        auto* stack = new QVBoxLayout(both);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        stack->addWidget(_countingArea);
        stack->addWidget(_countedArea);
        _singleScroll->setWidget(both);
        _columns->addWidget(_singleScroll, 1);
        _singleScroll->show();
    }
    // Qt hides a widget when its parent changes, so both have to be shown again after the move.
    _countingArea->show();
    _countedArea->show();
}

// Brings the whole step in line with the session and the page's own state. Methods that change the
// counts, the warning or the camera call it afterwards. It may be called before the step is built
// or after it is gone, and then does nothing.
void InventoryScanPage::_refreshScan()
{
    if (!_scan || !_session)
        return;
    _title->setText(_session->label());
    _kind->setText(_session->resetToZero() ? QStringLiteral("Comptage complet · les produits non comptés seront mis à zéro")
                                           : QStringLiteral("Comptage ciblé · seuls les produits comptés seront corrigés"));
    _refreshChip();
    // Adds up quantities, while the product figure is the number of entries: one product counted
    // at 3 and another at 0.5 make 2 products and 3.5 units. A product counted at zero still adds
    // to the first figure.
    double units = 0;
    for (const ScanCount& count : _session->counts())
        units += count.qty;
    const int counted = int(_session->counts().size());
    _figureProducts->setText(QString::number(counted));
    _figureUnits->setText(_qty(units));
    _figureGaps->setText(QString::number(_session->gapCount()));
    _cameraButton->setToolTip(_cameraShown ? QStringLiteral("Fermer la caméra") : QStringLiteral("Scanner avec la caméra"));
    tiskrelSetButtonIcon(_cameraButton, _cameraShown ? QStringLiteral("no_photography") : QStringLiteral("photo_camera"), 22,
                         [](const TiskrelColors& c) { return c.primary; });
    _warningLabel->setText(_warning.value_or(QString()));
    _warningLabel->parentWidget()->setVisible(_warning.has_value());
    _refreshSuggestions();
    _refreshCurrent();
    _refreshCounted();
    _summary->setText(counted == 0 ? QStringLiteral("Comptez au moins un produit.")
                                   : QStringLiteral("%1 produit(s) · %2 écart(s)").arg(counted).arg(_session->gapCount()));
    // Validation needs one counted product at least; one counted at zero is enough.
    setPressEnabled(_validate, counted > 0);
}

// Tells how far the sending has got, from the session's unsent changes and _offline. It is
// separate from _refreshScan so that the chip can be renewed without rebuilding the lists.
void InventoryScanPage::_refreshChip()
{
    if (!_chipRow || !_session)
        return;
    const int pending = int(_session->dirty().size());
    QString text;
    std::optional<QString> tone;
    // Offline comes first, even with nothing pending, because the other two texts would suggest a
    // working connection. Online with 3 unsent changes, the chip reads « Envoi de 3
    // modification(s)… »; with none, « Tout est enregistré ».
    if (_offline) {
        text = QStringLiteral("Hors ligne · %1 modification(s) gardée(s) sur l’appareil").arg(pending);
        tone = QStringLiteral("danger");
    } else if (pending > 0) {
        text = QStringLiteral("Envoi de %1 modification(s)…").arg(pending);
        tone = QStringLiteral("warning");
    } else {
        text = QStringLiteral("Tout est enregistré");
        tone = QStringLiteral("done");
    }
    // The chip is replaced, not updated, so an unchanged text and tone leave the one in place
    // alone.
    if (_chip && _chip->text() == text && _chip->tone() == tone)
        return;
    // On the first call the pointer is null, and deleting null does nothing. Deleting the old chip
    // also takes it out of the row.
    delete _chip;
    _chip = new StockStatusChip(text, tone);
    _chip->setObjectName(QStringLiteral("scan-sync"));
    _chipRow->addWidget(_chip);
}

// Rebuilds the cards from _suggestions, which _onTyping and _submit fill and _count empties. An
// empty list leaves the box empty.
void InventoryScanPage::_refreshSuggestions()
{
    clearScanBox(_suggestionsBox);
    for (const Json& entry : _suggestions) {
        const qint64 id = json::optInt(entry, "id").value_or(0);
        auto* card = new ScanCard(QStringLiteral("suggestion-%1").arg(id));
        card->setStyleSheet(QStringLiteral("ScanCard#suggestion-%1 { border-radius: 12px; background: %2; }")
                                .arg(id)
                                .arg(TiskrelTheme::colors().surfaceContainerHigh.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 6, 12, 6);
        auto* texts = new QVBoxLayout;
        QLabel* name = plainLabel(json::text(entry, "name"));
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        texts->addWidget(name);
        texts->addWidget(plainLabel(json::text(entry, "reference")));
        row->addLayout(texts, 1);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("add"), 22, [](const TiskrelColors& c) { return c.primary; }));
        // The id is captured by value because _count clears _suggestions, and with it the entry
        // this card was made from. That same call also removes the clicked card, which is why
        // clearScanBox puts off the deletion.
        connect(card, &ScanCard::clicked, this, [this, id] {
            _scanField->clear();
            _count(id, 1.0);
            _focusScan();
        });
        _suggestionsBox->addWidget(card);
    }
}

// Reads the session without testing it, so it must be called with one open; _refreshScan checks
// that first.
void InventoryScanPage::_refreshCurrent()
{
    // A current product whose count is not in the session is treated like no current product: the
    // hint comes back instead of a card with empty figures.
    const bool shown = _current && _session->counts().contains(*_current);
    _hint->setVisible(!shown);
    _currentCard->setVisible(shown);
    if (!shown)
        return;
    const Json* entry = _session->product(*_current);
    const ScanCount count = _session->counts().value(*_current);
    _currentName->setText(scanNameOf(entry, QStringLiteral("Produit")));
    _currentReference->setText(entry ? json::text(*entry, "reference") : QString());
    _currentNote->setText(_note.value_or(QString()));
    _currentNote->parentWidget()->setVisible(_note.has_value());
    _currentExpected->setText(_qty(count.expected));
    _currentCounted->setText(_qty(count.qty));
}

// Rebuilds the counted list in the session's order, through the search and the gaps switch. The
// title gives the number of all counted products, not of those the filters let through.
void InventoryScanPage::_refreshCounted()
{
    if (!_countedBox || !_session)
        return;
    _countedTitle->setText(QStringLiteral("Produits comptés (%1)").arg(_session->counts().size()));
    clearScanBox(_countedBox);
    if (_session->counts().isEmpty()) {
        _countedBox->addWidget(plainLabel(QStringLiteral("Les produits comptés apparaîtront ici."), nullptr, "counted-empty"));
        return;
    }
    const QString needle = _countedSearch.trimmed().toLower();
    const TiskrelColors& colors = TiskrelTheme::colors();
    for (qint64 productId : _session->order()) {
        const ScanCount count = _session->counts().value(productId);
        // Quantities are doubles, so equal amounts reached by different sums may differ by a tiny
        // rest. A product counts as a gap only when the difference, in either direction, is above
        // the threshold.
        const bool gap = std::abs(count.qty - count.expected) > InventoryScanSession::kGapThreshold;
        if (_gapsOnly && !gap)
            continue;
        const Json* entry = _session->product(productId);
        // Name and reference are joined by a space, so one search may run across both: "vis 10"
        // finds the name "Vis" with the reference "10-A". A product missing from the catalogue has
        // no words and disappears as soon as something is searched.
        const QString words = ((entry ? json::text(*entry, "name") : QString()) + QLatin1Char(' ') + (entry ? json::text(*entry, "reference") : QString())).toLower();
        if (!needle.isEmpty() && !words.contains(needle))
            continue;
        auto* card = new ScanCard(QStringLiteral("counted-%1").arg(productId));
        card->setStyleSheet(QStringLiteral("ScanCard#counted-%1 { border-radius: 14px; background: %2; }")
                                .arg(productId)
                                .arg(colors.surfaceContainerLow.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 8, 8, 8);
        QLabel* badge = plainLabel(_qty(count.qty));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumSize(40, 40);
        const QColor ground = gap ? colors.tertiaryContainer() : colors.secondary;
        const QColor ink = gap ? colors.onTertiaryContainer() : colors.onSecondary;
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 20px; font-weight: 800; padding: 0 6px;").arg(ground.name(), ink.name()));
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        QLabel* name = plainLabel(scanNameOf(entry, QStringLiteral("Produit #%1").arg(productId)));
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        const double difference = count.qty - count.expected;
        QString differenceText = _qty(difference);
        // The sign depends on the text as shown: a positive difference too small to be displayed
        // reads "0", not "+0".
        if (difference > 0 && differenceText != u"0")
            differenceText.prepend(QLatin1Char('+'));
        QLabel* line = plainLabel(QStringLiteral("Physique attendu %1 · écart %2").arg(_qty(count.expected), differenceText));
        line->setObjectName(QStringLiteral("counted-line-%1").arg(productId));
        texts->addWidget(name);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("counted-remove-%1").arg(productId));
        remove->setToolTip(QStringLiteral("Retirer"));
        remove->setIcon(materialIcon(QStringLiteral("delete"), 20, colors.error));
        remove->setAutoRaise(true);
        row->addWidget(remove);
        // Both handlers start a coroutine that waits for a dialog, and by then this card may have
        // been rebuilt. They therefore carry the product's id and nothing of the card.
        connect(card, &ScanCard::clicked, this, [this, productId] { launch(this, _editQuantity(productId)); });
        connect(remove, &QToolButton::clicked, this, [this, productId] { launch(this, _remove(productId)); });
        _countedBox->addWidget(card);
    }
}

// Offers suggestions while the user types and counts nothing; only Enter or a click on a
// suggestion does that.
void InventoryScanPage::_onTyping(const QString& text)
{
    if (!_session)
        return;
    // Six digits or more are taken for a code being entered, which _submit will look up, so no
    // names are proposed. "vi" is too short, "vis" and "12345" are searched, and "123456" clears
    // the suggestions.
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d{6,}$"));
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 3 && !digitsOnly.match(trimmed).hasMatch())
        _suggestions = _session->search(trimmed);
    else
        _suggestions.clear();
    _refreshSuggestions();
}

// The common way in for Enter and the camera. An exact code is tried first, then the search; a
// search with a single hit counts as if its code had been read. Otherwise nothing is counted, and
// the text stays in the field to be corrected or completed.
void InventoryScanPage::_submit(const QString& text)
{
    if (!_session)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (const Json* entry = _session->byCode(trimmed)) {
        _scanField->clear();
        _count(json::optInt(*entry, "id").value_or(0), 1.0);
    } else if (const QList<Json> hits = _session->search(trimmed); hits.size() == 1) {
        _scanField->clear();
        _count(json::optInt(hits.first(), "id").value_or(0), 1.0);
    } else {
        // Several hits become suggestions to choose from. No hit empties the old suggestions and
        // gives the warning and the sound, for a user whose eyes are on the shelf and not on the
        // screen.
        _suggestions = hits;
        if (hits.isEmpty()) {
            _warning = QStringLiteral("Aucun produit ne correspond à « %1 ».").arg(trimmed);
            QApplication::beep();
        } else {
            _warning.reset();
        }
        _refreshScan();
    }
    _focusScan();
}

void InventoryScanPage::_onCamera(const QString& code)
{
    if (code.isEmpty())
        return;
    const QDateTime now = Clock::nowUtc();
    // The camera may report the same code many times while it is in view. A repeat after 1499 ms
    // gives 1,499,000, below the limit, and is ignored; after 1500 ms it counts again. Ignored
    // repeats do not renew the time, so a code held in view adds a unit about every second and a
    // half. Another code passes at once.
    if (_lastCameraCode == code && _lastCameraAt.msecsTo(now) * 1000 < kCameraRepeatMicros)
        return;
    _lastCameraCode = code;
    _lastCameraAt = now;
    _submit(code);
}

// The one path by which this step changes a quantity: scans, suggestions, both buttons, the
// quantity field and the dialog end here. A given set replaces the quantity and wins over add;
// otherwise add is put on top of the previous one, or on zero for a new product. The product
// becomes the current one.
void InventoryScanPage::_count(qint64 productId, std::optional<double> add, std::optional<double> set)
{
    if (!_session)
        return;
    // Read before setCount, which would make the product look already counted and lose the earlier
    // quantity.
    const bool hadCount = _session->counts().contains(productId);
    const double previous = hadCount ? _session->counts().value(productId).qty : 0;
    const bool addition = !set && add && *add > 0;
    std::optional<QString> note;
    // Tells the user that a scan has come back to an earlier product. With A at 3 and B current,
    // scanning A notes 3 and makes it 4. Scanning A again leaves it current with no note, so the
    // addition below clears the text.
    if (hadCount && _current != productId && addition)
        note = QStringLiteral("Déjà compté : %1. Ce scan continue à partir de cette quantité.").arg(_qty(previous));
    _session->setCount(productId, set ? *set : previous + add.value_or(0));
    _current = productId;
    if (addition)
        _note = note;
    // A successful count answers the last search, so its warning and suggestions go before the
    // refresh draws them again.
    _warning.reset();
    _suggestions.clear();
    _refreshScan();
    if (_quantityField) {
        _quantityField->setText(stockQuantityFieldText(_session->counts().value(productId).qty));
        // What it shows now is counted: a quantity typed there and not
        // confirmed is what a way out asks about.
        TiskrelLeaveGuard::markSaved(_quantityField);
    }
    // The count is put up for saving on the device as well as for sending, so it does not depend
    // on the server being reached.
    _saveSoon();
    _askSync();
}

// Enter in the quantity field sets the current product's quantity outright instead of adding to
// it. A refusal returns early, leaving the focus where the text has to be corrected; otherwise the
// focus goes back to the scan field.
void InventoryScanPage::_confirmQuantityField()
{
    if (_current && _quantityField) {
        const typed::Reading reading = readCountedQuantity(_quantityField->text());
        if (!reading.ok()) {
            // What was typed stays, with why it does not count.
            showSnackBar(this, reading.refusal());
            return;
        }
        // A reading may pass without holding a number; the count then stays as it was.
        if (const std::optional<double> quantity = reading.toDouble())
            _count(*_current, std::nullopt, *quantity);
    }
    _focusScan();
}

// Changes a quantity from the counted list. The product must already be counted, since the dialog
// opens with its present quantity.
QCoro::Task<void> InventoryScanPage::_editQuantity(qint64 productId)
{
    if (!_session || !_session->counts().contains(productId))
        co_return;
    const QString title = scanNameOf(_session->product(productId), QStringLiteral("Produit"));
    const std::optional<double> quantity = co_await guarded(this, askCountedQuantity(this, title, _session->counts().value(productId).qty));
    // The session is tested again because it may have gone while the dialog was open. Without a
    // quantity the count is left alone, but the scan field still gets the focus.
    if (quantity && _session)
        _count(productId, std::nullopt, *quantity);
    _focusScan();
}

// Takes the product out of the count after a confirmation. This differs from a quantity of zero,
// which remains a counted result.
QCoro::Task<void> InventoryScanPage::_remove(qint64 productId)
{
    if (!_session)
        co_return;
    // The name is copied before the wait, so the question does not depend on the catalogue entry
    // staying in place.
    const QString name = scanNameOf(_session->product(productId), QStringLiteral("ce produit"));
    QCoro::Task<bool> asking = tiskrelConfirm(this, QStringLiteral("Retirer du comptage ?"), QStringLiteral("« %1 » ne sera pas compté.").arg(name),
                                              QStringLiteral("Retirer"), QStringLiteral("Annuler"));
    const bool confirmed = co_await guarded(this, std::move(asking));
    if (!confirmed || !_session)
        co_return;
    _session->remove(productId);
    // The card must not go on showing a removed product; with no current product, _refreshCurrent
    // brings back the hint.
    if (_current == productId)
        _current.reset();
    _refreshScan();
    _saveSoon();
    _askSync();
    _focusScan();
}

// Opens or closes the camera under the scan field. The view exists only while it is shown.
void InventoryScanPage::_toggleCamera()
{
    _cameraShown = !_cameraShown;
    if (_cameraShown && !_camera) {
        _camera = new BarcodeCameraView(kInventoryFormats, 220);
        connect(_camera, &BarcodeCameraView::detected, this, &InventoryScanPage::_onCamera);
        _cameraBox->addWidget(_camera);
    } else if (!_cameraShown) {
        // Deleting the view sets the QPointer to null, which is what makes the next opening build
        // and connect a new one.
        delete _camera;
    }
    _refreshScan();
    _focusScan();
}
