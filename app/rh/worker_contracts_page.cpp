/*
 * Shows a worker's file: an overview drawn from the record, buttons to the related pages, and the
 * contracts with their amendments. The constructor launches reload, which fetches the contracts,
 * has _content build everything anew and, after the first success, asks for the photo. Creating
 * and amending go through the contract dialog, while archiving and cancelling run straight from
 * the menu and then reload. The photo has its own path: _loadPhoto stores the bytes and
 * _drawAvatar applies them to the avatar of the current content, so a rebuilt page shows the
 * picture without another request.
 */
#include "rh/worker_contracts_page.h"

#include "core/utils/figures.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_intro.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/url_utils.h"
#include "core/widgets/notices.h"
#include "core/widgets/picture_import.h"
#include "rh/rh_blocks.h"
#include "rh/worker_contract_dialog.h"
#include "rh/workers_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Width and height alike, so the ellipse drawn in the avatar's rectangle is a circle.
constexpr int kAvatarSize = 56;

// These texts are both the labels of the menu and the values that _openMenu, _menuAction and
// _menuWrite compare to choose an action. Compare against the constants, not against a retyped
// label, or an entry no longer finds its action.
const QString kAmend = QStringLiteral("Créer un avenant");
const QString kDownload = QStringLiteral("Télécharger le document");
const QString kArchive = QStringLiteral("Archiver");
const QString kCancel = QStringLiteral("Annuler le contrat");

QString rhOr(const Json& record, const char* key, const QString& fallback) { return json::text(record, key, fallback); }

// The worker's photo cut round, or the initial in a tinted circle.
class RhFileAvatar : public QLabel {
public:
    explicit RhFileAvatar(QWidget* parent = nullptr) : QLabel(parent)
    {
        setObjectName(QStringLiteral("rh-file-avatar"));
        setTextFormat(Qt::PlainText);
        setFixedSize(kAvatarSize, kAvatarSize);
        setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    }

protected:
    // Replaces QLabel's own painting and uses the label as storage for a pixmap and a text. A
    // pixmap that is not null wins; otherwise the text is centred on the tinted circle.
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (!pixmap().isNull()) {
            // The clip must be set before the picture is drawn, since it is what cuts off the
            // corners.
            painter.setClipPath(circle);
            painter.drawPixmap(rect(), pixmap().scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            return;
        }
        painter.fillPath(circle, colors.primaryContainer);
        painter.setPen(colors.onPrimaryContainer);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Turns the push into a task without a result, which _open launches; what the page returns is
// dropped.
QCoro::Task<void> rhPushed(QWidget* from, QWidget* page) { (void)co_await pushPageForResult(from, page); }

QPushButton* rhFileButton(const QString& key, const QString& label, const QString& icon, bool emphasised)
{
    auto* button = new QPushButton(label);
    button->setObjectName(key);
    if (emphasised)
        TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    // The icon's colour follows the button's fill: onPrimary on the filled variant, primary on a
    // plain one. As a function of the colours it is not tied to one palette.
    tiskrelSetButtonIcon(button, icon, 18, [emphasised](const TiskrelColors& c) { return emphasised ? c.onPrimary : c.primary; });
    return button;
}

} // namespace

// The title is read from worker before the move: the base class is initialised ahead of the
// members, so the record is still whole at that point.
WorkerContractsPage::WorkerContractsPage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(WorkersPanel::fullName(worker), nullptr, parent), _worker(std::move(worker)), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-worker-file"));
    setIcon(QStringLiteral("badge"));
    // The photo action is a write of its own, so it is given as a press that passes a write handle
    // and reads the photo again when the outcome is unknown. The others use a plain callback: they
    // open a page, or a dialog that gets its handle when it sends.
    setActions({
        {.key = QStringLiteral("rh-file-photo"), .icon = QStringLiteral("photo_camera"), .tooltip = QStringLiteral("Photo du travailleur"),
         .press = PressWrite{[this](WriteHandle write) { return changePhoto(write); },
                             AfterUnknown::reload([this] { return _loadPhoto(); })},
         .pressOwner = this},
        {.key = QStringLiteral("rh-file-add-contract"), .icon = QStringLiteral("note_add"), .tooltip = QStringLiteral("Ajouter un contrat"),
         .onPressed = [this] { launch(this, addContract()); }},
        {.key = QStringLiteral("rh-file-edit"), .icon = QStringLiteral("edit"), .tooltip = QStringLiteral("Modifier le profil"),
         .onPressed = [this] { _open(QStringLiteral("WorkerEditPage")); }},
        {.key = QStringLiteral("rh-file-hr"), .icon = QStringLiteral("folder_shared"), .tooltip = QStringLiteral("Documents et qualifications"),
         .onPressed = [this] { _open(QStringLiteral("WorkerHrFilePage")); }},
        {.key = QStringLiteral("rh-file-time"), .icon = QStringLiteral("schedule"), .tooltip = QStringLiteral("Prestations"),
         .onPressed = [this] { _open(QStringLiteral("WorkerTimeHistoryPage")); }},
        {.key = QStringLiteral("rh-file-leave"), .icon = QStringLiteral("event_available"), .tooltip = QStringLiteral("Soldes d’absence"),
         .onPressed = [this] { _open(QStringLiteral("WorkerLeaveBalancesPage")); }},
    });
    // No retry: leaving the page and coming back is the way.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    setBody(_area);
    // Last, because reload draws into the area that has just become the body.
    launch(this, reload());
}

// The id as text, the form in which the service calls here take it.
QString WorkerContractsPage::workerId() const { return json::textOf(json::at(_worker, "id")); }

// Gives four lines, and a fifth when there is an emergency contact. A missing value gets a
// placeholder rather than dropping its line, so the positions stay the same: a worker with neither
// schedule nor hours still has "Horaire : non renseigné · — h/jour" as the fourth.
QStringList WorkerContractsPage::overviewLines(const Json& worker)
{
    const QString dot = QStringLiteral(" · ");
    // The professional address comes first, then the other one, then the placeholder.
    QString email = json::text(worker, "professional_email", json::text(worker, "email", QStringLiteral("E-mail non renseigné")));
    QStringList lines{
        rhOr(worker, "employee_number", QStringLiteral("Sans matricule")) + dot +
            (json::isTrue(worker, "active") ? QStringLiteral("Actif") : QStringLiteral("Inactif")),
        rhOr(worker, "job_title", QStringLiteral("Fonction non renseignée")) + dot + rhOr(worker, "department", QStringLiteral("Service non renseigné")),
        email + dot + rhOr(worker, "phone", QStringLiteral("Téléphone non renseigné")),
        QStringLiteral("Horaire : ") + rhOr(worker, "reference_schedule", QStringLiteral("non renseigné")) + dot +
            rhOr(worker, "daily_hours", QStringLiteral("—")) + QStringLiteral(" h/jour"),
    };
    const Json& emergency = json::at(worker, "emergency_contact");
    // Anything but an object adds no line. An object with neither name nor phone still gives
    // "Urgence : — · —".
    if (emergency.is_object())
        lines << QStringLiteral("Urgence : ") + rhOr(emergency, "name", QStringLiteral("—")) + dot + rhOr(emergency, "phone", QStringLiteral("—"));
    return lines;
}

QString WorkerContractsPage::contractTitle(const Json& contract)
{
    // A type "CDI" with 38 weekly hours gives "CDI · " followed by the figure 38 and its unit.
    return json::text(contract, "type") + QStringLiteral(" · ") + figures::withUnit(rhFigure(json::at(contract, "weekly_hours")), QStringLiteral("h/semaine"));
}

QString WorkerContractsPage::contractSubtitle(const Json& contract)
{
    // Two lines separated by a line feed: the period, then the function. A contract without an end
    // date shows "en cours" after the arrow, and an archived one with the function "Comptable"
    // ends in "Comptable · archivé".
    QString second = json::text(contract, "function");
    if (!json::at(contract, "archived_at").is_null())
        second += QStringLiteral(" · archivé");
    return rhShownDate(json::at(contract, "starts_on")) + QStringLiteral(" → ") + rhShownDate(json::at(contract, "ends_on"), QStringLiteral("en cours")) +
           QLatin1Char('\n') + second;
}

QString WorkerContractsPage::initialOf(const Json& worker)
{
    // Trimmed first, so a name made of spaces gives "?" like an empty one.
    const QString first = json::text(worker, "first_name").trimmed();
    if (first.isEmpty())
        return QStringLiteral("?");
    // QString counts UTF-16 units, and a character outside the basic plane takes two. "Paul" gives
    // one unit, "P"; a name that begins with such a character gives both halves, because one alone
    // would not draw as a letter. The size test covers a lone half at the end.
    return first.left(first.at(0).isHighSurrogate() && first.size() > 1 ? 2 : 1);
}

// Builds the menu from the state of the contract, in a fixed order. An amendment is on offer
// whatever the state. A contract with a document, neither archived nor cancelled, gets all four
// entries; one that is archived, cancelled and without a document gets just "Créer un avenant".
QStringList WorkerContractsPage::menuEntries(const Json& contract)
{
    QStringList entries{kAmend};
    if (json::isTrue(contract, "document_available"))
        entries << kDownload;
    if (json::at(contract, "archived_at").is_null())
        entries << kArchive;
    if (json::text(contract, "status") != u"cancelled")
        entries << kCancel;
    return entries;
}

QCoro::Task<void> WorkerContractsPage::reload()
{
    // The task is made first and awaited on the next line. Without an answer the method ends, so
    // the photo is not asked for either.
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.contracts(workerId()));
    const std::optional<QList<Json>> contracts = co_await std::move(loading);
    if (!contracts)
        co_return;
    _area->showContent(_content(*contracts));
    // The photo is asked for once the introduction is first drawn.
    if (!_photoAsked) {
        // Set before the launch, so a reload that finishes while the photo is still on its way
        // does not ask a second time. Later reloads draw from the stored bytes.
        _photoAsked = true;
        launch(this, _loadPhoto());
    }
}

QWidget* WorkerContractsPage::_content(const QList<Json>& contracts)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-file-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* avatar = new RhFileAvatar;
    // From here on _drawAvatar works on the new avatar. The call that follows fills it from the
    // stored photo or with the initial, so a photo already loaded comes back without a request.
    _avatar = avatar;
    _drawAvatar();
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Dossier travailleur"), WorkersPanel::fullName(_worker),
                                           QStringLiteral("Fiche centrale : profil, contrats, temps, absences, documents et qualifications."),
                                           QStringLiteral("badge"), avatar));

    QFrame* overview = rhCard(QStringLiteral("rh-file-overview"));
    auto* lines = new QVBoxLayout(overview);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(6);
    QLabel* heading = plainLabel(QStringLiteral("Vue d’ensemble"), overview);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    lines->addWidget(heading);
    // Numbers the lines for their object names, from "rh-file-overview-0".
    int lineIndex = 0;
    for (const QString& text : overviewLines(_worker)) {
        QLabel* line = plainLabel(text, overview);
        line->setObjectName(QStringLiteral("rh-file-overview-%1").arg(lineIndex++));
        lines->addWidget(line);
    }
    column->addWidget(overview);

    QFrame* buttons = rhCard(QStringLiteral("rh-file-buttons"));
    auto* flow = new TiskrelFlowLayout(buttons);
    flow->setContentsMargins(14, 14, 14, 14);
    struct Entry {
        const char* key;
        const char* label;
        const char* icon;
    };
    // The position in this table is the index given to buttonPage: "Profil" is 0 and
    // "Communication" is 5. Adding, removing or moving a row needs the same change in that switch,
    // or buttons open the wrong page.
    static const Entry entries[] = {
        {"rh-file-button-profile", "Profil", "person"},
        {"rh-file-button-time", "Prestations", "schedule"},
        {"rh-file-button-leave", "Absences", "event_available"},
        {"rh-file-button-hr", "Dossier RH", "folder_shared"},
        {"rh-file-button-audit", "Audit", "history"},
        {"rh-file-button-communication", "Communication", "notifications"},
    };
    for (int index = 0; index < int(std::size(entries)); ++index) {
        const Entry& entry = entries[index];
        QPushButton* button = rhFileButton(QString::fromLatin1(entry.key), QString::fromUtf8(entry.label), QString::fromLatin1(entry.icon), false);
        // The index is captured by value, so each button keeps its own after the loop has ended.
        connect(button, &QPushButton::clicked, this, [this, index] { _open(buttonPage(index)); });
        flow->addWidget(button);
    }
    // Kept out of the table because it opens the contract dialog and not a page, so it has no
    // index for buttonPage.
    QPushButton* add = rhFileButton(QStringLiteral("rh-file-button-contract"), QStringLiteral("Nouveau contrat"), QStringLiteral("note_add"), true);
    connect(add, &QPushButton::clicked, this, [this] { launch(this, addContract()); });
    flow->addWidget(add);
    column->addWidget(buttons);

    QLabel* contractsHeading = plainLabel(QStringLiteral("Contrats et avenants"), content, "rh-file-contracts-heading");
    contractsHeading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    column->addWidget(contractsHeading);
    if (contracts.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("description"), QStringLiteral("Aucun contrat"),
                                             QStringLiteral("Aucun contrat n’est enregistré pour ce travailleur."));
        empty->setObjectName(QStringLiteral("rh-file-no-contract"));
        column->addWidget(empty);
    }
    // The index serves the object names of a card and its amendments. It is a position in the
    // list, so it can point to another contract after a reload.
    int index = 0;
    for (const Json& contract : contracts)
        column->addWidget(_contractCard(contract, index++));
    column->addStretch(1);
    return rhScrollColumn(content);
}

// Draws one contract: the title, the period and the menu button on top, then an indented line for
// each amendment.
QWidget* WorkerContractsPage::_contractCard(const Json& contract, int index)
{
    QFrame* card = rhCard(QStringLiteral("rh-contract-%1").arg(index));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 8, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("description"), 24, [](const TiskrelColors& c) { return c.primary; }, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(contractTitle(contract), card);
    title->setObjectName(QStringLiteral("rh-contract-title-%1").arg(index));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    QLabel* subtitle = plainLabel(contractSubtitle(contract), card);
    subtitle->setObjectName(QStringLiteral("rh-contract-subtitle-%1").arg(index));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* menu = new QToolButton(card);
    menu->setObjectName(QStringLiteral("rh-contract-menu-%1").arg(index));
    menu->setAutoRaise(true);
    tiskrelSetButtonIcon(menu, QStringLiteral("more_vert"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    // The handler needs a record of its own, because the list behind the reference is released
    // once reload has finished, long before a click.
    const Json copy = contract;
    // Opens the menu at the lower left corner of its button. The point is converted to screen
    // coordinates, which popup expects.
    connect(menu, &QToolButton::clicked, this, [this, copy, menu] { _openMenu(copy, menu->mapToGlobal(QPoint(0, menu->height()))); });
    row->addWidget(menu, 0, Qt::AlignTop);
    column->addLayout(row);

    // Counts the amendments drawn, not the places in the array: an object, a null and another
    // object are named 0 and 1.
    int amendmentIndex = 0;
    const Json& amendments = json::at(contract, "amendments");
    // A contract whose "amendments" is missing or not an array shows its own row alone.
    if (amendments.is_array())
        for (const Json& amendment : amendments) {
            if (!amendment.is_object())
                continue;
            auto* line = new QHBoxLayout;
            line->setContentsMargins(36, 0, 0, 0);
            auto* amendmentTexts = new QVBoxLayout;
            amendmentTexts->setSpacing(2);
            QLabel* amendmentTitle = plainLabel(QStringLiteral("Avenant ") + json::text(amendment, "amendment_number") + QStringLiteral(" · ") +
                                                    figures::withUnit(rhFigure(json::at(amendment, "weekly_hours")), QStringLiteral("h/semaine")),
                                                card);
            amendmentTitle->setObjectName(QStringLiteral("rh-amendment-title-%1-%2").arg(index).arg(amendmentIndex));
            amendmentTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
            QLabel* amendmentDate = plainLabel(rhShownDate(json::at(amendment, "starts_on")), card);
            TiskrelTheme::setTextRole(amendmentDate, QStringLiteral("secondary"));
            amendmentTexts->addWidget(amendmentTitle);
            amendmentTexts->addWidget(amendmentDate);
            line->addLayout(amendmentTexts, 1);
            // An amendment has its own document, so the button passes the amendment's record and
            // the download uses that record's id, not the id of the contract.
            if (json::isTrue(amendment, "document_available")) {
                auto* download = new QToolButton(card);
                download->setObjectName(QStringLiteral("rh-amendment-download-%1-%2").arg(index).arg(amendmentIndex));
                download->setToolTip(QStringLiteral("Télécharger"));
                download->setAutoRaise(true);
                tiskrelSetButtonIcon(download, QStringLiteral("download"), 22, [](const TiskrelColors& c) { return c.primary; });
                const Json record = amendment;
                connect(download, &QToolButton::clicked, this, [this, record] { launch(this, downloadContract(record)); });
                line->addWidget(download);
            }
            column->addLayout(line);
            ++amendmentIndex;
        }
    return card;
}

QMenu* WorkerContractsPage::_openMenu(const Json& contract, const QPoint& at)
{
    // Deleted when it closes, so a pointer returned from here must not be kept beyond that. popup
    // returns at once, which means the caller gets the menu while it is still open.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rh-contract-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& entry : menuEntries(contract)) {
        QAction* action = menu->addAction(entry);
        // The entries part here. Archiving and cancelling need a write handle from the action;
        // amending and downloading go to _menuAction. Both changes share one key per contract,
        // built from its id, so they count as the same action.
        if (entry == kArchive || entry == kCancel) {
            // Both change the contract: one action of it, sent once, and one
            // without an answer reads the contracts again.
            onActionRun(action, this, [this, entry, contract](WriteHandle write) { return _menuWrite(write, entry, contract); },
                        {.unknown = AfterUnknown::reload([this] { return reload(); }),
                         .key = QStringLiteral("rh-contract-change-") + json::textOf(json::at(contract, "id"))});
            continue;
        }
        // Entry and contract are captured by value, since the action fires after this method has
        // returned.
        connect(action, &QAction::triggered, this, [this, entry, contract] { launch(this, _menuAction(entry, contract)); });
    }
    menu->popup(at);
    return menu;
}

QCoro::Task<void> WorkerContractsPage::_menuAction(QString entry, Json contract)
{
    const QString id = json::textOf(json::at(contract, "id"));
    // Stays done when the entry matches neither branch.
    Outcome outcome = Outcome::done;
    if (entry == kAmend) {
        outcome = co_await _addContract(contract);
    } else if (entry == kDownload) {
        outcome = co_await _download(contract);
    }
    // A failed download has already shown its message, so the contracts are left as they are. A
    // dialog that was dismissed still leads to a reload.
    if (outcome != Outcome::failed)
        co_await reload();
}

QCoro::Task<void> WorkerContractsPage::_menuWrite(WriteHandle write, QString entry, Json contract)
{
    const QString id = json::textOf(json::at(contract, "id"));
    // As the backend allows it: no confirmation step. The press holds until
    // the contracts are drawn again.
    QCoro::Task<Json> change = entry == kArchive ? _service.archiveContract(write, workerId(), id) : _service.cancelContract(write, workerId(), id);
    // An exception passes on to the press that started the write and skips the reload below.
    co_await guarded(this, std::move(change));
    co_await reload();
}

// Used by the toolbar action and by the "Nouveau contrat" button, both without a base, which makes
// a new contract. With a base it makes an amendment of it.
QCoro::Task<void> WorkerContractsPage::addContract(std::optional<Json> base)
{
    const Outcome outcome = co_await _addContract(std::move(base));
    if (outcome == Outcome::done)
        co_await reload();
}

namespace {

// The contract or its amendment as the dialog sends it, with the file it attaches.
QCoro::Task<void> rhSendContract(WriteHandle write, RhService service, QString workerId, std::optional<Json> base, RhContractDraft draft)
{
    // Stays empty when no attachment was chosen, and both calls below accept it that way. The file
    // is read first, so one that cannot be read stops the coroutine before a contract is created.
    std::optional<RhPickedFile> file;
    if (draft.attachment)
        file = co_await rhReadPicked(*draft.attachment);
    // The amendment names the contract it belongs to by the id of the base; a new contract needs
    // the worker alone.
    if (base)
        co_await service.amendContract(write, workerId, json::textOf(json::at(*base, "id")), draft.form, file);
    else
        co_await service.createContract(write, workerId, draft.form, file);
}

} // namespace

QCoro::Task<WorkerContractsPage::Outcome> WorkerContractsPage::_addContract(std::optional<Json> base)
{
    // The step carries the service, the worker's id and the base by value. The dialog adds the
    // write handle and the draft, and so needs no knowledge of the target.
    WriteStep<QCoro::Task<void>(RhContractDraft)> send = [service = _service, worker = workerId(), base](WriteHandle write,
                                                                                                       RhContractDraft draft) {
        return rhSendContract(write, service, worker, base, std::move(draft));
    };
    const std::optional<RhContractDraft> draft = co_await guarded(this, showContractDialog(this, base, std::move(send)));
    // A draft comes back once it was sent, none when the dialog was cancelled. This method does
    // not give the failed outcome.
    co_return draft ? Outcome::done : Outcome::dismissed;
}

// For the download button of an amendment: the outcome is dropped and nothing is reloaded, as a
// download changes no contract.
QCoro::Task<void> WorkerContractsPage::downloadContract(Json record) { (void)co_await _download(std::move(record)); }

QCoro::Task<WorkerContractsPage::Outcome> WorkerContractsPage::_download(Json record)
{
    // The name comes from the server: made safe before it names a local file.
    const QString suggested = url::sanitizeFileName(json::text(record, "document_name"), QStringLiteral("contrat.pdf"));
    // The place is asked for before anything is fetched, so cancelling costs no download.
    QCoro::Task<std::optional<QString>> asked = FileDialogs::savePath(QStringLiteral("Enregistrer le document"), suggested);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    if (!path || path->isEmpty())
        co_return Outcome::dismissed;
    bool written = false;
    try {
        // Fetching and writing share the try block, so a file that cannot be written is reported
        // just like a download that failed.
        const QByteArray bytes = co_await guarded(this, _service.downloadContractDocument(workerId(), json::textOf(json::at(record, "id"))));
        rhWriteFile(*path, bytes);
        written = true;
    } catch (const Cancelled&) {
        // Passed on so that a cancelled task ends quietly. This handler must stand before the
        // general one, which would show the cancellation as an error.
        throw;
    } catch (...) {
        showSnackBar(this, errorText(std::current_exception()));
    }
    // The flag is set after the write, so done means that the file was written.
    co_return written ? Outcome::done : Outcome::failed;
}

// Runs in four steps: choose a file, import it as a picture, upload it, then read the photo back.
// Leaving the file dialog without a choice ends it before anything is sent.
QCoro::Task<void> WorkerContractsPage::changePhoto(WriteHandle write)
{
    const QStringList filters{QStringLiteral("Photo (*.jpg *.jpeg *.png *.webp)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Photo du travailleur"), filters);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    if (!path || path->isEmpty())
        co_return;
    bool sent = false;
    try {
        // A photo must be a picture: anything else is refused by name, never sent raw.
        const PictureImport pictures{.longestSide = 2000, .quality = 85};
        // The import comes before the upload inside the try block, so a file it refuses ends in
        // the message below and the service is not called.
        GalleryImage picture = co_await guarded(this, importPicture(*path, pictures));
        // Built before the await: a temporary inside a co_await expression is not safe on g++ 12.
        RhPickedFile file{std::move(picture.fileName), std::move(picture.bytes)};
        co_await guarded(this, _service.uploadWorkerPhoto(write, workerId(), std::move(file)));
        sent = true;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // An answer that never came goes on to the press, which reads the photo again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        // Reached by failures with a known outcome, such as a refused picture. The press then ends
        // normally, and the avatar keeps what it showed.
        showSnackBar(this, errorText(std::current_exception()));
    }
    // Outside the try block, so the message above concerns the upload alone. The avatar takes what
    // the service returns, not the local file.
    if (sent)
        co_await _loadPhoto();
}

QCoro::Task<void> WorkerContractsPage::_loadPhoto()
{
    // Each call takes the next number and compares it after the wait. If call 1 answers after call
    // 2 has started, it finds 2 in _photoNumber and drops its answer, so a slow old photo cannot
    // replace a newer one.
    const int number = ++_photoNumber;
    std::optional<QByteArray> photo;
    try {
        photo = co_await guarded(this, _service.workerPhoto(workerId()));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        photo.reset(); // the initial stays
    }
    if (number != _photoNumber)
        co_return; // a newer request wins
    // An answer without a photo is stored too, and the avatar then shows the initial.
    _photo = photo;
    _drawAvatar();
}

void WorkerContractsPage::_drawAvatar()
{
    // Without an avatar there is nothing to draw on. The bytes remain in _photo, and _content
    // applies them when it makes the next one.
    if (!_avatar)
        return;
    QPixmap picture;
    // Bytes that cannot be decoded leave the pixmap null, so they end in the initial just like a
    // missing photo.
    if (_photo)
        picture.loadFromData(*_photo);
    // The pixmap goes first: setting one clears the label's text, so an initial set before it
    // would be lost.
    _avatar->setPixmap(picture);
    _avatar->setText(picture.isNull() ? initialOf(_worker) : QString());
    _avatar->update();
}

// The pages about the worker, by the buttons' order, each name written out
// so that the check of opened pages can read them.
QString WorkerContractsPage::buttonPage(int index)
{
    // Index 0, "Profil", gives WorkerEditPage and index 3, "Dossier RH", gives WorkerHrFilePage.
    // The default serves index 5 and would also take a row added to the table without a case here.
    switch (index) {
    case 0:
        return QStringLiteral("WorkerEditPage");
    case 1:
        return QStringLiteral("WorkerTimeHistoryPage");
    case 2:
        return QStringLiteral("WorkerLeaveBalancesPage");
    case 3:
        return QStringLiteral("WorkerHrFilePage");
    case 4:
        return QStringLiteral("WorkerAuditPage");
    default:
        return QStringLiteral("WorkerCommunicationPage");
    }
}

void WorkerContractsPage::_open(const QString& pageClass)
{
    // Every page about the worker gets the record and this page's service;
    // those still to come show the placeholder.
    const PageArgs args{{RhPageArg::service, QVariant::fromValue(_service)}, {RhPageArg::worker, QString::fromUtf8(json::dump(_worker))}};
    // The record travels as JSON text, so the page opened gets a copy, and what it does to that
    // copy does not reach _worker here.
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{WorkersPanel::fullName(_worker), nullptr});
    // Not awaited: nothing here is refreshed when it closes.
    launch(this, rhPushed(this, page));
}
