/*
 * Building blocks for the panel's cards: a styled frame and labels, time and duration texts, a
 * labelled drop-down, a filled button and a deferred removal. The functions keep no state between
 * calls; the widgets belong to the parent passed in, and user choices leave through callbacks.
 * Both duration formatters rest on splitMinutes. _dropdownLine stores each entry's id, flag and
 * mark under item roles, which DropdownDelegate reads when the open list is drawn.
 */
#include "intervention/widgets/prestation_panel_kit.h"

#include "core/ui/theme.h"
#include "core/utils/checked_number.h"
#include "core/utils/french_dates.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace prestation {

namespace {

// Minutes, hours and the minutes left over (0 to 59) of a duration.
struct SplitMinutes {
    qint64 hours = 0;
    qint64 rest = 0;
};

// Rounds first and splits after, so 135 gives 2 and 15. A value for which checked::rounded has no
// result counts as 0. A C++ remainder takes the sign of its dividend, hence the added 60 and
// second remainder that hold rest within 0 to 59.
SplitMinutes splitMinutes(double minutes)
{
    const qint64 m = checked::rounded(minutes).value_or(0);
    return {m / 60, ((m % 60) + 60) % 60};
}

// Draws the technician's entry bold and each entry followed by its mark.
class DropdownDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // Has to come first: it fills the text and font from the model and would overwrite changes
        // made earlier. The item's own text stays as it is, so the closed box shows the label
        // without the mark.
        QStyledItemDelegate::initStyleOption(option, index);
        const QString mark = index.data(kDropdownMarkRole).toString();
        if (!mark.isEmpty())
            option->text += QStringLiteral("  ") + mark;
        if (index.data(kDropdownCurrentRole).toBool())
            option->font.setBold(true);
    }
};

} // namespace

// column is written without a test, so it must point to a real variable. The key serves as object
// name and as style selector, which keeps the sheet off frames nested in the card.
QFrame* _card(QWidget* parent, const QString& key, QVBoxLayout** column)
{
    auto* card = new QFrame(parent);
    card->setObjectName(key);
    card->setAttribute(Qt::WA_StyledBackground);
    // The callback holds its own copy, since key is a reference and may be gone when the callback
    // runs again.
    const QString name = key;
    TiskrelTheme::keepFresh(card, [card, name] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        QColor ground = c.dark ? c.surfaceContainer : QColor(Qt::white);
        ground.setAlphaF(0.72);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 18px; }")
                                .arg(name, ground.name(QColor::HexArgb), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(10);
    *column = inner;
    return card;
}

QLabel* _panelText(const QString& text, QWidget* parent, int pixelSize, int weight)
{
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render markup found in a name or a note.
    label->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QLabel* _blueTitle(const QString& text, QWidget* parent)
{
    QLabel* title = _panelText(text, parent, 13, QFont::Bold);
    TiskrelTheme::keepFresh(title, [title] {
        title->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(title).dark ? "#93C5FD" : "#1D4ED8"));
    });
    return title;
}

// A "T" or a hyphen hints at an ISO moment, which is used only if it parses and the text holds a
// colon. A bare date such as "2025-03-05" fails that last test, has nothing to split below and
// comes back unchanged.
QString _hhmm(const QString& text)
{
    // A moment with its day: the day is the card's, the time is what is shown.
    if (text.contains(u'T') || text.contains(u'-'))
        if (const std::optional<QDateTime> moment = readIsoDateTime(text.trimmed()); moment && text.contains(u':'))
            return frenchTime(moment->time());
    // Parts after the minutes are dropped. The padding does not shorten or check a part: "123:4"
    // becomes "123:04".
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return text;
    return parts.at(0).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') + parts.at(1).rightJustified(2, QLatin1Char('0'));
}

QString _formatMinutesDisplay(double minutes)
{
    // The rounding comes before the split, so 59.6 reads "1 h" and not "60 m".
    const SplitMinutes s = splitMinutes(minutes);
    if (s.hours < 1)
        return QStringLiteral("%1 m").arg(s.rest);
    if (s.rest == 0)
        return QStringLiteral("%1 h").arg(s.hours);
    return QStringLiteral("%1 h %2 m").arg(s.hours).arg(s.rest);
}

QString _formatMinutesHM(double minutes)
{
    const SplitMinutes s = splitMinutes(minutes);
    if (s.hours == 0)
        return QStringLiteral("%1 min").arg(s.rest);
    if (s.rest == 0)
        return QStringLiteral("%1 h").arg(s.hours);
    return QStringLiteral("%1 h %2 min").arg(s.hours).arg(s.rest);
}

// Falls back in the same order as _dropdownLine, so it tells which entry that line will show; with
// an empty list this gives 0 while the line selects nothing.
qint64 _resolvedDropdownValue(qint64 wanted, const QList<qint64>& ids)
{
    if (ids.contains(wanted))
        return wanted;
    return ids.isEmpty() ? 0 : ids.constFirst();
}

QWidget* _dropdownLine(qint64 shownId, const QList<DropdownItem>& entries, const QString& label, const QString& key,
                       std::function<void(qint64)> onChange, QWidget* parent)
{
    QList<DropdownItem> unique;
    QSet<qint64> seen;
    // The first entry of an id wins; a later one is dropped even if its label or isCurrent
    // differs.
    for (const DropdownItem& entry : entries)
        if (!seen.contains(entry.id)) {
            seen.insert(entry.id);
            unique.append(entry);
        }
    // Stays empty only when there are no entries.
    std::optional<qint64> shown;
    if (seen.contains(shownId))
        shown = shownId;
    else if (!unique.isEmpty())
        shown = unique.constFirst().id;

    auto* line = new QWidget(parent);
    line->setObjectName(key + QStringLiteral("-line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* caption = _panelText(label, line, 13, QFont::Bold);
    caption->setFixedWidth(120);
    TiskrelTheme::keepFresh(caption, [caption] {
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(caption).dark ? "#93C5FD" : "#1D4ED8"));
    });
    row->addWidget(caption);

    auto* box = new QComboBox(line);
    box->setObjectName(key);
    box->setItemDelegate(new DropdownDelegate(box));
    box->setPlaceholderText(QStringLiteral("Aucune option disponible"));
    for (const DropdownItem& entry : unique) {
        box->addItem(entry.label, entry.id);
        const int index = box->count() - 1;
        box->setItemData(index, entry.id, kDropdownIdRole);
        box->setItemData(index, entry.isCurrent, kDropdownCurrentRole);
        const bool isShown = shown && entry.id == *shown;
        // An entry that is both the technician's and the shown one gets "• actuel" alone.
        const QString mark = entry.isCurrent ? QStringLiteral("• actuel") : isShown ? QStringLiteral("• sélectionné") : QString();
        box->setItemData(index, mark, kDropdownMarkRole);
    }
    bool differs = false;
    if (shown) {
        const int index = box->findData(*shown, kDropdownIdRole);
        box->setCurrentIndex(index);
        // Worked out once, while the line is built. The colour callback keeps this value, so the
        // ink follows a new choice only when the line is built again.
        differs = !box->itemData(index, kDropdownCurrentRole).toBool();
    } else {
        // Index -1 is what makes the placeholder text appear.
        box->setCurrentIndex(-1);
    }
    // Red tells the office that it differs from what the technician declared.
    box->setProperty("differs", differs);
    TiskrelTheme::keepFresh(box, [box, differs] {
        const TiskrelColors& c = TiskrelTheme::colors(box);
        const QString ink = differs ? QStringLiteral("#DC2626") : (c.dark ? c.onSurface.name() : QStringLiteral("#000000"));
        box->setStyleSheet(QStringLiteral("QComboBox { color: %1; }").arg(ink));
    });
    // activated comes from the user's choice and not from setCurrentIndex, so building the line
    // does not call onChange. Picking the entry already shown does.
    QObject::connect(box, &QComboBox::activated, box, [box, onChange](int index) {
        const QVariant id = box->itemData(index, kDropdownIdRole);
        if (!id.isValid() || !onChange)
            return;
        onChange(id.toLongLong());
    });
    row->addWidget(box, 1);
    return line;
}

QPushButton* _bottomActionButton(const QColor& colour, const QString& text, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    // The key fills both selectors, and the hover fill is the same colour made slightly darker.
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: white; font-weight: bold; border: none;"
                                         " border-radius: 10px; padding: 0 18px; }"
                                         " QPushButton#%1:hover { background: %3; }")
                              .arg(key, colour.name(), colour.darker(110).name()));
    return button;
}

// The part is hidden and detached at once, which also takes it out of its layout, but deleted only
// from the event loop, so a handler still running on it can finish. Null is accepted because
// layout items such as a stretch have no widget.
void _dropLater(QWidget* part)
{
    if (!part)
        return;
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

} // namespace prestation
