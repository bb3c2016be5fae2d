/*
 * Lays out a task's encoding as read-only cards, the technician's values beside the encoded ones,
 * followed by follow-ups, photos and a billing summary. _build empties the column and rebuilds it
 * from _task. Two slots in the column hold the parts that depend on follow-ups, so
 * _redrawFollowUps can swap them without touching the rest. _load fetches the follow-ups
 * asynchronously, redrawing the slots once before the wait and once after, and drops an answer
 * that a newer load or another intervention has made stale.
 */
#include "intervention/widgets/prestation_read_only_content.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "intervention/services/prestation_validation_service.h"
#include "intervention/widgets/complement_follow_up_blocks.h"
#include "intervention/widgets/prestation_billing_blocks.h"
#include "intervention/widgets/prestation_evidence_blocks.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace prestation;

namespace {

// Two numbers of the encoding differ beyond what their texts show.
bool differ(double a, double b) { return std::abs(a - b) > 0.009; }

// For literals with accents, dashes or typographic marks, decoded from their UTF-8 bytes.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// One decimal with a decimal comma, thousands grouped, halves away from zero on the value shown.
QString oneDecimal(double value) { return figures::fixed(value, 1); }

// The sale over the purchase, two decimals; "—" without a purchase.
QString coefficientText(double pa, double pv)
{
    // Written as a negation so that NaN also gives the dash; pa <= 0 would let it through.
    if (!(pa > 0))
        return text("—");
    // The division is done on decimals, not doubles, and yields whole hundredths: a sale of 150
    // over a purchase of 100 gives 150, passed on as 1.5. If a conversion or the division has no
    // result, the dash is shown.
    const std::optional<exact::Decimal> sale = exact::Decimal::ofDouble(pv);
    const std::optional<exact::Decimal> purchase = exact::Decimal::ofDouble(pa);
    const std::optional<qint64> hundredths = sale && purchase ? sale->dividedBy(*purchase, 2) : std::nullopt;
    if (!hundredths)
        return text("—");
    return _twoDecimals(double(*hundredths) / 100);
}

// The label of the first entry of that id, else "—".
template <typename Entry, typename IdOf, typename LabelOf>
QString labelOf(const QList<Entry>& entries, qint64 id, IdOf idOf, LabelOf entryLabel)
{
    for (const Entry& entry : entries)
        if (idOf(entry) == id)
            return entryLabel(entry);
    return text("—");
}

// This overload and the two below tie the template to the id and label of one list type, so the
// rows use the same call for the three lists. The inner call has four arguments and so picks the
// template, not the overload itself.
QString labelOf(const QList<DetailMetier>& list, qint64 id)
{
    return labelOf(list, id, [](const DetailMetier& e) { return e.id; }, [](const DetailMetier& e) { return e.label; });
}
QString labelOf(const QList<DetailTypeTravail>& list, qint64 id)
{
    return labelOf(list, id, [](const DetailTypeTravail& e) { return e.id; }, [](const DetailTypeTravail& e) { return e.label; });
}
QString labelOf(const QList<DetailEncoderDans>& list, qint64 id)
{
    return labelOf(list, id, [](const DetailEncoderDans& e) { return e.id; }, [](const DetailEncoderDans& e) { return e.label; });
}

// The rows of this content all get their inputs here, which keeps the captions and the read-only
// flag in one place. Only textCard changes a setting afterwards, turning multiline on.
ComparisonRowInputs rowInputs(const QString& label, const QString& real, const QString& encoded, bool changed)
{
    ComparisonRowInputs in;
    in.label = label;
    in.realValue = real;
    in.encodedValue = encoded;
    in.changed = changed;
    in.realCaption = QStringLiteral("Réponse du technicien");
    in.encodedCaption = QStringLiteral("Valeur encodée");
    in.readOnly = true;
    in.multiline = false;
    in.reserveActionSpace = false;
    return in;
}

// A row of the comparison cards: the technician's text beside the encoded one.
PrestationComparisonRow* _row(const QString& label, const QString& real, const QString& encoded, bool changed, QWidget* parent)
{
    auto* row = new PrestationComparisonRow(rowInputs(label, real, encoded, changed), nullptr, parent);
    row->setObjectName(QStringLiteral("readonly-row"));
    return row;
}

// A text of blanks alone counts as empty; any other is shown as it is, outer spaces included.
QString shownText(const QString& value) { return value.trimmed().isEmpty() ? text("—") : value; }

// "TRAVAIL RÉALISÉ" or "MATÉRIEL UTILISÉ DU STOCK": the title over the two texts.
QFrame* textCard(const QString& title, const QString& key, const QString& real, const QString& encoded, QVBoxLayout** column,
                 QWidget* parent)
{
    // The card's layout is handed back through column, so the caller can add rows under the two
    // texts, as the material card does with its prices.
    QFrame* card = _card(parent, key, column);
    QLabel* heading = _panelText(title, card, 16, QFont::Bold);
    TiskrelTheme::keepFresh(heading, [heading] {
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(heading).dark ? "#93C5FD" : "#2563EB"));
    });
    (*column)->addWidget(heading);
    // The trimmed texts are compared, before any dash is put in: outer spaces do not mark the row
    // as changed, and a blank text equals an empty one.
    ComparisonRowInputs in = rowInputs(title, shownText(real), shownText(encoded), real.trimmed() != encoded.trimmed());
    in.multiline = true;
    auto* row = new PrestationComparisonRow(in, nullptr, card);
    row->setObjectName(QStringLiteral("readonly-row"));
    (*column)->addWidget(row);
    return card;
}

} // namespace

ReadOnlyContent::ReadOnlyContent(PrestationDetailData task, QWidget* parent) : QWidget(parent), _task(std::move(task))
{
    setObjectName(QStringLiteral("prestation-read-only"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // Created before _build, which passes it to the blocks that show photos.
    _loader = new PhotoLoader(this);
    _build();
    // Comes after _build because _load begins by replacing the slots that _build creates. A task
    // without follow-up subjects sends no request.
    if (!::_followUpSubjects(_task).isEmpty())
        launch(this, _load());
}

ReadOnlyContent::~ReadOnlyContent() = default;

void ReadOnlyContent::setDetail(const PrestationDetailData& task)
{
    // Compared before _task is overwritten, after which the two ids would be equal.
    const bool otherIntervention = task.idIntervention != _task.idIntervention;
    _task = task;
    _build();
    // For the same intervention the follow-ups already loaded are kept, and _build has just drawn
    // them against the new task. Another one with follow-up subjects starts a load, which first
    // clears the old ones.
    if (otherIntervention && !::_followUpSubjects(_task).isEmpty())
        launch(this, _load());
}

bool ReadOnlyContent::_hasComplements() const { return !_task.complementText.isEmpty() || !_task.complementPhotos.isEmpty(); }

double ReadOnlyContent::_technicianMinutes(const PrestationDetailData& task)
{
    const double pause = task.encodage.pauseParDefaut ? task.tempsPauseMidiParDefaut : 0;
    // The pause comes off the work alone and stops at zero, so it cannot eat into the travel: work
    // 20, pause 30 and travel 10 give 0 + 10 = 10.
    return std::max(0.0, task.tempsTravail - pause) + task.tempsDeplacement;
}

// Rounds up to a full quarter of an hour: 60 stays 60, while 60.2 becomes 61, then 5 quarters, so
// 75.
double ReadOnlyContent::_billedMinutes(double minutes)
{
    // The negated test turns away NaN along with zero and negatives; infinity needs the second
    // one.
    if (!(minutes > 0) || !std::isfinite(minutes))
        return 0;
    const double whole = std::ceil(minutes);
    return std::ceil(whole / 15) * 15;
}

// Created at the first load and kept, so a content that does not load follow-ups does without it.
ComplementFollowUpService& ReadOnlyContent::_service()
{
    if (!_complements)
        _complements.emplace();
    return *_complements;
}

void ReadOnlyContent::_replace(QPointer<QWidget>& slot, QWidget* fresh, bool visible)
{
    // The slot's widget must still be in the column. Its index is read before _dropLater detaches
    // it, and inserting there pushes the old widget down one place, so the order of the blocks
    // holds.
    const int index = _column->indexOf(slot.data());
    _column->insertWidget(index, fresh);
    _dropLater(slot.data());
    slot = fresh;
    // A child added to a parent already on screen stays hidden until shown, while an empty
    // placeholder must remain hidden, or the layout would add spacing around it.
    fresh->setVisible(visible);
}

void ReadOnlyContent::_build()
{
    // takeAt hands over the layout item, so it is deleted here, but its widget goes through
    // _dropLater. The closing stretch is an item without a widget.
    while (QLayoutItem* item = _column->takeAt(0)) {
        _dropLater(item->widget());
        delete item;
    }
    const PrestationDetailData& t = _task;
    const DetailEncodage& e = t.encodage;
    const DetailSelection& s = t.selection;

    if (!e.enregistree) {
        QLabel* note = _panelText(QStringLiteral("Pré-encodage : valeurs proposées, pas encore validées."), this, 13);
        note->setObjectName(QStringLiteral("readonly-pre-encoding"));
        note->setWordWrap(true);
        TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
        _column->addWidget(note);
    }
    // The callbacks are left empty, which is what keeps the buttons off the client block.
    ClientBlockInputs client;
    client.name = t.client.nom;
    client.address = t.client.adresse;
    client.provisional = t.client.aConfirmer;
    _column->addWidget(_clientBlock(client, this));
    _column->addWidget(_greyInfoBlock(t, this));
    if (!t.mergeSources.isEmpty())
        _column->addWidget(_mergeSourcesBlock(t, this));

    // The work type encoded decides the after-sales and rate rows.
    const DetailTypeTravail* workType = nullptr;
    // An id missing from the list leaves workType null; both flags below are then false and the
    // after-sales and rate rows are left out.
    for (const DetailTypeTravail& type : t.listes.typeTravail)
        if (type.id == s.typeTravail) {
            workType = &type;
            break;
        }
    const bool sav = workType && workType->isSav;
    const bool rates = workType && (workType->isSav || workType->isRegie);
    // Without an encoding record the technician's ids are 0: the encoded ones stand in.
    const qint64 metier = e.metierOriginal != 0 ? e.metierOriginal : s.typeTache;
    const qint64 type = e.typeTravailOriginal != 0 ? e.typeTravailOriginal : s.typeTravail;
    const qint64 target = e.encoderDansOriginal != 0 ? e.encoderDansOriginal : s.encoderDansId;

    // Used for each card in turn: _card and textCard point it at the layout of the card just made,
    // so a card's rows have to be added before the next card is created.
    QVBoxLayout* column = nullptr;
    QFrame* choices = _card(this, QStringLiteral("readonly-choices"), &column);
    column->addWidget(_row(text("MÉTIER"), labelOf(t.listes.metiers, metier), labelOf(t.listes.metiers, s.typeTache), metier != s.typeTache, choices));
    column->addWidget(_row(text("TYPE"), labelOf(t.listes.typeTravail, type), labelOf(t.listes.typeTravail, s.typeTravail), type != s.typeTravail,
                           choices));
    // An after-sales type shows its chosen options in place of the billing target. The technician
    // gave no value for them, so that side is empty and the row is not marked.
    if (sav) {
        QStringList options;
        if (s.savInvoice)
            options << QStringLiteral("Facture SAV");
        if (s.savChantier)
            options << QStringLiteral("Encoder dans chantier");
        column->addWidget(_row(QStringLiteral("ENCODAGES SAV"), QString(), options.join(text(" · ")), false, choices));
    } else {
        column->addWidget(_row(QStringLiteral("ENCODER DANS"), labelOf(t.listes.encoderDans, target), labelOf(t.listes.encoderDans, s.encoderDansId),
                               target != s.encoderDansId, choices));
    }
    _column->addWidget(choices);

    QFrame* values = _card(this, QStringLiteral("readonly-values"), &column);
    column->addWidget(_row(text("DURÉE DE TRAVAIL"), _formatMinutesDisplay(t.tempsTravail), _formatMinutesDisplay(e.tempsTravail),
                           differ(t.tempsTravail, e.tempsTravail), values));
    column->addWidget(_row(text("DURÉE DE DÉPLACEMENT A+R"), _formatMinutesDisplay(t.tempsDeplacement), _formatMinutesDisplay(e.tempsDeplacement),
                           differ(t.tempsDeplacement, e.tempsDeplacement), values));
    // Marked when the yes or no differs, or when the technician's was yes and the length is not
    // the default: 45 against 30 counts as a change. With no on both sides the length does not
    // matter.
    const bool pauseChanged = e.pauseParDefaut != e.pauseDeduite || (e.pauseParDefaut && differ(t.tempsPauseMidi, t.tempsPauseMidiParDefaut));
    column->addWidget(_row(text("DÉDUIRE LA PAUSE MIDI"), e.pauseParDefaut ? QStringLiteral("Oui") : QStringLiteral("Non"),
                           e.pauseDeduite ? QStringLiteral("-") + _formatMinutesDisplay(t.tempsPauseMidi) : QStringLiteral("Non"), pauseChanged,
                           values));
    const double technician = _technicianMinutes(t);
    // The mark compares the billed total with the technician's total after rounding, while the
    // text shows that total unrounded. So 61 minutes beside 75 is not a change, but 61 beside 90
    // is.
    column->addWidget(_row(text("DURÉE TOTALE"), _formatMinutesDisplay(technician), _formatMinutesDisplay(e.dureeFacturee),
                           differ(e.dureeFacturee, _billedMinutes(technician)), values));
    // There is no technician's rate to compare with, so the mark comes from the encoding's own
    // flag.
    if (rates)
        column->addWidget(_row(QStringLiteral("TARIF HORAIRE"), QString(), _formatRate(QStringLiteral("h"), t.tarifHoraire), e.tarifHoraireModifie,
                               values));
    column->addWidget(_row(QStringLiteral("KMS A+R"), figures::withUnit(oneDecimal(e.distanceOriginale), QStringLiteral("km")),
                           figures::withUnit(oneDecimal(t.distanceDeplacement), QStringLiteral("km")), differ(e.distanceOriginale, t.distanceDeplacement), values));
    if (rates)
        column->addWidget(_row(text("FRAIS KILOMÉTRIQUES"), _formatRate(QStringLiteral("km"), t.prixKmParDefaut),
                               _formatRate(QStringLiteral("km"), t.prixKm), differ(t.prixKmParDefaut, t.prixKm), values));
    _column->addWidget(values);

    _column->addWidget(textCard(text("TRAVAIL RÉALISÉ"), QStringLiteral("readonly-work"), e.travailOriginal, t.travailRealise, &column, this));
    // column now leads into the material card, where the notice or the price rows are added.
    QFrame* material = textCard(text("MATÉRIEL UTILISÉ DU STOCK"), QStringLiteral("readonly-material"), e.materielOriginal, t.materiel, &column, this);
    // As long as the price is still to be calculated the notice takes the place of the price rows,
    // even if pa or pv already hold an amount.
    if (t.prixMaterielACalculer) {
        QLabel* notice = new QLabel(text("Prix à calculer lors de l’encodage"), material);
        notice->setObjectName(QStringLiteral("readonly-price-pending"));
        notice->setTextFormat(Qt::PlainText);
        notice->setWordWrap(true);
        notice->setStyleSheet(QStringLiteral("QLabel { color: #9A3412; font-weight: 900; background: #FFF7ED; border: 1px solid #FDBA74;"
                                             " border-radius: 14px; padding: 10px; }"));
        column->addWidget(notice);
    } else if (t.pa > 0 || t.pv > 0) {
        column->addWidget(_row(text("PRIX D’ACHAT TOTAL HT"), QString(), _formatEuro(t.pa), false, material));
        // One of the two amounts is enough to get here; a sale without a purchase shows a dash.
        column->addWidget(_row(QStringLiteral("COEFFICIENT"), QString(), coefficientText(t.pa, t.pv), false, material));
        column->addWidget(_row(QStringLiteral("PRIX DE VENTE TOTAL HT"), QString(), _formatEuro(t.pv), false, material));
    }
    _column->addWidget(material);

    // The block may be null, in which case the column gets nothing.
    if (QWidget* sheet = _jobSheetAnswersBlock(t, this))
        _column->addWidget(sheet);
    // Empty holders fix the two places in the column. They must be added before _redrawFollowUps,
    // which looks up their positions, replaces them at once and does so again around each load.
    _answersSlot = new QWidget(this);
    _column->addWidget(_answersSlot);
    _complementsSlot = new QWidget(this);
    _column->addWidget(_complementsSlot);
    _redrawFollowUps();
    _column->addWidget(_photosBlock(t, nullptr, _loader, this));
    if (!SupplementaryItems::itemsOf(t).isEmpty() || !SupplementaryItems::photosOf(t).isEmpty())
        _column->addWidget(_supplementaryBlock(t, nullptr, _loader, this));

    const QString mode = _pricingModeOf(t, s.typeTravail);
    // A task priced as "interne" ends without a billing summary.
    if (mode != u"interne") {
        BillingSummaryInputs in;
        in.pricingMode = mode;
        in.pa = t.pa;
        // The work is what remains of the billed total after travel: 120 less 30 leaves 90. It
        // stops at zero when the travel exceeds the total.
        in.travailMinutes = std::max(0.0, e.dureeFacturee - e.tempsDeplacement);
        in.deplacementMinutes = e.tempsDeplacement;
        in.totalMinutes = e.dureeFacturee;
        in.tarifHoraire = t.tarifHoraire;
        in.kms = t.distanceDeplacement;
        in.prixKm = t.prixKm;
        // The amounts are taken from the task as they are, not recalculated from the minutes and
        // rates above.
        in.montantMainOeuvre = t.prixMo;
        in.montantKms = t.prixDeplacement;
        in.pv = t.pv;
        in.prixACalculer = t.prixMaterielACalculer;
        _column->addWidget(new BillingSummary(in, this));
    }
    // A taller holder leaves the room below, never inside the blocks.
    _column->addStretch(1);
}

void ReadOnlyContent::_redrawFollowUps()
{
    // The traces only: no "Action", no notice.
    QWidget* answers = _assistantAnswersBlock(_task, _followUps, {}, this);
    // When there is no block an empty, hidden widget takes the slot, so the place is kept for the
    // next swap.
    _replace(_answersSlot, answers ? answers : new QWidget(this), answers != nullptr);
    QWidget* block = nullptr;
    if (_hasComplements()) {
        ComplementsBlockInputs inputs;
        if (_followUps)
            inputs.followUps = _followUpsOf(*_followUps, QStringLiteral("complements"));
        inputs.error = _followUpsError;
        inputs.pending = false;
        // A retry redraws the slots before it waits and so replaces the very block that was
        // tapped; _dropLater keeps that block alive until the tap is over.
        inputs.onRetry = [this] { launch(this, _load()); };
        block = prestation::_complementsBlock(_task, inputs, nullptr, _loader, this);
    }
    _replace(_complementsSlot, block ? block : new QWidget(this), block != nullptr);
}

QCoro::Task<void> ReadOnlyContent::_load()
{
    // Loads may overlap (a retry while one runs): the last one started wins.
    const int load = ++_loads;
    // Cleared and redrawn before the wait, so an earlier result or error does not stay on screen
    // during the new load.
    _followUps.reset();
    _followUpsError.reset();
    _redrawFollowUps();
    // Held across the wait, as setDetail may change _task meanwhile.
    const qint64 interventionId = _task.idIntervention;
    // A copy that lives in the coroutine's own frame, so the call does not depend on the member
    // while it is awaited.
    const ComplementFollowUpService service = _service();
    std::optional<QList<ComplementFollowUp>> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await guarded(this, service.list(interventionId));
    } catch (const Cancelled&) {
        // A cancellation leaves the coroutine here, so it is not shown as an error and the members
        // below are not touched.
        throw;
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    // Both tests are needed: setDetail can move to another intervention without starting a load,
    // and then the counter alone would let the old answer in.
    if (load != _loads || _task.idIntervention != interventionId)
        co_return;
    // Exactly one of the two is set at this point, so the redraw shows either the follow-ups or
    // the error.
    _followUps = loaded;
    _followUpsError = failure;
    _redrawFollowUps();
}
