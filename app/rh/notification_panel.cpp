/*
 * Lays out a form with a title and a message and sends the typed text to the workers when its
 * button is pressed. The constructor hands the press to onPressRun, which calls _publish with the
 * write handle the service needs. _publish checks the fields, waits for the service, then empties
 * the form and shows a confirmation. Whether a send is running is asked of the press itself, so
 * the panel holds no flag that could fall out of step.
 */
#include "rh/notification_panel.h"

#include "core/widgets/busy_action.h"
#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "rh/rh_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

NotificationPanel::NotificationPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-notification-panel"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(14);
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Communication RH"), QStringLiteral("Informer les équipes"),
                                           QStringLiteral("Publiez une information à tous les travailleurs de la société active."),
                                           QStringLiteral("campaign")));

    QFrame* panel = rhCard(QStringLiteral("rh-notification-form"));
    auto* form = new QVBoxLayout(panel);
    form->setContentsMargins(14, 14, 14, 14);
    form->setSpacing(12);
    QLabel* heading = plainLabel(QStringLiteral("Nouvelle communication"), panel);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    form->addWidget(heading);
    QLabel* note = plainLabel(QStringLiteral("Le message sera disponible dans TIskreL et envoyé selon les canaux actifs."), panel);
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    form->addWidget(note);
    // _title and _message are members because _publish reads and clears them long after the
    // constructor has returned.
    _title = new QLineEdit;
    _title->setObjectName(QStringLiteral("rh-notification-title"));
    form->addWidget(tiskrelInputDecoration(_title, {.label = QStringLiteral("Titre"), .prefixIcon = QStringLiteral("title")}));
    _message = rhMessageField(5, 9, "rh-notification-message");
    form->addWidget(tiskrelInputDecoration(_message, {.label = QStringLiteral("Message")}));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _publishButton = new QPushButton;
    _publishButton->setObjectName(QStringLiteral("rh-notification-publish"));
    TiskrelTheme::setVariant(_publishButton, QStringLiteral("filled"));
    _publishButton->setText(QStringLiteral("Publier"));
    tiskrelSetButtonIcon(_publishButton, QStringLiteral("send"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    // Sent to every worker: a publication whose answer never came cannot be
    // looked up, so it is not offered again until the panel is opened anew.
    onPressRun(_publishButton, this, [this](WriteHandle write) { return _publish(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a notification sent to every worker cannot be looked up"),
                .key = QStringLiteral("publish")});
    row->addWidget(_publishButton);
    form->addLayout(row);
    column->addWidget(panel);
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(rhScrollColumn(content));
}

// The press is found by this panel and the key "publish", the same pair given to onPressRun in the
// constructor. Change the key in both places or this stops following the press.
bool NotificationPanel::isSending() const { return isPressRunning(this, QStringLiteral("publish")); }

QCoro::Task<void> NotificationPanel::_publish(WriteHandle write)
{
    // Both texts are copied before the wait, so typing during the send does not alter what goes
    // out. "  Fermeture " is sent as "Fermeture".
    const QString title = _title->text().trimmed();
    const QString message = _message->toPlainText().trimmed();
    // A text of spaces alone counts as empty after trimming. Nothing is sent then, and the fields
    // stay as they are.
    if (title.isEmpty() || message.isEmpty())
        co_return;
    // The message goes before the title; both are QString, so a swap would still compile. If the
    // wait throws, the lines below are skipped and the typed text stays in the form.
    co_await guarded(this, _service.sendNotification(write, message, title));
    _title->clear();
    _message->clear();
    showSnackBar(this, QStringLiteral("Notification publiée."));
}
