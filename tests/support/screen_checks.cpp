/*
 * Looks at a live widget tree and describes layout problems as lines of text: widgets hidden or
 * clipped, controls that overlap, labels too small for their text. Rectangles are compared in the
 * coordinates of a common root, which must be the widget itself or one of its ancestors. drawnWell
 * runs these checks for a list of object names and succeeds when no line comes back. Two further
 * helpers read pixels from a grabbed image.
 */
#include "support/screen_checks.h"

#include "core/ui/elided_label.h"
#include "support/widget_kit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>

namespace kit {

namespace {

// Builds a label for the messages, such as QLabel "title" «Hello», leaving out an empty name or
// text and keeping at most 40 characters of the text.
QString nameOf(const QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" \"") + widget->objectName() + QLatin1Char('"');
    if (!text.isEmpty())
        name += QStringLiteral(" «") + text.left(40) + QStringLiteral("»");
    return name;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether widget lies inside the viewport of a scroll area below root.
bool scrolls(const QWidget* root, const QWidget* widget)
{
    // A viewport is recognised by its parent being the scroll area that owns it. A root that is
    // itself a scroll area counts too, since its viewport lies below it.
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            return true;
    return false;
}

void checkOne(const QWidget* root, const QWidget* widget, QStringList& problems)
{
    const QRect whole = rectIn(root, widget);
    const QRect shown = shownPart(root, widget);
    // The empty case comes first, as an empty rectangle would otherwise be reported as a cut. A
    // widget at x 10, 100 wide, in a root 80 wide shows 70 and is reported as cut.
    if (shown.isEmpty())
        problems << nameOf(widget) + QStringLiteral(" is not shown ") + rectText(whole);
    else if (shown != whole)
        problems << nameOf(widget) + QStringLiteral(" is cut: ") + rectText(whole) + QStringLiteral(" shows only ")
                + rectText(shown);
}

bool textFits(const QLabel* label, bool strict)
{
    if (auto* elided = qobject_cast<const TiskrelElidedLabel*>(label)) {
        const QStringList lines = elided->shownLines();
        // One pixel of slack absorbs rounding: two lines of a 16-pixel font need 32, so a height
        // of 31 passes and 30 fails.
        if (elided->height() + 1 < elided->fontMetrics().height() * int(lines.size()))
            return false;
        // Shortened text is accepted unless strict. The strict comparison collapses blanks,
        // because joining the lines may space the text differently.
        return !strict || lines.join(QLatin1Char(' ')).simplified() == label->text().simplified();
    }
    const QSize size = label->size();
    if (label->wordWrap())
        return label->heightForWidth(size.width()) <= size.height() + 1;
    const QSize needed = label->sizeHint();
    return needed.width() <= size.width() + 1 && needed.height() <= size.height() + 1;
}

} // namespace

QRect rectIn(const QWidget* root, const QWidget* widget)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

QRect shownPart(const QWidget* root, const QWidget* widget)
{
    if (!widget->isVisibleTo(root) && widget != root)
        return {};
    QRect shown = rectIn(root, widget);
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // isVisibleTo(root) can hold while root itself was never shown, so real visibility is
        // required here. The exception for a root that isn't a window matters only when root is
        // the widget asked about: a child of a hidden root already fails on its own.
        if (!w->isVisible() && !(w == root && !w->isWindow()))
            return {};
        // Each parent clips its children, so the visible part shrinks at every step up to root;
        // what lies above root doesn't count.
        shown &= rectIn(root, w);
        if (w == root)
            break;
    }
    return shown;
}

QStringList cutOrHidden(const QWidget* root, const QWidget* widget)
{
    QStringList problems;
    checkOne(root, widget, problems);
    // Stops here, since the children would mostly repeat the same cut.
    if (!problems.isEmpty())
        return problems;
    for (const QWidget* child : widget->findChildren<QWidget*>()) {
        // Being out of view is normal inside a scroll area, and a child hidden on purpose or
        // without a size has nothing to show.
        if (child->isWindow() || !child->isVisibleTo(widget) || child->size().isEmpty() || scrolls(widget, child))
            continue;
        checkOne(root, child, problems);
    }
    return problems;
}

QStringList overlapping(const QWidget* root, const QList<QWidget*>& widgets)
{
    QStringList problems;
    for (int i = 0; i < widgets.size(); ++i)
        for (int j = i + 1; j < widgets.size(); ++j) {
            // A widget and one that holds it are not two controls.
            if (widgets[i]->isAncestorOf(widgets[j]) || widgets[j]->isAncestorOf(widgets[i]))
                continue;
            const QRect a = rectIn(root, widgets[i]);
            const QRect b = rectIn(root, widgets[j]);
            // Rectangles that only touch don't intersect: one 50 wide at x 0 ends at pixel 49,
            // beside one starting at 50.
            if (a.intersects(b))
                problems << nameOf(widgets[i]) + QStringLiteral(" ") + rectText(a) + QStringLiteral(" overlaps ")
                        + nameOf(widgets[j]) + QStringLiteral(" ") + rectText(b);
        }
    return problems;
}

QStringList cutTexts(const QWidget* root, bool strict) { return cutTextsBelow(root, root, strict); }

QStringList cutTextsBelow(const QWidget* root, const QWidget* widget, bool strict)
{
    QStringList problems;
    QList<const QLabel*> labels;
    // findChildren returns descendants only, so a widget that is itself a label is added by hand.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        labels << label;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        labels << label;
    for (const QLabel* label : std::as_const(labels)) {
        if (label->text().isEmpty() || !label->isVisible() || label->isWindow())
            continue;
        if (!textFits(label, strict))
            problems << nameOf(label) + QStringLiteral(" does not fit its text in ") + rectText(rectIn(root, label))
                    + QStringLiteral(", it needs ") + QString::number(label->sizeHint().width()) + QLatin1Char(u'×')
                    + QString::number(label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height());
    }
    return problems;
}

QColor drawnColorAt(QWidget* widget, QPoint point)
{
    const QImage image = widget->grab().toImage();
    // The image is in device pixels: at a ratio of 2, point (10,5) reads pixel (20,10). A point
    // outside gives an invalid colour.
    const QPoint scaled = point * image.devicePixelRatio();
    return image.valid(scaled) ? image.pixelColor(scaled) : QColor();
}

int pixelsStandingOut(QWidget* widget, const QRect& rect, const QColor& ground)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRect(rect.topLeft() * ratio, rect.size() * ratio).intersected(image.rect());
    int count = 0;
    // Only lightness counts, not hue: on a ground of 240, a pixel at 179 is counted and one at 180
    // is not. The count is in device pixels, so it grows with the screen's ratio.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 60)
                ++count;
    return count;
}

::testing::AssertionResult drawnWell(QWidget* root, const QStringList& keys, bool strict)
{
    QStringList problems;
    QList<QWidget*> found;
    for (const QString& key : keys) {
        QWidget* widget = nullptr;
        if (root->objectName() == key)
            widget = root;
        // Takes the first visible match, so a hidden widget of the same name doesn't stand in for
        // the shown one.
        for (QWidget* candidate : root->findChildren<QWidget*>(key))
            if (!widget && candidate->isVisible())
                widget = candidate;
        if (!widget) {
            problems << QStringLiteral("no shown widget \"") + key + QLatin1Char('"');
            continue;
        }
        found << widget;
        problems << cutOrHidden(root, widget) << cutTextsBelow(root, widget, strict);
    }
    problems << overlapping(root, found);
    // When one key's widget lies inside another's, the same problem can be found twice.
    problems.removeDuplicates();
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
}

::testing::AssertionResult drawnWellOnceLaidOut(QWidget* root, const QStringList& keys, bool strict, std::chrono::milliseconds deadline)
{
    // The outcome of the wait is dropped; the check runs once more so that a failure carries the
    // problems present at the end.
    waitUntil([&] { return bool(drawnWell(root, keys, strict)); }, deadline);
    return drawnWell(root, keys, strict);
}

} // namespace kit
