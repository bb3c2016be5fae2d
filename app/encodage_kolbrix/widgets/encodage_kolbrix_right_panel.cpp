/*
 * Builds the panel for one selected service: a progress bar, an error, a hint or the full detail,
 * depending on the State it is given. For a detail, sectionsOf picks one of three builders, which
 * turn the figures into plain section and row values without touching a widget. The constructor
 * then makes a widget for each row and hands them to a _SectionBlock, with the report and validate
 * buttons below the scrolling list. A row carries two texts: one formatted for the eye, one with
 * "." and no grouping for the clipboard. Nothing is updated in place, so a new state needs a new
 * panel.
 */
#include "encodage_kolbrix/widgets/encodage_kolbrix_right_panel.h"

#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/utils/french_dates.h"
#include "core/widgets/busy_action.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using exact::Decimal;

namespace {

// units × 10^-places as text, with that decimal separator and no grouping.
QString unitsText(qint64 units, int places, QChar separator)
{
    // The sign is set apart first, because the integer division below would lose it on small
    // values: -5 with 2 places gives magnitude 5, then "0" and "05", so "-0.05".
    const bool negative = units < 0;
    // Subtracting in unsigned arithmetic is defined even for the lowest qint64, whose positive
    // counterpart does not fit in a qint64.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    quint64 scale = 1;
    // A quint64 holds powers of ten up to 10^19, so places must stay at 19 or below.
    for (int i = 0; i < places; ++i)
        scale *= 10;
    QString text = QString::number(magnitude / scale);
    // The remainder is padded on the left to the full number of places: 1205 with 2 places splits
    // into 12 and 5, and without the padding would read "12.5" instead of "12.05".
    if (places > 0)
        text += separator + QString::number(magnitude % scale).rightJustified(places, u'0');
    return negative ? u'-' + text : text;
}

// A key word of a text: lower case, accents and "œ" dropped to their letters, other signs as "-".
QString keyWord(const QString& text)
{
    QString letters = text.toLower();
    // Unicode gives "œ" no decomposition, so the normalization below would leave it whole and it
    // would end as "-". Lower-casing comes first, so that "Œ" is caught too.
    letters.replace(u'œ', QStringLiteral("oe"));
    letters = letters.normalized(QString::NormalizationForm_KD);
    QString word;
    for (const QChar c : letters) {
        // After the decomposition an accented letter is a plain letter followed by a combining
        // mark. The letter is kept here; the mark matches neither branch and vanishes, so "é"
        // gives "e" and not "e-".
        if (c.isLetterOrNumber() && c.unicode() < 128)
            word += c;
        else if (c.category() != QChar::Mark_NonSpacing && !word.endsWith(u'-'))
            word += u'-';
    }
    // A run of signs gives one "-", and a closing one is cut here: "Quantité (centièmes)" becomes
    // "quantite-centiemes".
    while (word.endsWith(u'-'))
        word.chop(1);
    return word;
}

// Rounds to a whole number of 10^-places units, then writes that integer, so no floating point is
// involved. If the rounding has no result, the text is that of zero.
QString decimalText(const Decimal& value, int places, QChar separator)
{
    return unitsText(value.rounded(places).value_or(0), places, separator);
}

// Minutes as hours in hundredths, rounded once on the exact quotient.
qint64 hoursOf(const Decimal& minutes) { return minutes.dividedBy(Decimal::of(60), 2).value_or(0); }

// Shown and copied hours both start from hoursOf, so they cannot differ by a rounding: 90 minutes
// are 150 hundredths, shown as 1,50 with its unit and copied as "1.50".
QString shownHours(const Decimal& minutes) { return figures::withUnit(figures::fixed(Decimal::of(hoursOf(minutes), 2), 2), QStringLiteral("h")); }
QString copiedHours(const Decimal& minutes) { return unitsText(hoursOf(minutes), 2, u'.'); }

// A text row that shows "-" when empty and then copies the empty text.
EncodageCopyRow orDash(const QString& text, const QString& label)
{
    return {text, text.isEmpty() ? QStringLiteral("-") : text, label};
}

// Unlike orDash, an empty text stays empty on screen, so this is for values expected to be filled
// in, or for fixed texts.
EncodageCopyRow same(const QString& text, const QString& label) { return {text, text, label}; }

// The amount is copied without its unit or grouping: 1234.5 is shown as "1 234,50" with the euro
// sign and copied as "1234.50".
EncodageCopyRow euros(const Decimal& value, const QString& label)
{
    return {EncodageKolbrixRightPanel::copyNumber(value), EncodageKolbrixRightPanel::_formatEuro(value), label};
}

// The threshold above which a purchase price brings up the material or purchase section, and also
// the billed amount in the régie total when sav is set.
const Decimal kZero;

// Plain text is forced because a QLabel otherwise guesses the format, and names or descriptions
// holding tags would be rendered as markup. The label has no parent yet; the layout that receives
// it gives it one.
QLabel* rightLabel(const QString& text, TiskrelTextStyle style, int weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    label->setWordWrap(true);
    return label;
}

// Equal stretches above and below keep the part in the middle at any height. The pane's layout
// takes over the part, and key becomes the object name that tells the loading, error and empty
// views apart.
QWidget* rightCentred(const QString& key, QWidget* part)
{
    auto* pane = new QWidget;
    pane->setObjectName(key);
    auto* column = new QVBoxLayout(pane);
    column->addStretch(1);
    column->addWidget(part, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return pane;
}

} // namespace

// "Encodé dans <place> (<work type>)", the work type in its colour: two
// plain texts on one centred line, so that nothing from data reads as markup.
class _HeaderBlock : public QWidget {
public:
    _HeaderBlock(const QString& place, const QString& workType, const QColor& colour)
    {
        setObjectName(QStringLiteral("encodage-header"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // This stretch and its twin after the last label share the spare width, which centres the
        // two texts as a pair.
        line->addStretch(1);
        QLabel* where = rightLabel(QStringLiteral("Encodé dans ") + place, TiskrelTextStyle::titleLarge, QFont::Bold);
        where->setObjectName(QStringLiteral("encodage-header-place"));
        where->setWordWrap(false);
        line->addWidget(where);
        QLabel* work = rightLabel(u'(' + workType + u')', TiskrelTextStyle::titleLarge, QFont::Bold);
        work->setObjectName(QStringLiteral("encodage-header-work"));
        work->setWordWrap(false);
        // QColor::name() gives "#rrggbb" without alpha, so a translucent work colour is drawn
        // opaque.
        work->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        line->addWidget(work);
        line->addStretch(1);
    }
};

// The client's name in bold over the address in grey. Both keep the word wrap set by rightLabel,
// unlike the header's texts, so a long address runs on to further lines.
class _ClientBlock : public QWidget {
public:
    _ClientBlock(const QString& name, const QString& address)
    {
        setObjectName(QStringLiteral("encodage-client"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(rightLabel(name, TiskrelTextStyle::titleLarge, QFont::Bold));
        QLabel* where = rightLabel(address, TiskrelTextStyle::bodyMedium);
        where->setStyleSheet(QStringLiteral("color: #6B7280;"));
        column->addWidget(where);
    }
};

// colour laid over ground at that opacity, as one opaque colour.
QColor tintedOver(const QColor& ground, const QColor& colour, qreal opacity)
{
    // Each channel moves from the ground towards the colour by the opacity: 0 gives the ground, 1
    // the colour. Over white, #FB923C at 0.08 has green 255 + (146 - 255) * 0.08 = 246.28, so 246,
    // and the whole comes to #FFF6EF.
    const auto mix = [opacity](int under, int over) { return qRound(under + (over - under) * opacity); };
    return QColor(mix(ground.red(), colour.red()), mix(ground.green(), colour.green()), mix(ground.blue(), colour.blue()));
}

// The dark orange of the flagged texts, a light one on a dark scheme.
void flaggedInk(QLabel* label)
{
    // The scheme is read inside the lambda, not before it, so that each run picks the ink for the
    // scheme then in force.
    TiskrelTheme::keepFresh(label, [label] {
        label->setStyleSheet(TiskrelTheme::colors(label).dark ? QStringLiteral("color: #FDBA74;") : QStringLiteral("color: #9A3412;"));
    });
}

class _SectionBlock : public QFrame {
public:
    // The rows arrive ready made and without a parent; adding them to the column makes this frame
    // their owner. The title is used as it stands in the object name and in capitals for the
    // heading.
    _SectionBlock(const QString& title, const QList<QWidget*>& rows, bool flagged)
    {
        setObjectName(QStringLiteral("encodage-section-") + title);
        setProperty("flagged", flagged);
        // Selected by a property: the titles are no valid selector names.
        setProperty("encodageSection", true);
        // The property used by the selectors is set before any style sheet here, because Qt does
        // not match a property selector again when the property changes later.
        if (flagged)
            // An orange tint of the scheme's own surface, so the rows' theme ink reads on it in both schemes.
            TiskrelTheme::keepFresh(this, [this] {
                const TiskrelColors& c = TiskrelTheme::colors(this);
                const QColor tint = tintedOver(c.surface, QColor(0xFB923C), c.dark ? 0.16 : 0.08);
                // The selector confines the border and background to this frame. A bare rule
                // without one would also reach the labels and rows inside it.
                setStyleSheet(QStringLiteral("*[encodageSection=\"true\"] { background-color: %1; border: 2px solid #FB923C; border-radius: 14px; }")
                                  .arg(tint.name()));
            });
        else {
            setStyleSheet(QStringLiteral("*[encodageSection=\"true\"] { border: 1px solid rgba(128, 128, 128, 0.35); border-radius: 14px; }"));
            TiskrelTheme::setRole(this, QStringLiteral("softCard"));
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        QLabel* heading = rightLabel(title.toUpper(), TiskrelTextStyle::labelLarge, QFont::Bold);
        if (flagged)
            flaggedInk(heading);
        column->addWidget(heading);
        // The banner tells the user why the section is orange. Its tint is stronger than the
        // section's, 0.2 against 0.08 on a light scheme and 0.28 against 0.16 on a dark one, so it
        // stands out from the ground around it.
        if (flagged) {
            auto* banner = new QFrame;
            banner->setObjectName(QStringLiteral("encodage-price-banner"));
            TiskrelTheme::keepFresh(banner, [banner] {
                const TiskrelColors& c = TiskrelTheme::colors(banner);
                banner->setStyleSheet(QStringLiteral("#encodage-price-banner { background-color: %1; border-radius: 10px; }")
                                          .arg(tintedOver(c.surface, QColor(0xFB923C), c.dark ? 0.28 : 0.2).name()));
            });
            auto* line = new QHBoxLayout(banner);
            line->setContentsMargins(10, 8, 10, 8);
            auto* icon = new QLabel;
            // fromRgba keeps the alpha byte, hence the leading FF. The QColor(0xFB923C) form used
            // for the tints ignores alpha and is opaque without it.
            icon->setPixmap(materialPixmap(QStringLiteral("error"), 18, QColor::fromRgba(0xFFEA580C)));
            line->addWidget(icon, 0, Qt::AlignTop);
            QLabel* text = rightLabel(QStringLiteral("Prix du matériel à calculer : il n’a pas été encodé à la validation."),
                                      TiskrelTextStyle::bodyMedium, QFont::Bold);
            flaggedInk(text);
            line->addWidget(text, 1);
            column->addWidget(banner);
        }
        for (QWidget* row : rows)
            column->addWidget(row);
    }
};

QString EncodageKolbrixRightPanel::_formatNumber(const Decimal& value) { return figures::fixed(value, 2); }

QString EncodageKolbrixRightPanel::_formatEuro(const Decimal& value) { return figures::withUnit(figures::fixed(value, 2), QStringLiteral("€")); }

QString EncodageKolbrixRightPanel::copyNumber(const Decimal& value, int places) { return decimalText(value, places, u'.'); }

// The layout for a detail with neither régie nor forfait. Times come in minutes and leave as hours
// in hundredths; the material section is the one that may be absent.
QList<EncodageSection> EncodageKolbrixRightPanel::_plainSections(const EncodageKolbrixDetail& d)
{
    QList<EncodageSection> sections;
    sections.append({QStringLiteral("Travail"),
                     {same(d.utilisateurNom, QStringLiteral("Utilisateur")), same(frenchDateTimeOfIso(d.dateAjout, d.dateAjout), QStringLiteral("Date")),
                      same(d.typeTache, QStringLiteral("Type de tâche")),
                      {copiedHours(d.dureeTravail), shownHours(d.dureeTravail), QStringLiteral("Temps de travail")},
                      orDash(d.travailRealise, QStringLiteral("Travail réalisé"))}});
    sections.append({QStringLiteral("Déplacement"),
                     {{copiedHours(d.dureeDeplacement), shownHours(d.dureeDeplacement), QStringLiteral("Temps de déplacement")}}});
    // A known purchase price or a price still to be worked out is enough for this section. Used
    // material with a price of zero and no such flag is not listed.
    if (d.pa > kZero || d.prixMaterielACalculer) {
        EncodageSection material{QStringLiteral("Matériel"), {orDash(d.materielUtilise, QStringLiteral("Matériel utilisé"))},
                                 d.prixMaterielACalculer};
        // While the price is still to be worked out, PA and PV are left out rather than shown as
        // amounts, and the flag passed above gives the section its orange look and banner.
        if (!d.prixMaterielACalculer)
            material.rows << euros(d.pa, QStringLiteral("PA")) << euros(d.pv, QStringLiteral("PV"));
        sections.append(material);
    }
    // The total leaves the material out, as the backend bills it.
    sections.append({QStringLiteral("Total"),
                     {{copiedHours(d.dureeTotale),
                       shownHours(d.dureeTotale) + QStringLiteral(" à ") + figures::withUnit(_formatNumber(d.tauxHoraire), QStringLiteral("€/h")),
                       QStringLiteral("Temps total")},
                      euros(d.prixMo, QStringLiteral("Prix MO")), euros(d.prixDepla, QStringLiteral("Prix déplacement")),
                      euros(d.prixMo + d.prixDepla, d.prixMaterielACalculer ? QStringLiteral("Total (hors matériel à calculer)")
                                                                            : QStringLiteral("Total"))}});
    return sections;
}

// Needs detail.regie to be set, since it is read without a check; sectionsOf makes sure of it, and
// any other caller must do the same. The labour, material and total come from the régie, the
// client from the detail itself.
QList<EncodageSection> EncodageKolbrixRightPanel::_regieSections(const EncodageKolbrixDetail& d)
{
    const EncodageRegieDetail& r = *d.regie;
    QList<EncodageSection> sections;
    sections.append({QStringLiteral("Client"),
                     {same(d.clientNom, QStringLiteral("Client")), orDash(d.clientAdresse, QStringLiteral("Adresse")),
                      {QStringLiteral("Intervention du ") + encodage::formatIsoDate(r.summary.date), r.summary.dateLabel(),
                       QStringLiteral("Intervention du")}}});
    // Each labour line adds three rows in a row: task type, quantity, hourly price. Two lines give
    // six rows in this one section, and no lines leave it with its heading alone.
    EncodageSection labour{QStringLiteral("Main d’œuvre"), {}};
    for (const EncodageRegieLaborLine& line : r.mainOeuvre)
        labour.rows << same(line.libelle, QStringLiteral("Type de tâche"))
                    << EncodageCopyRow{copyNumber(line.heures), _formatNumber(line.heures), QStringLiteral("Quantité (centièmes)")}
                    << EncodageCopyRow{copyNumber(line.tauxHoraire), figures::withUnit(_formatNumber(line.tauxHoraire), QStringLiteral("€/h")),
                                       QStringLiteral("Prix main d’œuvre")};
    sections.append(labour);
    sections.append({QStringLiteral("Travail effectué"), {orDash(r.travailRealise, QStringLiteral("Travail réalisé"))}});
    if (r.pa > kZero || r.prixMaterielACalculer) {
        EncodageSection material{QStringLiteral("Matériel"),
                                 {orDash(r.materiel, QStringLiteral("Matériel utilisé")), same(QStringLiteral("1"), QStringLiteral("Quantité"))},
                                 r.prixMaterielACalculer};
        // With the flag set, a sale price above zero is still shown, but labelled as the known
        // part; a zero one is left out. Without the flag the row is there even at zero.
        if (r.pv > kZero || !r.prixMaterielACalculer)
            material.rows << euros(r.pv, r.prixMaterielACalculer ? QStringLiteral("Prix de vente connu") : QStringLiteral("Prix de vente"));
        sections.append(material);
    }
    // The price per kilometre is copied with four decimals but shown with two: 0.4326 is shown as
    // 0,43 and copied as "0.4326", so the clipboard holds the finer figure.
    sections.append({QStringLiteral("Frais kilométriques"),
                     {{copyNumber(r.kms), figures::withUnit(_formatNumber(r.kms), QStringLiteral("km")), QStringLiteral("Nombre de km")},
                      {copyNumber(r.prixKm, 4), figures::withUnit(_formatNumber(r.prixKm), QStringLiteral("€/km")), QStringLiteral("Prix du kilomètre")}}});
    if (r.sav)
        sections.append({QStringLiteral("Geste commercial"),
                         {same(QStringLiteral("Geste commercial"), QStringLiteral("Libellé")), same(QStringLiteral("1"), QStringLiteral("Quantité")),
                          euros(r.gesteCommercial, QStringLiteral("Montant"))}});
    // The two conditions combine: with sav set and the material price open, the label reads "Total
    // avant geste (hors matériel à calculer)".
    QString totalLabel = r.sav ? QStringLiteral("Total avant geste") : QStringLiteral("Total HT");
    if (r.prixMaterielACalculer)
        totalLabel += QStringLiteral(" (hors matériel à calculer)");
    EncodageSection total{QStringLiteral("Total"), {euros(r.total, totalLabel)}};
    // With sav set, the total above is the one before the gesture, and this row states the billed
    // amount as zero, whatever r.total holds.
    if (r.sav)
        total.rows << euros(kZero, QStringLiteral("Total facturé"));
    sections.append(total);
    return sections;
}

// Needs detail.forfait to be set, as sectionsOf ensures. Hours, date and purchase price come from
// the forfait, while the open-price flag, the material and the user come from the detail.
QList<EncodageSection> EncodageKolbrixRightPanel::_forfaitSections(const EncodageKolbrixDetail& d)
{
    const EncodageForfaitDetail& f = *d.forfait;
    QList<EncodageSection> sections;
    sections.append({QStringLiteral("MO forfaitaire"),
                     {same(encodage::formatIsoDate(f.date), QStringLiteral("Date")),
                      {copyNumber(f.heures), _formatNumber(f.heures), QStringLiteral("Nombre d’heures (centièmes)")},
                      orDash(d.travailRealise, QStringLiteral("Travail effectué")), same(d.utilisateurNom, QStringLiteral("Par"))}});
    if (f.prixAchat > kZero || d.prixMaterielACalculer) {
        // Rows are added step by step because the price belongs between the date and the material;
        // when the price is open, that row is skipped and the others keep their order.
        EncodageSection purchase{QStringLiteral("Achat"), {same(f.dateLabel(), QStringLiteral("Date"))}, d.prixMaterielACalculer};
        if (!d.prixMaterielACalculer)
            purchase.rows << euros(f.prixAchat, QStringLiteral("Prix d’achat"));
        purchase.rows << orDash(d.materielUtilise, QStringLiteral("Matériel")) << same(QStringLiteral("Stock"), QStringLiteral("Fournisseur"));
        sections.append(purchase);
    }
    return sections;
}

QList<EncodageSection> EncodageKolbrixRightPanel::sectionsOf(const EncodageKolbrixDetail& detail)
{
    // Régie is tested first, so a detail carrying both parts is laid out as a régie. These tests
    // also protect the two builders that read their optional part unchecked.
    if (detail.regie)
        return _regieSections(detail);
    if (detail.forfait)
        return _forfaitSections(detail);
    return _plainSections(detail);
}

QString EncodageKolbrixRightPanel::validateLabel(const EncodageKolbrixDetail& detail)
{
    // The count appears from two services on: 3 gives "Valider encodage (3 prestations)", while a
    // régie of one, a forfait or a plain service keeps the short label.
    if (detail.regie && detail.regie->summary.prestations >= 2)
        return QStringLiteral("Valider encodage (%1 prestations)").arg(detail.regie->summary.prestations);
    return QStringLiteral("Valider encodage");
}

EncodageKolbrixRightPanel::EncodageKolbrixRightPanel(State state, PressWrite validateWrite, QObject* owner, std::function<void()> onReport,
                                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("encodage-right-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The states are tested in order of precedence: loading hides an error, and an error hides a
    // detail. Each early return leaves the panel with one centred part and no buttons, so neither
    // callback is used then.
    if (state.loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("encodage-detail-progress"));
        // An equal minimum and maximum of 0 puts a QProgressBar in its busy mode, for a wait of
        // unknown length.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(160);
        column->addWidget(rightCentred(QStringLiteral("encodage-detail-loading"), progress));
        return;
    }
    if (state.error) {
        QLabel* text = rightLabel(*state.error, TiskrelTextStyle::bodyMedium);
        text->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setTextRole(text, QStringLiteral("error"));
        column->addWidget(rightCentred(QStringLiteral("encodage-detail-error"), text));
        return;
    }
    if (!state.detail) {
        QLabel* text = rightLabel(QStringLiteral("Sélectionne une prestation à encoder"), TiskrelTextStyle::bodyLarge);
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        column->addWidget(rightCentred(QStringLiteral("encodage-detail-empty"), text));
        return;
    }
    // A reference into the state parameter, valid until the constructor ends. A handler that
    // outlives it must copy what it needs.
    const EncodageKolbrixDetail& detail = *state.detail;
    // The work colour comes from the selected list item, not the detail; without a selection the
    // accent stands in.
    const QColor workColour = state.selected ? state.selected->parsedColor() : QColor::fromRgba(encodage::kEncodageAccent);
    column->addWidget(new _HeaderBlock(detail.emplacementEncodage, detail.typeTravail, workColour));
    column->addWidget(new _ClientBlock(detail.clientNom, detail.clientAdresse));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("encodage-sections"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    TiskrelTheme::setRole(list, QStringLiteral("transparent"));
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 4, 0);
    sections->setSpacing(12);
    for (const EncodageSection& section : sectionsOf(detail)) {
        // The rows are made before their block because _SectionBlock takes them in its
        // constructor.
        QList<QWidget*> rows;
        for (const EncodageCopyRow& row : section.rows)
            rows.append(_copyRow(section.title, row));
        sections->addWidget(new _SectionBlock(section.title, rows, section.flagged));
    }
    // Keeps a short list at the top instead of spreading the sections over the whole height.
    sections->addStretch(1);
    // setWidget comes after the layout is in place, as QScrollArea requires, and makes the scroll
    // area the owner of the list.
    scroll->setWidget(list);
    // The scroll area takes all the spare height, so the buttons below stay in view while the
    // sections scroll.
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* report = new QPushButton(QStringLiteral("Rapport PDF"));
    report->setObjectName(QStringLiteral("encodage-report"));
    TiskrelTheme::setVariant(report, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(report, QStringLiteral("picture_as_pdf"), 18, [](const TiskrelColors& c) { return c.primary; });
    // onReport is called without a check, so the caller must pass a callable function.
    connect(report, &QPushButton::clicked, this, [onReport] { onReport(); });
    buttons->addWidget(report);
    auto* validate = new QPushButton(validateLabel(detail));
    validate->setObjectName(QStringLiteral("encodage-validate"));
    validate->setStyleSheet(QStringLiteral("QPushButton { background-color: #16A34A; color: white; border: 1px solid #16A34A; }"
                                           "QPushButton:hover { background-color: #15803D; }"));
    validate->setIcon(materialIcon(QStringLiteral("check"), 18, Qt::white));
    // The run is tied to owner and a fixed key, not to this panel or button, which is how a
    // redrawn panel finds it again. Both parts of validateWrite are moved out here and must not be
    // used afterwards.
    onPressRun(validate, owner, std::move(validateWrite.run), {.unknown = std::move(validateWrite.unknown), .key = QLatin1String(kValidateAction)});
    buttons->addWidget(validate);
    column->addLayout(buttons);
}

QWidget* EncodageKolbrixRightPanel::_copyRow(const QString& sectionTitle, const EncodageCopyRow& row)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("encodage-row-%1-%2").arg(sectionTitle, row.label));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    QLabel* label = rightLabel(row.label, TiskrelTextStyle::bodyMedium, QFont::DemiBold);
    // One fixed width for each label lines the values up in a column across all the sections.
    label->setFixedWidth(220);
    layout->addWidget(label);
    QLabel* value = rightLabel(row.shown, TiskrelTextStyle::bodyMedium);
    value->setObjectName(QStringLiteral("encodage-value"));
    // Selecting by mouse yields the shown text, with its comma and unit; the button beside it
    // copies the row's other text.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value, 1);
    // The button is given the copy text, not the shown one, and its general object name is
    // replaced below by one specific to the row.
    QWidget* copy = _copyButton(row.copyValue);
    // A key a walk can name: "encodage-copy-travail-temps-de-travail".
    copy->setObjectName(QStringLiteral("encodage-copy-%1-%2").arg(keyWord(sectionTitle), keyWord(row.label)));
    layout->addWidget(copy);
    return line;
}

QWidget* EncodageKolbrixRightPanel::_copyButton(const QString& copyValue)
{
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("encodage-copy"));
    button->setToolTip(QStringLiteral("Copier"));
    button->setAccessibleName(QStringLiteral("Copier"));
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, QStringLiteral("content_copy"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The text is captured by value because the section rows are gone once the panel is built.
    // With this as the context, the connection ends with the panel.
    connect(button, &QPushButton::clicked, this, [this, copyValue] {
        QGuiApplication::clipboard()->setText(copyValue);
        showSnackBar(this, QStringLiteral("Copié dans le presse-papiers"));
    });
    return button;
}
