/*
 * Builds the search bar and turns its input into two signals, searchRequested and closeRequested.
 * Enter and the arrow button share _search, and both ways out empty the field before they emit, so
 * the bar is blank when it is shown again.
 */
#include "focus/focus_search_field.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/utils/plain_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

// The button is made without a parent. The caller must add it to a layout, which gives it its
// owner.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QString& key)
{
    auto* button = new QToolButton();
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAutoRaise(true);
    button->setIcon(materialIcon(icon, 22, FocusPalette::standard().ink));
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

FocusSearchField::FocusSearchField(bool compact, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focus-search-bar"));
    const FocusPalette& palette = FocusPalette::standard();
    auto* row = new QHBoxLayout(this);
    const int side = compact ? 8 : 24;
    // The bottom margin is one pixel larger than the top one, which makes room for the line
    // paintEvent draws in the last pixel row.
    row->setContentsMargins(side, 14, side, 15);
    row->setSpacing(8);

    _field = new QLineEdit();
    _field->setObjectName(QStringLiteral("focus-search-field"));
    _field->setPlaceholderText(QStringLiteral("Client, facture, devis…"));
    _field->setFrame(false);
    QFont font = _field->font();
    font.setPointSize(compact ? 14 : 17);
    _field->setFont(font);
    _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: %1; }")
                              .arg(palette.ink.name()));
    row->addWidget(_field, 1);
    connect(_field, &QLineEdit::returnPressed, this, &FocusSearchField::_search);

    QToolButton* go = iconButton(QStringLiteral("arrow_forward"), QStringLiteral("Chercher"), QStringLiteral("focus-search-go"));
    connect(go, &QToolButton::clicked, this, &FocusSearchField::_search);
    row->addWidget(go);
    QToolButton* close = iconButton(QStringLiteral("close"), QStringLiteral("Fermer"), QStringLiteral("focus-search-close"));
    connect(close, &QToolButton::clicked, this, [this] {
        _field->clear();
        emit closeRequested();
    });
    row->addWidget(close);
}

void FocusSearchField::focusField() { _field->setFocus(Qt::OtherFocusReason); }

// The text is copied before the field is cleared, so the signal still carries it. "  devis 12 " is
// sent as "devis 12", while a field of spaces only is left as it is and sends nothing.
void FocusSearchField::_search()
{
    const QString text = _field->text().trimmed();
    if (text.isEmpty())
        return;
    _field->clear();
    emit searchRequested(text);
}

void FocusSearchField::paintEvent(QPaintEvent*)
{
    const FocusPalette& palette = FocusPalette::standard();
    QPainter painter(this);
    painter.fillRect(rect(), palette.canvas);
    // Drawn after the background, which would otherwise cover it. In a bar 50 pixels high the line
    // is row 49.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.muted);
}
