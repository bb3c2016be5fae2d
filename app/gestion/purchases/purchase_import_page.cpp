/*
 * Keeps the page's state in the current job, the last error and the chosen file name, and rebuilds
 * the visible sections from them in _redraw after each change. Choosing a file sends its bytes and
 * stores the job that comes back; confirming sends that job's id, stores the new answer and starts
 * polling. A poll replaces the job and arms the single-shot timer again only while the status is
 * pending or running. Preview and confirm share one press key, and isBusy, the buttons and the
 * busy bar all follow that key.
 */
#include "gestion/purchases/purchase_import_page.h"

#include "core/http/backend_answer.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "gestion/widgets/press_refusal.h"
#include "core/utils/url_utils.h"
#include "core/widgets/notices.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "gestion/purchases/purchase_rules.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The job of an import answer: an answer without one is a failure, never a
// job without id whose confirmation would go to "/purchase-imports/null".
Json importJobOf(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    // A list, a string or a missing "data" is refused as well, since the page later looks up "id"
    // and "status" by key.
    if (!data.is_object())
        throw FormatException(backend::unexpectedAnswer());
    return data;
}

// The job a write answers with: an answer without it fails as a refusal does.
QCoro::Task<Json> importJobAnswered(QCoro::Task<Json> sent)
{
    const Json answer = co_await std::move(sent);
    // The job is returned as a copy, so it outlives the answer, which dies with this coroutine's
    // frame.
    co_return importJobOf(answer);
}

QLabel* importText(const QString& text, const QString& key = {}, bool bold = false)
{
    auto* label = new QLabel(text);
    if (!key.isEmpty())
        label->setObjectName(key);
    // File names and server texts are shown literally: left to guess, a QLabel could render a text
    // with tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// A count the job may lack: its text, else "—".
QString importCount(const Json& job, const char* key)
{
    const Json& value = json::at(job, key);
    // Only null counts as lacking; a count of 0 goes through textOf like any other number.
    return value.is_null() ? QStringLiteral("—") : json::textOf(value);
}

// Differs from importCount in giving an empty text for a missing value, so a preview row shows a
// gap where the metrics show a dash.
QString importValue(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_null() ? QString() : json::textOf(value);
}

} // namespace

PurchaseImportPage::PurchaseImportPage(WorkspaceService workspace, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Importer des achats"), nullptr, parent), _workspace(std::move(workspace))
{
    setObjectName(QStringLiteral("purchase-import-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("upload_file"));
    _pollTimer = new QTimer(this);
    // One shot per arming: _poll starts the timer again only after its answer has come, so a slow
    // answer cannot let timed looks pile up.
    _pollTimer->setSingleShot(true);
    connect(_pollTimer, &QTimer::timeout, this, &PurchaseImportPage::poll);

    auto* fileBox = new QWidget;
    auto* fileColumn = new QVBoxLayout(fileBox);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    _fileLabel = importText(QString(), QStringLiteral("import-file-name"));
    fileColumn->addWidget(_fileLabel);
    _fileButton = new QPushButton;
    _fileButton->setObjectName(QStringLiteral("import-choose-file"));
    TiskrelTheme::setVariant(_fileButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_fileButton, QStringLiteral("attach_file"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The button and chooseFile() run the same coroutine with the same options, so both count as
    // the one shared press.
    onPressRun(_fileButton, this, [this](WriteHandle write) { return _chooseFile(write); }, _previewOptions());
    fileColumn->addWidget(_fileButton, 0, Qt::AlignLeft);
    _uploading = tiskrelBusyBar(fileBox, "import-uploading");
    _uploading->setMaximumHeight(4);
    fileColumn->addWidget(_uploading);
    _fileSection = new TiskrelWorkspaceSection(QStringLiteral("Fichier fournisseur"), QStringLiteral("CSV Cebeo ou export JSON Light Elec"),
                                               QStringLiteral("description"), fileBox);

    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(16, 8, 16, 24);
    _column->setSpacing(8);
    _column->addWidget(_fileSection);
    // The stretch stays last: _redraw inserts its sections by index, always above it, which keeps
    // them packed at the top.
    _column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner, 960));
    setBody(scroll);
    // Must come last: it fills the label, button and busy bar made above and places its sections
    // around _fileSection.
    _redraw();
}

PurchaseImportPage::~PurchaseImportPage() = default;

bool PurchaseImportPage::pollArmed() const { return _pollTimer->isActive(); }

// Empty without a job, so comparisons with a status name are then simply false.
QString PurchaseImportPage::_status() const { return _job ? json::text(*_job, "status") : QString(); }

bool PurchaseImportPage::_running() const
{
    const QString status = _status();
    // A pending job counts as running, so the page already polls, and blocks a change of file,
    // before the work has started.
    return _job && (status == u"pending" || status == u"running");
}

int PurchaseImportPage::step() const
{
    if (!_job)
        return 1;
    // A failed job stays at step 2 with the preview, pending and running ones, because it can be
    // confirmed again from there.
    return _status() == u"completed" ? 3 : 2;
}

QPair<QString, QString> PurchaseImportPage::statusTexts(const QString& status)
{
    if (status == u"preview")
        return {QStringLiteral("Vérifier les commandes"), QStringLiteral("Aucun achat créé avant confirmation.")};
    if (status == u"pending")
        return {QStringLiteral("Traitement des commandes"), QStringLiteral("Le traitement va démarrer.")};
    if (status == u"running")
        return {QStringLiteral("Traitement des commandes"), QStringLiteral("Vous pouvez suivre l’avancement ci-dessous.")};
    if (status == u"completed")
        return {QStringLiteral("Import terminé"), QStringLiteral("Les commandes ont été traitées.")};
    if (status == u"failed")
        return {QStringLiteral("Vérifier les commandes"), QStringLiteral("Le traitement a rencontré une erreur.")};
    // A status not listed above, or none, gets the checking title without a subtitle.
    return {QStringLiteral("Vérifier les commandes"), QString()};
}

namespace {

// The preview and the confirm are one action: the page follows one job.
const QString kImportWrite = QStringLiteral("purchase-import");

} // namespace

// Starts the button's action from code. No button is passed, but the key is the same, so isBusy
// sees this press too.
void PurchaseImportPage::chooseFile() { runPress(nullptr, this, [this](WriteHandle write) { return _chooseFile(write); }, _previewOptions()); }

// True during a preview as well as during a confirm, since both run under kImportWrite.
bool PurchaseImportPage::isBusy() const { return isPressRunning(this, kImportWrite); }

PressOptions PurchaseImportPage::_previewOptions()
{
    // The busy callback ignores its flag: _redraw asks isBusy itself, so one redraw at each change
    // updates the file button, the busy bar and the save bar.
    return {.unknown = AfterUnknown::nothingToRead("a preview records no order until it is confirmed: the file chosen again is previewed anew"),
            .key = kImportWrite,
            .busy = [this](bool) { _redraw(); }};
}

PressOptions PurchaseImportPage::_confirmOptions()
{
    // A confirm whose answer never came reads the job again, which says
    // whether it runs, before the confirm is offered again.
    return {.unknown = AfterUnknown::reload([this] { return _poll(); }), .key = kImportWrite, .busy = [this](bool) { _redraw(); }};
}

QCoro::Task<void> PurchaseImportPage::_chooseFile(WriteHandle write)
{
    // The file button is disabled while a job runs, but chooseFile() can be called without it, so
    // the check is repeated here.
    if (_running())
        co_return;
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{QStringLiteral("Commandes fournisseur (*.csv *.json)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir un fichier"), filters);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    // Leaving the dialog without a file keeps the present job and error, because the state is
    // cleared only after this point.
    if (!path || path->isEmpty())
        co_return;
    // A look armed for the former job must not fire once another job takes its place.
    _pollTimer->stop();
    // Only the base name goes to the server, under either separator.
    const QString name = url::baseName(*path);
    _fileName = name;
    _job.reset();
    _error.reset();
    QFile file(*path);
    // An unreadable file ends here with its name and an error shown but no job, so the page stands
    // at step 1 without a save bar.
    if (!file.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("Le fichier ") + name + QStringLiteral(" ne peut pas être lu.");
        _redraw();
        co_return;
    }
    // The whole content is in memory before the wait begins, so the upload no longer depends on
    // the file on disk.
    const QByteArray bytes = file.readAll();
    file.close();
    // Shows the new name and removes the former job's sections before the upload, so old orders
    // are not on screen while the new file is read.
    _redraw();
    // The call runs on a copy held in this coroutine's frame, not on the page's member.
    const WorkspaceService workspace = _workspace;
    // A refusal shows above the steps.
    const std::optional<Json> answer =
        co_await answerOrRefusalTold<Json>(this, importJobAnswered(workspace.previewPurchaseImport(write, name, bytes)), _tellRefusal());
    // Without an answer the job stays empty, as cleared above, and the redraw shows the message
    // stored by _tellRefusal.
    if (answer)
        _job = *answer;
    _redraw();
}

// The returned function only stores the message. Both callers redraw after their await, and that
// is what puts the notice on screen.
std::function<void(const std::exception&)> PurchaseImportPage::_tellRefusal()
{
    return [this](const std::exception& failure) { _error = settingsError(failure); };
}

void PurchaseImportPage::confirm() { runPress(nullptr, this, [this](WriteHandle write) { return _confirm(write); }, _confirmOptions()); }

QCoro::Task<void> PurchaseImportPage::_confirm(WriteHandle write)
{
    // There is nothing to confirm until a preview has answered, and the id below is read from the
    // job without another check.
    if (!_job)
        co_return;
    // Clears the message of an earlier attempt and redraws, so that it does not stay up while the
    // new confirm is waiting.
    _error.reset();
    _redraw();
    const WorkspaceService workspace = _workspace;
    // Read before the wait, so the confirm names the job that was on screen when the press ran.
    const QString id = json::textOf(json::at(*_job, "id"));
    const std::optional<Json> answer = co_await answerOrRefusalTold<Json>(this, importJobAnswered(workspace.confirmPurchaseImport(write, id)), _tellRefusal());
    // After a refusal the previous job is kept, so its section and its confirm or retry button
    // remain for another attempt.
    if (answer)
        _job = *answer;
    _redraw();
    // The first look follows at once instead of after the timer's delay. If the job has already
    // ended, that look arms nothing further.
    if (answer)
        poll();
}

void PurchaseImportPage::poll() { launch(this, _poll()); }

// One look at the job, shared by the timer, the refresh button, a successful confirm and the
// reload after a confirm with an unknown outcome.
QCoro::Task<void> PurchaseImportPage::_poll()
{
    // A look asked for by hand replaces the armed one; otherwise the timer would fire as well and
    // two chains of looks could run side by side.
    _pollTimer->stop();
    if (!_job)
        co_return;
    const WorkspaceService workspace = _workspace;
    const QString id = json::textOf(json::at(*_job, "id"));
    try {
        const Json answer = co_await guarded(this, workspace.purchaseImport(id));
        // The whole job is replaced, so status, counts and error always come from the same answer.
        // An answer without a job throws and ends in the catch-all below.
        _job = importJobOf(answer);
        _redraw();
        if (_running())
            _pollTimer->start(kPurchaseImportPoll.ms());
    } catch (const Cancelled&) {
        // Passed on untouched, so that the catch-all below does not turn a cancelled wait into an
        // error message on the page.
        throw;
    } catch (...) {
        // The last known job stays on screen and the timer is not armed again. If that job was
        // still running, its refresh button starts the next look.
        _error = settingsError(std::current_exception());
        _redraw();
    }
}

QWidget* PurchaseImportPage::_steps() const
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("import-steps"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QStringList labels{QStringLiteral("Fichier"), QStringLiteral("Vérification"), QStringLiteral("Import terminé")};
    const int current = step();
    for (int i = 0; i < labels.size(); ++i) {
        const int number = i + 1;
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("import-step-%1").arg(number));
        chip->setProperty("current", number == current);
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 4, 12, 4);
        chipRow->setSpacing(6);
        // With step() at 2, chip 1 gets the check mark, chips 2 and 3 the open circle, and chip 2
        // alone is bold and filled.
        chipRow->addWidget(new TiskrelIconLabel(number < current ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), 16));
        chipRow->addWidget(importText(QString::number(number) + QStringLiteral(". ") + labels.at(i), {}, number == current));
        // The values are captured by copy because the loop variables are gone when the style is
        // applied again later.
        TiskrelTheme::keepFresh(chip, [chip, number, current] {
            const TiskrelColors& c = TiskrelTheme::colors(chip);
            const QColor fill = number == current ? c.primaryContainer : c.surfaceContainerHigh;
            // The selector names the chip itself: QLabel derives from QFrame, so a plain QFrame
            // rule would paint the same background behind the labels inside.
            chip->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 14px; }").arg(chip->objectName(), fill.name()));
        });
        layout->addWidget(chip);
    }
    layout->addStretch();
    return row;
}

// Needs a job: _job is dereferenced without a check, and _redraw calls this only when there is
// one.
QWidget* PurchaseImportPage::_jobSection() const
{
    const Json& job = *_job;
    const QString status = _status();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* metrics = new QHBoxLayout;
    metrics->addWidget(new TiskrelMetric(QStringLiteral("Commandes"), importCount(job, "orders_total"), QStringLiteral("receipt_long")));
    metrics->addWidget(new TiskrelMetric(QStringLiteral("Articles"), importCount(job, "lines_total"), QStringLiteral("inventory_2")));
    column->addLayout(metrics);
    if (_running()) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("import-progress"));
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        const std::optional<double> total = json::doubleOf(json::at(job, "orders_total"));
        // A share is drawn only for a running job with a total above zero, which also keeps the
        // division below from dividing by zero.
        if (status == u"running" && total && *total > 0) {
            const double share = std::clamp(json::doubleOf(json::at(job, "orders_processed")).value_or(0) / *total, 0.0, 1.0);
            bar->setRange(0, 1000);
            // Scaled to 1000 steps and rounded: 3 orders out of 8 give 0.375 and so 375. A missing
            // processed count gives 0, and a count above the total stays at 1000.
            bar->setValue(int(share * 1000 + 0.5));
        } else {
            // An empty range makes QProgressBar show a moving busy indicator, used while the job
            // is pending or its total is unknown.
            bar->setRange(0, 0);
        }
        column->addWidget(bar);
        // A missing processed count reads as 0 but a missing total as a dash, so a job with
        // neither shows "0 / — commande(s)".
        const Json& processed = json::at(job, "orders_processed");
        column->addWidget(importText((processed.is_null() ? QStringLiteral("0") : json::textOf(processed)) + QStringLiteral(" / ") +
                                         importCount(job, "orders_total") + QStringLiteral(" commande(s)"),
                                     QStringLiteral("import-processed")));
        auto* refresh = new QPushButton(QStringLiteral("Actualiser le traitement"));
        refresh->setObjectName(QStringLiteral("import-refresh"));
        TiskrelTheme::setVariant(refresh, QStringLiteral("text"));
        connect(refresh, &QPushButton::clicked, this, &PurchaseImportPage::poll);
        column->addWidget(refresh, 0, Qt::AlignLeft);
    }
    // This error belongs to the job itself and is shown whatever the status; _error, shown above
    // the file section, is about the page's own requests.
    const Json& error = json::at(job, "error");
    if (!error.is_null()) {
        auto* notice = new TiskrelNotice(json::textOf(error), true);
        notice->setObjectName(QStringLiteral("import-job-error"));
        column->addWidget(notice);
    }
    const auto [title, subtitle] = statusTexts(status);
    // Pending and running share the sync icon; a preview or an unlisted status falls through to
    // fact_check.
    const QString icon = status == u"completed" ? QStringLiteral("task_alt")
                         : status == u"failed"  ? QStringLiteral("error_outline")
                         : _running()           ? QStringLiteral("sync")
                                                : QStringLiteral("fact_check");
    auto* section = new TiskrelWorkspaceSection(title, subtitle, icon, box);
    section->setObjectName(QStringLiteral("import-job"));
    return section;
}

QWidget* PurchaseImportPage::_previewSection() const
{
    const Json preview = json::objectAt(json::objectAt(*_job, "result"), "preview");
    const QList<Json> orders = purchase::maps(json::at(preview, "orders"));
    // No section for a job without orders to preview: _redraw takes the null and leaves that slot
    // empty.
    if (orders.isEmpty())
        return nullptr;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const Json& order : orders) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("import-preview-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(importText(importValue(order, "number"), {}, true));
        // A date of "2024-03-05" with 4 lines reads "2024-03-05 · 4 ligne(s)"; without a date the
        // text begins at the dot.
        texts->addWidget(importText(importValue(order, "date") + QStringLiteral(" · ") + importValue(order, "lines") + QStringLiteral(" ligne(s)")));
        line->addLayout(texts, 1);
        line->addWidget(importText(importValue(order, "total"), QStringLiteral("import-preview-total"), true), 0, Qt::AlignRight | Qt::AlignVCenter);
        column->addWidget(row);
    }
    auto* section = new TiskrelWorkspaceSection(QStringLiteral("Aperçu du fichier"), QString(), QStringLiteral("list_alt"), box);
    section->setObjectName(QStringLiteral("import-preview"));
    return section;
}

// Brings the whole page in line with the state. The sections are built anew each time, while the
// file section stays and the save bar is rebuilt only when its kind changes.
void PurchaseImportPage::_redraw()
{
    const auto replace = [this](QPointer<QWidget>& slot, QWidget* widget, QWidget* after) {
        if (slot) {
            _column->removeWidget(slot);
            // Hidden at once because deleteLater frees it only back in the event loop; deleting it
            // directly could destroy a widget that is still handling an event.
            slot->hide();
            slot->deleteLater();
        }
        slot = widget;
        if (widget)
            _column->insertWidget(after ? _column->indexOf(after) + 1 : 0, widget);
    };
    // The calls run from top to bottom, so each anchor is already the new widget when the next one
    // is placed under it. With a notice, the steps take index 0, the notice 1, the file section 2,
    // the job 3 and the preview 4.
    replace(_stepsShown, _steps(), nullptr);
    QWidget* notice = nullptr;
    if (_error) {
        notice = new TiskrelNotice(*_error, true);
        notice->setObjectName(QStringLiteral("import-error"));
    }
    replace(_noticeShown, notice, _stepsShown);
    replace(_jobShown, _job ? _jobSection() : nullptr, _fileSection);
    replace(_previewShown, _job ? _previewSection() : nullptr, _jobShown ? _jobShown.data() : _fileSection);

    _fileLabel->setText(_fileName.value_or(QStringLiteral("Sélectionnez un fichier pour vérifier les commandes avant leur import.")));
    _fileButton->setText(_job ? QStringLiteral("Changer de fichier") : QStringLiteral("Choisir un fichier"));
    const bool busy = isBusy();
    // The file cannot be changed during a preview or a confirm, nor while the job is still being
    // processed.
    setPressEnabled(_fileButton, !busy && !_running());
    _uploading->setVisible(busy);

    // The bar: none without a job or while it runs.
    const QString status = _status();
    // Completed gives "done", failed "retry" and any other status that is not running "confirm".
    // Without a job the kind stays empty and there is no bar.
    QString kind;
    if (_job && !_running())
        kind = status == u"completed" ? QStringLiteral("done") : status == u"failed" ? QStringLiteral("retry") : QStringLiteral("confirm");
    // The bar is kept while its kind is unchanged, so the redraws set off by a confirm's own busy
    // callback do not replace the button being pressed.
    if (kind != _barKind) {
        _barKind = kind;
        // Dropped first, so that an empty kind passes null to setBottomBar and the page is left
        // without a bar.
        _saveBar = nullptr;
        if (kind == u"done")
            _saveBar = new TiskrelSaveBar(QStringLiteral("Voir les achats"), [this] { closePageWithResult(this, true); }, false,
                                          QStringLiteral("Les achats sont disponibles."), QStringLiteral("arrow_forward"),
                                          QStringLiteral("import-done"));
        else if (!kind.isEmpty())
            _saveBar = new TiskrelSaveBar(kind == u"retry" ? QStringLiteral("Réessayer l’import") : QStringLiteral("Confirmer l’import"),
                                          {}, false, QString(), QStringLiteral("check"), QStringLiteral("import-confirm"));
        setBottomBar(_saveBar);
        // Confirm and retry bars are made with an empty callback and wired here, so that the press
        // carries a write handle and the shared key. A retry confirms the same job id again.
        if (_saveBar && kind != u"done")
            onPressRun(_saveBar->button(), this, [this](WriteHandle write) { return _confirm(write); }, _confirmOptions());
    }
    if (_saveBar) {
        // Written at each redraw because the bar may outlive the job it was made for, for example
        // when a retry answers with other counts. A bar of these kinds implies a job, so the
        // dereference holds.
        if (kind != u"done")
            _saveBar->hint()->setText(importCount(*_job, "orders_total") + QStringLiteral(" commande(s) · ") + importCount(*_job, "lines_total") +
                                      QStringLiteral(" article(s)"));
        _saveBar->setSaving(busy);
    }
}
