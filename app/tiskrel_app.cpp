/*
 * Builds the window's root content and swaps the page it shows as the session changes. The root
 * widget sets locale and theme first, then nests a page stack, the update gate and the session
 * gate. From there AppSession's changed signal drives the screens: the gate compares the screen
 * the session calls for with the one it holds and replaces the page only when they differ. The
 * engine supplies the desktop's dark setting and asks the root whether the window may close.
 * Startup failures use a separate page handed to the engine, without the root widget.
 */
#include "tiskrel_app.h"

#include "core/company/company_context_gate.h"
#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/update/update_gate.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "engine/engine.h"
#include "login_page.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// The toolkit's own texts (dialogs, pickers, text editing) in French, when
// the system carries Qt's translations.
void installFrenchTexts()
{
    // The flag is set before loading, so a failed load is not tried again. A call made before the
    // application object exists leaves it unset, and a later call can still install.
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    auto* translator = new QTranslator(qApp);
    // With these arguments Qt tries qtbase_fr_FR and then shorter names such as qtbase_fr.
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

TiskreLApp::TiskreLApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tiskrel-app"));
    setWindowTitle(title());
    // The default covers QLocale objects created from now on; setLocale below covers this widget
    // and the children that inherit from it.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    setLocale(QLocale(QLocale::French, QLocale::France));
    installFrenchTexts();

    engine::Engine* engine = engine::Engine::current();
    // Applied before any page is built, so that pages are styled once, in the right theme. Without
    // an engine the light theme is used.
    TiskrelTheme::apply(engine && engine->platformDark());
    if (engine) {
        connect(engine, &engine::Engine::platformDarkChanged, this, &TiskreLApp::followDesktopTheme);
        QPointer<TiskreLApp> self(this);
        // The engine holds this callback, so it goes through a QPointer: once the widget is gone
        // the answer is yes.
        engine->setCloseQuestion([self] { return !self || self->mayClose(); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The root navigator: a full-screen route (a module opened from a task...)
    // is pushed here, above the whole content and the home shell with it.
    auto* routes = new TiskrelPageStack(this);
    routes->setObjectName(QStringLiteral("tiskrel-routes"));
    // The update gate, where the build has one, always shows the session gate.
    // Made in place: a page styled and laid out away from its parents is
    // styled again for each new parent.
    routes->setRoot(withDesktopUpdates(new _SessionGate(routes), routes));
    layout->addWidget(routes);
}

// Withdraws the close question, which would otherwise stay with the engine after this widget is
// gone.
TiskreLApp::~TiskreLApp()
{
    if (engine::Engine* engine = engine::Engine::current())
        engine->setCloseQuestion({});
}

bool TiskreLApp::mayClose()
{
    // The guard keeps the callback to close the window itself; the QPointer covers the case where
    // this widget has died before it is called.
    QPointer<TiskreLApp> self(this);
    return TiskrelLeaveGuard::mayCloseWindow(this, [self] {
        if (self)
            self->window()->close();
    });
}

void TiskreLApp::followDesktopTheme(bool dark)
{
    if (dark == TiskrelTheme::isDark())
        return;
    // The snapshot must come before apply(), or it would already show the new theme. A hidden
    // widget gives a null pixmap and switches without a fade.
    const QPixmap before = isVisible() ? grab() : QPixmap();
    TiskrelTheme::apply(dark);
    if (before.isNull())
        return;
    // A second switch during a fade removes the earlier veil. The snapshot above was taken with
    // that veil still in place, so the new fade starts from the blend on screen.
    delete findChild<QLabel*>(QStringLiteral("theme-fade"), Qt::FindDirectChildrenOnly);
    auto* veil = new QLabel(this);
    veil->setObjectName(QStringLiteral("theme-fade"));
    // Clicks reach the page underneath while the veil fades.
    veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    veil->setPixmap(before);
    veil->setGeometry(rect());
    auto* opacity = new QGraphicsOpacityEffect(veil);
    veil->setGraphicsEffect(opacity);
    veil->show();
    veil->raise();
    // Owned by the veil, so deleting the veil midway also ends its animation.
    auto* fade = new QPropertyAnimation(opacity, "opacity", veil);
    fade->setDuration(kThemeSwitchFade.ms());
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::Linear);
    connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
    fade->start();
}

TiskrelProgressRing::TiskrelProgressRing(int diameter, QWidget* parent)
    : QWidget(parent), _timer(new QTimer(this)), _diameter(diameter)
{
    setFixedSize(diameter, diameter);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms makes a full turn in 60 ticks, about one second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void TiskrelProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, but at least 2: a ring of 40 gets a stroke of 4, one of 10 gets 2.
    const qreal width = qMax(2.0, _diameter / 10.0);
    // The pen is centred on the arc and spills half its width outwards; the inset keeps the stroke
    // from being clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    QPen pen(TiskrelTheme::colors().primary, width, Qt::SolidLine, Qt::RoundCap);
    // drawArc counts in sixteenths of a degree, anticlockwise when positive, so the negated start
    // angle turns the ring clockwise.
    painter.setPen(pen);
    // A three-quarter arc that turns.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

// The timer runs only between show and hide, so a ring out of sight causes no repaints.
void TiskrelProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _timer->start();
}

void TiskrelProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer->stop();
}

ProgressPage::ProgressPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progress-page"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* ring = new TiskrelProgressRing(40, this);
    ring->setObjectName(QStringLiteral("progress-indicator"));
    // A browser tab closed or a refused return would otherwise leave only
    // the ring until the time limits run out.
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("progress-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    QSizePolicy keepPlace = cancel->sizePolicy();
    // The hidden button keeps its space, so the ring does not jump when it appears or goes.
    keepPlace.setRetainSizeWhenHidden(true);
    cancel->setSizePolicy(keepPlace);
    connect(cancel, &QPushButton::clicked, this, [] { AppSession::instance().cancelBrowserExchange(); });
    const auto follow = [cancel] { cancel->setVisible(AppSession::instance().isWaitingForBrowser()); };
    // The button is the connection's context: the link ends with it, and the captured pointer is
    // not used afterwards.
    connect(&AppSession::instance(), &AppSession::changed, cancel, follow);
    follow();
    layout->addStretch();
    layout->addWidget(ring, 0, Qt::AlignCenter);
    layout->addSpacing(16);
    layout->addWidget(cancel, 0, Qt::AlignCenter);
    layout->addStretch();
}

StartupFailurePage::StartupFailurePage(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startup-failure"));
    setWindowTitle(TiskreLApp::title());
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("startup-failure-text"));
    // Any markup in the message is shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("error"));
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("startup-failure-close"));
    TiskrelTheme::setVariant(close, QStringLiteral("filled"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addStretch();
    layout->addWidget(text);
    layout->addSpacing(20);
    layout->addWidget(close, 0, Qt::AlignCenter);
    layout->addStretch();
}

void showStartupFailure(engine::Engine* engine, const QString& message)
{
    // TiskreLApp's constructor, which normally applies the theme, is not involved here, so it is
    // done before the page is built.
    TiskrelTheme::apply(engine->platformDark());
    engine->reportEntryFailure(message, new StartupFailurePage(message));
}

bool loadStartupConfiguration(engine::Engine* engine, const QString& path)
{
    try {
        AppConfig::loadResource(path);
        return true;
    } catch (const std::exception& error) {
        showStartupFailure(engine, stripExceptionPrefix(errorText(error)));
        return false;
    }
}

_SessionGate::_SessionGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("session-gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&AppSession::instance(), &AppSession::changed, this, &_SessionGate::_rebuild);
    _rebuild();
}

QWidget* _SessionGate::makeCompanyGate(QWidget* parent) { return new CompanyContextGate(parent); }

void _SessionGate::_rebuild()
{
    const AppSession& session = AppSession::instance();
    // Not ready or busy wins over the user: a signed-in session that turns busy shows progress,
    // then gets a new company page afterwards.
    const Screen screen = !session.isReady() || session.isBusy() ? Screen::progress
        : !session.user()                                         ? Screen::login
                                                                  : Screen::company;
    // The session may signal changes that keep the same screen; the page then stays, with whatever
    // was typed in it. Testing _current matters on the first call, when _screen already says
    // progress but no page exists.
    if (_current && screen == _screen)
        return;
    _screen = screen;
    // The old page may be the one whose action led here: it goes once
    // control is back in the event loop.
    if (_current) {
        // Hidden and taken out of the layout at once, since deletion comes later and both pages
        // would otherwise share the space.
        _current->hide();
        layout()->removeWidget(_current);
        _current->deleteLater();
    }
    switch (screen) {
    case Screen::progress:
        _current = new ProgressPage(this);
        break;
    case Screen::login:
        _current = new LoginPage(this);
        break;
    case Screen::company:
        _current = makeCompanyGate(this);
        break;
    }
    layout()->addWidget(_current);
    _current->show();
}
