/*
 * Turns a document's status code into a French label and a pair of colours, and paints both as a
 * rounded chip. The code goes through a label table for the text and through a tone for the
 * colours; the tone is then resolved against the current theme. The chip fixes its text when it is
 * built but asks for its colours at each paint, so a theme change needs no more than a repaint.
 */
#include "gestion/gestion_status_chip.h"

#include <QPainter>
#include <QPainterPath>

namespace {

struct StatusLabelEntry {
    const char* code;
    const char* label;
};

constexpr StatusLabelEntry kChipStatusLabels[] = {
    {"draft", "Brouillon"},         {"issued", "Émis"},         {"confirmed", "Confirmée"},
    {"processing", "En préparation"}, {"ready", "Prête"},       {"shipped", "Expédiée"},
    {"completed", "Terminée"},      {"returned", "Retournée"},  {"cancelled", "Annulée"},
    {"pending", "En attente"},      {"paid", "Payé"},           {"active", "Active"},
    {"paused", "En pause"},         {"ended", "Terminée"},      {"open", "Ouvert"},
    {"investigating", "En analyse"}, {"decided", "Décision prise"}, {"closed", "Clôturé"},
    {"submitted", "Soumise"},       {"archived", "Archivée"},   {"accepted", "Accepté"},
    {"refused", "Refusé"},          {"ordered", "Commandé"},    {"delivered", "Livré"},
    {"invoiced", "Facturé"},        {"review", "À vérifier"},   {"validated", "Validée"},
};

// Codes looked up only by gestionDocumentStatusLabel, after the chip table. gestionStatusLabel
// does not know them: "sent" gives nothing there and "Envoyé" through the document lookup.
constexpr StatusLabelEntry kQuoteStatusLabels[] = {
    {"to_validate", "À valider"},
    {"sent", "Envoyé"},
    {"rejected", "Refusé"},
    {"expired", "Expiré"},
};

// The match is exact and case-sensitive, and the first entry with the code wins. N is deduced from
// the array, so a table can grow without a count to keep up.
template <std::size_t N>
std::optional<QString> labelIn(const StatusLabelEntry (&table)[N], const QString& status)
{
    for (const StatusLabelEntry& entry : table)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}

} // namespace

GestionStatusTone gestionStatusTone(const QString& status)
{
    if (status == u"draft" || status == u"pending" || status == u"paused")
        return GestionStatusTone::pending;
    if (status == u"cancelled" || status == u"refused" || status == u"returned")
        return GestionStatusTone::negative;
    // Codes not named above, unknown and empty ones included, take the standard tone.
    return GestionStatusTone::standard;
}

GestionStatusColors gestionStatusColors(GestionStatusTone tone, const TiskrelColors& colors)
{
    switch (tone) {
    case GestionStatusTone::pending:
        return {colors.tertiaryContainer(), colors.onTertiaryContainer()};
    case GestionStatusTone::negative:
        // A theme may leave its container colours unset. Background and text then fall back
        // together to the plain pair, so that the text keeps the colour meant for its background.
        if (colors.errorContainer.isValid())
            return {colors.errorContainer, colors.onErrorContainer};
        return {colors.error, colors.onError};
    case GestionStatusTone::standard:
        break;
    }
    if (colors.primaryContainer.isValid())
        return {colors.primaryContainer, colors.onPrimaryContainer};
    return {colors.primary, colors.onPrimary};
}

std::optional<QString> gestionStatusLabel(const QString& status) { return labelIn(kChipStatusLabels, status); }

std::optional<QString> gestionDocumentStatusLabel(const QString& status)
{
    if (std::optional<QString> label = labelIn(kChipStatusLabels, status))
        return label;
    return labelIn(kQuoteStatusLabels, status);
}

// The text is the given label, even an empty one, else the known label of the code, else the code
// itself, and a dash when the code is empty: "paid" shows "Payé", "foo" shows "foo".
GestionStatusChip::GestionStatusChip(const QString& status, std::optional<QString> label, QWidget* parent)
    : QWidget(parent), _status(status)
{
    if (label)
        _text = *label;
    else if (std::optional<QString> known = gestionStatusLabel(status))
        _text = *known;
    else
        _text = status.isEmpty() ? QStringLiteral("—") : status;
    setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 800));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_text);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

GestionStatusColors GestionStatusChip::colors() const { return gestionStatusColors(tone(), TiskrelTheme::colors(this)); }

QSize GestionStatusChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The same horizontal padding is taken off again in paintEvent, so the text gets exactly its
    // measured width.
    return {metrics.horizontalAdvance(_text) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void GestionStatusChip::paintEvent(QPaintEvent*)
{
    const GestionStatusColors tone = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect());
    // Half the height as radius makes both ends full half circles, whatever the font's height.
    const qreal radius = pill.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(tone.text);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter | Qt::TextSingleLine, _text);
}
