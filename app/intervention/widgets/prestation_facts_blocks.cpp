/*
 * Builds two read-only pieces of the panel from a PrestationDetailData: a strip of two grey boxes
 * for time on site and travel, and a card with one row for each merged intervention. Both
 * functions read the task once while building, so later changes to it don't reach the widgets.
 * Every widget is created under the given parent or a child of it, and Qt's parent tree frees
 * them.
 */
#include "intervention/widgets/prestation_panel_kit.h"

#include "core/ui/theme.h"
#include "core/utils/checked_number.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace prestation {

namespace {

// Word wrap with a minimum rather than a fixed height lets a long text grow the box instead of
// being cut.
QLabel* greyBox(const QString& text, const QString& key, QWidget* parent)
{
    QLabel* box = _panelText(text, parent, 14, QFont::Bold);
    box->setObjectName(key);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    box->setMinimumHeight(44);
    box->setStyleSheet(QStringLiteral("QLabel { background: #64748B; color: white; border-radius: 12px; padding: 8px 10px; }"));
    return box;
}

} // namespace

QWidget* _greyInfoBlock(const PrestationDetailData& task, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("prestation-grey-info"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(greyBox(QStringLiteral("Temps sur site de ") + _hhmm(task.horaire.heureDebut) + QStringLiteral(" à ")
                               + _hhmm(task.horaire.heureFin),
                           QStringLiteral("prestation-site-time"), strip),
                   1);
    // A distance that can't be rounded to a whole number shows as 0 kms.
    const qint64 kms = checked::rounded(task.distanceDeplacement).value_or(0);
    row->addWidget(greyBox(QStringLiteral("Déplacement - %1 kms / ").arg(kms) + _formatMinutesHM(task.tempsDeplacement),
                           QStringLiteral("prestation-travel"), strip),
                   1);
    return strip;
}

// Without merge sources the card still comes back, with its title alone.
QWidget* _mergeSourcesBlock(const PrestationDetailData& task, QWidget* parent)
{
    // _card fills this pointer, so it must run before anything is added to the column.
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-merge-sources"), &column);
    column->addWidget(_blueTitle(QStringLiteral("INTERVENTIONS FUSIONNÉES"), card));
    for (const DetailMergeSource& source : task.mergeSources) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // An id of 0 or less shows a dash: 12 gives "#12", 0 gives "—".
        const QString number = source.id > 0 ? QStringLiteral("#%1").arg(source.id) : QStringLiteral("—");
        QLabel* disc = _panelText(number, card, 11, QFont::Bold);
        disc->setObjectName(QStringLiteral("prestation-merge-disc"));
        disc->setAlignment(Qt::AlignCenter);
        disc->setFixedSize(40, 40);
        // Shrunk to fit the disc.
        QFont font = disc->font();
        // 34 of the disc's 40 pixels leaves 3 on each side. The shrinking stops at 7 pixels, even
        // if a very long number is still wider.
        while (font.pixelSize() > 7 && QFontMetrics(font).horizontalAdvance(number) > 34)
            font.setPixelSize(font.pixelSize() - 1);
        disc->setFont(font);
        // A radius of 20, half the fixed side of 40, makes the square a circle; change both
        // together.
        disc->setStyleSheet(QStringLiteral("QLabel { background: #2563EB; color: white; border-radius: 20px; }"));
        row->addWidget(disc, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(_panelText(_hhmm(source.startedAt) + QStringLiteral(" → ") + _hhmm(source.endedAt), card, 14, QFont::Bold));
        QStringList facts{_formatMinutesDisplay(double(source.durationMinutes))};
        // Skipping an empty address avoids a dangling bullet after the duration.
        if (!source.address.isEmpty())
            facts << source.address;
        QLabel* detail = _panelText(facts.join(QStringLiteral(" • ")), card, 12);
        detail->setWordWrap(true);
        TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        // The row was made without a parent; adding it here hands it to the card's layout.
        column->addLayout(row);
    }
    return card;
}

} // namespace prestation
