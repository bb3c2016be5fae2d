/*
 * Builds the card of a task's choices: trade, work type and, depending on that type, either the
 * two SAV options or the target to encode into. The current choices come from the inputs, while
 * the lists and the technician's own choices come from the task. Changes are handed to the
 * callbacks and the card does not update itself, so the branch and the notice follow a new choice
 * once the card is built again.
 */
#include "intervention/services/prestation_validation_service.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include "core/ui/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace prestation {

namespace {

// A box on the left of its two lines of text.
QWidget* savOption(const QString& text, const QString& detail, bool checked, const QString& key, std::function<void(bool)> onChange,
                   QWidget* parent)
{
    // The box and its texts share one holder, which the caller adds to the card as a single row.
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* box = new QCheckBox(holder);
    box->setObjectName(key);
    // Set before the connection is made, so that showing the initial state does not call onChange
    // as if the user had clicked.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, box, [onChange](bool on) {
        if (onChange)
            onChange(on);
    });
    row->addWidget(box, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_panelText(text, holder, 14, QFont::Bold));
    QLabel* second = _panelText(detail, holder, 12);
    second->setWordWrap(true);
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    texts->addWidget(second);
    row->addLayout(texts, 1);
    return holder;
}

} // namespace

QWidget* _dropdownBlock(const PrestationDetailData& task, const DropdownBlockInputs& inputs, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-dropdowns"), &column);
    const DetailSelection& technician = task.selection;

    // The third value marks the entry the technician chose, not the one selected now. If the
    // technician's trade is 3 and the panel has 5, entry 3 carries the mark while 5 is passed as
    // the selection.
    QList<DropdownItem> metiers;
    for (const DetailMetier& metier : task.listes.metiers)
        metiers.append({metier.id, metier.label, metier.id == technician.typeTache});
    column->addWidget(_dropdownLine(inputs.selectedMetierId, metiers, QStringLiteral("METIER"), QStringLiteral("prestation-metier"),
                                    inputs.onMetier, card));

    QList<DropdownItem> types;
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        types.append({type.id, type.label, type.id == technician.typeTravail});
    column->addWidget(_dropdownLine(inputs.selectedTypeTravailId, types, QStringLiteral("TYPE"), QStringLiteral("prestation-type-travail"),
                                    inputs.onTypeTravail, card));

    // The type selected in the panel decides, not the technician's. A SAV type replaces the target
    // list with the two options, so "ENCODER DANS" is absent then.
    if (isSav(task, inputs.selectedTypeTravailId)) {
        column->addWidget(savOption(QStringLiteral("Facture SAV ?"), QStringLiteral("Régie avec geste commercial : facture à zéro."),
                                    inputs.savInvoice, QStringLiteral("prestation-sav-invoice"), inputs.onSavInvoice, card));
        column->addWidget(savOption(QStringLiteral("Encoder dans chantier ?"), QStringLiteral("Une sortie séparée présentée comme un forfait."),
                                    inputs.savChantier, QStringLiteral("prestation-sav-chantier"), inputs.onSavChantier, card));
        // Both options may be checked together; the notice appears just when neither is.
        if (!inputs.savInvoice && !inputs.savChantier) {
            QLabel* notice = _panelText(QStringLiteral("Pour un SAV, cochez au moins une des deux options."), card, 13, QFont::DemiBold);
            notice->setObjectName(QStringLiteral("prestation-sav-notice"));
            notice->setWordWrap(true);
            notice->setStyleSheet(QStringLiteral("color: #DC2626;"));
            column->addWidget(notice);
        }
    } else {
        // Outside SAV the target list is built like the two above, with the mark on the
        // technician's target.
        QList<DropdownItem> targets;
        for (const DetailEncoderDans& target : task.listes.encoderDans)
            targets.append({target.id, target.label, target.id == technician.encoderDansId});
        column->addWidget(_dropdownLine(inputs.selectedEncoderDansId, targets, QStringLiteral("ENCODER DANS"),
                                        QStringLiteral("prestation-encoder-dans"), inputs.onEncoderDans, card));
    }
    return card;
}

} // namespace prestation
