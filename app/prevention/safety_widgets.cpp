/*
 * Holds the shared pieces of the prevention screens: the header actions, add button and confirmed
 * removal of settings editors, the readers that turn loose JSON values into colours and dates, and
 * the painted pill, choice tile and picture. Status words become colours in one function, which
 * both the pill and the tile use, and both date formatters go through one parser. The picture
 * starts its own loading when it is built; the loading coroutine then sets the fields that
 * painting reads, and signals the end. Readers answer input they cannot read with a fallback
 * colour, an empty text or a null widget instead of throwing.
 */
#include "prevention/safety_widgets.h"

#include "core/http/photo_fetch.h"
#include "core/widgets/received_picture.h"
#include "core/platform/platform_channels.h"
#include "core/ui/host_slots.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "prevention/safety_blocks.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOption>
#include <QWidget>

#include <optional>

// The key becomes the object name, so a style sheet can select this button by it. The styled
// background attribute lets that style sheet fill the whole widget.
SafetyTapButton::SafetyTapButton(const QString& key, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
}

// Without a layout the size is invalid, which Qt layouts take as no preference.
QSize SafetyTapButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize SafetyTapButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

// QAbstractButton leaves painting to its subclasses. Only the style sheet's box is drawn here; the
// contents are child widgets that paint themselves on top.
void SafetyTapButton::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// A prefix of "site" gives the action keys "site-delete" and "site-save", both pressed under
// "site-write" with the editor as owner. For a new record the remove step is dropped and only the
// save is offered.
QList<TiskrelHeaderAction> safetyEditorActions(QWidget* editor, const QString& prefix, bool existing, const QString& removeTooltip,
                                               WriteStep<QCoro::Task<void>()> save, WriteStep<QCoro::Task<void>()> remove)
{
    QList<TiskrelHeaderAction> actions;
    const QString write = prefix + QStringLiteral("-write");
    if (existing)
        actions.append({.key = prefix + QStringLiteral("-delete"),
                        .icon = QStringLiteral("delete"),
                        .tooltip = removeTooltip,
                        .press = PressWrite{std::move(remove), AfterUnknown::nothingToRead("deleting it again finds it gone")},
                        .pressOwner = editor,
                        .pressKey = write});
    // What may follow an unknown outcome depends on the record: repeating an edit sets the same
    // values, while repeating an addition could create a second record.
    actions.append({.key = prefix + QStringLiteral("-save"),
                    .label = existing ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter"),
                    .press = PressWrite{std::move(save), existing ? AfterUnknown::nothingToRead("an edit sends the whole record: sending it again sets the same") : AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left")},
                    .pressOwner = editor,
                    .pressKey = write,
                    .filled = true});
    return actions;
}

void safetySetAddButton(TiskrelScreenScaffold* page, bool manage, const QString& text, const QString& key, const QString& icon,
                        std::function<void()> add)
{
    // Clearing the button matters when the page is refreshed after the right was lost, as an
    // earlier call may have set one.
    if (!manage) {
        page->setFloatingActionButton(nullptr);
        return;
    }
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onPrimary; });
    // The page is the connection's context, so add can no longer run once the page is destroyed.
    QObject::connect(button, &QPushButton::clicked, page, std::move(add));
    page->setFloatingActionButton(button);
}

// A refusal ends the coroutine before anything is written, and the editor stays open. An exception
// from remove leaves it before the close, so the true result is given only after a removal that
// returned.
QCoro::Task<void> safetyRemoveAndClose(WriteHandle write, QWidget* editor, QString name, WriteStep<QCoro::Task<void>()> remove)
{
    const bool confirmed = co_await guarded(editor, safetyConfirmDelete(editor, name, false));
    if (!confirmed)
        co_return;
    co_await guarded(editor, remove(write));
    closePageWithResult(editor, true);
}

namespace {

struct SafetyMoment {
    QDate date;
    std::optional<QTime> time; // local time; none for a date alone
};

// Reads a date alone or an ISO date-time. "2024-03-05" keeps its day in every time zone, while
// "2024-03-05T23:30:00Z" read at UTC+1 becomes 6 March, 00:30. Null or unreadable text gives none.
std::optional<SafetyMoment> safetyMoment(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = json::textOf(value).trimmed();
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(text).hasMatch()) {
        // The pattern checks digits and dashes only; "2024-02-30" passes it and is refused here.
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // No zone conversion on this path, since moving midnight between zones could change the
        // day.
        return SafetyMoment{date, QTime(0, 0)};
    }
    // "2024-03-05T23:30" has 16 characters, so anything shorter cannot hold a full date with hours
    // and minutes.
    if (text.size() < 16 || !text.at(0).isDigit())
        return std::nullopt;
    // Milliseconds are optional in this format. A text without an offset is read as local time, so
    // the conversion below leaves it unchanged.
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    moment = moment.toLocalTime();
    return SafetyMoment{moment.date(), moment.time()};
}

} // namespace

// Words are compared exactly, case included: "Valid" or an empty word gets the neutral colour at
// the end. "serious" has a colour of its own between the amber and red groups.
QColor safetyTone(const QString& word)
{
    static const QStringList green{"continue", "valid", "minor"};
    static const QStringList amber{"restrictions", "continue_with_restrictions", "moderate", "pending"};
    static const QStringList red{"stop", "stopped", "expired", "critical"};
    if (green.contains(word))
        return QColor::fromRgba(0xFF047857);
    if (amber.contains(word))
        return QColor::fromRgba(0xFFB45309);
    if (word == QLatin1String("serious"))
        return QColor::fromRgba(0xFFC2410C);
    if (red.contains(word))
        return QColor::fromRgba(0xFFB91C1C);
    return QColor::fromRgba(0xFF475467);
}

// "#FF62C76B" loses its hash, keeps "62C76B" and comes out opaque. Only the first hash is removed,
// so a second one fails the digit check, as does an empty text, and both give the fallback.
QColor safetyColor(const Json& value)
{
    const QColor fallback = QColor::fromRgba(0xFF62C76B);
    if (!value.is_string())
        return fallback;
    QString text = json::textOf(value);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hex.match(text).hasMatch())
        return fallback;
    // Only the low six digits count: an alpha or more written in front is dropped.
    const QString low = text.right(6);
    bool ok = false;
    // At most six hexadecimal digits are left here, so the value cannot overflow 32 bits however
    // long the text was.
    const quint32 rgb = low.toUInt(&ok, 16);
    if (!ok)
        return fallback;
    return QColor::fromRgba(0xFF000000u | (rgb & 0xFFFFFFu));
}

QString safetyDate(const Json& value)
{
    const auto moment = safetyMoment(value);
    return moment ? moment->date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// A date alone is shown with midnight: "2024-03-05" gives "05/03/2024 00:00".
QString safetyDateTime(const Json& value)
{
    const auto moment = safetyMoment(value);
    if (!moment)
        return {};
    return moment->date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
           moment->time.value_or(QTime(0, 0)).toString(QStringLiteral("HH:mm"));
}

// A blank address ends silently. A refused scheme, a failed launch and an exception all leave
// opened false and share one message.
QCoro::Task<void> openSafetyUrl(QWidget* context, QString address)
{
    if (address.trimmed().isEmpty())
        co_return;
    const QUrl url(address.trimmed());
    // The screen may be destroyed while the launch is awaited; the guarded pointer then turns null
    // and no message is shown.
    QPointer<QWidget> screen(context);
    bool opened = false;
    if (url::isWebAddress(url)) {
        try {
            opened = co_await UrlLauncher::open(url);
        } catch (const std::exception&) {
            opened = false;
        }
    }
    if (!opened && screen)
        showSnackBar(screen, QStringLiteral("Impossible d’ouvrir le fichier."));
}

namespace {

QFont safetyBadgeFont()
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
    font.setPointSizeF(12);
    font.setWeight(QFont::Weight(800));
    return font;
}

QColor safetyFaded(QColor color, qreal opacity)
{
    color.setAlphaF(opacity);
    return color;
}

} // namespace

// The colour is worked out once, here. The label is painted rather than held in a child, so the
// accessible name is what a screen reader gets.
SafetyBadge::SafetyBadge(const QString& label, const QString& tone, QWidget* parent)
    : QWidget(parent), _label(label), _color(safetyTone(tone))
{
    setFont(safetyBadgeFont());
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SafetyBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Adds 10 pixels on each side and 4 above and below: a text of 40 by 16 gives a pill of 60 by
    // 24, painted with a radius of about 12.
    return {metrics.horizontalAdvance(_label) + 20, metrics.height() + 8};
}

void SafetyBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(safetyFaded(_color, 0.12));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(_color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, _label);
}

// A click only runs onTap and does not change the selection itself; the owner answers by calling
// setSelected.
SafetyChoice::SafetyChoice(const QString& title, const QString& subtitle, bool selected, bool single,
                           std::optional<QString> tone, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _title(title), _subtitle(subtitle), _selected(selected), _single(single), _tone(std::move(tone))
{
    setText(title);
    setAccessibleName(title);
    // What the leave guard compares.
    setProperty("selected", selected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An empty function is not connected, because calling one throws.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

// The field drives the painting and the property mirrors it, so both must change together. No
// signal is sent and onTap does not run.
void SafetyChoice::setSelected(bool selected)
{
    _selected = selected;
    setProperty("selected", selected);
    update();
}

// A tone that is given but unknown yields the neutral colour, not the theme's primary one.
QColor SafetyChoice::accent() const
{
    return _tone ? safetyTone(*_tone) : TiskrelTheme::colors(this).primary;
}

// These margins must match those in paintEvent, or wrapped text is cut off. A width of 280 leaves
// 212 for text; a title 20 high with a subtitle of 16 gives 20 + 4 + 16 + 28 = 68, while the title
// alone gives 48, raised to 56.
int SafetyChoice::heightForWidth(int width) const
{
    const int textWidth = std::max(40, width - 16 - 24 - 12 - 16);
    const QFontMetrics title(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    int height = title.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, _title).height();
    if (!_subtitle.isEmpty()) {
        const QFontMetrics small(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        height += 4 + small.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, _subtitle).height();
    }
    return std::max(56, height + 28);
}

QSize SafetyChoice::sizeHint() const
{
    return {280, heightForWidth(280)};
}

void SafetyChoice::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const QColor tint = accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = _selected ? 2 : 1;
    // A pen is centred on its path, so insetting by half the border keeps the whole stroke inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(_selected ? tint : colors.outlineVariant, border));
    painter.setBrush(_selected ? safetyFaded(tint, 0.10) : colors.surface);
    painter.drawRoundedRect(frame, 14, 14);

    QString icon;
    if (_single)
        icon = _selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked");
    else
        icon = _selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank");
    const QColor iconColor = _selected ? tint : colors.outline;
    painter.drawPixmap(QPoint(16, 16), materialPixmap(icon, 24, iconColor, devicePixelRatioF()));

    const int left = 16 + 24 + 12;
    const QRect textArea(left, 14, width() - left - 16, height() - 28);
    const QFont titleFont = TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700);
    painter.setFont(titleFont);
    painter.setPen(colors.onSurface);
    // The title is measured as it wraps, so the subtitle can start 4 pixels below its last line.
    const QRect titleRect = QFontMetrics(titleFont).boundingRect(textArea, Qt::TextWordWrap, _title);
    painter.drawText(textArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, _title);
    if (!_subtitle.isEmpty()) {
        painter.setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(textArea.adjusted(0, titleRect.height() + 4, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                         _subtitle);
    }
    // Keyboard focus inside the border, which keeps the accent.
    if (hasFocus()) {
        painter.setPen(QPen(tint, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 10, 10);
    }
}

SafetyImage::SafetyImage(const QString& source, int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("safety-image"));
    setFixedSize(size, size);
    // Set before the launch, because a fetch that ends at once has already cleared it when launch
    // returns.
    _loading = true;
    launch(this, _fetch(source));
}

QCoro::Task<void> SafetyImage::_fetch(QString address)
{
    // Decoded away from the screen, within the weight a fetched one may have,
    // no larger than a photo tile shows it, upright.
    const ReceivedPictureCaps caps{.maxBytes = kMaxBytes, .longestSide = 1024};
    QImage picture;
    try {
        // Each task in a statement of its own: g++ 12 destroys the
        // temporaries of a co_await expression inside a try block twice.
        if (address.startsWith(QStringLiteral("data:"))) {
            QCoro::Task<QImage> decoding = awaitReceivedPicture(startDataAddressPicture(address, caps));
            picture = co_await guarded(this, std::move(decoding));
        } else {
            QCoro::Task<QByteArray> fetching = fetchPhoto(QUrl(address), kMaxBytes);
            QByteArray bytes = co_await guarded(this, std::move(fetching));
            QCoro::Task<QImage> decoding = receivedPicture(std::move(bytes), caps);
            picture = co_await guarded(this, std::move(decoding));
        }
    } catch (const Cancelled&) {
        // Caught ahead of the general handler, so a cancelled load ends without touching the
        // fields or emitting settled.
        throw;
    } catch (...) {
        // The missing-image icon below.
    }
    // Nothing is awaited from here on, so painting never sees a half-updated state, and listeners
    // of settled find the final one.
    _loading = false;
    _picture = picture;
    _missing = picture.isNull();
    update();
    emit settled();
}

// A picture covers the tile, a failure shows the icon on a plain tile, and a load still running
// shows the plain tile alone.
void SafetyImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    if (!_picture.isNull()) {
        // Scales until both sides are covered, then cuts the middle: a 400 by 200 picture in a
        // tile of 100 becomes 200 by 100 and is cropped from x = 50.
        const QSize scaled = _picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QImage fitted = _picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .copy((scaled.width() - width()) / 2, (scaled.height() - height()) / 2, width(), height());
        painter.setClipPath(clip);
        painter.drawImage(rect(), fitted);
        return;
    }
    painter.fillPath(clip, colors.surfaceContainerHigh);
    if (_missing) {
        // Half the tile, but at least 16: a tile of 80 gets an icon of 40, one of 24 gets 16.
        const int icon = std::max(16, width() / 2);
        painter.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                           materialPixmap(QStringLiteral("broken_image"), icon, colors.onSurfaceVariant, devicePixelRatioF()));
    }
}

// The prefix check is case-sensitive, and a value that is not a string counts as empty, so callers
// must be ready for null. Without a parent, the caller owns the widget.
SafetyImage* safetyImage(const Json& source, int size, QWidget* parent)
{
    const QString text = source.is_string() ? json::textOf(source) : QString();
    if (!text.startsWith(QStringLiteral("data:")) && !text.startsWith(QStringLiteral("http")))
        return nullptr;
    return new SafetyImage(text, size, parent);
}
