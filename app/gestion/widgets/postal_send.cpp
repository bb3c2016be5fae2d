/*
 * Builds the form that sends a document by post: an address, print options, and a price asked
 * again whenever the user picks an option. The chosen values live in members; _redraw copies them
 * to the boxes and labels, and a pick goes through _change, which stores it and launches _recalc.
 * Price requests may overlap, so they are numbered and an answer that isn't the latest is dropped.
 * Sending waits for the pricing to end, then hands the full options to the caller's write.
 * postalSendDialog puts the form in a FocusDialog and gives back its result.
 */
#include "gestion/widgets/postal_send.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

namespace {

// In these tables the first text is the code sent with the request and the second is the label
// shown in the box.
const QList<QPair<QString, QString>> kPostalProducts = {{QStringLiteral("cheap"), QStringLiteral("Économique")},
                                                        {QStringLiteral("fast"), QStringLiteral("Rapide")},
                                                        {QStringLiteral("bulk"), QStringLiteral("En nombre")},
                                                        {QStringLiteral("premium"), QStringLiteral("Premium")},
                                                        {QStringLiteral("registered"), QStringLiteral("Recommandé")}};
const QList<QPair<QString, QString>> kPostalPrintModes = {{QStringLiteral("simplex"), QStringLiteral("Recto")},
                                                          {QStringLiteral("duplex"), QStringLiteral("Recto verso")}};
const QList<QPair<QString, QString>> kPostalSpectrums = {{QStringLiteral("grayscale"), QStringLiteral("Noir et blanc")},
                                                         {QStringLiteral("color"), QStringLiteral("Couleur")}};
const QList<QPair<QString, QString>> kPostalPositions = {{QStringLiteral("left"), QStringLiteral("Fenêtre à gauche")},
                                                         {QStringLiteral("right"), QStringLiteral("Fenêtre à droite")}};

QLabel* postalCaption(const QString& text)
{
    QLabel* label = plainLabel(text);
    TiskrelTheme::setTextRole(label, QStringLiteral("label"));
    return label;
}

// Shows value in box; a value outside the table is kept as an entry of its own.
void postalSelect(QComboBox* box, const QString& value)
{
    // An unknown code such as "express" is added once, shown as its own label; the next call finds
    // it.
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(value, value);
        index = box->count() - 1;
    }
    // Emits no activated signal, so _redraw can call this without going through _change and
    // starting another price request.
    box->setCurrentIndex(index);
}

} // namespace

PostalSendDialogState::PostalSendDialogState(FocusRoute* route, QList<Json> addresses, QString documentLabel, QString recipientName,
                                             std::function<void()> onOpenPdf, PostalPriceLoader loadPrice, DocumentDialogSave save,
                                             QWidget* parent)
    : QWidget(parent), _route(route), _addresses(std::move(addresses)), _loadPrice(std::move(loadPrice)), _write(std::move(save))
{
    setObjectName(QStringLiteral("postal-send-dialog"));
    // A box doesn't report the entry it shows at first, so the first address has to be stored
    // here, before the first _redraw and price request.
    if (!_addresses.isEmpty())
        _addressKey = json::text(_addresses.first(), "key");
    _halves = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _halves->setContentsMargins(0, 0, 0, 0);
    _halves->setSpacing(16);

    auto* preview = new QFrame;
    preview->setObjectName(QStringLiteral("postal-send-preview"));
    auto* previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(16, 14, 16, 14);
    QLabel* label = plainLabel(documentLabel, nullptr, "postal-send-label");
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    previewColumn->addWidget(label);
    if (!recipientName.trimmed().isEmpty()) {
        QLabel* name = plainLabel(recipientName, nullptr, "postal-send-recipient");
        TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
        previewColumn->addWidget(name);
    }
    auto* pdf = new QPushButton(QStringLiteral("Ouvrir le PDF"));
    pdf->setObjectName(QStringLiteral("postal-send-pdf"));
    TiskrelTheme::setVariant(pdf, QStringLiteral("text"));
    // The callback may be empty, hence the test. It is copied into the slot, as the constructor's
    // parameter is gone by the time of a click.
    connect(pdf, &QPushButton::clicked, this, [onOpenPdf] {
        if (onOpenPdf)
            onOpenPdf();
    });
    previewColumn->addWidget(pdf, 0, Qt::AlignLeft);
    previewColumn->addStretch(1);
    TiskrelTheme::keepFresh(preview, [preview] {
        preview->setStyleSheet(QStringLiteral("QFrame#postal-send-preview { background: %1; border-radius: 14px; }")
                                   .arg(TiskrelTheme::colors(preview).surfaceContainer.name()));
    });
    // Stretch 11 here against 9 for the fields gives the preview about 55% of the width side by
    // side; stacked, the same factors share out the height.
    _halves->addWidget(preview, 11);

    auto* fields = new QWidget;
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QList<QPair<QString, QString>> addressEntries;
    for (const Json& address : _addresses)
        addressEntries.append({json::text(address, "key"), json::text(address, "label") + QStringLiteral(" — ") + json::text(address, "line")});
    column->addWidget(postalCaption(QStringLiteral("Adresse du destinataire")));
    _address = _choice("postal-send-address", addressEntries, QStringLiteral("address_key"));
    column->addWidget(_address);
    column->addWidget(postalCaption(QStringLiteral("Produit d’envoi")));
    _productBox = _choice("postal-send-product", kPostalProducts, QStringLiteral("delivery_product"));
    column->addWidget(_productBox);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    auto* printColumn = new QVBoxLayout;
    printColumn->addWidget(postalCaption(QStringLiteral("Impression")));
    _printBox = _choice("postal-send-print-mode", kPostalPrintModes, QStringLiteral("print_mode"));
    printColumn->addWidget(_printBox);
    auto* spectrumColumn = new QVBoxLayout;
    spectrumColumn->addWidget(postalCaption(QStringLiteral("Couleurs")));
    _spectrumBox = _choice("postal-send-spectrum", kPostalSpectrums, QStringLiteral("print_spectrum"));
    spectrumColumn->addWidget(_spectrumBox);
    pair->addLayout(printColumn, 1);
    pair->addLayout(spectrumColumn, 1);
    column->addLayout(pair);
    column->addWidget(postalCaption(QStringLiteral("Position de l’adresse")));
    _positionBox = _choice("postal-send-position", kPostalPositions, QStringLiteral("address_position"));
    column->addWidget(_positionBox);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    QLabel* caption = postalCaption(QStringLiteral("Prix du courrier"));
    column->addWidget(caption);
    auto* priceRow = new QHBoxLayout;
    _priceLabel = plainLabel(QString(), nullptr, "postal-send-price");
    _priceLabel->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    priceRow->addWidget(_priceLabel);
    _ring = new QProgressBar;
    _ring->setObjectName(QStringLiteral("postal-send-busy"));
    _ring->setRange(0, 0);
    _ring->setTextVisible(false);
    _ring->setMaximumWidth(60);
    priceRow->addWidget(_ring);
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    _detailLabel = plainLabel(QString(), nullptr, "postal-send-detail");
    TiskrelTheme::setTextRole(_detailLabel, QStringLiteral("secondary"));
    column->addWidget(_detailLabel);
    _errorLabel = plainLabel(QString(), nullptr, "postal-send-error");
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    column->addStretch(1);
    _halves->addWidget(fields, 9);

    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("postal-send-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _sendButton = new QPushButton(QStringLiteral("Envoyer par courrier"));
    _sendButton->setObjectName(QStringLiteral("postal-send-confirm"));
    TiskrelTheme::setVariant(_sendButton, QStringLiteral("filled"));
    connect(_sendButton, &QPushButton::clicked, this, [this] { _send(); });
    _redraw();
}

// Builds a box whose picks are stored under option. The names passed by the constructor have to
// match those tested in _change, or a pick would start a new price request without storing its
// value.
QComboBox* PostalSendDialogState::_choice(const char* key, const QList<QPair<QString, QString>>& entries, const QString& option)
{
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(key));
    for (const auto& [value, text] : entries)
        box->addItem(text, value);
    // activated comes from the user's picks alone, so selections made by _redraw don't return
    // here. option is captured by value because the reference may not outlive this call.
    connect(box, &QComboBox::activated, this, [this, box, option](int index) {
        const QVariant value = box->itemData(index);
        if (value.isValid())
            _change(option, value.toString());
    });
    return box;
}

QList<QWidget*> PostalSendDialogState::actions() const { return {_cancel, _sendButton}; }

// Without selections the request names just the address, which leaves the answer free to propose
// the rest; _recalc uses that form for the first price. Sending and later prices carry the four
// choices as well.
Json PostalSendDialogState::_options(bool withSelections) const
{
    Json options{{"address_key", json::str(_addressKey)}};
    if (withSelections) {
        options["delivery_product"] = json::str(_product);
        options["print_mode"] = json::str(_printMode);
        options["print_spectrum"] = json::str(_spectrum);
        options["address_position"] = json::str(_position);
    }
    return options;
}

void PostalSendDialogState::_change(const QString& key, const QString& value)
{
    if (key == QStringLiteral("address_key"))
        _addressKey = value;
    else if (key == QStringLiteral("delivery_product"))
        _product = value;
    else if (key == QStringLiteral("print_mode"))
        _printMode = value;
    else if (key == QStringLiteral("print_spectrum"))
        _spectrum = value;
    else if (key == QStringLiteral("address_position"))
        _position = value;
    // Options the backend proposes later never replace a choice of the user.
    _changed = true;
    // Shows the choice at once. _recalc(false) then asks a price for the full set, and its higher
    // number makes an answer still on its way stale.
    _redraw();
    launch(this, _recalc(false));
}

// Asks the price for the current options and shows it. If request 1 is still out when the user
// picks colour, request 2 starts; the answer to 1 finds _requests at 2 and returns without
// touching the price, and the ring stays until 2 ends.
QCoro::Task<void> PostalSendDialogState::_recalc(bool first)
{
    // Numbered: only the latest request's answer sets the price and ends the pricing.
    const int ticket = ++_requests;
    // Set before the wait, so that Send is disabled and the ring shown from the start, and the old
    // price can't be taken for that of the new options.
    _pricing = true;
    _error.reset();
    _price = QStringLiteral("Calcul du prix…");
    _detail.clear();
    _redraw();
    const Json options = _options(!first);
    // The price is asked by a POST that only reads: nothing recorded, it
    // counts as the kit's named read.
    const BackgroundWrite asking("prix d’un envoi par courrier : un POST qui ne fait que lire");
    try {
        QCoro::Task<Json> asked = _loadPrice(asking.handle(), options);
        const Json answer = co_await guarded(this, std::move(asked));
        if (ticket != _requests)
            co_return;
        const Json& proposed = json::at(answer, "options");
        // Proposals are adopted from the first answer alone, and not once the user has picked
        // something. _changed also covers a pick made before the first request has started.
        if (first && !_changed && proposed.is_object()) {
            const auto take = [&proposed](const char* key, QString& into) {
                if (!json::at(proposed, key).is_null())
                    into = json::text(proposed, key);
            };
            take("delivery_product", _product);
            take("print_mode", _printMode);
            take("print_spectrum", _spectrum);
            take("address_position", _position);
        }
        const Json& price = json::at(answer, "price");
        _price = price.is_null() ? QStringLiteral("—") : json::textOf(price);
        // A page count of 3 gives "3 page(s) · options comprises"; with no page count the text is
        // just "Options comprises".
        const Json& pages = json::at(answer, "pages");
        _detail = pages.is_null() ? QStringLiteral("Options comprises") : json::textOf(pages) + QStringLiteral(" page(s) · options comprises");
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancelled wait isn't shown as a failed
        // price; the rethrow also skips the member updates below.
        throw;
    } catch (const std::exception& failure) {
        // A late failure is dropped like a late answer, or it would replace the price of a newer
        // request.
        if (ticket != _requests)
            co_return;
        _price = QStringLiteral("Prix indisponible");
        _error = ::errorText(failure);
    }
    // Reached by the latest request, after an answer or a failure. An outdated one has returned
    // before this and must not end the pricing of its successor.
    _pricing = false;
    _redraw();
}

void PostalSendDialogState::_send()
{
    // Sent for the price shown: not while it is asked again. A second press
    // while the letter is sent is the kit's save step's to refuse.
    if (_pricing)
        return;
    // The flag given to busy is ignored because _redraw asks isDialogSaving itself. An empty
    // failure text clears the error line.
    std::function<DialogSaveSteps(AfterUnknown)> steps = [this](AfterUnknown unknown) {
        return DialogSaveSteps{.busy = [this](bool) { _redraw(); },
                               .failure =
                                   [this](QString told) {
                                       _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                       _redraw();
                                   },
                               .unknown = std::move(unknown)};
    };
    // The options are built from the members at the press, with the four choices included even
    // when the price came from the first, address-only request.
    launch(this, documentDialogSend(this, _write, _options(true), std::move(steps)));
}

void PostalSendDialogState::_redraw()
{
    postalSelect(_address, _addressKey);
    postalSelect(_productBox, _product);
    postalSelect(_printBox, _printMode);
    postalSelect(_spectrumBox, _spectrum);
    postalSelect(_positionBox, _position);
    _priceLabel->setText(_price);
    _ring->setVisible(_pricing);
    _detailLabel->setText(_detail);
    _detailLabel->setVisible(!_detail.isEmpty());
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    // Either a running price or a running save disables Send, so the end of both has to come
    // through _redraw to enable it again.
    _sendButton->setEnabled(!_pricing && !isDialogSaving(this));
}

bool PostalSendDialogState::event(QEvent* event)
{
    // The first price once the dialog has been drawn.
    if (event->type() == QEvent::Show && !_started) {
        // Set before the timer, so a dialog hidden and shown again doesn't ask the first price
        // twice. With this as its context, the timer is dropped if the dialog is deleted before it
        // fires.
        _started = true;
        QTimer::singleShot(0, this, [this] { launch(this, _recalc(true)); });
    }
    return QWidget::event(event);
}

void PostalSendDialogState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _halves->setDirection(event->size().width() >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QCoro::Task<std::optional<Json>> postalSendDialog(QWidget* context, QList<Json> addresses, QString documentLabel, QString recipientName,
                                                  std::function<void()> onOpenPdf, PostalPriceLoader loadPrice, DocumentDialogSave save)
{
    // With no address there is nowhere to send to: the dialog isn't opened and the result is
    // nothing. Past this point the constructor has a first address to preselect.
    if (addresses.isEmpty())
        co_return std::nullopt;
    FocusRoute::Builder builder = [addresses, documentLabel, recipientName, onOpenPdf, loadPrice, save](FocusRoute* route) -> QWidget* {
        auto* state = new PostalSendDialogState(route, addresses, documentLabel, recipientName, onOpenPdf, loadPrice, save);
        auto* dialog = new FocusDialog(QStringLiteral("Envoyer par courrier"), state, state->actions());
        dialog->setMaxWidth(780);
        return dialog;
    };
    QCoro::Task<std::optional<Json>> shown = showFocusDialog<Json>(context, std::move(builder));
    co_return co_await std::move(shown);
}
