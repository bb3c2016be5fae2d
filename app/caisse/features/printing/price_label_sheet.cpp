/*
 * Asks how many labels to print for one product, sends them to the label printer and closes once
 * they are accepted. openPriceLabelSheet builds the dialog inside a route; the button and the
 * Return key both start _print, which checks the count, then has dialogSave run _send. _send turns
 * printer errors into DialogSaveRefused, whose text comes back through the failure step into
 * _error. _refresh redraws the dialog from _error and the saving state, so either must be settled
 * before it is called.
 */
#include "caisse/features/printing/price_label_sheet.h"

#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps a product name containing markup characters from being rendered as rich text.
QLabel* labelDialogText(const QString& text, bool small = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (small) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

} // namespace

PriceLabelDialog::PriceLabelDialog(FocusRoute* route, PrintService& service, Product product, bool showExclVat, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _service(service), _product(std::move(product))
{
    setObjectName(QStringLiteral("caisse-price-label-dialog"));
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    auto* title = labelDialogText(QStringLiteral("Étiquette prix"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(title);
    auto* name = labelDialogText(_product.name);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Bold));
    layout->addWidget(name);
    QString price = formatMinor(_product.unitTtcMinor) + QStringLiteral(" TTC");
    if (showExclVat)
        price += QStringLiteral(" · ") + formatMinor(_product.unitHtMinor) + QStringLiteral(" HT");
    layout->addWidget(labelDialogText(price));
    // A missing code does not block printing; the user is only told that the label will carry the
    // name and the price.
    layout->addWidget(labelDialogText(code().isEmpty() ? QStringLiteral("Aucun code-barres : l’étiquette ne portera que le nom et le prix.")
                                                       : QStringLiteral("Code-barres : ") + code(),
                                      true));
    const LabelPrinterConfig& printer = _service.config().labels;
    auto* caption = labelDialogText(QStringLiteral("Nombre d’étiquettes"));
    layout->addWidget(caption);
    // The count starts from the configured number of copies, which _print still checks against its
    // own range of 1 to 50.
    _copies = new QLineEdit(QString::number(printer.copies));
    _copies->setObjectName(QStringLiteral("caisse-price-label-copies"));
    _copies->setAccessibleName(QStringLiteral("Nombre d’étiquettes"));
    _copies->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_copies, &QLineEdit::returnPressed, this, [this] { launch(this, _print()); });
    layout->addWidget(_copies);
    layout->addWidget(labelDialogText(QStringLiteral("Imprimante : ") + printer.host + u':' + QString::number(printer.port) + QStringLiteral(" · ")
                                          + QString::number(printer.widthMm) + QStringLiteral(" × ") + QString::number(printer.heightMm)
                                          + QStringLiteral(" mm"),
                                      true));
    _errorLine = labelDialogText(QString());
    _errorLine->setObjectName(QStringLiteral("caisse-price-label-error"));
    TiskrelTheme::setTextRole(_errorLine, QStringLiteral("error"));
    layout->addWidget(_errorLine);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _printButton = new QPushButton;
    _printButton->setObjectName(QStringLiteral("caisse-price-label-print"));
    TiskrelTheme::setVariant(_printButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_printButton, QStringLiteral("print"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_printButton, &QPushButton::clicked, this, [this] { launch(this, _print()); });
    actions->addWidget(_cancel);
    actions->addWidget(_printButton);
    layout->addLayout(actions);
    // Comes after all the widgets exist, since _refresh uses the error line, the field and both
    // buttons. This first call also hides the empty error line and gives the print button its
    // text.
    _refresh();
    _copies->setFocus();
}

void PriceLabelDialog::_refresh()
{
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(bool(_error));
    const bool printing = isDialogSaving(this);
    _copies->setEnabled(!printing);
    _cancel->setEnabled(!printing);
    _printButton->setEnabled(!printing);
    _printButton->setText(printing ? QStringLiteral("Impression…") : QStringLiteral("Imprimer"));
    if (_route) {
        // The labels wrap and the error line comes and goes, so the height is worked out again for
        // the fixed width before the route places the dialog anew.
        setFixedHeight(layout()->totalHeightForWidth(width()));
        _route->relayout();
    }
}

QCoro::Task<void> PriceLabelDialog::_print()
{
    // Return and the button lead here alike, so a second press during a print is dropped instead
    // of sending the labels twice.
    if (isDialogSaving(this))
        co_return;
    bool whole = false;
    // toInt clears whole for an empty field, for "2,5" and for a number too large for int. " 3 "
    // is trimmed and gives 3, while 0 and 51 parse but fail the range check below.
    const int copies = _copies->text().trimmed().toInt(&whole);
    if (!whole || copies < 1 || copies > 50) {
        _error = QStringLiteral("Indique un nombre d’étiquettes entre 1 et 50.");
        _refresh();
        co_return;
    }
    // The label and the count are fixed before the first wait, so what is printed is what was on
    // screen at the press. Both prices go into the label data whatever showExclVat was.
    const PriceLabel label{.name = _product.name,
                           .barcode = code(),
                           .currency = _product.currency,
                           .priceTtcMinor = _product.unitTtcMinor,
                           .priceHtMinor = _product.unitHtMinor};
    // Held open while the printer takes it; a failure shows inside, the count kept.
    WriteStep<QCoro::Task<void>()> write = [this, label, copies](WriteHandle) { return _send(label, copies); };
    // The busy step ignores its argument because _refresh reads the saving state itself. An empty
    // failure text clears the error line instead of showing a blank one.
    DialogSaveSteps steps{.busy = [this](bool) { _refresh(); },
                          .failure =
                              [this](QString told) {
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _refresh();
                              },
                          .unknown = AfterUnknown::nothingToRead("a label goes to the printer and leaves nothing to read back")};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    // Any other outcome leaves the dialog open with the typed count, ready for another try.
    if (outcome != DialogSaveOutcome::saved)
        co_return;
    // Read before the route closes, so that the snack bar is shown on the window and does not
    // depend on the dialog still being there.
    QWidget* window = this->window();
    if (_route)
        _route->close();
    showSnackBar(window, copies == 1 ? QStringLiteral("Étiquette envoyée à l’imprimante.")
                                     : QString::number(copies) + QStringLiteral(" étiquettes envoyées à l’imprimante."));
}

QCoro::Task<void> PriceLabelDialog::_send(PriceLabel label, int copies)
{
    // A copy, so the error text names the printer configured when sending began even if the
    // settings change during the wait.
    const LabelPrinterConfig printer = _service.config().labels;
    try {
        co_await guarded(this, _service.printPriceLabels(label, copies));
    } catch (const Cancelled&) {
        // Passed on as it is; the catch-all below would otherwise report a cancelled wait as a
        // failed print.
        throw;
    } catch (const SocketException& error) {
        // The exception's own message wins; the host and port are given only when it has none.
        throw DialogSaveRefused(!error.message().isEmpty() ? error.message()
                                                           : QStringLiteral("Imprimante d’étiquettes injoignable (") + printer.host + u':'
                                                                 + QString::number(printer.port) + QStringLiteral(")."));
    } catch (...) {
        throw DialogSaveRefused(QStringLiteral("L’étiquette n’a pas pu être imprimée."));
    }
}

QCoro::Task<void> openPriceLabelSheet(QWidget* context, PrintService& service, Product product, bool showExclVat)
{
    // The builder keeps a pointer to the service, not a copy, so the service must outlive the
    // dialog. The product is copied into the builder.
    PrintService* held = &service;
    std::function<QWidget*(FocusRoute*)> builder = [held, product, showExclVat](FocusRoute* route) -> QWidget* {
        return new PriceLabelDialog(route, *held, product, showExclVat);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
