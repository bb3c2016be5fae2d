/*
 * Runs the entry step of a return: a ticket number arrives typed or from the camera, is looked up
 * on the server and, when found, opens the return sheet. The dialog's state sits in _busy,
 * _scanning, _error and _pending, and _rebuild redraws what lies between the field and the closing
 * button from it, so a handler changes state first and rebuilds after. An exchange closes the
 * dialog; another ending clears the field and reloads the pending returns. Cancelled is rethrown
 * ahead of the general catches so that it is not reported as a network failure.
 */
#include "caisse/features/returns/presentation/return_banner.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "core/ui/plain_label.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/url_utils.h"
#include "core/widgets/barcode_scanner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kBannerNetworkText = QStringLiteral("Connexion indisponible. La reprise exige le réseau du magasin.");

} // namespace

ReturnBannerDialog::ReturnBannerDialog(FocusRoute* route, CaisseApi& api, QString storeName, int validityMonths,
                                       std::function<void(ExchangeCredit)> onExchange, ReturnVoucherPrint printVoucher, QWidget* parent)
    : CaisseDialogSurface(parent),
      _route(route),
      _api(api),
      _storeName(std::move(storeName)),
      _validityMonths(validityMonths),
      _onExchange(std::move(onExchange)),
      _printVoucher(std::move(printVoucher))
{
    setObjectName(QStringLiteral("caisse-return-banner"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("assignment_return"), QStringLiteral("Retour sur ticket")));
    layout->addWidget(plainLabel(QStringLiteral("Saisis le numéro imprimé sur le ticket, scanne son code-barres avec la caméra ou une douchette.")));
    layout->addWidget(plainLabel(QStringLiteral("Numéro de ticket")));
    auto* fieldRow = new QHBoxLayout;
    // The field sits outside _content, so its text and focus survive the rebuilds that run while
    // the seller types or a lookup is under way.
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("caisse-return-ticket"));
    _field->setAccessibleName(QStringLiteral("Numéro de ticket"));
    _field->setPlaceholderText(QStringLiteral("Numéro du ticket"));
    connect(_field, &QLineEdit::returnPressed, this, [this] { launch(this, _openTicketReturn()); });
    fieldRow->addWidget(_field, 1);
    auto* search = new QPushButton;
    search->setObjectName(QStringLiteral("caisse-return-search"));
    search->setToolTip(QStringLiteral("Rechercher le ticket"));
    search->setAccessibleName(QStringLiteral("Rechercher le ticket"));
    tiskrelSetButtonIcon(search, QStringLiteral("search"), 20, [](const TiskrelColors& c) { return c.primary; });
    connect(search, &QPushButton::clicked, this, [this] { launch(this, _openTicketReturn()); });
    fieldRow->addWidget(search);
    layout->addLayout(fieldRow);
    // An empty placeholder: _rebuild swaps _content for a new widget in this layout, so one must
    // already be in place before its first call.
    _content = new QWidget;
    layout->addWidget(_content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("caisse-return-banner-close"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    actions->addWidget(close);
    layout->addLayout(actions);
    // The first drawing happens before the server has answered; _pending is still unset, so the
    // list of pending returns is left out until _loadPending completes and rebuilds.
    _rebuild();
    _field->setFocus();
    launch(this, _loadPending());
}

QString ReturnBannerDialog::_formatAt(const QString& createdAt)
{
    if (createdAt.isEmpty())
        return QStringLiteral("Retour en attente");
    // Two formats are tried in turn, with milliseconds and without; a text that neither reads gets
    // the same wording as an empty one.
    QDateTime at = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(createdAt, Qt::ISODate);
    if (!at.isValid())
        return QStringLiteral("Retour en attente");
    // The conversion can move the day as well as the hour: 22:30 UTC on the last day of a month
    // shows as 00:30 on the 1st at a till two hours ahead.
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("Retour du ") + local.toString(QStringLiteral("dd/MM")) + QStringLiteral(" à ") + local.toString(QStringLiteral("HH:mm"));
}

QCoro::Task<void> ReturnBannerDialog::_loadPending()
{
    QList<Json> pending;
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_api).pendingReturns();
        const Json listed = co_await guarded(this, std::move(asking));
        // Entries that are not objects are dropped here, because _rebuild reads its fields by name
        // from what is kept.
        for (const Json& entry : listed)
            if (entry.is_object())
                pending.append(entry);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A failed load looks like an empty list and leaves _error alone: the ticket lookup does
        // not depend on it and stays usable.
        pending.clear();
    }
    _pending = pending;
    _rebuild();
}

QCoro::Task<void> ReturnBannerDialog::_openTicketReturn()
{
    const QString number = _field->text().trimmed();
    // Enter, the search button and the camera all end here, so this check is what refuses a second
    // lookup while one runs. A blank field does nothing.
    if (_busy || number.isEmpty())
        co_return;
    _busy = true;
    _error.reset();
    _rebuild();
    // Stays empty on failure, which is how the code after the try knows whether there is a ticket
    // to open. A refusal shows the server's message; another exception, whether from the request
    // or from reading the answer, shows the network text.
    std::optional<SaleResult> sale;
    try {
        QCoro::Task<Json> looking = TerminalSalesService(_api).lookup(number);
        const Json found = co_await guarded(this, std::move(looking));
        sale = SaleResult::fromJson(found);
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kBannerNetworkText;
    }
    // _busy covers the lookup alone. It drops before the sheet opens, and the same rebuild shows
    // the error or enables the search button again.
    _busy = false;
    _rebuild();
    if (!sale)
        co_return;
    QCoro::Task<bool> returning = openReturnSheet(this, _api, *sale, _storeName, _onExchange, _printVoucher, _validityMonths);
    const bool exchanged = co_await guarded(this, std::move(returning));
    // True means an exchange, whose credit openReturnSheet has already handed to _onExchange, so
    // all that is left is to close this dialog.
    if (exchanged) {
        if (_route)
            _route->close();
        co_return;
    }
    // After a recorded or abandoned return the dialog stays open for the next ticket. The list is
    // read again because the return just sent may itself have been left pending.
    _field->clear();
    co_await _loadPending();
}

QCoro::Task<void> ReturnBannerDialog::_resolve(QString returnUuid)
{
    _error.reset();
    _rebuild();
    QCoro::Task<std::optional<ReturnOutcome>> resolving = resolvePendingReturn(_api, returnUuid);
    const std::optional<ReturnOutcome> outcome = co_await guarded(this, std::move(resolving));
    // An empty result means that no usable answer came. A refusal by the server is not empty: it
    // comes as an outcome in state "failed" and goes on to the outcome dialog below.
    if (!outcome) {
        _error = kBannerNetworkText;
        _rebuild();
        co_return;
    }
    // The list is refreshed before the outcome is shown, so the dialog underneath is up to date
    // while the seller reads it.
    co_await _loadPending();
    QCoro::Task<void> showing = showReturnOutcome(this, *outcome, _printVoucher, _storeName);
    co_await guarded(this, std::move(showing));
}

void ReturnBannerDialog::_handleScannedCode(const QString& code)
{
    const QDateTime now = Clock::nowUtc();
    // Milliseconds are scaled to microseconds for the comparison: after 1,199 ms, 1,199,000 is
    // below 1,200,000 and the code is dropped; after 1,200 ms it passes. A dropped code does not
    // move _lastScanAt, so a ticket held in front of the camera is accepted again once the window
    // has passed.
    if (_lastScanAt && _lastScanAt->msecsTo(now) * 1000 < kTicketScanWindowMicros)
        return;
    // A code seen while a lookup runs still moves the window.
    _lastScanAt = now;
    if (_busy)
        return;
    // The beep marks an accepted code. From here a scan follows the same path as a typed number.
    QApplication::beep();
    _field->setText(code);
    launch(this, _openTicketReturn());
}

void ReturnBannerDialog::_openScanner()
{
    _scanning = true;
    _error.reset();
    // The camera view is made on the first opening and reused later, so its two signals are
    // connected once and a detection is not handled twice.
    if (!_camera) {
        _camera = new BarcodeCameraView({BarcodeFormat::code128}, 170, this);
        _camera->setObjectName(QStringLiteral("caisse-return-camera"));
        connect(_camera, &BarcodeCameraView::detected, this, [this](const QString& code) {
            const QString trimmed = code.trimmed();
            if (!trimmed.isEmpty())
                _handleScannedCode(trimmed);
        });
        connect(_camera->scanner(), &BarcodeScanner::failed, this, [this] { _onScannerFailed(); });
    }
    _rebuild();
}

void ReturnBannerDialog::_onScannerFailed()
{
    // A failure that arrives after the seller closed the camera is ignored; otherwise it would put
    // an error on a screen that no longer scans.
    if (!_scanning)
        return;
    _scanning = false;
    // Whatever the failure, the seller types the number instead.
    const BarcodeScanner::Error error = _camera ? _camera->scanner()->lastError() : BarcodeScanner::Error::none;
    _error = error == BarcodeScanner::Error::permissionDenied
                 ? QStringLiteral("Accès à la caméra refusé. Autorise-la pour scanner, ou saisis le numéro.")
             : error == BarcodeScanner::Error::noCamera ? QStringLiteral("Aucune caméra disponible sur ce poste : saisis le numéro du ticket.")
                                                        : QStringLiteral("Caméra indisponible : saisis le numéro du ticket.");
    _rebuild();
}

void ReturnBannerDialog::_closeScanner()
{
    _scanning = false;
    _rebuild();
}

void ReturnBannerDialog::_rebuild()
{
    // The camera view outlives the content it is shown in. It must move back to the dialog before
    // the old content is deleted, as a child would be destroyed with its parent and leave _camera
    // dangling.
    if (_camera) {
        _camera->setParent(this);
        _camera->hide();
    }
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    // replaceWidget hands back the old layout item, which the caller has to delete, but not the
    // widget. The widget is hidden now and deleted later, because this call may come from a click
    // on one of its own buttons.
    delete layout()->replaceWidget(_content, content);
    _content->hide();
    _content->deleteLater();
    _content = content;

    auto* scanRow = new QHBoxLayout;
    auto* toggle = new QPushButton(_scanning ? QStringLiteral("Fermer la caméra") : QStringLiteral("Scanner"));
    toggle->setObjectName(QStringLiteral("toggle-ticket-scanner"));
    tiskrelSetButtonIcon(toggle, _scanning ? QStringLiteral("close") : QStringLiteral("qr_code_scanner"), 18,
                         [](const TiskrelColors& c) { return c.primary; });
    connect(toggle, &QPushButton::clicked, this, [this] { _scanning ? _closeScanner() : _openScanner(); });
    scanRow->addWidget(toggle);
    auto* hint = plainLabel(_scanning ? QStringLiteral("Vise le code-barres du ticket.") : QStringLiteral("Douchette : scanne puis laisse la saisie finir."));
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    scanRow->addWidget(hint, 1);
    body->addLayout(scanRow);
    if (_scanning && _camera) {
        body->addWidget(_camera);
        _camera->show();
    }
    if (_error) {
        auto* error = plainLabel(*_error);
        error->setObjectName(QStringLiteral("caisse-return-banner-error"));
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        body->addWidget(error);
    }
    // A list not loaded yet and an empty one both draw nothing.
    if (_pending && !_pending->isEmpty()) {
        auto* heading = plainLabel(QStringLiteral("Retours en attente de confirmation"));
        heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
        body->addWidget(heading);
        for (const Json& entry : *_pending) {
            auto* row = new QHBoxLayout;
            row->addWidget(new TiskrelIconLabel(QStringLiteral("pending"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->addWidget(plainLabel(_formatAt(caisse_json::optionalText(entry, "created_at").value_or(QString()))));
            if (const std::optional<QString> failure = caisse_json::optionalText(entry, "error")) {
                auto* line = plainLabel(*failure);
                // Limits the failure text to about two lines: with a line spacing of 16 pixels the
                // label is at most 34 high.
                line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
                TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
                texts->addWidget(line);
            }
            row->addLayout(texts, 1);
            const QString uuid = caisse_json::optionalText(entry, "return_uuid").value_or(QString());
            auto* replay = new QPushButton(QStringLiteral("Rejouer"));
            replay->setObjectName(QStringLiteral("caisse-return-replay-") + uuid);
            // The uuid is captured by value, since _pending is replaced on reload while this
            // button may still exist.
            connect(replay, &QPushButton::clicked, this, [this, uuid] { launch(this, _resolve(uuid)); });
            row->addWidget(replay);
            body->addLayout(row);
        }
    }
    // Widgets placed through nested layouts are direct children of content too, so one pass shows
    // them. The camera is skipped, as the scanning branch above has already shown it.
    for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != _camera)
            child->show();
    content->show();
    _field->setEnabled(true);
    // The search button is not kept as a member, so it is found again by its object name.
    for (QPushButton* search : findChildren<QPushButton*>(QStringLiteral("caisse-return-search")))
        search->setEnabled(!_busy);
    if (_route) {
        // The layout has to be activated first so that the height is measured on the new content;
        // the route is then laid out again around the new size.
        layout()->activate();
        setFixedHeight(layout()->totalHeightForWidth(width()));
        _route->relayout();
    }
}

QCoro::Task<void> showReturnBanner(QWidget* context, CaisseApi& api, QString storeName, std::function<void(ExchangeCredit)> onExchange,
                                   ReturnVoucherPrint printVoucher, int validityMonths)
{
    // The builder keeps the address of the API, not a copy, so the API must outlive the dialog.
    // Its other captures are copies.
    CaisseApi* held = &api;
    std::function<QWidget*(FocusRoute*)> builder = [held, storeName, onExchange, printVoucher, validityMonths](FocusRoute* route) -> QWidget* {
        return new ReturnBannerDialog(route, *held, storeName, validityMonths, onExchange, printVoucher);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
