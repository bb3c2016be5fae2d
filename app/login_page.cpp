/*
 * Builds the sign-in screen once, in the constructor, and then updates the same widgets along two
 * separate paths. A change of the session runs _redraw, which copies its error and busy state into
 * the card; a resize runs _relayout, which computes margins, widths and the brand's size. A click
 * on the button starts a coroutine that awaits the session's sign-in and shows a snack bar when it
 * fails. The page keeps no sign-in state of its own: the session is the one source for it.
 */
#include "login_page.h"

#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/soft_shadow.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "tiskrel_app.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// An upper limit in pixels: _relayout takes less when the page padding is smaller.
constexpr int kShadowRoom = 16;

} // namespace

LoginPage::LoginPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("login-page"));
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("login-scroll"));
    // The canvas grows with the viewport, which gives the stretches around the column room to
    // share; content taller than the viewport scrolls instead.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    TiskrelTheme::setRole(_scroll, QStringLiteral("page"));
    root->addWidget(_scroll);

    auto* canvas = new QWidget(_scroll);
    canvas->setObjectName(QStringLiteral("login-canvas"));
    _outer = new QVBoxLayout(canvas);
    _scroll->setWidget(canvas);

    _column = new QWidget(canvas);
    _column->setObjectName(QStringLiteral("login-column"));
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // This stretch and the one after the column share the spare height equally, which centres the
    // column vertically.
    _outer->addStretch();
    _outer->addWidget(_column, 0, Qt::AlignHCenter);
    _outer->addStretch();

    _brand = plainLabel(QStringLiteral("TIskreL"), _column);
    _brand->setObjectName(QStringLiteral("login-brand"));
    _brand->setWordWrap(false);
    _brand->setAlignment(Qt::AlignCenter);
    column->addWidget(_brand);

    _card = new QFrame(_column);
    _card->setObjectName(QStringLiteral("login-card"));
    TiskrelTheme::setRole(_card, QStringLiteral("card"));
    new TiskrelSoftShadow(_card, 24, QPointF(0, 6), QColor(0, 0, 0, 30), TiskrelTheme::kCardRadius);
    column->addWidget(_card);
    auto* card = new QVBoxLayout(_card);
    card->setContentsMargins(28, 28, 28, 24);
    card->setSpacing(14);

    auto* tile = new QFrame(_card);
    tile->setObjectName(QStringLiteral("login-shield"));
    TiskrelTheme::setRole(tile, QStringLiteral("tintTile"));
    tile->setFixedSize(56, 56);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new TiskrelIconLabel(QStringLiteral("shield"), 30, [](const TiskrelColors& c) { return c.primary; }, tile),
                          0, Qt::AlignCenter);
    card->addWidget(tile);

    auto* title = plainLabel(QStringLiteral("Connexion TiskrelID"), _card);
    title->setObjectName(QStringLiteral("login-title"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    card->addWidget(title);

    auto* line = plainLabel(QStringLiteral("Utilise ton compte central Tiskrel pour accéder à ton espace entreprise."), _card);
    line->setObjectName(QStringLiteral("login-subtitle"));
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    card->addWidget(line);

    _errorBox = new QFrame(_card);
    _errorBox->setObjectName(QStringLiteral("login-error"));
    TiskrelTheme::setRole(_errorBox, QStringLiteral("noticeError"));
    auto* errorLayout = new QHBoxLayout(_errorBox);
    errorLayout->setContentsMargins(14, 12, 14, 12);
    // Left empty here: _redraw sets the text and hides the whole box while the session has no
    // error.
    _errorText = plainLabel(QString(), _errorBox);
    _errorText->setObjectName(QStringLiteral("login-error-text"));
    TiskrelTheme::setTextRole(_errorText, QStringLiteral("onErrorContainer"));
    errorLayout->addWidget(_errorText);
    card->addWidget(_errorBox);

    // The button has no text of its own. Icon, ring and label are child widgets in a layout inside
    // it, so the accessible and visible wording must not be looked for in its text property.
    _button = new QPushButton(_card);
    _button->setObjectName(QStringLiteral("login-sign-in"));
    TiskrelTheme::setVariant(_button, QStringLiteral("filled"));
    _button->setMinimumHeight(TiskrelTheme::kButtonMinHeight + 4);
    _button->setCursor(Qt::PointingHandCursor);
    auto* buttonLayout = new QHBoxLayout(_button);
    buttonLayout->setContentsMargins(16, 0, 16, 0);
    buttonLayout->setSpacing(10);
    buttonLayout->addStretch();
    _buttonIcon = new TiskrelIconLabel(QStringLiteral("login"), 20, [](const TiskrelColors& c) { return c.onPrimary; }, _button);
    // The ring takes the place of the icon: _redraw shows exactly one of the two, depending on
    // whether the session is busy.
    _buttonRing = new TiskrelProgressRing(18, _button);
    _buttonText = plainLabel(QString(), _button);
    _buttonText->setWordWrap(false);
    _buttonText->setObjectName(QStringLiteral("login-sign-in-text"));
    TiskrelTheme::setTextRole(_buttonText, QStringLiteral("onPrimary"));
    _buttonText->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, 700));
    // The parts let mouse events through, so a click on the icon, the ring or the text lands on
    // the button itself. The casts give the list a single element type.
    for (QWidget* part : {static_cast<QWidget*>(_buttonIcon), static_cast<QWidget*>(_buttonRing), static_cast<QWidget*>(_buttonText)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        buttonLayout->addWidget(part, 0, Qt::AlignVCenter);
    }
    buttonLayout->addStretch();
    connect(_button, &QPushButton::clicked, this, &LoginPage::_signIn);
    card->addWidget(_button);

    auto* client = plainLabel(QStringLiteral("Client ") + AppConfig::keycloakClientId(), _card);
    client->setObjectName(QStringLiteral("login-client"));
    client->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(client, QStringLiteral("hint"));
    client->setAlignment(Qt::AlignCenter);
    card->addWidget(client);

    // The session object outlives this page; naming the page as receiver makes Qt drop the
    // connection when the page is destroyed.
    connect(&AppSession::instance(), &AppSession::changed, this, &LoginPage::_redraw);
    // The signal reports later changes only, so the state the session already has is drawn by
    // hand.
    _redraw();
    _relayout();
    // A sign-out that failed at the identity server still signed the user
    // out here; its page is gone, so this one tells (once).
    if (const std::optional<QString> failure = AppSession::instance().takeSignOutFailure())
        showSnackBar(this, *failure);
}

// Reads the whole state from the session at every call, so it can run at any time and in any
// order. Disabling the button while the session is busy keeps a second click from starting another
// sign-in.
void LoginPage::_redraw()
{
    const AppSession& session = AppSession::instance();
    const std::optional<QString>& error = session.lastError();
    _errorText->setText(error.value_or(QString()));
    _errorBox->setVisible(error.has_value());
    const bool busy = session.isBusy();
    _button->setEnabled(!busy);
    _buttonIcon->setVisible(!busy);
    _buttonRing->setVisible(busy);
    _buttonText->setText(busy ? QStringLiteral("Connexion…") : QStringLiteral("Se connecter avec TiskrelID"));
}

// Sets fixed widths from the screen width. With a width of 400, a padding of 24 and a card allowed
// to fill the space, room is 16, the outer side margins are 8, the card is 352 and the column 384:
// 8 + 384 + 8 gives 400 again.
void LoginPage::_relayout()
{
    const int width = ResponsiveHelper::screenWidth(this);
    const int padding = ResponsiveHelper::pageHorizontalPaddingFor(width);
    // The column reaches kShadowRoom into the page margin so that the card's
    // shadow is not cut.
    const int room = qMin(kShadowRoom, padding);
    _outer->setContentsMargins(padding - room, padding, padding - room, padding);
    _column->layout()->setContentsMargins(room, 0, room, room);
    // Stays at zero when the two paddings exceed the width, since a widget cannot take a negative
    // fixed width.
    const int available = qMax(0, width - 2 * padding);
    _card->setFixedWidth(qMin(available, int(ResponsiveHelper::loginCardWidthFor(width))));
    // The column's own side margins are added back, otherwise the card would not fit between them.
    _column->setFixedWidth(_card->width() + 2 * room);
    QFont brand = TiskrelTheme::font(TiskrelTextStyle::displaySmall, 900);
    brand.setPixelSize(ResponsiveHelper::deviceTypeFor(width) == DeviceType::desktop ? 44 : 34);
    _brand->setFont(brand);
}

// The card and column have fixed widths, which do not follow the window by themselves, so they are
// computed again at each resize.
void LoginPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _relayout();
}

void LoginPage::_signIn() { launch(this, _runSignIn()); }

// Awaits the attempt, then reads the reason of a failure from the session, with a general sentence
// when it left none. The same error also reaches the card's box through _redraw.
QCoro::Task<void> LoginPage::_runSignIn()
{
    const bool signedIn = co_await guarded(this, AppSession::instance().signIn());
    // A page that was hidden during the wait stays silent, even when the attempt failed.
    if (signedIn || !isVisible())
        co_return;
    const QString message = AppSession::instance().lastError().value_or(QStringLiteral("Connexion TiskrelID impossible."));
    showSnackBar(this, message);
}
