/*
 * Shows the shared mailboxes as a list of cards. The first time the panel is shown it starts a
 * numbered load; that run asks the mail service for the list, then swaps the one visible child for
 * either the cards or an error view with a retry. The add button and the cards open the form page,
 * and coming back from it starts another load. The shared number decides which run may draw: an
 * answer that is no longer the newest is dropped.
 */
#include "communication/mail/mailboxes_settings_panel.h"

#include "core/config/app_config.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPushButton* mailboxButton(const QString& text, const QString& key, const QString& variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}


// Gives a function that picks the colour instead of the colour itself, so the choice follows
// whatever theme colours are passed at the time. The success green is fixed and ignores them;
// muted leaves the switch for the default at the end.
TiskrelColorPick mailboxTone(MailboxState::Tone tone)
{
    switch (tone) {
    case MailboxState::Tone::error:
        return [](const TiskrelColors& colors) { return colors.error; };
    case MailboxState::Tone::success:
        return [](const TiskrelColors&) { return QColor(0x2E, 0x7D, 0x32); };
    case MailboxState::Tone::muted:
        break;
    }
    return [](const TiskrelColors& colors) { return colors.onSurfaceVariant; };
}

} // namespace

QString mailboxDefaultServerHost()
{
    return AppConfig::mailDefaultServerHost();
}

// The order of the tests settles which state wins: a disabled mailbox reads "Désactivée" even if
// it has a last_error, and an active one with both a last_error and a last_checked_at reads
// "Connexion en échec".
MailboxState mailboxState(const Json& mailbox)
{
    if (!json::isTrue(mailbox, "active"))
        return {QStringLiteral("pause_circle"), QStringLiteral("Désactivée"), MailboxState::Tone::muted};
    if (!json::text(mailbox, "last_error").isEmpty())
        return {QStringLiteral("error"), QStringLiteral("Connexion en échec"), MailboxState::Tone::error};
    if (!json::text(mailbox, "last_checked_at").isEmpty())
        return {QStringLiteral("check_circle"), QStringLiteral("Connexion vérifiée"), MailboxState::Tone::success};
    return {QStringLiteral("help"), QStringLiteral("Jamais testée"), MailboxState::Tone::muted};
}

QString mailboxPeopleText(const Json& mailbox)
{
    const Json& users = json::at(mailbox, "users");
    const qsizetype count = users.is_array() ? qsizetype(users.size()) : 0;
    if (count == 0)
        return QStringLiteral("Personne n’y a accès");
    if (count == 1)
        return QStringLiteral("1 personne");
    return QString::number(count) + QStringLiteral(" personnes");
}

// ---------------------------------------------------------------------------

MailboxCard::MailboxCard(const Json& mailbox, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap))
{
    const QString id = json::textOf(json::at(mailbox, "id"));
    // The id keys the names of the parts too: for id 7 the card is mailbox-7, its people line
    // mailbox-7-people and its state text mailbox-7-state.
    setObjectName(QStringLiteral("mailbox-") + id);
    setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("mail"), 22, [](const TiskrelColors& colors) { return colors.primary; }), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new TiskrelElidedLabel(json::text(mailbox, "label"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    texts->addWidget(title);
    QLabel* address = plainLabel(json::text(mailbox, "email"));
    TiskrelTheme::setTextRole(address, QStringLiteral("secondary"));
    texts->addWidget(address);
    QLabel* people = plainLabel(mailboxPeopleText(mailbox));
    people->setObjectName(objectName() + QStringLiteral("-people"));
    TiskrelTheme::setTextRole(people, QStringLiteral("secondary"));
    texts->addWidget(people);
    row->addLayout(texts, 1);
    const MailboxState state = mailboxState(mailbox);
    auto* icon = new TiskrelIconLabel(state.icon, 18, mailboxTone(state.tone));
    icon->setObjectName(objectName() + QStringLiteral("-state-icon"));
    icon->setAccessibleName(state.text);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* stateText = plainLabel(state.text);
    stateText->setObjectName(objectName() + QStringLiteral("-state"));
    QFont small = stateText->font();
    small.setPointSize(12);
    stateText->setFont(small);
    // The callback may run after this constructor has returned, so the picker goes in by value;
    // the theme's colours are read inside it, at the time it runs.
    const TiskrelColorPick pick = mailboxTone(state.tone);
    TiskrelTheme::keepFresh(stateText, [stateText, pick] {
        QPalette palette = stateText->palette();
        palette.setColor(QPalette::WindowText, pick(TiskrelTheme::colors()));
        stateText->setPalette(palette);
    });
    row->addWidget(stateText, 0, Qt::AlignVCenter);
}

void MailboxCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A press released outside the card is no tap, and an empty callback is skipped because
    // calling it would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

// ---------------------------------------------------------------------------

MailboxesSettingsPanel::MailboxesSettingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mailboxes-settings"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _show(loadPaneProgress("mailboxes-loading"));
}

const MailService& MailboxesSettingsPanel::_mail()
{
    if (!_service)
        _service.emplace(AuthenticatedHttpClient());
    return *_service;
}

void MailboxesSettingsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the panel reappears, so the flag limits this to the first
    // load. Until then the progress pane from the constructor is in view.
    if (!_started)
        _reload();
}

void MailboxesSettingsPanel::_reload()
{
    // The number goes up before the run starts, which makes any run still waiting stale. What is
    // on screen stays there until the new answer arrives.
    _started = true;
    _loading = true;
    launch(this, _run(++_number));
}

QCoro::Task<void> MailboxesSettingsPanel::_run(int number)
{
    const MailService service = _mail();
    QList<Json> mailboxes;
    QString failure;
    try {
        mailboxes = co_await guarded(this, service.settings());
    } catch (const Cancelled&) {
        // Kept ahead of the general handler so that a cancelled run ends here and does not become
        // an error message on the panel.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    // If run 1 answers after run 2 was started, 1 != 2 and it leaves without clearing _loading,
    // which now belongs to run 2.
    if (number != _number)
        co_return;
    _loading = false;
    if (failure.isEmpty()) {
        _show(_draw(mailboxes));
        co_return;
    }
    _show((new ErrorView(failure, [this] { _reload(); }))
              ->withKeys(QStringLiteral("mailboxes-failure"), QStringLiteral("mailboxes-retry"), QStringLiteral("mailboxes-error")));
}

QWidget* MailboxesSettingsPanel::_draw(const QList<Json>& mailboxes)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);
    QPushButton* add = mailboxButton(QStringLiteral("Ajouter une boîte"), QStringLiteral("mailboxes-add"), QStringLiteral("filled"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& colors) { return colors.onPrimary; });
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _open(std::nullopt)); });
    column->addWidget(add, 0, Qt::AlignRight);
    if (mailboxes.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucune boîte mail"));
        none->setObjectName(QStringLiteral("mailboxes-empty"));
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    for (const Json& mailbox : mailboxes) {
        // The callback keeps its own copy of the id, since the list is a local of the run that
        // draws it and is gone by the time of a tap.
        const QString id = json::textOf(json::at(mailbox, "id"));
        column->addWidget(new MailboxCard(mailbox, [this, id] { launch(this, _open(id)); }));
    }
    column->addStretch(1);
    return tiskrelColumnScroll(inner, QStringLiteral("mailboxes-list"));
}

QCoro::Task<void> MailboxesSettingsPanel::_open(std::optional<QString> id)
{
    // The page takes its service by value. Its result is not used, as the new load fetches
    // whatever was saved or deleted.
    co_await guarded(this, pushPageForResult(this, new MailboxFormPage(_mail(), std::move(id))));
    _reload();
}

void MailboxesSettingsPanel::_show(QWidget* widget)
{
    if (!widget || widget == _shown)
        return;
    if (_shown) {
        // The old widget may be the one whose click led here, such as the error view with its
        // retry, so it is deleted later and not at once; hiding it keeps it from being painted
        // meanwhile.
        _column->removeWidget(_shown);
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = widget;
    _column->addWidget(widget, 1);
    widget->show();
}
