/*
 * Paints a coloured disc with initials. Both colours come from one hue computed from the seed,
 * with a lightness chosen for the dark or the light theme; painting works them out afresh, so a
 * theme change needs no more than an update().
 */
#include "communication/discussions/discussion_avatar.h"

#include "communication/discussions/discussion_format.h"
#include "core/ui/theme.h"

#include <QPainter>
#include <QtMath>

DiscussionAvatar::DiscussionAvatar(QString seed, QString name, qreal radius, QWidget* parent)
    : QWidget(parent), _seed(std::move(seed)), _name(std::move(name)), _radius(radius)
{
    setObjectName(QStringLiteral("discussion-avatar"));
    setFixedSize(sizeHint());
    TiskrelTheme::keepFresh(this, [this] { update(); });
}

int DiscussionAvatar::hue(const QString& seed)
{
    // "A" (65) gives 7 × 31 + 65 = 282, and "AB" gives 282 × 31 + 66 = 8808, so hue 168. The mask
    // keeps h non-negative, hence a result from 0 to 359; an empty seed gives 7.
    qint64 h = 7;
    for (const QChar unit : seed)
        h = (h * 31 + unit.unicode()) & 0x7fffffff;
    return int(h % 360);
}

QColor DiscussionAvatar::discColor(const QString& seed, bool dark)
{
    return QColor::fromHslF(hue(seed) / 360.0, 0.60, dark ? 0.28 : 0.90);
}

QColor DiscussionAvatar::letterColor(const QString& seed, bool dark)
{
    return QColor::fromHslF(hue(seed) / 360.0, 0.55, dark ? 0.88 : 0.32);
}

QString DiscussionAvatar::initials() const { return discussionInitials(_name); }

QSize DiscussionAvatar::sizeHint() const
{
    const int side = qCeil(2 * _radius);
    return {side, side};
}

void DiscussionAvatar::paintEvent(QPaintEvent*)
{
    const bool dark = TiskrelTheme::colors(this).dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColor(_seed, dark));
    const QRectF disc(0, 0, 2 * _radius, 2 * _radius);
    painter.drawEllipse(disc);
    QFont letters = font();
    letters.setWeight(QFont::ExtraBold);
    // Radius 20 gives 12 pixels. The floor of 1 matters because QFont rejects a pixel size of
    // zero.
    letters.setPixelSize(qMax(1, qRound(0.62 * _radius)));
    painter.setFont(letters);
    painter.setPen(letterColor(_seed, dark));
    painter.drawText(disc, Qt::AlignCenter, initials());
}
