#include "intervention/widgets/prestation_right_panel_content.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace prestation;

namespace {

QCoro::Task<void> nothingToDo() { co_return; }

} // namespace

BottomButtons::BottomButtons(Action onArchive, Action onSharePdf, Action onValidate, QWidget* parent) : QWidget(parent)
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
        const Action action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (_busy || !action)
                return;
            launch(this, _run(action));
        });
        row->addWidget(button);
    }
    row->addStretch(1);
}

QCoro::Task<void> BottomButtons::_run(Action action)
{
    _busy = true;
    QPointer<BottomButtons> self(this);
    try {
        co_await action();
    } catch (...) {
        if (self)
            self->_busy = false;
        throw;
    }
    if (self)
        self->_busy = false;
}

RightPanelContent::RightPanelContent(PrestationDetailData detail, PrestationPanelActions actions, QWidget* parent)
    : QScrollArea(parent), _detail(std::move(detail)), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("prestation-panel-content"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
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
    for (QPointer<QWidget>* slot : {&_clientSlot, &_greySlot, &_mergeSlot, &_dropdownSlot}) {
        *slot = new QWidget(inner);
        _column->addWidget(*slot);
    }
    _column->addSpacing(12);
    // The page's actions are read at the press: a later setActions counts.
    _bottom = new BottomButtons([this]() { return _actions.onArchive ? _actions.onArchive() : nothingToDo(); },
                                [this]() { return _actions.onSharePdf ? _actions.onSharePdf() : nothingToDo(); },
                                [this]() { return _validate(); }, inner);
    _column->addWidget(_bottom);
    _column->addStretch(1);
    setWidget(inner);
    _initFromDetail();
}

RightPanelContent::~RightPanelContent() = default;

void RightPanelContent::setDetail(const PrestationDetailData& detail)
{
    if (detail.idDetail == _detail.idDetail)
        return;
    _detail = detail;
    _initFromDetail();
}

void RightPanelContent::_initFromDetail()
{
    const PrestationDetailData& d = _detail;
    _savInvoice = d.selection.savInvoice;
    _savChantier = d.selection.savChantier;
    _followUps.reset();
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
    _valuesSnapshot = EditableValuesSnapshot{d.tempsTravail, d.tempsDeplacement, d.deduirePauseMidiParDefaut, d.tempsPauseMidi,
                                             d.dureeTotale, d.distanceDeplacement, d.tarifHoraire, d.tarifHoraireManuel,
                                             d.prixKm, d.prixMo, d.prixDeplacement, d.prixTotalMoDepla};
    _materialSnapshot = MaterialValuesSnapshot{d.pa, d.pa > 0 ? d.pv / d.pa : 1.7, d.pv, d.prixMaterielACalculer};

    _replace(_greySlot, _greyInfoBlock(d, widget()));
    _replace(_mergeSlot, d.mergeSources.isEmpty() ? new QWidget(widget()) : _mergeSourcesBlock(d, widget()), !d.mergeSources.isEmpty());
    _redraw();
    // The page hears of the task's own values once it is on screen.
    QTimer::singleShot(0, this, [this] { _emitValidationData(); });
}

void RightPanelContent::_replace(QPointer<QWidget>& slot, QWidget* fresh, bool visible)
{
    const int index = _column->indexOf(slot.data());
    _column->insertWidget(index, fresh);
    _dropLater(slot.data());
    slot = fresh;
    // Shown now rather than on the layout's next turn.
    fresh->setVisible(visible);
}

void RightPanelContent::_redraw()
{
    const qint64 effectiveId = _pickedClient ? _pickedClient->id : _detail.client.id;
    ClientBlockInputs client;
    client.name = _selectedClientName;
    client.address = _selectedClientAddress;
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
}

void RightPanelContent::setSelectedMetierId(qint64 id)
{
    _selectedMetierId = id;
    _redraw();
    _emitValidationData();
}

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
    if (data && _actions.onValidationDataChanged)
        _actions.onValidationDataChanged(*data);
}

QStringList RightPanelContent::_followUpSubjects() const
{
    // No follow-up is asked for on this screen yet: every task passes the gate.
    return {};
}

QStringList RightPanelContent::_missingSubjects() const
{
    QStringList missing;
    for (const QString& subject : _followUpSubjects())
        if (!_followUps || !_followUps->contains(subject))
            missing << subject;
    return missing;
}

QCoro::Task<void> RightPanelContent::_validate()
{
    if (_followUpsPending()) {
        showSnackBar(this, QStringLiteral("Compléments et réponses « Non » : crée un rappel ou choisis « Annuler » pour chacun avant de valider."));
        _scrollToBlock(_complementsPending() ? _complementsBlock.data() : _answersBlock.data());
        co_return;
    }
    if (_actions.onValidate)
        co_await _actions.onValidate();
}

void RightPanelContent::_scrollToBlock(QWidget* block)
{
    if (!block || !block->isVisible())
        return;
    auto* slide = new QPropertyAnimation(verticalScrollBar(), "value", this);
    slide->setDuration(kValidationGateScroll.ms());
    slide->setEndValue(std::min(block->mapTo(widget(), QPoint(0, 0)).y(), verticalScrollBar()->maximum()));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}
