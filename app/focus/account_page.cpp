/*
 * Shows the account screen: a column of hand-painted rows that open a settings page, the PIN
 * dialog or the password page in the browser, or sign the user out. The title follows the
 * session's user through its changed signal. Pages are built on click and passed to _open, which
 * pushes them on the surrounding page stack. Signing out first asks the enclosing FocusHomePage
 * whether its pages may be left, and may be started again from there, so _signOut has to cope with
 * this page vanishing while it waits.
 */
#include "focus/account_page.h"

#include "core/config/app_config.h"
#include "core/platform/platform_channels.h"
#include "core/session/app_session.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "focus/focus_home_page.h"
#include "focus/focus_pages.h"
#include "focus/pin_dialog.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds a page through the same route for each row; variant picks the part of a page that serves
// several, as "company" and "users" do for SettingsPage. The result goes to _open, which must
// either place it or dispose of it.
QWidget* buildPage(const QString& page, const QString& variant, const QString& title)
{
    FocusPageRef ref;
    ref.page = page;
    ref.variant = variant;
    return focusPageBuilder(ref, title)(FocusPageContext{title, nullptr});
}

// The address is taken by value so that the coroutine keeps its own copy. A reference to the
// caller's temporary would dangle after the first suspension.
QCoro::Task<void> openQuietly(QUrl address)
{
    try {
        co_await UrlLauncher::open(address);
    } catch (...) {
        // No browser to open: nothing the user can act on here.
    }
}

} // namespace

FocusAccountRow::FocusAccountRow(const QString& key, const QString& icon, const QString& label, const QString& endIcon,
                                 bool danger, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _endIcon(endIcon), _danger(danger)
{
    setObjectName(key);
    // The label is kept as the button's own text, which paintEvent reads back and Qt also offers
    // to accessibility tools.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // The row stretches in width, while its height stays at the 56 of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FocusAccountRow::sizeHint() const { return {320, 56}; }

void FocusAccountRow::paintEvent(QPaintEvent*)
{
    const FocusPalette& palette = FocusPalette::of(this);
    const QColor ink = _danger ? palette.danger : palette.ink;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Keyboard focus gets the same fill as the mouse, so the current row can be seen when moving
    // by Tab.
    painter.setBrush(underMouse() || hasFocus() ? palette.hover : palette.tile);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    const int iconSize = 22;
    painter.drawPixmap(QRect(16, (height() - iconSize) / 2, iconSize, iconSize),
                       materialPixmap(_icon, iconSize, ink, devicePixelRatioF()));
    // right is the edge where the text must stop. In a row 320 wide it starts at 304; an end icon
    // takes 284 to 304 and a gap of 12 brings it to 272. The text begins at 16 + 22 + 14 = 52,
    // which leaves 220, or 252 without an end icon.
    int right = width() - 16;
    if (!_endIcon.isEmpty()) {
        right -= 20;
        painter.drawPixmap(QRect(right, (height() - 20) / 2, 20, 20), materialPixmap(_endIcon, 20, palette.muted, devicePixelRatioF()));
        right -= 12;
    }
    // The same font is used to paint and to measure, so the elided text fits its area.
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    const QRect textArea(16 + iconSize + 14, 0, right - (16 + iconSize + 14), height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textArea.width()));
}

FocusAccountPage::FocusAccountPage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Mon compte"), nullptr, parent)
{
    setObjectName(QStringLiteral("focus-account-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("person"));
    _updateTitle();
    // The title is set once above for the current user, then again on each change. With this as
    // the receiver, the connection ends with the page.
    connect(&AppSession::instance(), &AppSession::changed, this, &FocusAccountPage::_updateTitle);

    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);


    auto* work = new FocusAccountRow(QStringLiteral("focus-account-work"), QStringLiteral("tune"), QStringLiteral("Mon travail"),
                                     QStringLiteral("chevron_right"));
    connect(work, &QAbstractButton::clicked, this,
            [this] { _open(buildPage(QStringLiteral("ReminderRulesPage"), QString(), QStringLiteral("Mon travail"))); });
    auto* company = new FocusAccountRow(QStringLiteral("focus-account-company"), QStringLiteral("apartment"),
                                        QStringLiteral("Mon entreprise"), QStringLiteral("chevron_right"));
    connect(company, &QAbstractButton::clicked, this,
            [this] { _open(buildPage(QStringLiteral("SettingsPage"), QStringLiteral("company"), QStringLiteral("Mon entreprise"))); });
    auto* users = new FocusAccountRow(QStringLiteral("focus-account-users"), QStringLiteral("manage_accounts"),
                                      QStringLiteral("Utilisateurs"), QStringLiteral("chevron_right"));
    connect(users, &QAbstractButton::clicked, this,
            [this] { _open(buildPage(QStringLiteral("SettingsPage"), QStringLiteral("users"), QStringLiteral("Utilisateurs"))); });
    auto* pin = new FocusAccountRow(QStringLiteral("focus-account-pin"), QStringLiteral("pin"), QStringLiteral("Mon code PIN"),
                                    QStringLiteral("chevron_right"));
    connect(pin, &QAbstractButton::clicked, this, [this] { launch(this, openMyPinDialog(this)); });
    auto* password = new FocusAccountRow(QStringLiteral("focus-account-password"), QStringLiteral("password"),
                                         QStringLiteral("Changer mon mot de passe"), QStringLiteral("open_in_new"));
    connect(password, &QAbstractButton::clicked, this, [this] { launch(this, openQuietly(passwordPageUrl())); });
    // The one row with the danger ink and no end icon. It is added after the others, below a wider
    // gap.
    auto* logout = new FocusAccountRow(QStringLiteral("focus-logout"), QStringLiteral("logout"), QStringLiteral("Déconnexion"),
                                       QString(), true);
    connect(logout, &QAbstractButton::clicked, this, [this] { launch(this, _signOut()); });

    for (QWidget* row : {static_cast<QWidget*>(work), static_cast<QWidget*>(company), static_cast<QWidget*>(users),
                         static_cast<QWidget*>(pin), static_cast<QWidget*>(password)})
        column->addWidget(row);
    column->addSpacing(14); // 24 in all above "Déconnexion"
    column->addWidget(logout);
    column->addStretch(1);
    scroll->setWidget(list);
    setBody(scroll);
}

// The path is appended as is, so the issuer must not end in a slash. The part after "#" is a URL
// fragment, which the browser keeps for the page and does not send to the server.
QUrl FocusAccountPage::passwordPageUrl()
{
    return QUrl(AppConfig::keycloakIssuer() + QStringLiteral("/account/#/security/signingin"));
}

void FocusAccountPage::_updateTitle()
{
    // With no user in the session, as after a sign-out, the title falls back to the general one.
    const auto& user = AppSession::instance().user();
    setTitle(user ? user->displayName() : QStringLiteral("Mon compte"));
}

void FocusAccountPage::_open(QWidget* page)
{
    // The page arrives without an owner. If no stack surrounds this one, nothing else would free
    // it, so it is deleted here.
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this))
        stack->push(page);
    else
        page->deleteLater();
}

QCoro::Task<void> FocusAccountPage::_signOut()
{
    // The session takes every space with it: each one's pages are asked
    // first. One that refuses asks its user, and the sign-out runs again
    // once they choose to leave it.
    FocusHomePage* shell = nullptr;
    // Climbs the parents up to the nearest FocusHomePage. If there is none, shell stays null and
    // the sign-out goes on without asking.
    for (QWidget* up = parentWidget(); up && !shell; up = up->parentWidget())
        shell = qobject_cast<FocusHomePage*>(up);
    // The callback may run long after this coroutine has returned, when the page may be gone, so
    // it holds a guarded pointer. It starts _signOut from the top, which asks the pages again.
    QPointer<FocusAccountPage> self(this);
    if (shell && !shell->_mayLeaveAll([self] {
            if (self)
                launch(self, self->_signOut());
        }))
        co_return;
    // Kept outside the try for the check at the end, where takeSignOutFailure comes last: on a
    // hidden page it is not called, and the failure is left for the sign-in page.
    std::optional<QString> failure;
    try {
        co_await guarded(this, AppSession::instance().signOut());
    } catch (const Cancelled&) {
        // Cancelled has its own handler, placed first, so that it is not reported as a failure.
        // Nothing of this page may be touched from here on.
        co_return; // the page went with the session
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // The session gate has most likely replaced this page by the sign-in
    // page, which shows the failure; here only while still on screen.
    if (failure && isVisible() && AppSession::instance().takeSignOutFailure())
        showSnackBar(this, *failure);
}
