/*
 * Builds the side panel of a discussion in one pass, from the lists, rights and callbacks held in
 * _in. The constructor stacks a header, the participants, the client access with its invitation
 * form, and the access journal, the last two depending on the rights given. People of both kinds
 * go through _Person for their row, while the subtitle and journal functions turn JSON entries
 * into French text. Clicks are not handled here: the close, revoke and invite actions are handed
 * to the callbacks in _in. Counts and rows are read during construction, so changing the lists
 * afterwards does not alter widgets already built.
 */
#include "communication/discussions/discussion_details_panel.h"

#include "communication/discussions/discussion_avatar.h"
#include "communication/discussions/discussion_format.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/detail_kit.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes the small number shown with a section. The label is created without a parent, and the
// caller passes it straight to a DetailSection.
QLabel* detailsCount(qsizetype count, const char* key)
{
    QLabel* label = plainLabel(QString::number(count), nullptr, key);
    label->setWordWrap(false);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// Returns a parentless widget that already has its vertical layout, so callers can add rows
// through layout() without a null test. Margins are zero, leaving 8 pixels between rows as the
// column's own spacing.
QWidget* detailsColumn(const char* key)
{
    auto* column = new QWidget;
    column->setObjectName(QLatin1String(key));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return column;
}

} // namespace

// Builds one row: avatar, name over subtitle, then the optional trailing widget. The seed is given
// to the avatar apart from the name, so callers can pass a reference that stays the same when the
// displayed name changes. A null trailing adds nothing; otherwise the row's layout reparents it,
// and it is then deleted with the row.
QWidget* DiscussionDetailsPanel::_Person(const QString& seed, const QString& name, const QString& subtitle, QWidget* trailing)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("discussion-person"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new DiscussionAvatar(seed, name, 15));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new TiskrelElidedLabel(name);
    title->setObjectName(QStringLiteral("discussion-person-name"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
    texts->addWidget(title);
    // An empty subtitle gets no label at all, so the name does not share the row's height with a
    // blank line.
    if (!subtitle.isEmpty()) {
        auto* second = new TiskrelElidedLabel(subtitle);
        second->setObjectName(QStringLiteral("discussion-person-subtitle"));
        second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        texts->addWidget(second);
    }
    // The stretch of 1 gives the texts the spare width, which pushes the trailing widget to the
    // right edge.
    line->addLayout(texts, 1);
    if (trailing)
        line->addWidget(trailing);
    return row;
}

// Collects the remarks that apply and joins them, so the separator appears just between two. An
// external participant whose "following" is false gives "Client invité · ne suit pas"; with
// neither condition met the result is empty and _Person leaves the line out. The test is equality
// with a JSON false, so a null does not count as not following.
QString DiscussionDetailsPanel::participantSubtitle(const Json& participant)
{
    QStringList parts;
    if (json::text(participant, "kind") == u"external")
        parts << QStringLiteral("Client invité");
    if (json::at(participant, "following") == Json(false))
        parts << QStringLiteral("ne suit pas");
    return parts.join(QStringLiteral(" · "));
}

// An active access shows the e-mail alone, and a missing status is read as active. Other states
// append their label: "revoked" gives the e-mail followed by " · accès retiré". The constructor
// uses the same default for the status, and the two must agree or a row could offer "Retirer"
// beside an ended access.
QString DiscussionDetailsPanel::externalSubtitle(const Json& external)
{
    const QString email = json::text(external, "email");
    const QString status = json::text(external, "status", QStringLiteral("active"));
    if (status == u"active")
        return email;
    // The access words of the backend; an unknown one is shown as it came.
    static const QList<QPair<QLatin1String, QString>> labels{
        {QLatin1String("revoked"), QStringLiteral("accès retiré")},
        {QLatin1String("expired"), QStringLiteral("accès expiré")},
        {QLatin1String("pending"), QStringLiteral("invitation en attente")},
    };
    QString label = status;
    for (const auto& [word, text] : labels)
        if (status == word)
            label = text;
    return email + QStringLiteral(" · ") + label;
}

// Assembles date, time and detail, leaving out the parts that are absent. With a readable time and
// the detail "X", the line is the date, a space, the time, then " · X".
QString DiscussionDetailsPanel::journalLine(const Json& entry)
{
    const Json& at = json::at(entry, "created_at");
    QString line = frenchDateOfIso(at);
    // The time needs a string that discussionLocalDate can convert; otherwise the line keeps
    // whatever frenchDateOfIso returned, without a time.
    if (at.is_string())
        if (const std::optional<QDateTime> local = discussionLocalDate(at))
            line += u' ' + discussionTime(*local);
    const QString detail = json::text(entry, "detail");
    if (!detail.isEmpty())
        line += QStringLiteral(" · ") + detail;
    return line;
}

DiscussionDetailsPanel::DiscussionDetailsPanel(Inputs inputs, QWidget* parent) : QWidget(parent), _in(std::move(inputs))
{
    setObjectName(QStringLiteral("discussion-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("Détails"), nullptr, "discussion-details-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    header->addWidget(title, 1);
    if (_in.onClose) {
        // The button exists just when onClose is set, which is why the click handler can call it
        // without testing it again.
        auto* close = new QPushButton;
        close->setObjectName(QStringLiteral("discussion-details-close"));
        close->setToolTip(QStringLiteral("Fermer"));
        close->setAccessibleName(QStringLiteral("Fermer"));
        TiskrelTheme::setVariant(close, QStringLiteral("icon"));
        tiskrelSetButtonIcon(close, QStringLiteral("close"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        connect(close, &QPushButton::clicked, this, [this] { _in.onClose(); });
        header->addWidget(close);
    }
    column->addLayout(header);

    // Participants.
    QWidget* people = detailsColumn("discussion-participants");
    for (const Json& participant : _in.participants) {
        const QString ref = json::text(participant, "user_ref");
        // A participant without a name is shown by reference. Bidirectional control characters are
        // removed because they could reorder the text around them on screen.
        const QString name = plain_text::withoutBidiControls(json::text(participant, "name", ref));
        // The seed is the reference when there is one, so two people with the same name still pass
        // different seeds; the name is the fallback.
        people->layout()->addWidget(_Person(ref.isEmpty() ? name : ref, name, participantSubtitle(participant)));
    }
    auto* participants = new DetailSection(QStringLiteral("Participants"), QStringLiteral("group"), people, DetailTone::primary,
                                           detailsCount(_in.participants.size(), "discussion-participants-count"), true, true);
    participants->setObjectName(QStringLiteral("discussion-section-participants"));
    column->addWidget(participants);

    // Client access.
    if (_in.mayInvite) {
        // The fields _email, _name and _inviteButton are assigned in this branch alone, so code
        // using them must allow for a panel built without mayInvite.
        QWidget* access = detailsColumn("discussion-externals");
        for (const Json& external : _in.externals) {
            const QString email = plain_text::withoutBidiControls(json::text(external, "email"));
            const QString name = plain_text::withoutBidiControls(json::text(external, "name", email));
            const QString status = json::text(external, "status", QStringLiteral("active"));
            const QString subtitle = externalSubtitle(external);
            // Stays null for an access that is not active, and _Person then adds no button to the
            // row.
            QPushButton* revoke = nullptr;
            if (status == u"active") {
                revoke = new QPushButton(QStringLiteral("Retirer"));
                revoke->setObjectName(QStringLiteral("discussion-external-revoke"));
                TiskrelTheme::setVariant(revoke, QStringLiteral("text"));
                TiskrelTheme::setTextRole(revoke, QStringLiteral("error"));
                // The id goes to wireRevoke together with its button, since each row needs its own
                // target. The panel connects no click itself.
                const QString id = json::textOf(json::at(external, "id"));
                if (_in.wireRevoke)
                    _in.wireRevoke(revoke, id);
            }
            access->layout()->addWidget(_Person(json::textOf(json::at(external, "email")), name, subtitle, revoke));
        }
        _email = new QLineEdit;
        _email->setObjectName(QStringLiteral("discussion-invite-email"));
        _email->setPlaceholderText(QStringLiteral("E-mail du client"));
        _email->setAccessibleName(QStringLiteral("E-mail du client"));
        _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        access->layout()->addWidget(_email);
        _name = new QLineEdit;
        _name->setObjectName(QStringLiteral("discussion-invite-name"));
        _name->setPlaceholderText(QStringLiteral("Nom affiché"));
        _name->setAccessibleName(QStringLiteral("Nom affiché"));
        access->layout()->addWidget(_name);
        // An invitation typed and not sent is asked about before the page goes.
        TiskrelLeaveGuard::trackField(_email);
        TiskrelLeaveGuard::trackField(_name);
        _inviteButton = new QPushButton(QStringLiteral("Inviter"));
        _inviteButton->setObjectName(QStringLiteral("discussion-invite"));
        TiskrelTheme::setVariant(_inviteButton, QStringLiteral("outlined"));
        // The callback receives the button and a reader that fetches both texts when called, not
        // when wired, so it sees what was typed last. The QPointers become null if the fields are
        // destroyed first, and the reader then returns empty strings instead of touching freed
        // widgets. The texts are passed on untrimmed.
        if (_in.wireInvite)
            _in.wireInvite(_inviteButton, [email = QPointer<QLineEdit>(_email), name = QPointer<QLineEdit>(_name)] {
                return QPair<QString, QString>(email ? email->text() : QString(), name ? name->text() : QString());
            });
        access->layout()->addWidget(_inviteButton);
        auto* section = new DetailSection(QStringLiteral("Accès client"), QStringLiteral("mail"), access, DetailTone::accent,
                                          detailsCount(_in.externals.size(), "discussion-externals-count"), true, !_in.externals.isEmpty());
        section->setObjectName(QStringLiteral("discussion-section-externals"));
        column->addWidget(section);
    }

    // Access journal.
    if (_in.mayManage && !_in.journal.isEmpty()) {
        // Reached when the user may manage and the journal has entries, so this section never
        // shows a count of zero, unlike the two above.
        QWidget* lines = detailsColumn("discussion-journal");
        for (const Json& entry : _in.journal) {
            auto* item = new QWidget;
            item->setObjectName(QStringLiteral("discussion-journal-entry"));
            auto* texts = new QVBoxLayout(item);
            texts->setContentsMargins(0, 0, 0, 0);
            texts->setSpacing(0);
            QLabel* event = plainLabel(json::text(entry, "event", QStringLiteral("—")), nullptr, "discussion-journal-event");
            event->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
            texts->addWidget(event);
            QLabel* second = plainLabel(journalLine(entry), nullptr, "discussion-journal-line");
            second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
            texts->addWidget(second);
            lines->layout()->addWidget(item);
        }
        auto* section = new DetailSection(QStringLiteral("Journal d’accès"), QStringLiteral("schedule"), lines, DetailTone::secondary,
                                          detailsCount(_in.journal.size(), "discussion-journal-count"), true, false);
        section->setObjectName(QStringLiteral("discussion-section-journal"));
        column->addWidget(section);
    }
    // Takes up the height left over, keeping the sections packed at the top.
    column->addStretch(1);
}
