/*
 * Draws the clients and their services as a scrolling column of cards. Everything is built once in
 * the constructor from the list and the selected id, and the panel has no way to update itself: a
 * change of selection or data needs a new panel. Clicks leave through the two callbacks, a row
 * handing over its service and the refresh button asking for a reload. The highlight thus follows
 * the caller's selection and not the click itself.
 */
#include "encodage_kolbrix/widgets/encodage_kolbrix_left_panel.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The colour at that share of its own opacity, as "#AARRGGBB".
QString leftRgba(QColor colour, qreal opacity)
{
    // Multiplies instead of replacing, so a colour that is already half transparent stays lighter:
    // 0.5 at a share of 0.10 gives 0.05. A share of 1 leaves the colour as it is.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour.name(QColor::HexArgb);
}

QLabel* leftLabel(const QString& text, TiskrelTextStyle style, int weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    // Names and work types come from the backend; as plain text, a "<" or "&" in them is shown and
    // not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    label->setWordWrap(true);
    return label;
}

// One service of a client: its work type in its colour, the subtitle, the
// pending-price badge.
QWidget* serviceRow(const EncodagePrestationListItem& item, bool selected, const EncodageKolbrixLeftPanel::SelectHandler& onSelect)
{
    // The handler and the item are captured by copy, because both parameters are references and
    // the click comes long after this function has returned.
    auto* row = new TapFrame([onSelect, item] { onSelect(item); });
    // The id keeps its sign, so -42 and 42 give two different object names.
    row->setObjectName(QStringLiteral("encodage-service-%1").arg(item.idPrestationJournaliere));
    row->setProperty("selected", selected);
    const QColor work = item.parsedColor();
    const QColor accent = QColor::fromRgba(encodage::kEncodageAccent);
    // One colour for the name and the chevron: the accent on the selected row, the work type's own
    // colour on the others.
    const QColor title = selected ? accent : work;
    // The style sheet selects on this property, so the background and border stay on the row and
    // are not repeated on the labels inside it. It is set before the sheet so that the first
    // styling already matches.
    row->setProperty("encodageRow", true);
    row->setStyleSheet(QStringLiteral("*[encodageRow=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(selected ? leftRgba(accent, 0.12) : leftRgba(work, 0.10),
                                selected ? leftRgba(accent, 1) : leftRgba(work, 0.45)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 10, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = leftLabel(item.typeTravail, TiskrelTextStyle::titleSmall, QFont::Bold);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(title.name(QColor::HexArgb)));
    texts->addWidget(name);
    QLabel* subtitle = leftLabel(item.subtitle(), TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    if (item.prixMaterielACalculer) {
        QLabel* badge = leftLabel(QStringLiteral("Prix matériel à calculer"), TiskrelTextStyle::labelSmall, QFont::Bold);
        badge->setObjectName(QStringLiteral("encodage-price-badge"));
        // Undoes the wrapping leftLabel turns on; with the left alignment below, the badge stays
        // on one line and only as wide as its text.
        badge->setWordWrap(false);
        badge->setStyleSheet(QStringLiteral("color: #C2410C; background-color: #FFEDD5; border-radius: 8px; padding: 2px 8px;"));
        texts->addWidget(badge, 0, Qt::AlignLeft);
    }
    line->addLayout(texts, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(materialPixmap(QStringLiteral("chevron_right"), 20, title));
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// One client and its services.
class _ClientCard : public QFrame {
public:
    _ClientCard(const EncodageClientItem& client, std::optional<qint64> selectedId, const EncodageKolbrixLeftPanel::SelectHandler& onSelect)
    {
        setObjectName(QStringLiteral("encodage-client-card"));
        TiskrelTheme::setRole(this, QStringLiteral("card"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(8);
        column->addWidget(leftLabel(client.displayName(), TiskrelTextStyle::titleMedium, QFont::Bold));
        // No selected id means no highlighted row. A client without services still gets its card,
        // with the name alone.
        for (const EncodagePrestationListItem& item : client.prestation)
            column->addWidget(serviceRow(item, selectedId && *selectedId == item.idPrestationJournaliere, onSelect));
    }
};

// The clients and the selected id are read only while building. The rows keep their own copies of
// what a click needs, so the panel does not depend on the caller's list afterwards.
EncodageKolbrixLeftPanel::EncodageKolbrixLeftPanel(QList<EncodageClientItem> clients, std::optional<qint64> selectedId,
                                                   SelectHandler onSelect, std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("encodage-left-panel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(leftLabel(QStringLiteral("Clients"), TiskrelTextStyle::titleMedium, QFont::Bold), 1);
    auto* refresh = new QPushButton;
    refresh->setObjectName(QStringLiteral("encodage-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    TiskrelTheme::setVariant(refresh, QStringLiteral("icon"));
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.primary; });
    // The callback is copied into the connection. It may lead the owner to replace this very panel
    // while the click is still being handled, so the owner must defer the deletion.
    connect(refresh, &QPushButton::clicked, this, [onRefresh] { onRefresh(); });
    header->addWidget(refresh);
    column->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("encodage-client-list"));
    // Lets the list take the width of the visible area, so long names wrap instead of widening the
    // column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    TiskrelTheme::setRole(list, QStringLiteral("transparent"));
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 4, 0);
    cards->setSpacing(12);
    for (const EncodageClientItem& client : clients)
        cards->addWidget(new _ClientCard(client, selectedId, onSelect));
    // Takes up the height left over, so a few cards stay at the top instead of spreading out.
    cards->addStretch(1);
    // The scroll area takes ownership of the list. Qt asks for the layout to be in place before
    // this call, so the cards are added first.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}
