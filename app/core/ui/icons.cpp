/*
 * Turns Material Icons names into coloured glyphs, as pixmaps, icons, button icons and a small
 * widget. A name becomes a code point by binary search, and drawMaterialGlyph paints that code
 * point with a cached raw font; pixmaps, icons and the label widget all end in that one function.
 * The font is loaded once, on first use or on the thread loadMaterialIconFontAhead starts, which
 * helps only when called before the family is first asked for. A code point of 0 means an unknown
 * name and draws nothing.
 */
#include "core/ui/icons.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QRawFont>

#include <algorithm>
#include <cstring>
#include <future>

namespace {

const char* kIconFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString loadIconFontFamily()
{
    // The system's fonts are read first: a font added before them loses
    // to the system's own copy of the family, here its compressed WOFF2
    // files, which take longer to open than this whole file.
    QFontDatabase::families();
    // A failed load gives -1; the list then stays empty and the literal family name below is
    // returned, which can still match a copy the system has installed.
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kIconFontFile));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
        qWarning() << "Police d’icônes introuvable :" << kIconFontFile;
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

// Touched on the interface thread only.
std::shared_future<QString>& iconFontLoading()
{
    // Not valid until a load ahead is started; materialIconFamily() uses that to choose between
    // waiting and loading by itself.
    static std::shared_future<QString> loading;
    return loading;
}

} // namespace

void loadMaterialIconFontAhead()
{
    // A shared future stays valid after get(), so a second call starts no second load.
    if (!iconFontLoading().valid())
        iconFontLoading() = std::async(std::launch::async, loadIconFontFamily).share();
}

QString materialIconFamily()
{
    // Evaluated once: it waits for the thread if one was started, and otherwise loads the font on
    // the calling thread.
    static const QString family = iconFontLoading().valid() ? iconFontLoading().get() : loadIconFontFamily();
    return family;
}

QFont materialIconFont(int pixelSize)
{
    QFont font(materialIconFamily());
    font.setPixelSize(std::max(1, pixelSize));
    // Without merging, a glyph the icon font lacks is not borrowed from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

char32_t materialCodepoint(const QString& name)
{
    using tiskrel_icons_detail::IconCodepoint;
    const QByteArray key = name.toLatin1();
    const IconCodepoint* begin = tiskrel_icons_detail::kIconCodepoints;
    const IconCodepoint* end = begin + tiskrel_icons_detail::kIconCodepointCount;
    // The binary search needs the table sorted by name in strcmp order; an entry out of place
    // would not be found reliably.
    const IconCodepoint* found = std::lower_bound(begin, end, key, [](const IconCodepoint& entry, const QByteArray& k) {
        return std::strcmp(entry.name, k.constData()) < 0;
    });
    // lower_bound gives the first name not below the key, which may be a different name, so
    // equality is checked before its code is used.
    return found != end && key == found->name ? found->code : 0;
}

namespace {

// The icon font at a pixel size, for the interface thread. Every size but
// the first is a copy of the first one's face at another size: a font of
// each size would be matched through the system's font configuration
// again, a quarter of a millisecond a size, several times over on the
// first screen.
const QRawFont& iconRawFont(int pixelSize)
{
    // Kept for the life of the program, one entry per size. Adding a size may move the values, so
    // a returned reference must not be held across a call with a new size.
    static QHash<int, QRawFont> sized;
    const auto found = sized.constFind(pixelSize);
    if (found != sized.cend())
        return *found;
    QRawFont font;
    if (sized.isEmpty()) {
        font = QRawFont::fromFont(materialIconFont(pixelSize));
    } else {
        // QRawFont is implicitly shared: setting the size on this copy leaves the cached one as it
        // was.
        font = sized.cbegin().value();
        font.setPixelSize(pixelSize);
    }
    return *sized.insert(pixelSize, font);
}

} // namespace

void drawMaterialGlyph(QPainter& painter, const QRectF& rect, char32_t codepoint, int size, const QColor& color)
{
    if (codepoint == 0 || size <= 0)
        return;
    const QRawFont& font = iconRawFont(size);
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
    // Glyph index 0 is the font's "missing glyph" box, which must not be painted as an icon.
    if (glyphs.isEmpty() || glyphs.first() == 0)
        return;
    // Centred as a text would be: its advance across, its line (ascent and
    // descent) down.
    const qreal advance = font.advancesForGlyphIndexes(glyphs).value(0).x();
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    // The origin lies on the baseline, hence the ascent added last. With a height of 40, an ascent
    // of 20 and a descent of 4, the line starts at 8 and the baseline is at 28.
    const QPointF origin(rect.x() + (rect.width() - advance) / 2,
                         rect.y() + (rect.height() - (font.ascent() + font.descent())) / 2 + font.ascent());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(origin, run);
    painter.restore();
}

QPixmap materialPixmap(char32_t codepoint, int size, const QColor& color, qreal devicePixelRatio)
{
    if (devicePixelRatio <= 0)
        devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Size 24 at ratio 2 allocates 48 × 48 device pixels; setting the ratio next lets the painter
    // work in 24 × 24 logical ones. The fill is needed because a new pixmap's contents are
    // undefined.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (codepoint == 0 || size <= 0)
        return pixmap;
    QPainter painter(&pixmap);
    drawMaterialGlyph(painter, QRectF(0, 0, size, size), codepoint, size, color);
    return pixmap;
}

QPixmap materialPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio)
{
    return materialPixmap(materialCodepoint(name), size, color, devicePixelRatio);
}

QIcon materialIcon(char32_t codepoint, int size, const QColor& color)
{
    // A null icon, rather than one holding transparent pixmaps, lets callers test isNull().
    if (codepoint == 0)
        return {};
    QIcon icon;
    icon.addPixmap(materialPixmap(codepoint, size, color), QIcon::Normal);
    QColor disabled = color;
    disabled.setAlphaF(0.38f);
    icon.addPixmap(materialPixmap(codepoint, size, disabled), QIcon::Disabled);
    return icon;
}

QIcon materialIcon(const QString& name, int size, const QColor& color)
{
    return materialIcon(materialCodepoint(name), size, color);
}

void tiskrelSetButtonIcon(QAbstractButton* button, const QString& name, int size, TiskrelColorPick color)
{
    if (!button)
        return;
    // One theme hook per button: deleting the old one drops its refresh.
    delete button->findChild<QObject*>(QStringLiteral("tkIconHook"), Qt::FindDirectChildrenOnly);
    QObject* hook = TiskrelTheme::keepFresh(button, [button, name, size, color] {
        const TiskrelColors& c = TiskrelTheme::colors(button);
        button->setIcon(materialIcon(name, size, color ? color(c) : c.onSurface));
        button->setIconSize(QSize(size, size));
    });
    // The next call for this button looks for this name among its direct children, so the hook
    // must be one and keep the name.
    hook->setObjectName(QStringLiteral("tkIconHook"));
}

TiskrelIconLabel::TiskrelIconLabel(const QString& name, int size, TiskrelColorPick color, QWidget* parent)
    : QWidget(parent), _name(name), _size(size), _color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colour is worked out at each paint, so a repaint is enough to follow the theme.
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void TiskrelIconLabel::setIconName(const QString& name)
{
    if (_name == name)
        return;
    _name = name;
    update();
}

void TiskrelIconLabel::setIconSize(int size)
{
    if (_size == size)
        return;
    _size = size;
    // The size hint is the icon size, so the parent layout has to read it again.
    updateGeometry();
    update();
}

void TiskrelIconLabel::setColor(TiskrelColorPick color)
{
    // Two std::function objects cannot be compared, so this repaints without the equality test of
    // the other setters.
    _color = std::move(color);
    update();
}

void TiskrelIconLabel::setFixedColor(const QColor& color)
{
    setColor([color](const TiskrelColors&) { return color; });
}

QColor TiskrelIconLabel::currentColor() const
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    return _color ? _color(c) : c.onSurface;
}

void TiskrelIconLabel::paintEvent(QPaintEvent*)
{
    const char32_t code = materialCodepoint(_name);
    if (code == 0)
        return;
    QPainter painter(this);
    QColor color = currentColor();
    // Scales the colour's own opacity: 0.5 becomes 0.19.
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.38f);
    drawMaterialGlyph(painter, rect(), code, _size, color);
}
