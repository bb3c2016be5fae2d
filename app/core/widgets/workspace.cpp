/*
 * Provides the containers that screens put their content in: a column of limited width, a titled
 * section, plain cards and panels, and a filter panel. Each one builds its layout in the
 * constructor, adds the child it was given if there is one, and leaves colours and borders to the
 * theme through a role name. Only the section keeps adjusting afterwards, as its inner margin
 * depends on the width of the window.
 */
#include "core/widgets/workspace.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

TiskrelWorkspace::TiskrelWorkspace(QWidget* child, int maxWidth, QWidget* parent) : QWidget(parent), _child(child)
{
    _layout = new TiskrelMaxWidthLayout(maxWidth, this);
    if (child)
        _layout->addWidget(child);
}

int TiskrelWorkspace::maxWidth() const
{
    return _layout->maxWidth();
}

void TiskrelWorkspace::setFillsHeight(bool fills) { _layout->setFillsHeight(fills); }

// Builds the card from the outside in: an outer layout that leaves 18 pixels below it, then a
// header row (icon tile, texts, optional trailing widget) above the child. The margins of the card
// come from _applyMargin().
TiskrelWorkspaceSection::TiskrelWorkspaceSection(const QString& title, const QString& subtitle, const QString& icon, QWidget* child,
                                                 QWidget* trailing, QWidget* parent)
    : QWidget(parent), _child(child)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 18);
    _card = new QFrame(this);
    TiskrelTheme::setRole(_card, QStringLiteral("softCard"));
    outer->addWidget(_card);

    _cardLayout = new QVBoxLayout(_card);
    _cardLayout->setSpacing(22);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* tile = new QFrame(_card);
    TiskrelTheme::setRole(tile, QStringLiteral("tintTile"));
    tile->setFixedSize(42, 42);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }, tile), 0, Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, _card);
    // Plain text, so that a title containing markup characters is shown as written.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    texts->addWidget(titleLabel);
    // A subtitle of spaces alone counts as empty and adds no label, so no blank line or spacing
    // appears under the title.
    if (!subtitle.trimmed().isEmpty()) {
        auto* sub = new QLabel(subtitle, _card);
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        sub->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    // The texts take all the spare width, which keeps the trailing widget at the right edge.
    header->addLayout(texts, 1);
    if (trailing)
        header->addWidget(trailing, 0, Qt::AlignVCenter);
    _cardLayout->addLayout(header);
    if (child)
        _cardLayout->addWidget(child);
    // Sets a first margin. Without a parent yet, window() is the section itself, so showEvent()
    // and resizeEvent() work it out again once the real window is known.
    _applyMargin();
}

void TiskrelWorkspaceSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _applyMargin();
}

void TiskrelWorkspaceSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _applyMargin();
}

void TiskrelWorkspaceSection::_applyMargin()
{
    // The screen's width, not the section's: a narrow column on a wide screen keeps 24.
    const int screenWidth = window()->width();
    const int margin = screenWidth >= kWideScreenFrom ? 24 : 16;
    // New margins make the layout run again, so they are set only when the value changes, not at
    // every resize step.
    if (margin == _margin)
        return;
    _margin = margin;
    _cardLayout->setContentsMargins(margin, margin, margin, margin);
}

// The outer layout holds the gap of 12 pixels below the card, so stacked cards stay apart without
// spacing from their parent.
TiskrelWorkspaceCard::TiskrelWorkspaceCard(QWidget* child, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    _card = new QFrame(this);
    TiskrelTheme::setRole(_card, QStringLiteral("softCard"));
    outer->addWidget(_card);
    auto* layout = new QVBoxLayout(_card);
    // The content keeps clear of the rounded corners rather than being masked.
    layout->setContentsMargins(1, 1, 1, 1);
    if (child)
        layout->addWidget(child);
}

TiskrelFormCard::TiskrelFormCard(QWidget* child, int padding, QWidget* parent) : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("formCard"));
    // The fill stays light in the dark theme: so do the controls on it.
    TiskrelTheme::keepLight(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    if (child)
        layout->addWidget(child);
}

TiskrelSurfacePanel::TiskrelSurfacePanel(QWidget* child, int padding, QWidget* parent) : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    if (child)
        layout->addWidget(child);
}

// Works in one of two ways: a single child fills the panel, or the children flow in rows with gaps
// of 10. When both are given, the child wins.
TiskrelFilterPanel::TiskrelFilterPanel(const QList<QWidget*>& children, QWidget* child, int padding, QWidget* parent)
    : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("panel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (child) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding, padding, padding, padding);
        layout->addWidget(child);
        // Recorded here as well, so that shownChildren() answers the same way in both modes.
        _shown.append(child);
        // The children are not part of the panel then; loose ones are not kept.
        for (QWidget* unused : children)
            if (unused && unused != child && !unused->parent())
                unused->deleteLater();
        return;
    }
    auto* flow = new TiskrelFlowLayout(this, 10, 10);
    flow->setContentsMargins(padding, padding, padding, padding);
    // Null entries are skipped, so a caller can pass an optional filter without testing it first.
    for (QWidget* w : children) {
        if (!w)
            continue;
        flow->addWidget(w);
        _shown.append(w);
    }
}

// The panel holds its widgets weakly: one deleted elsewhere drops out of the list instead of
// leaving a dangling pointer. The order is that in which they were added.
QList<QWidget*> TiskrelFilterPanel::shownChildren() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : _shown)
        if (w)
            out.append(w);
    return out;
}
