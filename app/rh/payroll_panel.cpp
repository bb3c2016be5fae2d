/*
 * Reads one month of payroll data from the service, lays it out as a scrolling page and sends the
 * writes that can be pressed there. reload() is the hub: it settles the month, makes five reads,
 * keeps the answer in _data and gives the load area a page built anew by _content(). The static
 * functions turn the server's JSON into shown text and keep no state. A write that goes through
 * ends in reload() again, awaited by _pressed() for the page's own buttons and started alongside
 * by _write() for the dialogs.
 */
#include "rh/payroll_panel.h"

#include "core/ui/layouts.h"
#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/workspace.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/services/rh_vocabulary.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPayrollDot = QStringLiteral(" · ");

// Service and period come in by value: a coroutine copies such parameters into its frame, so they
// stay valid across each await whatever happens to the caller's own. Only the statistics are bound
// to the period, the four other reads take no dates. A read that throws ends the chain, and no
// half-filled data is returned.
QCoro::Task<RhPayrollData> rhPayrollOf(RhService service, TiskrelDateRange period)
{
    // Each request only once the one before it has answered.
    RhPayrollData data;
    data.statistics = co_await service.statistics(rhDay(period.start), rhDay(period.end));
    data.periods = co_await service.payrollPeriods();
    data.audit = co_await service.audit();
    data.profiles = co_await service.payrollExportProfiles();
    data.exports = co_await service.payrollExports();
    co_return data;
}

} // namespace

PayrollPanel::PayrollPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-payroll"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    // Last, because a QCoro task runs at once up to its first suspension, and reload() uses _area
    // from its first line.
    launch(this, reload());
}

TiskrelDateRange PayrollPanel::period()
{
    // Kept once set, so that closeMonth() and generate() work on the same month as the figures on
    // screen. A panel opened on 31 January and still open on 1 February goes on reading, closing
    // and exporting January; a new panel takes February.
    if (!_period) {
        const QDate today = Clock::now().date();
        _period = TiskrelDateRange{rhMonthFirst(today), rhMonthLast(today)};
    }
    return *_period;
}

QCoro::Task<void> PayrollPanel::reload()
{
    QCoro::Task<std::optional<RhPayrollData>> loading = _area->load(rhPayrollOf(_service, period()));
    const std::optional<RhPayrollData> loaded = co_await std::move(loading);
    // With no value nothing is drawn from here and _data keeps the answer of the last completed
    // load.
    if (!loaded)
        co_return;
    // Stored before drawing: _content() takes no argument and reads _data alone.
    _data = *loaded;
    _area->showContent(_content());
}

QString PayrollPanel::hours(const Json& seconds)
{
    // Tenths of an hour on the exact quotient, half away from zero, as on
    // paper (900 s: 0,3 h); no number reads as none.
    const exact::Decimal value = exact::Decimal::fromJson(seconds).value_or(exact::Decimal());
    // The quotient comes back as an integer scaled by ten: 5400 s is 1.5 h, so 15, and of(15, 1)
    // reads that as 1.5 again for "1,5 h". The arithmetic stays decimal, so a half such as 0.25 h
    // is met exactly and not missed by a binary fraction. A division without a result counts as 0.
    const qint64 tenths = value.dividedBy(exact::Decimal::of(3600), 1).value_or(0);
    return figures::withUnit(figures::fixed(exact::Decimal::of(tenths, 1), 1), QStringLiteral("h"));
}

// Integer division drops the rest, where hours() rounds: 7199 s gives "1" here but "2,0 h" there.
// A value that is no integer counts as 0. The unit is left to the caller.
QString PayrollPanel::wholeHours(const Json& seconds) { return figures::whole(json::intOf(seconds).value_or(0) / 3600); }

QString PayrollPanel::cost(const Json& amount)
{
    // The test is on the optional, not on the amount, so 0 cents is still shown as money. The
    // empty text tells tiles() to leave the cost out.
    const std::optional<qint64> cents = exact::centsOfJson(amount);
    return cents ? figures::money(*cents) : QString();
}

// Null or blank reads "0". A text that is no number passes through rhFigure() as received, so the
// result is for display, not for reckoning.
QString PayrollPanel::countOf(const Json& object, const char* key) { return rhFigure(json::at(object, key), QStringLiteral("0")); }

QList<std::array<QString, 3>> PayrollPanel::tiles(const Json& totals)
{
    // The order is part of the result: _content() numbers the tiles by position in their object
    // names, 0 to 6 here. The optional cost comes last, as 7, so its absence renumbers nothing.
    QList<std::array<QString, 3>> list{
        {QStringLiteral("Heures normales"), hours(json::at(totals, "normal_seconds")), QStringLiteral("schedule")},
        {QStringLiteral("Heures supplémentaires"), hours(json::at(totals, "overtime_seconds")), QStringLiteral("more_time")},
        {QStringLiteral("Retards"), hours(json::at(totals, "late_seconds")), QStringLiteral("timer_off")},
        {QStringLiteral("Congés approuvés"), figures::withUnit(countOf(totals, "approved_leave_days"), QStringLiteral("j")), QStringLiteral("beach_access")},
        {QStringLiteral("Validations"), countOf(totals, "validations"), QStringLiteral("fact_check")},
        {QStringLiteral("Formations terminées"), countOf(totals, "trainings_completed"), QStringLiteral("school")},
        {QStringLiteral("Certificats expirés"), countOf(totals, "certificates_expired"), QStringLiteral("workspace_premium")},
    };
    // Only with an amount: a null or a word is no cost to show.
    const QString amount = cost(json::at(totals, "estimated_internal_cost"));
    if (!amount.isEmpty())
        list.append({QStringLiteral("Coût interne estimé"), amount, QStringLiteral("euro")});
    return list;
}

QString PayrollPanel::workerSubtitle(const Json& row)
{
    // The total is cut to whole hours, overtime and lateness keep a tenth: 5400 s worked, 900 s
    // extra and 5400 s late begin "1 h · 0,3 h suppl. · 1,5 h retard". The first unit is written
    // here because wholeHours() gives none, while hours() brings its own.
    return wholeHours(json::at(row, "worked_seconds")) + QStringLiteral(" h · ") + hours(json::at(row, "overtime_seconds")) +
           QStringLiteral(" suppl. · ") + hours(json::at(row, "late_seconds")) + QStringLiteral(" retard · ") +
           countOf(row, "anomalies") + QStringLiteral(" anomalie(s)");
}

QString PayrollPanel::profileSubtitle(const Json& profile)
{
    // The provider by the name its list shows ("SD Worx"); an unknown code as received.
    QString provider = json::text(profile, "provider");
    // The loop runs on after a match and then compares the remaining codes with the name just set.
    // That holds as long as no shown name equals a later code.
    for (const auto& [code, name] : providers())
        if (code == provider)
            provider = name;
    // Anything but a true "active" reads as archived. _content() makes the same test before it
    // offers "Générer", so the text and the button agree.
    return provider + QStringLiteral(" · version ") + json::text(profile, "version") + QLatin1Char(' ') +
           (json::isTrue(profile, "active") ? QString() : QStringLiteral("· archivée"));
}

QString PayrollPanel::exportSubtitle(const Json& exported)
{
    return rhShownDate(json::at(exported, "starts_on")) + QStringLiteral(" → ") + rhShownDate(json::at(exported, "ends_on")) + kPayrollDot +
           rhFigure(json::at(exported, "row_count")) +
           QStringLiteral(" ligne(s) · ") + rhPayrollStatusLabel(json::text(exported, "status"));
}

QList<std::pair<QString, QString>> PayrollPanel::providers()
{
    // First the code that is stored and sent, then the name people read. createProfile() offers
    // this list and preselects "generic", so that code has to stay in it; profileSubtitle() uses
    // it to turn codes back into names.
    return {{QStringLiteral("generic"), QStringLiteral("Générique")},   {QStringLiteral("sd_worx"), QStringLiteral("SD Worx")},
            {QStringLiteral("securex"), QStringLiteral("Securex")},     {QStringLiteral("partena"), QStringLiteral("Partena Professional")},
            {QStringLiteral("acerta"), QStringLiteral("Acerta")},       {QStringLiteral("liantis"), QStringLiteral("Liantis")},
            {QStringLiteral("group_s"), QStringLiteral("Group S")},     {QStringLiteral("odoo"), QStringLiteral("Odoo")},
            {QStringLiteral("horus"), QStringLiteral("Horus")},         {QStringLiteral("winbooks"), QStringLiteral("WinBooks")}};
}

QWidget* PayrollPanel::_content()
{
    // The page is built whole on each load, nothing in it is updated later. Object names carry the
    // position in their list, which is why index goes back to 0 before each one. The loop
    // variables refer into _data, which the next load replaces, so handlers capture copies of what
    // they need.
    const Json totals = json::objectAt(_data.statistics, "totals");
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-payroll-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    QPushButton* closeButton = rhButton(QStringLiteral("rh-payroll-close"), QStringLiteral("Clôturer le mois"), QStringLiteral("lock"), true);
    // The press gets a write handle that travels unchanged through closeMonth() to the service. If
    // the outcome stays unknown, the page is read again, so it shows what the server now holds.
    onPressRun(closeButton, this, [this](WriteHandle write) { return closeMonth(write); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Pilotage RH"), QStringLiteral("Paie et statistiques"),
                                           wholeHours(json::at(totals, "worked_seconds")) + QStringLiteral(" h au total · ") +
                                               countOf(totals, "anomalies") + QStringLiteral(" anomalie(s)"),
                                           QStringLiteral("analytics"), nullptr, closeButton));

    auto* tileBox = new QWidget;
    tileBox->setObjectName(QStringLiteral("rh-payroll-tiles"));
    auto* flow = new TiskrelFlowLayout(tileBox, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    QList<_RhMetric*> metrics;
    for (const auto& [label, value, icon] : tiles(totals)) {
        auto* tile = new _RhMetric(label, value, icon);
        tile->setObjectName(QStringLiteral("rh-payroll-tile-%1").arg(index++));
        flow->addWidget(tile);
        metrics << tile;
    }
    // One height for the row, whichever label wraps.
    int height = 0;
    // Two passes, since the tallest tile is known only once each one has been made and measured:
    // hints of 64, 64 and 80 give 80 to the whole row.
    for (const _RhMetric* tile : metrics)
        height = std::max(height, tile->sizeHint().height());
    for (_RhMetric* tile : metrics)
        tile->setFixedHeight(height);
    column->addWidget(tileBox);

    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(8);
    index = 0;
    // The name sits in the nested "worker" object, the seconds and anomalies on the row around it,
    // so workerSubtitle() is given the row.
    for (const Json& row : json::objectsAt(_data.statistics, "workers")) {
        const Json worker = json::objectAt(row, "worker");
        auto* line = new QWidget(rows);
        line->setObjectName(QStringLiteral("rh-payroll-worker-%1").arg(index));
        auto* texts = new QVBoxLayout(line);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        QLabel* name = plainLabel(json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name"), line);
        name->setObjectName(QStringLiteral("rh-payroll-worker-%1-title").arg(index));
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* figures = plainLabel(workerSubtitle(row), line);
        figures->setObjectName(QStringLiteral("rh-payroll-worker-%1-subtitle").arg(index));
        TiskrelTheme::setTextRole(figures, QStringLiteral("secondary"));
        texts->addWidget(name);
        texts->addWidget(figures);
        rowColumn->addWidget(line);
        ++index;
    }
    auto* workers = new TiskrelSurfacePanel(rows);
    workers->setObjectName(QStringLiteral("rh-payroll-workers"));
    column->addWidget(workers);

    auto* profilesRow = new QHBoxLayout;
    profilesRow->addWidget(rhSectionTitle(QStringLiteral("Profils d’export"), QStringLiteral("rh-payroll-profiles-heading")), 1);
    QPushButton* newProfile = rhButton(QStringLiteral("rh-payroll-new-profile"), QStringLiteral("Créer un profil"), QStringLiteral("add"));
    onPressRun(newProfile, this, [this] { return createProfile(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    profilesRow->addWidget(newProfile);
    column->addLayout(profilesRow);
    index = 0;
    for (const Json& profile : _data.profiles) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-profile-%1").arg(index),
                                           json::text(profile, "name") + kPayrollDot + json::text(profile, "format").toUpper(), profileSubtitle(profile),
                                           QStringLiteral("tune"));
        if (json::isTrue(profile, "active")) {
            QPushButton* generateButton = rhButton(QStringLiteral("rh-profile-generate-%1").arg(index), QStringLiteral("Générer"), QStringLiteral("download"));
            // Copied out as text: the handler can run long after this loop, when profile would
            // refer into data already replaced.
            const QString id = json::textOf(json::at(profile, "id"));
            onPressRun(generateButton, this, [this, id](WriteHandle write) { return generate(write, id); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            card.trailing->addWidget(generateButton);
        }
        column->addWidget(card.card);
        ++index;
    }

    column->addWidget(rhSectionTitle(QStringLiteral("Historique des exports"), QStringLiteral("rh-payroll-exports-heading")));
    if (_data.exports.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucun export généré pour cette société."), content, "rh-payroll-no-export");
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    index = 0;
    for (const Json& exported : _data.exports) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-export-%1").arg(index), json::text(exported, "filename"), exportSubtitle(exported),
                                           QStringLiteral("description"));
        QToolButton* save = rhToneButton(QStringLiteral("rh-export-download-%1").arg(index), QStringLiteral("Télécharger"), QStringLiteral("download"));
        // A read, so it needs no write handle and no reload afterwards. The whole entry is
        // captured because download() takes both the id and the file name from it.
        connect(save, &QToolButton::clicked, this, [this, exported] { launch(this, download(exported)); });
        card.trailing->addWidget(save);
        // Offered for each status except "transmitted", a missing one included. After the mark
        // goes through, the reload draws the card without this button.
        if (json::text(exported, "status") != u"transmitted") {
            QToolButton* send = rhToneButton(QStringLiteral("rh-export-transmit-%1").arg(index), QStringLiteral("Marquer transmis"), QStringLiteral("send"));
            const QString id = json::textOf(json::at(exported, "id"));
            onPressRun(send, this, [this, id](WriteHandle write) { return transmitted(write, id); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            card.trailing->addWidget(send);
        }
        column->addWidget(card.card);
        ++index;
    }

    column->addWidget(rhSectionTitle(QStringLiteral("Clôtures"), QStringLiteral("rh-payroll-periods-heading")));
    index = 0;
    for (const Json& entry : _data.periods) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-period-%1").arg(index),
                                           rhShownDate(json::at(entry, "starts_on")) + QStringLiteral(" → ") + rhShownDate(json::at(entry, "ends_on")),
                                           rhPayrollStatusLabel(json::text(entry, "status")), QStringLiteral("event_note"));
        if (json::text(entry, "status") == u"closed") {
            auto* reopenButton = new QPushButton(QStringLiteral("Rouvrir"));
            reopenButton->setObjectName(QStringLiteral("rh-period-reopen-%1").arg(index));
            TiskrelTheme::setVariant(reopenButton, QStringLiteral("text"));
            const QString id = json::textOf(json::at(entry, "id"));
            // No write handle yet: this press only opens the dialog, and the handle comes with its
            // confirmation.
            connect(reopenButton, &QPushButton::clicked, this, [this, id] { launch(this, reopen(id)); });
            card.trailing->addWidget(reopenButton);
        }
        column->addWidget(card.card);
        ++index;
    }

    column->addWidget(rhSectionTitle(QStringLiteral("Audit récent"), QStringLiteral("rh-payroll-audit-heading")));
    // The type is spelled out because kAuditShown is an int and size() a qsizetype, which std::min
    // cannot reconcile by itself. Of 35 entries the first 20 are shown in the order received, of 3
    // all 3.
    for (index = 0; index < std::min<qsizetype>(kAuditShown, _data.audit.size()); ++index) {
        const Json& entry = _data.audit[index];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("rh-payroll-audit-%1").arg(index));
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(4, 2, 4, 2);
        texts->setSpacing(0);
        QLabel* action = plainLabel(json::text(entry, "action"), row);
        action->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
        QLabel* when = plainLabel(rhShownDate(json::at(entry, "occurred_at")) + kPayrollDot + json::text(entry, "result"), row);
        when->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(when, QStringLiteral("secondary"));
        texts->addWidget(action);
        texts->addWidget(when);
        column->addWidget(row);
    }
    column->addStretch(1);
    // Returned without a parent; showContent() puts it in the stack, which then owns it.
    return rhScrollColumn(content);
}

// ---- actions

QCoro::Task<void> PayrollPanel::_pressed(QCoro::Task<Json> action)
{
    // The press holds until the panel is drawn again.
    co_await guarded(this, std::move(action));
    // A successful load replaces the whole page, the pressed button included, so nothing here
    // needs to restore that button. Callers must await this task for the hold to last that long.
    co_await reload();
}

QCoro::Task<RhWrite> PayrollPanel::_write(QCoro::Task<Json> write)
{
    // An exception that leaves this await skips both the reload and the "sent" result, so the
    // dialog's side does not take the write for done. Otherwise the reload is launched, not
    // awaited as in _pressed(): the dialog gets its answer without waiting for five more reads.
    co_await guarded(this, std::move(write));
    launch(this, reload());
    co_return RhWrite::sent;
}

QCoro::Task<void> PayrollPanel::closeMonth(WriteHandle write)
{
    // At once, without confirmation.
    const TiskrelDateRange month = period();
    // Both ends are whole days of the month on screen: with the panel first used on 14 February
    // 2025, the 1st and the 28th go out.
    co_await _pressed(_service.closePayroll(write, rhDay(month.start), rhDay(month.end)));
}

QCoro::Task<void> PayrollPanel::generate(WriteHandle write, QString profileId)
{
    // Taken from period() and not from today's date, so the export covers the month whose figures
    // the user has just read.
    const TiskrelDateRange month = period();
    co_await _pressed(_service.generatePayrollExport(write, profileId, rhDay(month.start), rhDay(month.end)));
}

QCoro::Task<void> PayrollPanel::transmitted(WriteHandle write, QString exportId)
{
    co_await _pressed(_service.markPayrollExportTransmitted(write, exportId));
}

QCoro::Task<void> PayrollPanel::reopen(QString periodId)
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QPlainTextEdit* justification = rhMessageField(3, 6, "rh-reopen-justification");
    column->addWidget(tiskrelInputDecoration(justification, {.label = QStringLiteral("Justification obligatoire"),
                                                             .hintText = QStringLiteral("Expliquez pourquoi cette période doit être rouverte.")}));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // This lambda returns a task but is no coroutine itself. With a co_await in it, its captures
    // would be read through the closure object, which would then have to outlive each suspension.
    // The field pointer is good as long as the dialog holding the body is.
    actions.write = [this, periodId, justification](WriteHandle write) -> QCoro::Task<RhWrite> {
        // Trimmed before it is measured: " ok " counts 2 characters and sends nothing, "oubli"
        // counts 5 and is sent.
        const QString text = justification->toPlainText().trimmed();
        // Fewer than 3 characters end it without a word.
        if (text.size() < 3)
            return rhSkipped();
        return _write(_service.reopenPayroll(write, periodId, text));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Rouvrir la période"), body, QStringLiteral("Rouvrir"),
                                              QStringLiteral("rh-reopen-confirm"), std::move(actions)));
}

QCoro::Task<void> PayrollPanel::createProfile()
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* name = rhFormLine(column, QStringLiteral("Nom du profil"), QStringLiteral("rh-profile-name"), QStringLiteral("Export secrétariat social"));
    QComboBox* provider = rhFormChoice(column, QStringLiteral("Secrétariat ou destination"), QStringLiteral("rh-profile-provider"), providers(),
                                       QStringLiteral("generic"));
    QList<std::pair<QString, QString>> formats;
    // The lower-case code is the stored value, its upper-case form the label. The preselected
    // "csv" has to be among them.
    for (const char* format : {"csv", "xlsx", "json"})
        formats.append({QString::fromLatin1(format), QString::fromLatin1(format).toUpper()});
    QComboBox* format = rhFormChoice(column, QStringLiteral("Format"), QStringLiteral("rh-profile-format"), formats, QStringLiteral("csv"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    actions.write = [this, name, provider, format](WriteHandle write) -> QCoro::Task<RhWrite> {
        const QString trimmed = name->text().trimmed();
        // A name of blanks alone counts as empty, and no request goes out.
        if (trimmed.isEmpty())
            return rhSkipped();
        // Three plain texts in the order format, name, provider, which is not the order of the
        // form. Swapping two of them would still compile.
        return _write(_service.createPayrollExportProfile(write, format->currentData().toString(), trimmed, provider->currentData().toString()));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouveau profil d’export"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-profile-confirm"), std::move(actions)));
}

QCoro::Task<void> PayrollPanel::download(Json exported)
{
    const QString id = json::textOf(json::at(exported, "id"));
    // A copy, so that fetch holds the service and the id itself and does not reach through the
    // panel.
    const RhService service = _service;
    // Made before the await: g++ 12 mishandles a capturing lambda inside one.
    std::function<QCoro::Task<QByteArray>()> fetch = [service, id] { return service.downloadPayrollExport(id); };
    // The request is handed over as a function, not as a running task, so rhDownloadTo() decides
    // when it starts.
    co_await rhDownloadTo(this, json::text(exported, "filename"), QStringLiteral("export-paie"), std::move(fetch));
}
