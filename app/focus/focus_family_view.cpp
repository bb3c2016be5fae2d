/*
 * Draws a module family in the home shell: a centred icon and name on the desktop, a scrolling
 * grid of module tiles in the compact form. A refresh reads the current family, its dock colour
 * and, when compact, its modules from the shell, sums them up in a signature and rebuilds the
 * content only if that signature changed. Tiles are plain buttons that know nothing of the shell;
 * the view connects the available ones to opening their module. The grid then owns the tiles and
 * picks its column count from its own width.
 */
#include "focus/focus_family_view.h"

#include "core/ui/elided_label.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "focus/focus_home_page.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

FocusPhoneTile::FocusPhoneTile(const QString& icon, const QString& label, bool available, bool active,
                               std::optional<QColor> color, QWidget* parent)
    : QAbstractButton(parent), _available(available), _active(active)
{
    const FocusPalette& p = FocusPalette::standard();
    setText(label);
    setAccessibleName(label);
    setToolTip(plain_text::toolTip(available ? label : label + QStringLiteral(" · À venir")));
    setCheckable(false);
    setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The width hint is ignored so that the grid alone decides how wide a tile is; a long label
    // can't push its column wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 12, 6, 8);
    column->setSpacing(6);
    _icon = new TiskrelIconLabel(icon, 26, {}, this);
    QColor iconColor = color.value_or(p.ink);
    // Unavailable wins over active, and active wins over the family colour: an unavailable tile
    // stays a half-transparent muted tone even when a colour is passed.
    if (!available) {
        iconColor = p.muted;
        iconColor.setAlphaF(0.5f);
    } else if (active) {
        iconColor = p.onAccent;
    }
    _icon->setFixedColor(iconColor);
    column->addWidget(_icon, 0, Qt::AlignHCenter);
    auto* text = new TiskrelElidedLabel(label, this);
    text->setMaximumLines(2);
    _label = text;
    _label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Lets presses on the caption reach the button beneath it.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, 500));
    _label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg((available ? p.ink : p.muted).name(QColor::HexArgb)));
    column->addWidget(_label, 1);
}

void FocusPhoneTile::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    // Stays invalid for a tile at rest, which then paints nothing itself; icon and caption are
    // child widgets and draw on their own.
    QColor fill;
    if (_active)
        fill = p.accentSoft;
    else if (_available && (isDown() || underMouse()))
        fill = p.hover;
    if (!fill.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, fill);
}

FocusPhoneGrid::FocusPhoneGrid(const QList<QWidget*>& tiles, QWidget* parent) : QWidget(parent)
{
    // The column count follows the grid's own width, not the window's: in the compact view's
    // 16-pixel side margins, 360 pixels leave 328 and give 4 columns, while 350 leave 318 and give
    // 3.
    auto* layout = new TiskrelColumnsLayout([](int width, int) { return columnsFor(width); }, 0, 0, this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* tile : tiles) {
        tile->setParent(this);
        layout->addWidget(tile);
    }
}

// ---------------------------------------------------------------------------

FocusFamilyView::FocusFamilyView(FocusHomePage* shell, QWidget* parent) : QWidget(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-family-view"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
}

// Does nothing once the shell is gone. Without a current family the id is empty.
void FocusFamilyView::refresh()
{
    if (!_shell)
        return;
    const FocusHomePage& shell = *_shell;
    const QString familyId = shell.currentFamily().value_or(QString());
    const FocusPalette& p = FocusPalette::standard();
    const std::optional<QColor> dockColor = shell.dockPreferences().colorOf(familyId);

    // Redraw only when what is drawn changes: the rebuild may run inside a tile's click.
    QString signature = familyId + (shell.isCompact() ? QStringLiteral("|c|") : QStringLiteral("|d|"))
        + (dockColor ? dockColor->name() : QString());
    QList<FocusModule> entries;
    // Entries are gathered only for the compact form, as the desktop form draws none; a change in
    // a module's availability therefore rebuilds the grid but not the desktop view. A compact
    // family "x" without a colour, with module "a" available and "b" not, gives "x|c|a+b-".
    if (shell.isCompact()) {
        for (const FocusFamily& family : shell._families()) {
            if (family.id == familyId) {
                entries = shell._entriesOf(family);
                break;
            }
        }
        for (const FocusModule& module : entries)
            signature += module.id + (module.available ? QStringLiteral("+") : QStringLiteral("-"));
    }
    if (signature == _drawn && _content)
        return;
    _drawn = signature;
    // The clicked tile may be a descendant of this content, so deletion waits for the event loop
    // instead of destroying a button during its own signal. Hiding it at once keeps old and new
    // content from showing together.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }

    if (!shell.isCompact()) {
        _content = new QWidget(this);
        auto* column = new QVBoxLayout(_content);
        column->setAlignment(Qt::AlignCenter);
        column->setSpacing(0);
        // Stays null when no family has the current id; the content is then an empty widget, which
        // still counts as drawn.
        const FocusFamily* family = nullptr;
        for (const FocusFamily& candidate : focusFamilies())
            if (candidate.id == familyId)
                family = &candidate;
        if (family) {
            auto* icon = new TiskrelIconLabel(family->icon, 52, {}, _content);
            icon->setObjectName(QStringLiteral("focus-family-icon"));
            icon->setFixedColor(dockColor.value_or(p.accentSoft));
            column->addWidget(icon, 0, Qt::AlignHCenter);
            column->addSpacing(26);
            auto* label = new QLabel(family->label, _content);
            label->setObjectName(QStringLiteral("focus-family-label"));
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            QFont font = TiskrelTheme::font(TiskrelTextStyle::displaySmall, 600);
            font.setPixelSize(40);
            label->setFont(font);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(p.ink.name()));
            column->addWidget(label);
        }
        _column->addWidget(_content);
        return;
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 16);
    QList<QWidget*> tiles;
    // The click handler outlives this call, so it holds a guarded pointer to the shell and its own
    // copy of the module, not references to locals.
    QPointer<FocusHomePage> target(_shell);
    for (const FocusModule& module : entries) {
        // Created without a parent; the grid adopts it below. The tile is also the connection's
        // context, so the handler goes away with it.
        auto* tile = new FocusPhoneTile(module.icon, module.label, module.available, false, dockColor);
        tile->setObjectName(QStringLiteral("focus-module-") + module.id);
        // An unavailable tile is not disabled and can still be clicked; it does nothing because no
        // handler is connected.
        if (module.available) {
            connect(tile, &QAbstractButton::clicked, tile, [target, module] {
                if (target)
                    launch(target, target->_openModule(module));
            });
        }
        tiles << tile;
    }
    column->addWidget(new FocusPhoneGrid(tiles, inner));
    // Takes up the spare height so that a short grid stays at the top.
    column->addStretch(1);
    scroll->setWidget(inner);
    focusSeeThroughScrollArea(scroll);
    _content = scroll;
    _column->addWidget(_content);
}
