/*
 * Draws the shell's top bar and keeps it in step with the shell. Clicks on the cells go to the
 * shell, which is expected to call refresh() after it changes. refresh() then reads the view, the
 * active space and the companies, and pushes the result down into the cells and the title area.
 * Header controls are the costly part, so they are rebuilt only when the published header or the
 * compact form differs from the last one recorded. The title is cut in a later pass, because its
 * width is known only after layout.
 */
#include "focus/focus_top_bar.h"

#include "core/ui/elided_label.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "focus/focus_home_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// QRect::right() is left + width - 1, so both lines fall inside the rectangle: in a cell 58 wide
// they fill columns 0 and 57.
void paintLines(QPainter& painter, const QRect& rect, const QColor& color, bool left, bool right)
{
    if (left)
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), color);
    if (right)
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), color);
}

void colourText(QWidget* widget, const QColor& color)
{
    // HexArgb keeps the alpha channel, which the default form of QColor::name() would drop.
    widget->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

} // namespace

// ---------------------------------------------------------------------------

FocusBarCell::FocusBarCell(const QString& key, const QString& label, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), _label(label), _icon(icon)
{
    // The key also serves as the stem of the badge's object name: "focus-spaces" gives
    // "focus-spaces-count".
    setObjectName(key);
    setToolTip(plain_text::toolTip(label));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // The width is set by setCompact(), while the height stretches to fill the bar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCompact(false);
}

void FocusBarCell::setCompact(bool compact)
{
    _compact = compact;
    setFixedWidth(compact ? kCompactWidth : kWidth);
    updateGeometry();
    update();
}

void FocusBarCell::setSelected(bool selected)
{
    // refresh() sets this on every pass, so an unchanged state must not cost a repaint.
    if (selected == _selected)
        return;
    _selected = selected;
    update();
}

void FocusBarCell::setBadge(std::optional<QString> text)
{
    if (!text) {
        // The label is kept while hidden and reused for the next count; a cell that never had a
        // count gets no label at all.
        if (_badge)
            _badge->hide();
        return;
    }
    if (!_badge) {
        _badge = new QLabel(this);
        _badge->setObjectName(objectName() + QStringLiteral("-count"));
        _badge->setTextFormat(Qt::PlainText);
        _badge->setAlignment(Qt::AlignCenter);
        // Lets a press on the badge reach the button beneath it.
        _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700);
        font.setPixelSize(10);
        _badge->setFont(font);
        // Its look is the shell's rule for the role: a sheet of its own would
        // be parsed and styled apart when it is first measured.
        TiskrelTheme::setRole(_badge, QStringLiteral("cellBadge"));
    }
    _badge->setText(*text);
    _badge->adjustSize();
    _badge->setMinimumWidth(16);
    _badge->setFixedHeight(16);
    _badge->show();
    // The cell itself has not changed size, but the badge may need another width for its new text.
    // The handler ignores its event, so null is fine here.
    resizeEvent(nullptr);
}

QSize FocusBarCell::sizeHint() const
{
    return {_compact ? kCompactWidth : kWidth, _compact ? FocusTopBar::kCompactHeight : FocusTopBar::kHeight};
}

void FocusBarCell::resizeEvent(QResizeEvent*)
{
    if (_badge) {
        // The badge starts just right of the centre and above it. In a cell of 58 by 58 that is x
        // 31, y 11; at 48 by 52 it is x 26, y 8. It widens to the right for longer counts and
        // never drops below 16.
        const int w = std::max(16, _badge->sizeHint().width());
        _badge->setGeometry(width() / 2 + 2, height() / 2 - 18, w, 16);
    }
}

void FocusBarCell::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    QColor fill = _selected ? p.hover : p.tile;
    // A selected cell already has the hover colour, so the pointer only changes the look of the
    // others.
    if (!_selected && (underMouse() || isDown()))
        fill = p.hover;
    painter.fillRect(rect(), fill);
    paintLines(painter, rect(), p.line, true, true);
    const int size = 24;
    // Centres the icon: in a cell of 58 by 58 it sits at 17, 17. The pixmap is requested at the
    // screen's pixel ratio so that it stays sharp on dense displays.
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                       materialPixmap(_icon, size, p.ink, devicePixelRatioF()));
}

// ---------------------------------------------------------------------------

FocusBarTitle::FocusBarTitle(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 0, 16, 0);
    _row->setSpacing(0);

    _icon = new TiskrelIconLabel(QString(), 20, {}, this);
    _icon->setObjectName(QStringLiteral("focus-bar-icon"));
    _icon->setFixedColor(FocusPalette::standard().accent);
    _row->addWidget(_icon, 0, Qt::AlignVCenter);
    // This gap must remain the row's second item, since set() finds it by index 1 in order to
    // collapse it.
    _row->addSpacing(10);

    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("focus-bar-title"));
    // Titles come from page content, so any markup in them is shown as typed.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    // Ignored keeps a long title from widening the bar: the label takes the width the actions
    // leave, down to 40.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _title->setMinimumWidth(40);
    colourText(_title, FocusPalette::standard().ink);
    _row->addWidget(_title, 1, Qt::AlignVCenter);
}

QWidget* FocusBarTitle::actionsBox()
{
    if (_actions)
        return _actions;
    _scroller = new QScrollArea(this);
    _scroller->setObjectName(QStringLiteral("focus-bar-actions"));
    _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box keeps its own size, set in _limitActions(), instead of being squeezed into the
    // viewport; that is what lets it be wider than the scroller.
    _scroller->setWidgetResizable(false);
    _actions = new QWidget;
    _actionsRow = new QHBoxLayout(_actions);
    _actionsRow->setContentsMargins(0, 0, 0, 0);
    _actionsRow->setSpacing(0);
    // The scroll area takes ownership of the box here, which is why it was made without a parent.
    _scroller->setWidget(_actions);
    focusSeeThroughScrollArea(_scroller);
    _row->addWidget(_scroller, 0, Qt::AlignVCenter);
    // Stays hidden until set() has controls to show.
    _scroller->hide();
    return _actions;
}

QString FocusBarTitle::iconName() const
{
    return _icon->iconName();
}

// An absent actions value and an empty list differ: the first leaves the current controls alone,
// the second removes them. The title is first written whole, then cut by resizeEvent() once the
// event loop has run.
void FocusBarTitle::set(const QString& icon, const std::optional<QString>& title,
                        const std::optional<QList<QWidget*>>& actions, bool compact)
{
    _row->setContentsMargins(compact ? 10 : 16, 0, compact ? 10 : 16, 0);
    _icon->setIconName(icon);
    _icon->setVisible(!compact && title.has_value());
    // The gap after the icon goes with it.
    if (QLayoutItem* gap = _row->itemAt(1); gap && gap->spacerItem())
        gap->spacerItem()->changeSize(!compact && title ? 10 : 0, 0);
    _title->setVisible(title.has_value());

    // Measured only once shown: the home view has no title, and its font
    // would be loaded for nothing before the first frame.
    if (title) {
        QFont font = TiskrelTheme::font(TiskrelTextStyle::titleMedium, 600);
        font.setPixelSize(compact ? 15 : 17);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
        _title->setFont(font);
        const QFontMetrics metrics(font);
        const int lines = compact ? 4 : 2;
        const int lineHeight = compact ? int(metrics.height() * 1.1) : metrics.lineSpacing();
        // resizeEvent() works out the number of allowed lines from this height, so the two must
        // agree. With a font height and line spacing of 20, compact gives 22 * 4 + 2 = 90, and 90
        // / 20 is 4 lines; the desktop gives 20 * 2 + 2 = 42, hence 2.
        _title->setMaximumHeight(lineHeight * lines + 2);
    }
    // The label's own text may be a shortened one, so the whole title is kept apart. Cutting
    // always starts from it, and a wider bar gets the lost words back.
    _title->setProperty("fullText", title.value_or(QString()));
    _title->setText(title.value_or(QString()));

    // An empty list with no box yet is skipped, so that pages without actions never build the
    // scroller.
    if (actions && (_actions || !actions->isEmpty())) {
        QWidget* box = actionsBox();
        // takeAt() hands over the layout item but not its widget, so each is disposed of
        // separately. Spacer items have no widget and are only deleted.
        while (QLayoutItem* item = _actionsRow->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater(); // it may be running the click that led here
            }
            delete item;
        }
        for (QWidget* action : *actions) {
            _actionsRow->addSpacing(6);
            action->setParent(box);
            _actionsRow->addWidget(action, 0, Qt::AlignVCenter);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            action->show();
        }
        box->adjustSize();
        _scroller->setVisible(!actions->isEmpty());
    }
    _limitActions();
    // Cut the title with an ellipsis once laid out at its width.
    QTimer::singleShot(0, this, [this] { resizeEvent(nullptr); });
}

// Sizes the scroller to its controls, up to 65 % of the title area. In an area 600 wide the limit
// is 390: controls needing 450 leave 60 outside the view, while controls needing 200 get just 200.
void FocusBarTitle::_limitActions()
{
    // isVisible() also depends on the parents, so nothing is measured while the bar itself is not
    // on screen; a later resize or the deferred call from set() does it then.
    if (!_scroller || !_scroller->isVisible())
        return;
    const QSize wanted = _actions->sizeHint();
    _actions->resize(wanted);
    const int limit = int(width() * 0.65);
    _scroller->setFixedWidth(std::min(wanted.width(), std::max(0, limit)));
    _scroller->setFixedHeight(wanted.height());
    // Anchored at the right end.
    _scroller->horizontalScrollBar()->setValue(_scroller->horizontalScrollBar()->maximum());
}

// Also called directly with a null event, so the parameter must stay unused. The actions are
// limited first because they determine how much width the title has left.
void FocusBarTitle::resizeEvent(QResizeEvent*)
{
    _limitActions();
    // Elide the title on its last allowed line.
    const QString full = _title->property("fullText").toString();
    // An absent title is stored as an empty text and ends here.
    if (full.isEmpty() || _title->width() <= 0)
        return;
    const QFontMetrics metrics(_title->font());
    // Both lower bounds matter: the inner one avoids a division by zero, the outer one keeps at
    // least one line.
    const int lines = std::max(1, _title->maximumHeight() / std::max(1, metrics.lineSpacing()));
    const int width = _title->width();
    QString shown = full;
    // The height of 10000 only gives the wrapped text room to be measured. With 2 lines of 20 the
    // limit is 41, so a text of three lines, 60 high, has to be cut.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, full).height() > lines * metrics.lineSpacing() + 1) {
        // Trim words from the end until the text with an ellipsis fits.
        QString cut = full;
        while (!cut.isEmpty()) {
            // One character goes per pass, so the first candidate that fits is also the longest.
            // Trimming avoids a blank before the ellipsis.
            cut.chop(1);
            const QString candidate = cut.trimmed() + QStringLiteral("…");
            if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, candidate).height()
                <= lines * metrics.lineSpacing() + 1) {
                shown = candidate;
                break;
            }
        }
    }
    if (_title->text() != shown)
        _title->setText(shown);
}

// ---------------------------------------------------------------------------

FocusCompanyCell::FocusCompanyCell(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("focus-company"));
    setCursor(Qt::PointingHandCursor);
    // Maximum lets the cell shrink below its content's width but not grow past it, leaving spare
    // room to the title.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 0, 16, 0);
    _row->setSpacing(4);
    _business = new TiskrelIconLabel(QStringLiteral("business"), 22, {}, this);
    _business->setFixedColor(FocusPalette::standard().ink);
    _row->addWidget(_business, 0, Qt::AlignCenter);
    _name = new TiskrelElidedLabel(QString(), this);
    _name->setObjectName(QStringLiteral("focus-company-name"));
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600);
    font.setPixelSize(14);
    _name->setFont(font);
    colourText(_name, FocusPalette::standard().ink);
    // The click belongs to the cell, not to the name lying over it.
    _name->setAttribute(Qt::WA_TransparentForMouseEvents);
    _row->addWidget(_name, 1, Qt::AlignVCenter);
    _unfold = new TiskrelIconLabel(QStringLiteral("unfold_more"), 18, {}, this);
    _unfold->setObjectName(QStringLiteral("focus-company-unfold"));
    _unfold->setFixedColor(FocusPalette::standard().muted);
    _row->addWidget(_unfold, 0, Qt::AlignVCenter);
}

// Compact shows only the business icon in a fixed 52 pixels. Otherwise the name is shown in up to
// 240 pixels, with the unfold icon only when there is another company to choose.
void FocusCompanyCell::set(const QString& name, bool switchable, bool compact)
{
    _switchable = switchable;
    _compact = compact;
    // A switchable cell announces its action, any other its company name. The accessible name is
    // taken from the tooltip, so the two stay in agreement.
    setToolTip(plain_text::toolTip(switchable ? QStringLiteral("Changer de société") : name));
    setAccessibleName(plain_text::toolTipText(toolTip()));
    setCursor(switchable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _name->setText(name);
    _business->setVisible(compact);
    _name->setVisible(!compact);
    _unfold->setVisible(!compact && switchable);
    if (compact) {
        _row->setContentsMargins(0, 0, 0, 0);
        setMinimumWidth(52);
        setMaximumWidth(52);
    } else {
        _row->setContentsMargins(16, 0, 16, 0);
        setMinimumWidth(0);
        setMaximumWidth(240);
    }
    updateGeometry();
}

void FocusCompanyCell::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    // Without a choice of company the cell does not react to the pointer, as a click would do
    // nothing.
    painter.fillRect(rect(), _switchable && (underMouse() || isDown()) ? p.hover : p.tile);
    // No right line: the "Espaces" cell that follows draws its own left one.
    paintLines(painter, rect(), p.line, true, false);
}

// ---------------------------------------------------------------------------

FocusTopBar::FocusTopBar(FocusHomePage* shell) : QFrame(shell), _shell(shell)
{
    setObjectName(QStringLiteral("focus-top-bar"));
    auto* row = new QHBoxLayout(this);
    // The one pixel at the bottom is kept free of cells, which would otherwise cover the line
    // drawn by paintEvent().
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);

    _homeCell = new FocusBarCell(QStringLiteral("focus-home"), QStringLiteral("Accueil"), QStringLiteral("home"), this);
    _backCell = new FocusBarCell(QStringLiteral("focus-back"), QStringLiteral("Retour"), QStringLiteral("arrow_back"), this);
    _title = new FocusBarTitle(this);
    _companyCell = new FocusCompanyCell(this);
    _spacesCell = new FocusBarCell(QStringLiteral("focus-spaces"), QStringLiteral("Espaces"), QStringLiteral("layers"), this);
    _accountCell = new FocusBarCell(QStringLiteral("focus-account"), QStringLiteral("Mon compte"), QStringLiteral("person"), this);
    row->addWidget(_homeCell);
    row->addWidget(_backCell);
    row->addWidget(_title, 1);
    row->addWidget(_companyCell);
    row->addWidget(_spacesCell);
    row->addWidget(_accountCell);

    // The handlers hold a guarded pointer, which reads as null once the shell is destroyed.
    QPointer<FocusHomePage> target(shell);
    connect(_homeCell, &QAbstractButton::clicked, this, [target] {
        if (target)
            target->_home();
    });
    connect(_backCell, &QAbstractButton::clicked, this, [target] {
        // Steps that return a task are handed to launch() with the shell as their owner; plain
        // ones such as _home() are called directly.
        if (target)
            launch(target, target->_back());
    });
    connect(_companyCell, &QAbstractButton::clicked, this, [this, target] {
        // The cell stays enabled even with a single company, so the test is made at the click.
        if (target && _companyCell->isSwitchable())
            launch(target, target->_chooseCompany());
    });
    connect(_spacesCell, &QAbstractButton::clicked, this, [target] {
        if (target)
            launch(target, target->_showSpaces());
    });
    connect(_accountCell, &QAbstractButton::clicked, this, [target] {
        if (target)
            target->_openAccount();
    });
    // Must come last, since it uses every cell made above. It also means the shell has to be able
    // to answer for its view, spaces and companies when it creates the bar.
    refresh();
}

void FocusTopBar::refresh()
{
    if (!_shell)
        return;
    FocusHomePage& shell = *_shell;
    const bool compact = shell.isCompact();
    // The extra pixel is the bottom line: 58 + 1 on the desktop, which leaves the cells exactly
    // 58.
    setFixedHeight((compact ? kCompactHeight : kHeight) + 1);
    for (FocusBarCell* cell : {_homeCell, _backCell, _spacesCell, _accountCell})
        cell->setCompact(compact);

    const FocusHomePage::View view = shell.view();
    FocusSpace* space = shell.activeSpace();
    const std::optional<FocusContent>& content = space ? space->content() : std::optional<FocusContent>();
    _homeCell->setSelected(view == FocusHomePage::View::home);
    _backCell->setVisible(view != FocusHomePage::View::home);
    _accountCell->setSelected(view == FocusHomePage::View::space && content && content->isAccount);
    // The count never reads below 1: no spaces gives "1", three give "3".
    _spacesCell->setBadge(QString::number(std::max<qsizetype>(1, shell.spaces().size())));
    _companyCell->set(shell.company().nom, shell.companies().size() > 1, compact);

    QString icon;
    std::optional<QString> title;
    QList<QWidget*> made;
    std::shared_ptr<const TiskrelHeaderSlot> source;
    if (view == FocusHomePage::View::space) {
        // A published header takes precedence over the space's content. Without either, the space
        // is presented as a new one; content tied to a reminder gets the general title "Tâche".
        const TiskrelValueSlot<TiskrelHeaderSlot>::Value header =
            space ? space->hostSlots()->header.value() : TiskrelValueSlot<TiskrelHeaderSlot>::Value();
        if (header && !header->data.icon.isEmpty())
            icon = header->data.icon;
        else if (content && !content->icon.isEmpty())
            icon = content->icon;
        else
            icon = QStringLiteral("add_box");
        if (header)
            title = header->data.title;
        else if (!content)
            title = QStringLiteral("Nouvel espace");
        else if (!content->reminderId)
            title = content->title.isEmpty() ? QStringLiteral("Nouvel espace") : content->title;
        else
            title = QStringLiteral("Tâche");
        source = header;
    } else if (view == FocusHomePage::View::category && shell.currentFamily()) {
        // An id found in no family leaves the title absent and the icon empty.
        for (const FocusFamily& family : focusFamilies()) {
            if (family.id == *shell.currentFamily()) {
                icon = family.icon;
                title = family.label;
                break;
            }
        }
    }
    // The controls are made anew only for another publication or form.
    std::optional<QList<QWidget*>> actions;
    // Headers are compared by pointer, so a new publication counts as a change even with equal
    // content. The flag covers the first pass, when a null source would equal the initial null.
    // Outside a space the source is null, which clears the controls of the page just left.
    if (!_actionsMade || source != _actionsSource || compact != _actionsCompact) {
        const QList<TiskrelHeaderAction> published = source ? source->data.actions : QList<TiskrelHeaderAction>();
        // The phone factory is optional and applies only to a compact space; in the other cases
        // each published action makes its own control, and those that yield none are left out.
        if (compact && FocusHomePage::phoneBarActionsFactory() && view == FocusHomePage::View::space) {
            made = FocusHomePage::phoneBarActionsFactory()(_shell, published, _title->actionsBox());
        } else {
            for (const TiskrelHeaderAction& action : published)
                if (QWidget* control = tiskrelMakeHeaderAction(action, _title->actionsBox()))
                    made << control;
        }
        // Set even when nothing was made, because an empty list is what tells set() to remove the
        // old controls.
        actions = made;
        _actionsMade = true;
        _actionsSource = source;
        _actionsCompact = compact;
    }
    _title->set(icon, title, actions, compact);
}

void FocusTopBar::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), p.tile);
    painter.fillRect(QRect(0, height() - 1, width(), 1), p.line);
}
