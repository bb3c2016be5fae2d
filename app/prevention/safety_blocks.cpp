/*
 * Builds the small display pieces that the prevention screens share: a titled card, a coloured
 * square, a label and value row, a bullet list, the emoji lookup and the delete question. The
 * builders return finished widgets that keep no link to the data they were made from, so a change
 * of data means building them again. Card colours are set in a closure given to the theme and the
 * bullet dot reads its colour at each paint, while the square keeps the colour it was given. The
 * only state shared between calls is the constant emoji table.
 */
#include "prevention/safety_blocks.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/choice_dialogs.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Both content and trailing may be null, and the card is then built without them. Those that are
// given become children of the card through its layouts and are deleted with it.
SafetyBlock::SafetyBlock(const QString& title, QWidget* content, QWidget* trailing, const QString& icon, QWidget* parent)
    : QWidget(parent)
    , _title(title)
{
    setObjectName(QStringLiteral("safety-block"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    outer->setSpacing(0);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("safety-block-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The closure reads the colours from the card each time it runs, so nothing in it may hold an
    // earlier colour. The selector names the card, which keeps its border and radius off the
    // widgets inside.
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QWidget#safety-block-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    if (!icon.isEmpty())
        heading->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.primary; }, card), 0,
                           Qt::AlignVCenter);
    QLabel* label = plainLabel(title, card, "safety-block-title");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    label->setWordWrap(true);
    // The stretch of 1 gives the title all spare width, which pushes the trailing element to the
    // right edge and lets a long title wrap.
    heading->addWidget(label, 1);
    if (trailing)
        heading->addWidget(trailing, 0, Qt::AlignVCenter);
    // The heading row has no parent widget before this call; it is here that a trailing element
    // becomes a child of the card.
    column->addLayout(heading);
    if (content)
        column->addWidget(content);
}

SafetyColourTile::SafetyColourTile(const QColor& colour, int size, qreal radius, QWidget* parent)
    : QWidget(parent)
    , _colour(colour)
    , _radius(radius)
{
    setFixedSize(size, size);
}

void SafetyColourTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

QWidget* safetyFact(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("safety-fact"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(0);
    QLabel* name = plainLabel(label, row, "safety-fact-label");
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 700));
    // The fixed width lines up the values of rows stacked under each other; a longer label wraps
    // inside it.
    name->setFixedWidth(130);
    name->setWordWrap(true);
    line->addWidget(name, 0, Qt::AlignTop);
    // Trimming is only for the test: "  " gives the dash, but " 12 " is shown with its spaces.
    const QString shown = value.trimmed().isEmpty() ? QStringLiteral("—") : value;
    QLabel* text = plainLabel(shown, row, "safety-fact-value");
    text->setWordWrap(true);
    line->addWidget(text, 1);
    return row;
}

namespace {

// The 7 px dot before a bullet, in the theme's primary colour.
class SafetyBulletDot : public QWidget {
public:
    explicit SafetyBulletDot(QWidget* parent)
        : QWidget(parent)
    {
        // The same 18 px box as the check mark, so the texts start at the same place with either
        // marker.
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TiskrelTheme::colors(this).primary);
        // Centred in the box: (18 - 7) / 2 = 5.5, so the dot runs from 5.5 to 12.5 both ways.
        painter.drawEllipse(QRectF((width() - 7) / 2.0, (height() - 7) / 2.0, 7, 7));
    }
};

} // namespace

QWidget* safetyBullets(const QStringList& texts, bool checks, const QString& emptyText, QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("safety-bullets"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (texts.isEmpty()) {
        QLabel* empty = plainLabel(emptyText, list, "safety-bullets-empty");
        empty->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        column->addWidget(empty);
        return list;
    }
    for (const QString& text : texts) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // The branches have different pointer types, so one is cast to QWidget* for the
        // conditional to compile. The green is fixed and ignores the theme colours it is handed,
        // unlike the dot.
        QWidget* marker = checks ? static_cast<QWidget*>(new TiskrelIconLabel(
                                       QStringLiteral("check_circle"), 18,
                                       [](const TiskrelColors&) { return QColor::fromRgba(0xFF10B981); }, list))
                                 : new SafetyBulletDot(list);
        marker->setObjectName(checks ? QStringLiteral("safety-bullet-check") : QStringLiteral("safety-bullet-dot"));
        line->addWidget(marker, 0, Qt::AlignTop);
        QLabel* label = plainLabel(text, list, "safety-bullet-text");
        label->setWordWrap(true);
        line->addWidget(label, 1);
        column->addLayout(line);
    }
    return list;
}

std::optional<QString> safetyReminderEmojiOf(const QString& key)
{
    // Built once, on the first call. Keys match exactly, case included: "fire" is found, "Fire" is
    // not.
    static const QHash<QString, QString> table = {
        {QStringLiteral("book"), QStringLiteral("📘")},     {QStringLiteral("shield"), QStringLiteral("🛡️")},
        {QStringLiteral("helmet"), QStringLiteral("⛑️")},   {QStringLiteral("warning"), QStringLiteral("⚠️")},
        {QStringLiteral("electric"), QStringLiteral("⚡")}, {QStringLiteral("ladder"), QStringLiteral("🪜")},
        {QStringLiteral("fire"), QStringLiteral("🔥")},     {QStringLiteral("gloves"), QStringLiteral("🧤")},
        {QStringLiteral("eye"), QStringLiteral("👁️")},      {QStringLiteral("team"), QStringLiteral("👥")},
        {QStringLiteral("tools"), QStringLiteral("🛠️")},    {QStringLiteral("checklist"), QStringLiteral("✅")},
    };
    const auto found = table.constFind(key);
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

QString safetyReminderEmoji(const Json& key)
{
    // Only a string is looked up; null, a number or an object goes straight to the fallback.
    if (!key.is_string())
        return QStringLiteral("📘");
    return safetyReminderEmojiOf(json::textOf(key)).value_or(QStringLiteral("📘"));
}

// The name is taken by value so that the coroutine owns it while the question is open. With
// "Casque" and the short form the message reads "« Casque » sera supprimé."
QCoro::Task<bool> safetyConfirmDelete(QWidget* context, QString name, bool longForm)
{
    const QString message = QStringLiteral("« ") + name +
                            (longForm ? QStringLiteral(" » sera supprimé définitivement.") : QStringLiteral(" » sera supprimé."));
    co_return co_await tiskrelConfirm(context, QStringLiteral("Supprimer ?"), message, QStringLiteral("Supprimer"),
                                      QStringLiteral("Annuler"), QStringLiteral("safety-delete-confirm"), true);
}
