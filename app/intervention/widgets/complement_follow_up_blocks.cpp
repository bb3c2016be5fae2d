/*
 * Builds the widgets that show what was decided about a task's complements. _complementsBlock puts
 * the task's text and photos in a card, then adds one area for the state of the follow-ups: error,
 * loading, pending, empty or one trace per record. It shows the records as given, so a list that
 * mixes subjects has to go through _followUpsOf first. Nothing here updates a widget after it is
 * built, so a new state needs a new card, and user actions leave through the callbacks in the
 * inputs.
 */
#include "intervention/widgets/complement_follow_up_blocks.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "intervention/widgets/prestation_evidence_blocks.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace prestation {

namespace {

// The date is left out when the record has none. The caller puts its own lead-in before the name.
QString authorText(const ComplementFollowUp& record)
{
    QString text = record.createdByName;
    if (record.createdAt)
        text += QStringLiteral(" le ") + formatComplementDate(*record.createdAt);
    return text;
}

// Names the assignee as the one who closed the reminder. A dismissed reminder takes its date from
// reminderCompletedAt too, just like a completed one.
QString closedBy(const QString& verb, const ComplementFollowUp& record)
{
    QString text = verb + record.assigneeName;
    if (record.reminderCompletedAt)
        text += QStringLiteral(" le ") + formatComplementDate(*record.reminderCompletedAt);
    return text;
}

} // namespace

// Compares subjects exactly, including case, and gives an empty list when none matches.
QList<ComplementFollowUp> _followUpsOf(const QList<ComplementFollowUp>& all, const QString& subject)
{
    QList<ComplementFollowUp> mine;
    for (const ComplementFollowUp& record : all)
        if (record.subject == subject)
            mine << record;
    return mine;
}

// Chooses icon, colour and wording from the kind of record and its status, then lays them out the
// same way for each case.
QWidget* _followUpTrace(const ComplementFollowUp& record, QWidget* parent)
{
    QString icon, first, second;
    QColor colour;
    if (record.isReminder() && record.reminderStatus == u"completed") {
        icon = QStringLiteral("task_alt");
        colour = QColor(0x16A34A);
        first = closedBy(QStringLiteral("Fait par "), record);
        second = QStringLiteral("Rappel créé par ") + authorText(record);
    } else if (record.isReminder() && record.reminderStatus == u"dismissed") {
        icon = QStringLiteral("cancel");
        colour = QColor(0x9E9E9E);
        first = closedBy(QStringLiteral("Écarté par "), record);
        // A reminder whose status is neither completed nor dismissed is shown as still open,
        // whatever that status says.
        second = QStringLiteral("Rappel créé par ") + authorText(record);
    } else if (record.isReminder()) {
        icon = QStringLiteral("alarm");
        colour = QColor(0x3D7AF0);
        first = QStringLiteral("Rappel pour ") + record.assigneeName;
        if (record.dueAt)
            first += QStringLiteral(", échéance ") + formatComplementDate(*record.dueAt);
        // A record that is not a reminder is the trace of a subject closed without follow-up, so
        // it has an author but no assignee.
        second = QStringLiteral("Créé par ") + authorText(record);
    } else {
        icon = QStringLiteral("do_not_disturb_on");
        colour = QColor(0x9E9E9E);
        first = QStringLiteral("Traité sans suite");
        second = QStringLiteral("Par ") + authorText(record);
    }
    auto* trace = new QWidget(parent);
    trace->setObjectName(QStringLiteral("follow-up-trace"));
    auto* row = new QHBoxLayout(trace);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    // The colour function ignores the theme, so the icon keeps the colour of its status in each
    // theme.
    row->addWidget(new TiskrelIconLabel(icon, 20, [colour](const TiskrelColors&) { return colour; }, trace), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    QLabel* top = _panelText(first, trace, 14, QFont::Bold);
    top->setObjectName(QStringLiteral("follow-up-trace-title"));
    top->setWordWrap(true);
    lines->addWidget(top);
    QLabel* bottom = _panelText(second, trace, 12);
    bottom->setWordWrap(true);
    bottom->setStyleSheet(QStringLiteral("color: #64748B;"));
    lines->addWidget(bottom);
    // The stretch gives the text the remaining width, within which both labels wrap.
    row->addLayout(lines, 1);
    return trace;
}

QPushButton* _followUpActionButton(std::function<void()> action, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Action"), parent);
    button->setObjectName(QStringLiteral("follow-up-action"));
    tiskrelSetButtonIcon(button, QStringLiteral("bolt"), 18, [](const TiskrelColors&) { return QColor(Qt::white); });
    button->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; font-size: 15px; font-weight: 900;"
                                         " border: none; border-radius: 10px; padding: 6px 14px; }"
                                         " QPushButton:disabled { background: #93C5FD; }"));
    // An empty action leaves the button both disabled and unconnected. Calling an empty
    // std::function would throw, so a caller that enables the button later gets a click without
    // effect, not an exception.
    button->setEnabled(bool(action));
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

QWidget* _complementsBlock(const PrestationDetailData& task, const ComplementsBlockInputs& inputs, const PhotoDeletionScope* scope,
                           PhotoLoader* loader, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    // _card hands back the card's layout through column, which the rest of the function fills from
    // top to bottom.
    QFrame* card = _card(parent, QStringLiteral("prestation-complements"), &column);
    auto* heading = new QHBoxLayout;
    QLabel* title = _panelText(QStringLiteral("COMPLÉMENTS"), card, 16, QFont::Black);
    title->setStyleSheet(QStringLiteral("color: #2563EB;"));
    heading->addWidget(title, 1);
    if (inputs.onAction) {
        QPushButton* action = _followUpActionButton(inputs.onAction, card);
        // Replaces the general name given by _followUpActionButton, so this button can be told
        // apart from the others.
        action->setObjectName(QStringLiteral("complements-action"));
        // Overrides the state set at creation: even with an action, the button waits until the
        // follow-ups are loaded without error.
        action->setEnabled(inputs.followUps.has_value() && !inputs.error);
        heading->addWidget(action);
    }
    column->addLayout(heading);
    if (!task.complementText.isEmpty()) {
        QLabel* text = _panelText(task.complementText, card, 14);
        text->setObjectName(QStringLiteral("complements-text"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    if (!task.complementPhotos.isEmpty())
        column->addWidget(_photoWrap(task.complementPhotos, scope, loader, card));

    // The order of these branches matters. An error wins even if a list is present, and the test
    // for a missing list must come before the branches that dereference it.
    if (inputs.error) {
        auto* error = new ErrorView(ErrorView::Form::row, QStringLiteral("Suites indisponibles : ") + *inputs.error, inputs.onRetry, {}, {}, card);
        error->withKeys(QStringLiteral("complements-error-view"), QStringLiteral("complements-retry"), QStringLiteral("complements-error"));
        // Drops the error view's own margins, so it lines up with the other content of the card.
        error->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(error);
    } else if (!inputs.followUps) {
        // Neither a list nor an error means that the answer is still awaited.
        column->addWidget(tiskrelBusyBar(card, "complements-progress"));
    } else if (inputs.pending) {
        // While the subject is pending this notice takes the place of the list, so records already
        // present are not shown.
        auto* box = new QLabel(QStringLiteral("À traiter avant de valider : créer un rappel ou annuler."), card);
        box->setObjectName(QStringLiteral("complements-pending"));
        box->setTextFormat(Qt::PlainText);
        box->setWordWrap(true);
        box->setStyleSheet(QStringLiteral("QLabel { color: #9A3412; font-weight: bold; background: #FFF7ED; border: 1px solid #FDBA74;"
                                          " border-radius: 12px; padding: 10px; }"));
        column->addWidget(box);
    } else if (inputs.followUps->isEmpty()) {
        QLabel* none = _panelText(QStringLiteral("Aucune suite donnée pour l’instant."), card, 13);
        none->setObjectName(QStringLiteral("complements-none"));
        none->setStyleSheet(QStringLiteral("color: #64748B;"));
        column->addWidget(none);
    } else {
        // Traces appear in the order of the list, without sorting.
        for (const ComplementFollowUp& record : *inputs.followUps)
            column->addWidget(_followUpTrace(record, card));
    }
    return card;
}

} // namespace prestation
