/*
 * Shows the audit entries of one worker as a column of cards that fold open. The constructor puts
 * a load area in place and launches reload, which asks the service for the entries by the worker's
 * id and passes them to _content when a list came back. Each reload builds the content anew, so a
 * row that was open starts folded again. The subtitle and the detail lines come from two static
 * helpers that depend on the entry alone.
 */
#include "rh/worker_audit_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"
#include "rh/rh_blocks.h"
#include "rh/workers_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

WorkerAuditPage::WorkerAuditPage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Historique du travailleur"), nullptr, parent), _worker(std::move(worker)),
      _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-worker-audit"));
    setIcon(QStringLiteral("history"));
    // The area must exist before reload is launched below, since reload goes through it both to
    // load and to show. The callback lets the area start the same reload again.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    setBody(_area);
    launch(this, reload());
}

QString WorkerAuditPage::entrySubtitle(const Json& entry)
{
    const QString dot = QStringLiteral(" · ");
    // A result "ok" with the origin "web" gives the shown date followed by " · ok · web".
    return rhShownDate(json::at(entry, "occurred_at")) + dot + json::text(entry, "result") + dot + json::text(entry, "origin");
}

QStringList WorkerAuditPage::entryDetails(const Json& entry)
{
    // Gives none, one or two lines. Only the justification gets a prefix, so the message reads as
    // it was recorded.
    QStringList lines;
    if (const std::optional<QString> message = json::optText(entry, "message"))
        lines << *message;
    if (const std::optional<QString> justification = json::optText(entry, "justification"))
        lines << QStringLiteral("Justification : ") + *justification;
    return lines;
}

QCoro::Task<void> WorkerAuditPage::reload()
{
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.audit(json::textOf(json::at(_worker, "id"))));
    const std::optional<QList<Json>> entries = co_await std::move(loading);
    // Without a list nothing is drawn here, and what the area shows is left to load.
    if (entries)
        _area->showContent(_content(*entries));
}

QWidget* WorkerAuditPage::_content(const QList<Json>& entries)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-audit-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Dossier travailleur"), QStringLiteral("Historique d’audit"),
                                           WorkersPanel::fullName(_worker) + QStringLiteral(" · actions et changements traçables."),
                                           QStringLiteral("history")));
    if (entries.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("history"), QStringLiteral("Aucune action"),
                                             QStringLiteral("L’historique apparaîtra après les premières actions."));
        empty->setObjectName(QStringLiteral("rh-audit-empty"));
        column->addWidget(empty);
    }
    // The position numbers the object names, so the first entry has "rh-audit-0", "rh-audit-row-0"
    // and "rh-audit-details-0". They follow the order of the list and are not tied to an entry's
    // id.
    int index = 0;
    for (const Json& entry : entries) {
        QFrame* card = rhCard(QStringLiteral("rh-audit-%1").arg(index));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(0);

        auto* details = new QWidget(card);
        details->setObjectName(QStringLiteral("rh-audit-details-%1").arg(index));
        auto* detailColumn = new QVBoxLayout(details);
        detailColumn->setContentsMargins(14, 0, 14, 12);
        detailColumn->setSpacing(4);
        for (const QString& line : entryDetails(entry)) {
            QLabel* label = plainLabel(line, details);
            label->setAlignment(Qt::AlignLeft);
            detailColumn->addWidget(label);
        }
        // Folded at first, which must match the "expand_more" icon the chevron starts with.
        details->hide();

        auto* chevron = new TiskrelIconLabel(QStringLiteral("expand_more"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // The first click finds the details hidden, shows them and sets "expand_less"; the second
        // does the reverse. The icon is chosen after setVisible, so it reads the new state. The
        // captured pointers stay valid because details, chevron and header all belong to the same
        // card.
        auto* header = new TapFrame([details, chevron] {
            details->setVisible(!details->isVisible());
            chevron->setIconName(details->isVisible() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
        });
        header->setObjectName(QStringLiteral("rh-audit-row-%1").arg(index));
        header->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(json::text(entry, "action"), header);
        title->setObjectName(QStringLiteral("rh-audit-title-%1").arg(index));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* subtitle = plainLabel(entrySubtitle(entry), header);
        subtitle->setObjectName(QStringLiteral("rh-audit-subtitle-%1").arg(index));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        line->addWidget(chevron);
        cardColumn->addWidget(header);
        cardColumn->addWidget(details);
        column->addWidget(card);
        ++index;
    }
    // Takes up the spare height, so a short history stays at the top.
    column->addStretch(1);
    return rhScrollColumn(content);
}
