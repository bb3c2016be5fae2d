/*
 * Keeps a queue of services in step with the backend and shows it as a list beside one detail. The
 * first show starts _loadList, which picks a service and then waits on _loadDetail; a click on a
 * row enters at _select and goes on to _loadDetail too. The loads write their results into the
 * page's fields and call _redraw, which rebuilds the view from those fields alone, so a change of
 * state needs a _redraw after it to be seen. Two serial numbers decide which answer may still
 * write. Validation and the report both work from the loaded detail, not from the highlighted row.
 */
#include "encodage_kolbrix/encodage_kolbrix_page.h"

#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "encodage_kolbrix/widgets/encodage_kolbrix_left_panel.h"
#include "encodage_kolbrix/widgets/encodage_kolbrix_right_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Sends no request: _listLoading starts true, so the _redraw at the end draws the progress bar,
// and the first showEvent launches the load. _column must exist before that _redraw, which adds
// the view to it.
EncodageKolbrixPage::EncodageKolbrixPage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Encodage Kolbrix"), nullptr, parent)
{
    setObjectName(QStringLiteral("encodage-page"));
    setEyebrow(QStringLiteral("Suivi opérationnel"));
    setIcon(QStringLiteral("checklist"));
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(22, 4, 22, 16);
    setBody(body);
    _redraw();
}

EncodageKolbrixPage::~EncodageKolbrixPage() = default;

void EncodageKolbrixPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Qt sends a show event each time the page comes back into view; only the first one loads, so
    // returning to the page keeps the selection and the detail.
    if (_started)
        return;
    _started = true;
    launch(this, _loadList());
}

QCoro::Task<void> EncodageKolbrixPage::_loadList()
{
    const quint64 serial = ++_listSerial;
    // What was shown goes with the queue it came from: no detail answer still on its way may show.
    ++_detailSerial;
    _listLoading = true;
    _listError.reset();
    _detailError.reset();
    _detail.reset();
    _selected.reset();
    // A _loadDetail made stale by the new serial returns without clearing this flag, so it has to
    // be cleared here, or the right panel would go on showing a load when the queue has no service
    // to select.
    _detailLoading = false;
    _redraw();
    EncodageKolbrixListResponse list;
    try {
        list = co_await guarded(this, _list.loadList());
    } catch (const Cancelled&) {
        // A cancelled load leaves without touching the fields or redrawing; it is not an error to
        // show.
        throw;
    } catch (const std::exception& error) {
        // Failures are checked for staleness like answers: if load 1 fails after load 2 has
        // started, 1 differs from _listSerial and the error is dropped instead of replacing the
        // newer load's view.
        if (serial != _listSerial)
            co_return;
        _clients.clear();
        _selected.reset();
        _detail.reset();
        _listLoading = false;
        _listError = errorText(error);
        _redraw();
        co_return;
    }
    if (serial != _listSerial)
        co_return;
    _clients = list.client;
    // Only the first client is looked at.
    if (!_clients.isEmpty() && !_clients.constFirst().prestation.isEmpty())
        _selected = _clients.constFirst().prestation.constFirst();
    // The queue is drawn before the detail is asked for, so the left panel is usable while the
    // right one still loads.
    _listLoading = false;
    _redraw();
    if (_selected)
        co_await _loadDetail(_selected->idPrestationJournaliere);
}

QCoro::Task<void> EncodageKolbrixPage::_loadDetail(qint64 signedId)
{
    const quint64 serial = ++_detailSerial;
    _detailLoading = true;
    _detailError.reset();
    _detail.reset();
    _redraw();
    // The outcome waits in locals until the serial has been checked, so a stale answer changes no
    // field. One of the two is set by then, never both.
    std::optional<EncodageKolbrixDetail> detail;
    std::optional<QString> failure;
    try {
        detail = co_await guarded(this, _list.loadDetail(signedId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // A later selection asked for another detail: this answer is stale.
    if (serial != _detailSerial)
        co_return;
    _detail = detail;
    _detailError = failure;
    _detailLoading = false;
    _redraw();
}

void EncodageKolbrixPage::_select(const EncodagePrestationListItem& item)
{
    // Set before the load starts, because _loadDetail redraws before its request and that drawing
    // must already highlight the new row.
    _selected = item;
    launch(this, _loadDetail(item.idPrestationJournaliere));
}

QCoro::Task<void> EncodageKolbrixPage::_validateSelected(WriteHandle write)
{
    // Both loads reset _detail when they start, so nothing can be validated while a detail is on
    // its way or after it failed.
    if (!_detail)
        co_return;
    // What was on screen when the office confirmed is what is processed.
    const qint64 signedId = _detail->idPrestationJournaliere;
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Confirmation"),
                                                           QStringLiteral("Es-tu certain de vouloir valider cet encodage ?"),
                                                           QStringLiteral("Oui"), QStringLiteral("Non")));
    if (!yes)
        co_return;
    try {
        co_await guarded(this, _validation.validerEncodage(write, signedId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // A lost answer is the kit's to tell, and the queue reads again.
        if (isOutcomeUnknown(error))
            throw;
        // A refusal leaves the queue, the selection and the detail as they were, so the same
        // service can be tried again.
        showSnackBar(this, QStringLiteral("Erreur validation : ") + errorText(error));
        co_return;
    }
    showSnackBar(this, QStringLiteral("Encodage validé."));
    co_await _loadList();
}

// Failures end in a snack bar and no field changes, so this needs no _redraw.
QCoro::Task<void> EncodageKolbrixPage::_shareSelectedReport()
{
    if (!_detail)
        co_return;
    const qint64 signedId = _detail->idPrestationJournaliere;
    const qint64 reportId = signedId < 0 ? -signedId : signedId;
    try {
        co_await guarded(this, _pdf.openReportPdf(this, reportId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        showSnackBar(this, QStringLiteral("Rapport indisponible : ") + errorText(error));
    }
}

// _loadList keeps the old _clients until its answer comes, which is why the loading flag is tested
// before they are counted. After a failed load the list has been cleared and the count reads 0.
QString EncodageKolbrixPage::subtitle() const
{
    // No singular form, as the office reads it everywhere.
    return _listLoading ? QStringLiteral("Chargement des encodages…") : QString::number(_clients.size()) + QStringLiteral(" clients à traiter");
}

void EncodageKolbrixPage::_redraw()
{
    setSubtitle(subtitle());
    // The old view may hold the button whose click is being handled.
    if (_content) {
        // Removing the parent also takes the old view out of _column, so the new one does not
        // share the space with it until the deferred deletion runs.
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    QWidget* content = nullptr;
    // The order matters: loading wins over an error, and an error wins over the panels. An empty
    // queue is not an error and still gets both panels.
    if (_listLoading) {
        content = new QWidget;
        content->setObjectName(QStringLiteral("encodage-loading"));
        auto* column = new QVBoxLayout(content);
        auto* progress = new QProgressBar;
        // An equal minimum and maximum of 0 makes Qt draw a busy bar without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(200);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (_listError) {
        content = (new ErrorView(ErrorView::Form::page, *_listError, [this] { launch(this, _loadList()); },
                                 QStringLiteral("Erreur lors du chargement des encodages")))
                      ->withKeys(QStringLiteral("encodage-list-error"), QStringLiteral("encodage-retry"));
    } else {
        content = new QWidget;
        content->setObjectName(QStringLiteral("encodage-panels"));
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        const std::optional<qint64> selectedId =
            _selected ? std::optional<qint64>(_selected->idPrestationJournaliere) : std::nullopt;
        row->addWidget(new EncodageKolbrixLeftPanel(
            _clients, selectedId, [this](const EncodagePrestationListItem& item) { _select(item); },
            [this] { launch(this, _loadList()); }));
        EncodageKolbrixRightPanel::State state{_detail, _selected, _detailLoading, _detailError};
        // Validated or not, an encodage whose answer never came shows as it
        // is once the queue is read again: a validated one leaves it.
        PressWrite validate{[this](WriteHandle write) { return _validateSelected(write); }, AfterUnknown::reload([this] { return _loadList(); })};
        row->addWidget(new EncodageKolbrixRightPanel(state, std::move(validate), this, [this] { launch(this, _shareSelectedReport()); }), 1);
    }
    _content = content;
    _column->addWidget(content, 1);
    content->show();
}
