/*
 * Builds the scrollable editor for one loaded task as a column of slots whose widgets are replaced
 * in place. _initFromDetail resets the state and fills the slots; after that a choice goes through
 * _redraw, which rebuilds the client, choices and summary blocks and passes the new rate on, while
 * an edit in the values block redraws the summary alone. Edits end in _emitValidationData, which
 * packs the current state for the page. Follow-up loads and photo deletions are coroutines that
 * change the same state and then redraw their own slots. _validate checks the blocks and the
 * follow-ups before it calls the page's action.
 */
#include "intervention/widgets/prestation_right_panel_content.h"

#include "core/widgets/busy_action.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "intervention/widgets/complement_actions.h"
#include "intervention/widgets/complement_follow_up_blocks.h"
#include "intervention/widgets/prestation_billing_blocks.h"
#include "intervention/widgets/prestation_evidence_blocks.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace prestation;

namespace {

// One key shared by the three bottom buttons, so isBusy sees a run started by whichever was
// pressed.
const QString kBottomAction = QStringLiteral("prestation-action");

} // namespace

namespace {

// Stands in for an absent action: calling an empty std::function would throw, whereas this gives
// the press a task that simply ends.
QCoro::Task<void> nothingToDo() { co_return; }

// "Supprimer la photo ?": true only for the red "Supprimer".
QCoro::Task<bool> confirmPhotoDeletion(QWidget* context)
{
    FocusRoute::Builder builder = [](FocusRoute* route) -> QWidget* {
        QLabel* text = plainLabel(QStringLiteral("Le fichier sera effacé définitivement, sans retour possible."), nullptr, "confirm-message");
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("confirm-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* accept = new QPushButton(QStringLiteral("Supprimer"));
        accept->setObjectName(QStringLiteral("confirm-accept"));
        accept->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; font-weight: bold; border: none;"
                                             " border-radius: 10px; padding: 8px 18px; }"));
        // The buttons hold the route weakly, so a click that comes after the route is gone does
        // nothing.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(accept, &QPushButton::clicked, accept, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        return new FocusDialog(QStringLiteral("Supprimer la photo ?"), text, {cancel, accept});
    };
    // Closing the dialog without pressing either button leaves no answer, which counts as a
    // refusal.
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return answer.value_or(false);
}

} // namespace

BottomButtons::BottomButtons(Action onArchive, Action onSharePdf, Action onValidate, AfterUnknown readAgain, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("prestation-bottom-buttons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    const struct {
        QColor colour;
        const char* text;
        const char* key;
        Action action;
    } buttons[] = {{QColor(0xDC2626), "Archiver l'intervention", "prestation-archive", std::move(onArchive)},
                   {QColor(0x2563EB), "Voir la fiche", "prestation-pdf", std::move(onSharePdf)},
                   {QColor(0x16A34A), "Valider l'intervention", "prestation-validate", std::move(onValidate)}};
    for (const auto& entry : buttons) {
        QPushButton* button = _bottomActionButton(entry.colour, QString::fromUtf8(entry.text), QString::fromLatin1(entry.key), this);
        // The array ends with the constructor, so each button's callback keeps its own copy of the
        // action.
        const Action action = entry.action;
        onPressRun(button, this, [action](WriteHandle write) { return action ? action(write) : nothingToDo(); },
                   {.unknown = readAgain, .key = kBottomAction});
        row->addWidget(button);
    }
    row->addStretch(1);
}

// Asks with the same host and key as the onPressRun calls in the constructor; changing one side
// alone would make this miss a running press.
bool BottomButtons::isBusy() const { return isPressRunning(this, kBottomAction); }

RightPanelContent::RightPanelContent(PrestationDetailData detail, PrestationPanelActions actions, QWidget* parent)
    : QScrollArea(parent), _detail(std::move(detail)), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("prestation-panel-content"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A scroll bar that is always there keeps the column's width steady when blocks grow or
    // disappear.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("prestation-panel-column"));
    // The page's ground shows through the column.
    setStyleSheet(QStringLiteral("QScrollArea#prestation-panel-content, QWidget#prestation-panel-column { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 12, 16);
    _column->setSpacing(12);
    // Empty widgets hold the places first, and their order here is the order on the page. _replace
    // later finds a block's position through its slot, so every slot must be in the column before
    // _initFromDetail runs.
    for (QPointer<QWidget>* slot : {&_clientSlot, &_greySlot, &_mergeSlot, &_dropdownSlot, &_valuesSlot, &_workSlot, &_materialSlot,
                                    &_jobSheetSlot, &_answersSlot, &_complementsSlot, &_photosSlot, &_supplementarySlot, &_summarySlot}) {
        *slot = new QWidget(inner);
        _column->addWidget(*slot);
    }
    _column->addSpacing(12);
    // The page's actions are read at the press: a later setActions counts.
    _bottom = new BottomButtons([this](WriteHandle write) { return _actions.onArchive ? _actions.onArchive(write) : nothingToDo(); },
                                [this](WriteHandle write) { return _actions.onSharePdf ? _actions.onSharePdf(write) : nothingToDo(); },
                                [this](WriteHandle write) { return _validate(write); },
                                _actions.readAgain ? AfterUnknown::reload(_actions.readAgain)
                                                   : AfterUnknown::notOfferedAgain("a validation has no key to look it up by; the day reads again once another task is picked"),
                                inner);
    _column->addWidget(_bottom);
    _column->addStretch(1);
    setWidget(inner);
    // Comes last because it needs the slots, and because the blocks take widget() as parent, which
    // is null until setWidget has been called.
    _initFromDetail();
}

RightPanelContent::~RightPanelContent() = default;

// The same task given again is ignored, even if its values differ, so a refresh of the page's
// inputs does not wipe what the user has typed or chosen.
void RightPanelContent::setDetail(const PrestationDetailData& detail)
{
    if (detail.idDetail == _detail.idDetail)
        return;
    _detail = detail;
    _initFromDetail();
}

// Starts over for the task in _detail: every choice, text, snapshot and deleted path left from the
// previous task is overwritten before a block is built from it. The order matters, since the rate
// and the pricing mode are worked out from the selections and the material snapshot.
void RightPanelContent::_initFromDetail()
{
    const PrestationDetailData& d = _detail;
    _savInvoice = d.selection.savInvoice;
    _savChantier = d.selection.savChantier;
    _followUps.reset();
    _followUpsError.reset();
    _pickedClient.reset();
    _selectedClientName = d.client.nom;
    _selectedClientAddress = d.client.adresse;
    QList<qint64> metiers, types, targets;
    for (const DetailMetier& metier : d.listes.metiers)
        metiers << metier.id;
    for (const DetailTypeTravail& type : d.listes.typeTravail)
        types << type.id;
    for (const DetailEncoderDans& target : d.listes.encoderDans)
        targets << target.id;
    _selectedMetierId = _resolvedDropdownValue(d.selection.typeTache, metiers);
    _selectedTypeTravailId = _resolvedDropdownValue(d.selection.typeTravail, types);
    _selectedEncoderDansId = _resolvedDropdownValue(d.selection.encoderDansId, targets);
    _travailRealise = d.travailRealise;
    _materiel = d.materiel;
    // The task's own values until the blocks report theirs.
    _valuesSnapshot = EditableValuesSnapshot{d.tempsTravail, d.tempsDeplacement, d.deduirePauseMidiParDefaut, d.tempsPauseMidi,
                                             d.dureeTotale, d.distanceDeplacement, d.tarifHoraire, d.tarifHoraireManuel,
                                             d.prixKm, d.prixMo, d.prixDeplacement, d.prixTotalMoDepla};
    // The second value is the ratio of pv to pa: pa 50 and pv 100 give 2. With pa at 0 or below it
    // falls back to 1.7, which also avoids dividing by zero.
    _materialSnapshot = MaterialValuesSnapshot{d.pa, d.pa > 0 ? d.pv / d.pa : 1.7, d.pv, d.prixMaterielACalculer};
    _deletedPhotoPaths.clear();
    // Deleted later rather than at once, since the photo blocks made with the old loader stay in
    // the column until they are replaced further down.
    if (_loader)
        _loader->deleteLater();
    _loader = new PhotoLoader(this);

    // The values block reports its first snapshot while it is made; the page
    // hears of it once the material block reports, after the first frame.
    _building = true;
    // currentTarifHoraire and ratesEditable read the selections and the material snapshot, so both
    // must already belong to this task.
    auto* values = new EditableValuesBlock(d, currentTarifHoraire(), ratesEditable(),
                                           [this](const EditableValuesSnapshot& snapshot) { _onValues(snapshot); }, widget());
    // Lowered as soon as the block is made, so that its later reports, which are the user's edits,
    // reach the page.
    _building = false;
    _valuesBlock = values;
    _replace(_valuesSlot, values);
    _replace(_workSlot, new WorkBlock(d.travailRealise, _travailRealise, [this](const QString& text) { setTravailRealise(text); }, widget()));
    auto* material = new MaterialBlock(
        d, pricingMode(), _materiel, [this](const QString& text) { setMateriel(text); },
        [this](const MaterialValuesSnapshot& snapshot) { _onMaterial(snapshot); }, widget());
    _materialBlock = material;
    _replace(_materialSlot, material);
    QWidget* sheet = _jobSheetAnswersBlock(d, widget());
    // A task without this block still gets a hidden widget in the slot, which keeps the place for
    // the next task.
    _replace(_jobSheetSlot, sheet ? sheet : new QWidget(widget()), sheet != nullptr);
    _redrawPhotos();
    _redrawFollowUps();
    // Without subjects there is nothing to follow up, so no request is sent.
    if (!_followUpSubjects().isEmpty()) {
        // After the first frame, and only for the task still shown.
        const qint64 detailId = d.idDetail;
        QPointer<RightPanelContent> self(this);
        // If another task is picked before the timer fires, the ids differ and this load is
        // dropped; that task's own _initFromDetail has queued its load if it needs one.
        QTimer::singleShot(0, this, [self, detailId] {
            if (self && self->_detail.idDetail == detailId)
                launch(self, self->_loadFollowUps());
        });
    }

    _replace(_greySlot, _greyInfoBlock(d, widget()));
    _replace(_mergeSlot, d.mergeSources.isEmpty() ? new QWidget(widget()) : _mergeSourcesBlock(d, widget()), !d.mergeSources.isEmpty());
    // Fills the client, choices and summary slots, and needs the values and material blocks in
    // place because it passes them the rate and the pricing mode.
    _redraw();
}

// Swaps a slot's widget without moving its neighbours. The old widget must still be in the column
// when its index is read: at index 3, the fresh one goes in at 3 and pushes the old one to 4 until
// it is dropped. A slot outside the column would give -1, and the fresh widget would land at the
// end.
void RightPanelContent::_replace(QPointer<QWidget>& slot, QWidget* fresh, bool visible)
{
    const int index = _column->indexOf(slot.data());
    _column->insertWidget(index, fresh);
    // The call can come from a signal of the very widget being replaced, as when a choice in the
    // dropdown block leads to _redraw, so it must not be destroyed on the spot.
    _dropLater(slot.data());
    slot = fresh;
    // Shown now rather than on the layout's next turn.
    fresh->setVisible(visible);
}

// Redraws what depends on the choices. The values, work and material blocks are not rebuilt,
// because that would lose the text and the focus of a field being edited.
void RightPanelContent::_redraw()
{
    ++_columnBuilds;
    // A client picked here takes precedence over the task's own. The sheet can be opened for ids
    // from 1 up, so an id of 0 leaves onOpenSheet empty.
    const qint64 effectiveId = _pickedClient ? _pickedClient->id : _detail.client.id;
    ClientBlockInputs client;
    client.name = _selectedClientName;
    client.address = _selectedClientAddress;
    // Picking a client settles the question, even if the task came with one still to confirm.
    client.provisional = _detail.client.aConfirmer && !_pickedClient;
    client.onCreate = [this] { launch(this, _createClient()); };
    client.onPick = [this] { launch(this, _pickClient()); };
    if (effectiveId >= 1)
        client.onOpenSheet = [this] { launch(this, _openClientSheet()); };
    _replace(_clientSlot, _clientBlock(client, widget()));

    DropdownBlockInputs choices;
    choices.savInvoice = _savInvoice;
    choices.savChantier = _savChantier;
    choices.selectedMetierId = _selectedMetierId;
    choices.selectedTypeTravailId = _selectedTypeTravailId;
    choices.selectedEncoderDansId = _selectedEncoderDansId;
    choices.onSavInvoice = [this](bool on) { setSavInvoice(on); };
    choices.onSavChantier = [this](bool on) { setSavChantier(on); };
    choices.onMetier = [this](qint64 id) { setSelectedMetierId(id); };
    choices.onTypeTravail = [this](qint64 id) { setSelectedTypeTravailId(id); };
    choices.onEncoderDans = [this](qint64 id) { setSelectedEncoderDansId(id); };
    _replace(_dropdownSlot, _dropdownBlock(_detail, choices, widget()));

    // The choices and the material move the rate proposed to the values block.
    if (_materialBlock)
        _materialBlock->setPricingMode(pricingMode());
    // Done after the material block has its mode, because the proposed rate is computed from
    // _materialSnapshot and a report from that block may have just changed it.
    if (_valuesBlock)
        _valuesBlock->setProposed(currentTarifHoraire(), ratesEditable());
    _redrawSummary();
}

QString RightPanelContent::pricingMode() const { return _pricingModeOf(_detail, _selectedTypeTravailId); }

// The namespace is spelled out because the bare name would find this method instead of the free
// function.
bool RightPanelContent::ratesEditable() const { return prestation::ratesEditable(_detail, _selectedTypeTravailId); }

double RightPanelContent::currentTarifHoraire() const
{
    return prestation::currentTarifHoraire(_detail, _selectedMetierId, _selectedTypeTravailId, _materialSnapshot);
}

void RightPanelContent::_onValues(const EditableValuesSnapshot& snapshot)
{
    // A keystroke: only the summary is drawn again.
    _valuesSnapshot = snapshot;
    // Counts each report from the values or material block.
    ++_valuesVersion;
    _redrawSummary();
    if (!_building)
        _emitValidationData();
}

void RightPanelContent::_onMaterial(const MaterialValuesSnapshot& snapshot)
{
    _materialSnapshot = snapshot;
    ++_valuesVersion;
    // Needs the full redraw, unlike _onValues: the proposed rate depends on the material snapshot,
    // so new material figures must reach the values block too.
    _redraw();
    _emitValidationData();
}

// Rebuilds the summary from the two snapshots. In mode "interne", or before there is a values
// snapshot, the slot holds a hidden widget instead.
void RightPanelContent::_redrawSummary()
{
    if (!_summarySlot)
        return;
    const QString mode = pricingMode();
    if (!_valuesSnapshot || mode == u"interne") {
        // An empty slot is left as it is, so repeated edits in this mode do not swap one blank
        // widget for another.
        if (_summarySlot->objectName() == u"prestation-summary")
            _replace(_summarySlot, new QWidget(widget()), false);
        return;
    }
    _replace(_summarySlot, new BillingSummary(summaryInputsOf(mode, *_valuesSnapshot, _materialSnapshot), widget()));
}

// Made afresh for each draw, so that blocks are built with the paths deleted so far.
PhotoDeletionScope RightPanelContent::_scope()
{
    // Each photo's deletion is a kit press: a second press while it is sent
    // does nothing, and one without an answer is told as such.
    return {_deletedPhotoPaths, [this](const DetailPhoto& photo) { launch(this, _askDeletePhoto(photo)); }};
}

void RightPanelContent::_redrawPhotos()
{
    const PhotoDeletionScope scope = _scope();
    _replace(_photosSlot, _photosBlock(_detail, &scope, _loader, widget()));
    // Either items or photos are enough to show the block.
    const bool supplementary = !SupplementaryItems::itemsOf(_detail).isEmpty() || !SupplementaryItems::photosOf(_detail).isEmpty();
    _replace(_supplementarySlot, supplementary ? _supplementaryBlock(_detail, &scope, _loader, widget()) : new QWidget(widget()), supplementary);
}

// Takes the photo by value, as the coroutine is suspended while the dialog is open and a reference
// could dangle by then. The press key ends with the photo's path, so deletions of different photos
// have different keys.
QCoro::Task<void> RightPanelContent::_askDeletePhoto(DetailPhoto photo)
{
    const bool yes = co_await guarded(this, confirmPhotoDeletion(this));
    // A panel hidden while the dialog was open counts as a refusal, and nothing is sent.
    if (!yes || !isVisible())
        co_return;
    // The deletion is a kit press: a second one while it is sent does
    // nothing, and one without an answer is told as such.
    runPress(nullptr, this, [this, photo](WriteHandle write) { return _deletePhoto(write, photo); },
             {.unknown = AfterUnknown::nothingToRead("a photo deleted again is already gone: the server leaves it deleted"),
              .key = QStringLiteral("prestation-photo-delete-") + photo.path});
}

// Returns normally after a failure with a known cause, which it tells itself, but throws when the
// outcome is unknown, so that runPress can handle it with the AfterUnknown it was given.
QCoro::Task<void> RightPanelContent::_deletePhoto(WriteHandle write, DetailPhoto photo)
{
    // A service of its own for each deletion.
    const PrestationValidationService service{AuthenticatedHttpClient()};
    QStringList deleted;
    try {
        deleted = co_await guarded(this, service.deletePhoto(write, _detail.idIntervention, photo.path));
    } catch (const Cancelled&) {
        // Caught ahead of the general handler, so that a cancelled call is not announced as a
        // failed deletion.
        throw;
    } catch (const std::exception& error) {
        // No answer: the press tells it.
        if (isOutcomeUnknown(error))
            throw;
        // The cause is known here, so the path is not added to the deleted ones and the photo
        // stays on offer.
        const QString text = errorText(error);
        if (isVisible())
            showSnackBar(this, QStringLiteral("Photo non supprimée : ") + text);
        co_return;
    }
    // Gone on the server, so gone here even if the panel was hidden meanwhile:
    // shown again, it must not offer the photo a second time.
    _deletedPhotoPaths.insert(photo.path);
    // The service may answer with further paths; they are marked along with the one asked for.
    for (const QString& path : deleted)
        _deletedPhotoPaths.insert(path);
    _redrawPhotos();
    if (isVisible())
        showSnackBar(this, QStringLiteral("Photo supprimée."));
}

// The choice setters share one order: store, redraw, then emit. The redraw moves the proposed rate
// first, so the data sent last is built from the state after the choice.
void RightPanelContent::setSelectedMetierId(qint64 id)
{
    _selectedMetierId = id;
    _redraw();
    _emitValidationData();
}

// This choice weighs more than the others: besides the rate, it decides the pricing mode and
// whether rates can be edited, so the summary may appear or vanish with it.
void RightPanelContent::setSelectedTypeTravailId(qint64 id)
{
    _selectedTypeTravailId = id;
    _redraw();
    _emitValidationData();
}

void RightPanelContent::setSelectedEncoderDansId(qint64 id)
{
    _selectedEncoderDansId = id;
    _redraw();
    _emitValidationData();
}

void RightPanelContent::setSavInvoice(bool on)
{
    _savInvoice = on;
    _redraw();
    _emitValidationData();
}

void RightPanelContent::setSavChantier(bool on)
{
    _savChantier = on;
    _redraw();
    _emitValidationData();
}

// No redraw, here or in setMateriel: the block being typed in already shows the text, and neither
// the rate nor the summary is computed from it.
void RightPanelContent::setTravailRealise(const QString& text)
{
    _travailRealise = text;
    _emitValidationData();
}

void RightPanelContent::setMateriel(const QString& text)
{
    _materiel = text;
    _emitValidationData();
}

// Sends the whole current state each time, not the one field that changed, so the page can replace
// what it holds.
void RightPanelContent::_emitValidationData()
{
    ValidationChoices choices;
    choices.pickedClient = _pickedClient;
    choices.selectedMetierId = _selectedMetierId;
    choices.selectedTypeTravailId = _selectedTypeTravailId;
    choices.selectedEncoderDansId = _selectedEncoderDansId;
    choices.savInvoice = _savInvoice;
    choices.savChantier = _savChantier;
    choices.travailRealise = _travailRealise;
    choices.materiel = _materiel;
    const std::optional<InterventionValidationData> data = validationDataOf(_detail, choices, _valuesSnapshot, _materialSnapshot);
    // When the state gives no validation data, the page is not called and keeps what it was last
    // sent.
    if (data && _actions.onValidationDataChanged)
        _actions.onValidationDataChanged(*data);
}

// The leading :: reaches the free function; without it the method would call itself.
QStringList RightPanelContent::_followUpSubjects() const { return ::_followUpSubjects(_detail); }

// Lists the subjects that have no stored follow-up yet. Until a list is loaded, and also after a
// failed load, every subject counts as missing, so not knowing is never taken as done.
QStringList RightPanelContent::_missingSubjects() const
{
    QStringList missing = _followUpSubjects();
    if (!_followUps)
        return missing;
    // Subjects A and B with one record for A leave B. Several records for the same subject do no
    // harm, since removing an absent subject changes nothing.
    for (const ComplementFollowUp& record : *_followUps)
        missing.removeAll(record.subject);
    return missing;
}

// Created at the first use and then kept for the life of the panel.
ComplementFollowUpService& RightPanelContent::_complementService()
{
    if (!_complements)
        _complements.emplace();
    return *_complements;
}

// Draws both blocks that depend on the follow-ups, the answers and the complements, from
// _followUps and _followUpsError as they stand. It runs at the start of a load as well as at its
// end, so both states are shown.
void RightPanelContent::_redrawFollowUps()
{
    const PrestationDetailData& d = _detail;
    QWidget* answers = _assistantAnswersBlock(d, _followUps,
                                              [this](const DetailAssistantAnswer& answer) { launch(this, _openAnswerActions(answer)); },
                                              widget());
    _replace(_answersSlot, answers ? answers : new QWidget(widget()), answers != nullptr);
    // May be null when there is no block to show; _scrollToBlock accepts that.
    _answersBlock = answers;
    const bool complements = !d.complementText.isEmpty() || !d.complementPhotos.isEmpty();
    QWidget* block = nullptr;
    if (complements) {
        ComplementsBlockInputs inputs;
        // Left unset while loading or after a failure, so the block can tell that from a loaded
        // list with no record for "complements".
        if (_followUps)
            inputs.followUps = _followUpsOf(*_followUps, QStringLiteral("complements"));
        inputs.error = _followUpsError;
        inputs.pending = _complementsPending();
        inputs.onAction = [this] { launch(this, _openComplementActions()); };
        inputs.onRetry = [this] { launch(this, _loadFollowUps()); };
        const PhotoDeletionScope scope = _scope();
        block = prestation::_complementsBlock(d, inputs, &scope, _loader, widget());
    }
    _replace(_complementsSlot, block ? block : new QWidget(widget()), block != nullptr);
    _complementsBlock = block;
}

// Clears the records, shows the waiting state, then stores either a list or an error. Each load
// takes the next number: if a retry starts load 2 while load 1 is out, the answer to load 1 finds
// 1 against 2 and is dropped, whichever comes back first.
QCoro::Task<void> RightPanelContent::_loadFollowUps()
{
    // Two loads of the same intervention may overlap (a retry, a stored follow-up): the last one started wins.
    const int load = ++_followUpLoads;
    _followUps.reset();
    _followUpsError.reset();
    _redrawFollowUps();
    // Kept aside because _detail may have changed to another task by the time the answer comes.
    const qint64 interventionId = _detail.idIntervention;
    // A copy held by the coroutine, so it lives as long as the request that uses it.
    const ComplementFollowUpService service = _complementService();
    std::optional<QList<ComplementFollowUp>> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await guarded(this, service.list(interventionId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    // An answer for another intervention than the one now shown, or of a superseded load, is dropped.
    if (_detail.idIntervention != interventionId || load != _followUpLoads)
        co_return;
    // Exactly one of the two is set at this point: the list after a success, the error text after
    // a failure.
    _followUps = loaded;
    _followUpsError = failure;
    _redrawFollowUps();
}

QCoro::Task<void> RightPanelContent::_openComplementActions()
{
    const bool stored = co_await guarded(this, showComplementActions(this, _selectedClientName, _detail.complementText, _detail.idIntervention,
                                                                     int(_detail.complementPhotos.size()), _complementService()));
    // A stored follow-up is read back from the service instead of being added by hand; if nothing
    // was stored, the records stay as they are.
    if (stored)
        co_await _loadFollowUps();
}

// Same course as _openComplementActions, for a single answer: the text joins label and value, as
// in "Accès — Non", the photo count is 0, and the answer's own subject ties the record to it.
QCoro::Task<void> RightPanelContent::_openAnswerActions(DetailAssistantAnswer answer)
{
    const bool stored = co_await guarded(
        this, showComplementActions(this, _selectedClientName, answer.label + QStringLiteral(" — ") + answer.displayValue, _detail.idIntervention,
                                    0, _complementService(), answer.subject(), answer.label, answer.label));
    if (stored)
        co_await _loadFollowUps();
}

// Runs its checks in order, and each refusal shows a message, scrolls to the block concerned and
// ends without calling the page's action, so nothing is written.
QCoro::Task<void> RightPanelContent::_validate(WriteHandle write)
{
    // A value that does not read is never validated as the one before it.
    const QString valuesRefusal = _valuesBlock ? _valuesBlock->refusal() : QString();
    const QString materialRefusal = _materialBlock ? _materialBlock->refusal() : QString();
    if (!valuesRefusal.isEmpty() || !materialRefusal.isEmpty()) {
        // If both blocks refuse, the values block is told first; the material one comes up at the
        // next press.
        showSnackBar(this, valuesRefusal.isEmpty() ? materialRefusal : valuesRefusal);
        _scrollToBlock(valuesRefusal.isEmpty() ? static_cast<QWidget*>(_materialBlock.data()) : _valuesBlock.data());
        co_return;
    }
    if (_followUpsPending()) {
        showSnackBar(this, QStringLiteral("Compléments et réponses « Non » : crée un rappel ou choisis « Annuler » pour chacun avant de valider."));
        // The complements come first when they are pending; otherwise it is an answer that holds
        // up the validation.
        _scrollToBlock(_complementsPending() ? _complementsBlock.data() : _answersBlock.data());
        co_return;
    }
    if (_actions.onValidate)
        co_await _actions.onValidate(write);
}

void RightPanelContent::_scrollToBlock(QWidget* block)
{
    // Covers a block that was never made or is hidden, for which there is no position to scroll
    // to.
    if (!block || !block->isVisible())
        return;
    auto* slide = new QPropertyAnimation(verticalScrollBar(), "value", this);
    slide->setDuration(kValidationGateScroll.ms());
    // The position is taken inside the column, so it does not depend on the current scroll. It is
    // capped at the bar's maximum: with a maximum of 600, a block at 300 scrolls to 300 and one at
    // 900 to 600.
    slide->setEndValue(std::min(block->mapTo(widget(), QPoint(0, 0)).y(), verticalScrollBar()->maximum()));
    // The animation deletes itself when it stops, so repeated refusals do not pile up children on
    // the panel.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}
