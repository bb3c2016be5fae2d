/*
 * Builds the till's style sheet from the theme's colours, picks the till's own accent and category
 * colours, and lays out two ready-made blocks, a section heading and an empty state. The sheet is
 * plain text made afresh from a colour set, so a theme switch means building it again and setting
 * it on the root. Both blocks read the theme through their parent while they are constructed and
 * hand finished colours to a shared icon tile, which paints from those stored values alone.
 */
#include "caisse/core/theme/caisse_theme.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Written as #AARRGGBB, so transparency survives into the style sheet: QColor(8, 127, 112) gives
// "#ff087f70".
QString caisseCss(const QColor& color) { return color.name(QColor::HexArgb); }

// A square of the given side holding an icon, filled with a soft tint.
class CaisseIconTile : public QWidget {
public:
    CaisseIconTile(const QString& icon, int side, int iconSize, bool round, QColor fill, QColor ink, QWidget* parent)
        : QWidget(parent), _icon(icon), _iconSize(iconSize), _round(round), _fill(fill), _ink(ink)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        if (_round)
            painter.drawEllipse(QRectF(rect()));
        else
            painter.drawRoundedRect(QRectF(rect()), 12, 12);
        // Centres the icon: a side of 40 with an icon of 24 leaves (40 - 24) / 2 = 8 on each edge.
        // The pixmap is requested with the device pixel ratio so that it stays sharp on
        // high-density screens.
        const QRect place((width() - _iconSize) / 2, (height() - _iconSize) / 2, _iconSize, _iconSize);
        painter.drawPixmap(place, materialPixmap(_icon, _iconSize, _ink, devicePixelRatioF()));
    }

private:
    QString _icon;
    int _iconSize;
    bool _round;
    QColor _fill;
    QColor _ink;
};

QColor caisseWithAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// Rules with an attribute selector are more specific than the bare QPushButton rule, so they win
// wherever they stand: a filled button keeps its height of 54 although the rule giving 52 comes
// later. Dialogs append this text to the general sheet, which lets it win over earlier rules of
// equal weight.
QString caisseTheme(const TiskrelColors& c)
{
    QString s;
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"] { min-height: 54px; min-width: 48px; border-radius: 14px;"
                        " border: none; font-size: 15px; font-weight: 700; }\n");
    s += QStringLiteral("QPushButton { min-height: 52px; min-width: 48px; border-radius: 14px; border: 1px solid %1; color: %2; }\n")
             .arg(caisseCss(c.outlineVariant), caisseCss(c.onSurface));
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"] { border: none; color: %1; background-color: %2; }\n")
             .arg(caisseCss(c.onPrimary), caisseCss(c.primary));
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:disabled { color: %1; background-color: %2; }\n")
             .arg(caisseCss(c.onSurfaceVariant), caisseCss(c.surfaceContainerHigh));
    // Overrides height, border and colour only; the radius of 14 still comes from the bare
    // QPushButton rule.
    s += QStringLiteral("QPushButton[tkVariant=\"text\"] { min-height: 48px; min-width: 48px; border: none; color: %1; }\n")
             .arg(caisseCss(c.primary));
    s += QStringLiteral("*[tkRole=\"snackBar\"] { border-radius: 14px; }\n");
    s += QStringLiteral("*[tkRole=\"sheet\"] { background-color: %1; border-top-left-radius: 24px; border-top-right-radius: 24px;"
                        " border-bottom-left-radius: 0px; border-bottom-right-radius: 0px; }\n")
             .arg(caisseCss(c.surface));
    return s;
}

void applyCaisseTheme(QWidget* root)
{
    // The colours are looked up inside the callback, so each run uses the scheme then in force;
    // captured outside, they would stay those of the first run.
    TiskrelTheme::keepFresh(root, [root] { root->setStyleSheet(caisseTheme(TiskrelTheme::colors(root))); });
}

QColor CaissePalette::checkout(bool dark) { return dark ? QColor(0x79, 0xDF, 0xCB) : QColor(0x08, 0x7F, 0x70); }

QColor CaissePalette::checkout(const QWidget* context) { return checkout(TiskrelTheme::colors(context).dark); }

QColor CaissePalette::category(bool dark, const QString& name)
{
    // The two tables are paired by index, so a name keeps its place in the palette when the
    // brightness changes. Both need as many entries as the modulo below. The second pair equals
    // the checkout colours.
    static const QRgb darkColors[] = {0xFF99B8FF, 0xFF79DFCB, 0xFFFFC477, 0xFFF5A2C4, 0xFFBDB4FF};
    static const QRgb lightColors[] = {0xFF2D6AF3, 0xFF087F70, 0xFFA45A16, 0xFFA34470, 0xFF6B4FD8};
    quint64 sum = 0;
    // Going through UCS-4 counts a character outside the basic plane once, not as two surrogates.
    // "AB" sums to 65 + 66 = 131, and 131 % 5 = 1 picks the second colour; "BA" gets the same one,
    // and an empty name gets the first.
    for (const char32_t codePoint : name.toUcs4())
        sum += codePoint;
    const int index = int(sum % 5);
    return QColor::fromRgba(dark ? darkColors[index] : lightColors[index]);
}

QColor CaissePalette::category(const QWidget* context, const QString& name)
{
    return category(TiskrelTheme::colors(context).dark, name);
}

CaisseSectionHeading::CaisseSectionHeading(const QString& icon, const QString& title, const QString& subtitle,
                                           const QColor& color, QWidget* parent)
    : QWidget(parent)
{
    const TiskrelColors& colors = TiskrelTheme::colors(parent);
    // A default-constructed QColor is invalid, which tells an omitted colour apart from a
    // deliberate black.
    const QColor tone = color.isValid() ? color : colors.primary;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new CaisseIconTile(icon, 40, 24, false, caisseWithAlpha(tone, 0.10), tone, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, this, "caisse-section-title");
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    texts->addWidget(titleLabel);
    // Without a subtitle no label is made, so no empty line or spacing is left under the title.
    if (!subtitle.isEmpty()) {
        QLabel* sub = plainLabel(subtitle, this, "caisse-section-subtitle");
        sub->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        sub->setWordWrap(true);
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
}

CaisseEmptyState::CaisseEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent)
{
    const TiskrelColors& colors = TiskrelTheme::colors(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the inner widget grow to the viewport, which gives the two stretches around the content
    // room to centre it; when the content is taller, it scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget();
    inner->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new CaisseIconTile(icon, 72, 36, true, caisseWithAlpha(colors.primaryContainer, 0.5), colors.primary, inner),
                      0, Qt::AlignHCenter);
    QLabel* titleLabel = plainLabel(title, inner, "caisse-empty-title");
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    QLabel* messageLabel = plainLabel(message, inner, "caisse-empty-message");
    messageLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(messageLabel, QStringLiteral("secondary"));
    column->addWidget(messageLabel);
    column->addStretch(1);
    // The inner widget was made without a parent; the scroll area takes ownership here, once its
    // layout is in place.
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}
