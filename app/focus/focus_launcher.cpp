/*
 * Draws the shell's start screen: a large disc showing how far the day's tasks are, and a link to
 * the full list. The view computes the disc size from its own width and passes it to the orb,
 * which reads the task hub, reduces it to a state and a count, and rebuilds its labels only when
 * one of them differs. Neither class listens to the hub, so a change in the tasks appears at the
 * next refresh(). The disc's background takes a separate path: it is rendered to an image on a
 * worker thread once size and state are settled, and the paint event copies it.
 */
#include "focus/focus_launcher.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/error_view.h"
#include "focus/focus_home_page.h"
#include "focus/focus_task_hub.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QtMath>
#include <QScrollArea>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>
#include <QVariantAnimation>

const QColor FocusOrb::kGradientStart = QColor::fromRgba(0xFF4774D7);
const QColor FocusOrb::kGradientEnd = QColor::fromRgba(0xFF7660C5);

namespace {

// Plain text format keeps markup in a string from being interpreted. The label lets mouse events
// through, so a click on text inside the orb still reaches the button beneath.
QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A white circular progress indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(40, 40);
        setObjectName(QStringLiteral("focus-orb-progress"));
        auto* turn = new QVariantAnimation(this);
        turn->setStartValue(0);
        turn->setEndValue(360);
        turn->setDuration(1100);
        // Loops until the spinner is destroyed along with the orb's content. 0 and 360 give the
        // same arc, so the restart shows no jump.
        turn->setLoopCount(-1);
        connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _angle = value.toInt();
            update();
        });
        turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // the negated start turns the 100-degree arc clockwise: at _angle 90 it starts at -1440,
        // six o'clock. The inset of 4 keeps the 4-wide stroke inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -_angle * 16, 100 * 16);
    }

private:
    int _angle = 0;
};

} // namespace

FocusOrb::FocusOrb(FocusHomePage* shell, QWidget* parent) : QAbstractButton(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-orb"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setAlignment(Qt::AlignCenter);
    setFixedSize(_size, _size);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_shell || _state != State::pending || !_shell->tasks())
            return;
        // The list is read at the click, not at the last build, so it may have emptied since the
        // count was drawn; then nothing opens.
        const QList<ReminderItem> pending = _shell->tasks()->pending();
        if (!pending.isEmpty())
            _shell->_openTask(pending.first());
    });
    refresh();
}

void FocusOrb::setDiscSize(int size)
{
    if (size == _size)
        return;
    _size = size;
    setFixedSize(size, size);
    // refresh() computes counts of 0 or more, so -2 never matches and the rebuild is forced even
    // when state and count stay the same.
    _count = -2; // the content's sizes follow the disc
    refresh();
}

// A loaded task list takes precedence over an error: failed needs an error and no list, loading is
// neither of the two. Without a shell, tasks object or hub the state stays loading. The count is
// nonzero only for pending; for example, a list with 3 pending tasks gives pending and 3, and one
// with none gives done and 0.
void FocusOrb::refresh()
{
    State state = State::loading;
    int count = 0;
    const FocusTaskHub* hub = _shell && _shell->tasks() ? _shell->tasks()->hub() : nullptr;
    if (hub) {
        const int pending = int(hub->pending().size());
        if (!hub->tasks() && !hub->error())
            state = State::loading;
        else if (!hub->tasks())
            state = State::failed;
        else if (pending > 0)
            state = State::pending, count = pending;
        else
            state = State::done;
    }
    // Leaving equal content alone keeps a running spinner from restarting. The _content test lets
    // the first call build whatever the initial values are.
    if (state == _state && count == _count && _content)
        return;
    _state = state;
    _count = count;
    _build();
}

void FocusOrb::_build()
{
    if (_content) {
        _content->hide();
        // Deletion waits for the event loop because the rebuild may be reached from a control
        // inside the old content, such as the retry button. Hiding it first takes it out of the
        // layout meanwhile.
        _content->deleteLater();
    }
    const FocusPalette& p = FocusPalette::standard();
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignCenter);
    setCursor(_state == State::pending ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Removes and deletes the shadow of an earlier pending state; only that state sets one again
    // below.
    setGraphicsEffect(nullptr);

    switch (_state) {
    case State::loading:
        column->addWidget(new Spinner(_content), 0, Qt::AlignCenter);
        break;
    case State::failed: {
        QPointer<FocusHomePage> shell(_shell);
        auto* failure = new ErrorView(ErrorView::Form::page, QString(), [shell] {
            if (shell && shell->tasks())
                launch(shell->tasks(), shell->tasks()->loadTasks());
        }, QStringLiteral("Tâches indisponibles"), QStringLiteral("cloud_off"), _content);
        failure->withKeys(QStringLiteral("focus-orb-failure"), QStringLiteral("focus-orb-retry"));
        // The orb is the frame: no margins of its own.
        failure->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(failure, 0, Qt::AlignCenter);
        break;
    }
    case State::pending: {
        // The number scales with the disc: 240 gives a 91-pixel font. That is why a new disc size
        // needs new content.
        auto* number = textLabel(QString::number(_count), int(_size * 0.38), 700, Qt::white, _content);
        number->setObjectName(QStringLiteral("focus-orb-count"));
        column->addWidget(number);
        column->addWidget(textLabel(_count == 1 ? QStringLiteral("tâche restante") : QStringLiteral("tâches restantes"),
                                    15, 500, Qt::white, _content));
        auto* start = new QWidget(_content);
        // Covers the children too, so the arrow icon passes clicks on to the orb like the labels
        // do.
        start->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(start);
        row->setContentsMargins(0, 6, 0, 0);
        row->setSpacing(6);
        row->addWidget(textLabel(QStringLiteral("Commencer"), 15, 700, Qt::white, start));
        auto* arrow = new TiskrelIconLabel(QStringLiteral("arrow_forward"), 18, {}, start);
        arrow->setFixedColor(Qt::white);
        row->addWidget(arrow);
        column->addWidget(start, 0, Qt::AlignCenter);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(36);
        shadow->setOffset(0, 12);
        shadow->setColor(QColor(0x47, 0x74, 0xD7, 70));
        setGraphicsEffect(shadow);
        break;
    }
    case State::done: {
        auto* icon = new TiskrelIconLabel(QStringLiteral("check"), 64, {}, _content);
        icon->setFixedColor(p.accent);
        column->addWidget(icon, 0, Qt::AlignCenter);
        column->addWidget(textLabel(QStringLiteral("Tout est fait"), 21, 600, p.ink, _content));
        break;
    }
    }
    _column->addWidget(_content);
    // A child created under a parent already on screen starts hidden.
    _content->show();
    // Comes after _state and _size are set, since the wanted disc is derived from both.
    _drawDiscAhead();
    update();
}

// Runs on a worker thread or in the paint event, so it uses only its argument and constants, and a
// QImage, which may be painted outside the GUI thread. Painting is in logical units: size 230 at
// ratio 1.25 gives 287.5, rounded up to 288 pixels, while the path still spans 230.
QImage FocusOrb::drawDisc(const Disc& disc)
{
    const int pixels = qCeil(disc.size * disc.pixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(disc.pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bounds(0, 0, disc.size, disc.size);
    QPainterPath path;
    const qreal radius = disc.size * 0.46;
    path.addRoundedRect(QRectF(bounds), radius, radius);
    if (disc.gradient) {
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0, kGradientStart);
        gradient.setColorAt(1, kGradientEnd);
        painter.fillPath(path, gradient);
    } else {
        painter.fillPath(path, QColor::fromRgba(disc.fill));
    }
    return image;
}

// The fill is zeroed for gradient looks so that a different palette colour does not make an
// equal-looking disc compare as different.
FocusOrb::Disc FocusOrb::_wantedDisc() const
{
    const bool gradient = _state == State::loading || _state == State::pending;
    return {_size, devicePixelRatioF(), gradient, gradient ? QRgb(0) : FocusPalette::of(this).hover.rgba()};
}

bool FocusOrb::discReady() const
{
    const Disc wanted = _wantedDisc();
    return (!_disc.isNull() && _discDrawn == wanted) || (_discAhead.isValid() && _discAheadFor == wanted);
}

// The run works on its own copy of the description. Replacing an unfinished future does not stop
// its run; that result is simply dropped.
void FocusOrb::_drawDiscAhead()
{
    if (discReady())
        return;
    _discAheadFor = _wantedDisc();
    _discAhead = QtConcurrent::run(&FocusOrb::drawDisc, _discAheadFor);
}

void FocusOrb::paintEvent(QPaintEvent*)
{
    const Disc wanted = _wantedDisc();
    // Comparing at paint time also catches a changed pixel ratio or fill colour, which no
    // refresh() reported. Taking the result of an unfinished run blocks until it is done.
    if (_disc.isNull() || !(_discDrawn == wanted)) {
        // Drawn ahead for this look, done or nearly; otherwise drawn now.
        _disc = _discAhead.isValid() && _discAheadFor == wanted ? _discAhead.result() : drawDisc(wanted);
        _discDrawn = wanted;
        // The image now lives in _disc, and discReady() answers from there.
        _discAhead = {};
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), _disc);
}

// ---------------------------------------------------------------------------

FocusLauncherView::FocusLauncherView(FocusHomePage* shell, QWidget* parent) : QWidget(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-launcher"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // Its content is made in place, before it is filled: moved in afterwards
    // it would style every widget inside again.
    focusSeeThroughScrollArea(scroll);
    outer->addWidget(scroll);

    auto* inner = new QWidget(scroll->viewport());
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(0);
    // Set while still empty: the area measures what it is given, and the
    // filled content is measured once, as the page is laid out.
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // set by setWidget()
    // Together with the stretch at the end this centres the content vertically; both shrink to
    // nothing when the window is too low, and the area scrolls.
    column->addStretch(1);

    const FocusPalette& p = FocusPalette::standard();
    _today = textLabel(QStringLiteral("Aujourd’hui"), 13, 600, p.muted, inner);
    QFont font = _today->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    _today->setFont(font);
    column->addWidget(_today, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    _orb = new FocusOrb(shell, inner);
    column->addWidget(_orb, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    _seeList = new QPushButton(QStringLiteral("Voir la liste"), inner);
    _seeList->setObjectName(QStringLiteral("focus-see-list"));
    TiskrelTheme::setVariant(_seeList, QStringLiteral("text"));
    _seeList->setCursor(Qt::PointingHandCursor);
    QPointer<FocusHomePage> target(shell);
    connect(_seeList, &QPushButton::clicked, this, [target] {
        if (target)
            target->_showTasks();
    });
    column->addWidget(_seeList, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Needs _orb and _seeList to exist. The width is still provisional here; resizeEvent()
    // corrects the disc.
    refresh();
}

// Width 1000 gives 300; 700 gives 210, raised to 240; 1200 gives 360, cut to 340.
int FocusLauncherView::discSizeFor(int width, bool compact)
{
    if (compact)
        return 230;
    return std::clamp(int(width * 0.3), 240, 340);
}

void FocusLauncherView::refresh()
{
    const bool compact = _shell && _shell->isCompact();
    _orb->setDiscSize(discSizeFor(width(), compact));
    // Still needed after setDiscSize(), which returns without reading the hub when the size is
    // unchanged. If the size did change, this call finds nothing new and returns early.
    _orb->refresh();
    const bool pending = _shell && _shell->tasks() && !_shell->tasks()->pending().isEmpty();
    _seeList->setVisible(pending);
}

void FocusLauncherView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cheap at the limits: going from 1200 to 1300 wide keeps the disc at 340, so nothing is
    // rebuilt unless the tasks changed.
    refresh();
}
