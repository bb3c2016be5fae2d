/*
 * Lists the leave requests of one status and lets a reviewer decide on the pending ones or
 * download their supporting documents. The state kept between loads is the service and _filter:
 * setFilter changes the filter and reloads, and reload fetches with it and has _content rebuild
 * the whole view, status selector included. A decision is written first and the list read again
 * afterwards, so the view follows the backend's answer and not a local change. Downloads run
 * beside this and leave the list alone.
 */
#include "core/widgets/busy_action.h"
#include "rh/leave_requests_panel.h"

#include "core/ui/page_intro.h"
#include "core/utils/figures.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_vocabulary.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kLeaveDot = QStringLiteral(" · ");

} // namespace

LeaveRequestsPanel::LeaveRequestsPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-leave"));
    // Lets the panel take the focus by click or Tab, so F5 reaches keyPressEvent even when no
    // child holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

// The first of each pair is the status value used to ask the backend and to choose the buttons in
// _content; the second is the label shown for it.
QList<std::pair<QString, QString>> LeaveRequestsPanel::filters()
{
    return {{QStringLiteral("pending"), QStringLiteral("En attente")},
            {QStringLiteral("approved"), QStringLiteral("Approuvées")},
            {QStringLiteral("rejected"), QStringLiteral("Refusées")},
            {QStringLiteral("cancelled"), QStringLiteral("Annulées")}};
}

void LeaveRequestsPanel::setFilter(const QString& status)
{
    // Stored before the reload starts, because reload reads _filter as its first step. Setting the
    // current status again simply loads it again.
    _filter = status;
    launch(this, reload());
}

void LeaveRequestsPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        launch(this, reload());
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> LeaveRequestsPanel::reload()
{
    // Copied before the await: setFilter may change _filter while the list loads. Drawing with the
    // newer value could put the approve and refuse buttons on requests that were fetched for
    // another status.
    const QString filter = _filter;
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.leaveRequests(filter));
    const std::optional<QList<Json>> requests = co_await std::move(loading);
    if (requests)
        _area->showContent(_content(*requests, filter));
}

// First name, last name, then the kind of absence, with "Absence" standing in when the type has no
// name.
QString LeaveRequestsPanel::cardTitle(const Json& request)
{
    const Json worker = json::objectAt(request, "worker");
    return json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name") + kLeaveDot +
           json::text(json::objectAt(request, "absence_type"), "name", QStringLiteral("Absence"));
}

// Gives two lines of text: the period with its length in days, and in hours where there are some,
// then the reason. The line break is added even when the reason is empty.
QString LeaveRequestsPanel::cardSubtitle(const Json& request)
{
    QString first = rhShownDate(json::at(request, "starts_on")) + QStringLiteral(" → ") + rhShownDate(json::at(request, "ends_on")) + kLeaveDot +
                    rhFigure(json::at(request, "duration_days")) + QStringLiteral(" jour(s)");
    // Hours only for a request counted in hours (a null is no value).
    if (json::optText(request, "duration_hours"))
        first += kLeaveDot + figures::withUnit(rhFigure(json::at(request, "duration_hours")), QStringLiteral("h"));
    return first + QLatin1Char('\n') + json::text(request, "reason");
}

QWidget* LeaveRequestsPanel::_content(const QList<Json>& requests, const QString& filter)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-leave-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The selector is part of the content and is rebuilt with each answer, so it is given the
    // filter these requests were loaded with. It stays above the empty message too, which leaves a
    // way to another status.
    QComboBox* choice = rhStatusChoice(QStringLiteral("rh-leave-filter"), filters(), filter, [this](const QString& status) { setFilter(status); });
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Validation RH"), QStringLiteral("Congés et absences"),
                                           QStringLiteral("Consultez et traitez les demandes de la société active."),
                                           QStringLiteral("event_busy"), nullptr, choice));
    if (requests.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("event_available"), QStringLiteral("Aucune demande"),
                                             QStringLiteral("Aucune demande ne correspond à ce statut."));
        empty->setObjectName(QStringLiteral("rh-leave-empty"));
        column->addWidget(empty);
    }
    int index = 0;
    for (const Json& request : requests) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-leave-%1").arg(index), cardTitle(request), cardSubtitle(request));
        if (json::optText(request, "evidence_original_name")) {
            QToolButton* evidence = rhToneButton(QStringLiteral("rh-leave-evidence-%1").arg(index), QStringLiteral("Télécharger le justificatif"),
                                                 QStringLiteral("attach_file"));
            // The request is copied into the handler, since the download needs both its id and its
            // file name after the list is gone.
            connect(evidence, &QToolButton::clicked, this, [this, request] { launch(this, downloadEvidence(request)); });
            card.trailing->addWidget(evidence, 0, Qt::AlignTop);
        }
        // What is offered follows the filter, not the request's own status.
        if (filter == u"pending") {
            const QString id = json::textOf(json::at(request, "id"));
            QToolButton* reject = rhToneButton(QStringLiteral("rh-leave-reject-%1").arg(index), QStringLiteral("Refuser"),
                                               QStringLiteral("cancel"), RhIconTone::danger);
            QToolButton* approve = rhToneButton(QStringLiteral("rh-leave-approve-%1").arg(index), QStringLiteral("Approuver"),
                                                QStringLiteral("check_circle"), RhIconTone::success);
            // The card's two buttons are one action: a decision is sent once,
            // and one without an answer reads the requests again.
            const PressOptions reviewing{.unknown = AfterUnknown::reload([this] { return reload(); }),
                                         .key = QStringLiteral("rh-leave-review-") + id};
            onPressRun(reject, this, [this, id](WriteHandle write) { return review(write, id, QStringLiteral("reject")); }, reviewing);
            onPressRun(approve, this, [this, id](WriteHandle write) { return review(write, id, QStringLiteral("approve")); }, reviewing);
            card.trailing->addWidget(reject, 0, Qt::AlignTop);
            card.trailing->addWidget(approve, 0, Qt::AlignTop);
        } else {
            // Outside the pending filter there is nothing to decide, and the chip shows the
            // request's own status in place of the buttons.
            card.trailing->addWidget(new RhChip(rhRequestStatusLabel(json::text(request, "status")), DetailTone::secondary, QStringLiteral("rh-leave-status-%1").arg(index)), 0,
                                     Qt::AlignTop);
        }
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

// The decision is the word given by the pressed button, "approve" or "reject", and goes to the
// service unchanged. Both strings are taken by value so that they live as long as the coroutine.
QCoro::Task<void> LeaveRequestsPanel::review(WriteHandle write, QString id, QString decision)
{
    // The press holds until the list is drawn again without the request.
    co_await guarded(this, _service.reviewLeave(write, id, decision));
    // Runs only after a write that did not throw, and uses the filter chosen at that moment, which
    // may have changed since the press.
    co_await reload();
}

QCoro::Task<void> LeaveRequestsPanel::downloadEvidence(Json request)
{
    const QString id = json::textOf(json::at(request, "id"));
    // The copy lets fetch run without reaching back into the panel.
    const RhService service = _service;
    // Made before the await: g++ 12 mishandles a capturing lambda inside one.
    std::function<QCoro::Task<QByteArray>()> fetch = [service, id] { return service.downloadLeaveEvidence(id); };
    // Hands over the function and not a running download: the bytes are requested when
    // rhDownloadTo calls it.
    co_await rhDownloadTo(this, json::text(request, "evidence_original_name"), QStringLiteral("justificatif"), std::move(fetch));
}
