/*
 * Loads one work site and shows it as a column of cards: title and status, financial figures,
 * linked documents and linked e-mails. _reload() starts _load(), which passes the request through
 * the load pane, stores the answer in _chantier and has _showChantier() build the content anew.
 * The card builders read _chantier without checking it, so they may run only once a load has
 * stored a record. A status change does not edit the stored record but writes to the service and
 * loads again.
 */
#include "gestion/chantier_detail_page.h"

#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/workspace.h"
#include "gestion/services/chantier_record.h"
#include "core/utils/received_formats.h"
#include "gestion/linked_emails_hook.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format keeps names and references from being read as markup: a title such as
// "<b>A</b>" appears with its tags. At a scale of 1.0 the font size is left untouched.
QLabel* chantierDetailText(const QString& text, QWidget* parent, int weight = QFont::Normal, qreal scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    return label;
}

// A titled card of the page.
QWidget* chantierDetailCard(const QString& title, QWidget* child, const char* key)
{
    // An empty title adds no label, so the header card starts directly with its child. Adding the
    // child to the layout moves it under the column, whatever parent the caller gave it. The key
    // is read as Latin-1 and should stay plain ASCII.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!title.isEmpty())
        layout->addWidget(chantierDetailText(title, column, QFont::Bold, 1.1));
    layout->addWidget(child);
    auto* card = new TiskrelSurfacePanel(column);
    card->setObjectName(QString::fromLatin1(key));
    return card;
}

// The label is a UTF-8 literal with accents, so it must be read with fromUtf8(); the key names a
// field of the record's "margin" object.
struct ChantierMarginRow {
    const char* label;
    const char* key;
    bool emphasised;
};

// The order here is the order on screen and also sets the object names: "Reste à facturer", third
// in the table, becomes "chantier-margin-2". A row inserted above it shifts that number.
const ChantierMarginRow kChantierMarginRows[] = {
    {"Devis acceptés", "accepted_quotes_total_minor", false},
    {"Facturé (net des notes de crédit)", "reel_revenue_minor", false},
    {"Reste à facturer", "reste_a_facturer_minor", true},
    {"Achats", "reel_cost_minor", false},
    {"Marge réelle", "reel_margin_minor", true},
    {"Marge matériel prévue", "previsionnel_material_margin_minor", false},
};

// The key names a list in the work site record, and the title heads the card that shows it.
struct ChantierLinkedSection {
    const char* title;
    const char* key;
};

const ChantierLinkedSection kChantierLinkedSections[] = {
    {"Devis", "quotes"},
    {"Factures", "invoices"},
    {"Bons de livraison", "delivery_notes"},
    {"Achats fournisseurs", "supplier_purchases"},
    {"Interventions", "interventions"},
};

} // namespace

ChantierDetailPage::ChantierDetailPage(QString chantierId, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Chantier"), nullptr, parent), _chantierId(std::move(chantierId)), _service(std::move(service))
{
    setObjectName(QStringLiteral("chantier-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("construction"));

    auto* progress = new QWidget;
    auto* centred = new QVBoxLayout(progress);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("chantier-loading"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the progress of
    // the request is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    centred->addStretch(1);
    centred->addWidget(bar, 0, Qt::AlignCenter);
    centred->addStretch(1);
    _pane = new LoadPane(progress, [this] { _reload(); });
    _pane->setErrorKey(QStringLiteral("chantier-error"));
    setBody(_pane);
    // Must come last: _load() uses _pane as soon as it runs.
    _reload();
}

bool ChantierDetailPage::isLoading() const { return _pane->isLoading(); }

// A plain function around the coroutine, so that callbacks can start a load without waiting for
// it.
void ChantierDetailPage::_reload() { launch(this, _load()); }

QCoro::Task<void> ChantierDetailPage::_load()
{
    const GestionService service = _service;
    const std::optional<Json> answer = co_await _pane->load(service.chantier(_chantierId));
    // Without an answer _chantier is left alone, and the content is not rebuilt.
    if (!answer)
        co_return;
    // An answer that is not an object is replaced by an empty one, so the card builders meet
    // missing fields and not a value of the wrong type.
    _chantier = answer->is_object() ? *answer : Json::object();
    _showChantier();
}

// Builds everything again on each load, so no widget has to be updated in place and the status
// chip gets a handler with the new status. The header and the figures are shown in all cases,
// while a linked section appears only if its list has records.
void ChantierDetailPage::_showChantier()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(14);
    column->addWidget(_header(inner));
    column->addWidget(_margins(inner));
    for (const ChantierLinkedSection& section : kChantierLinkedSections) {
        const QList<Json> records = chantier::linkedList(*_chantier, section.key);
        if (!records.isEmpty())
            column->addWidget(_documents(QString::fromUtf8(section.title), records, inner));
    }
    LinkedEmailsRequest emails;
    emails.targetType = QStringLiteral("chantier");
    emails.targetId = _chantierId;
    emails.title = QStringLiteral("E-mails");
    emails.flat = false;
    emails.canCopyAttachments = true;
    // The hook may return null, in which case the page has no e-mail card.
    if (QWidget* section = makeLinkedEmailsSection(emails, inner))
        column->addWidget(section);
    // Takes up the spare height, so a short page keeps its cards together at the top.
    column->addStretch(1);

    auto* content = new QScrollArea;
    content->setObjectName(QStringLiteral("chantier-content"));
    content->setWidgetResizable(true);
    content->setFrameShape(QFrame::NoFrame);
    content->setWidget(new TiskrelWorkspace(inner, 1000));
    _pane->showContent(content);
}

QWidget* ChantierDetailPage::_header(QWidget* parent)
{
    // This reference is for use during the build only. A later load replaces _chantier, so the
    // press handler below captures its own copy of the status.
    const Json& site = *_chantier;
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* title = chantierDetailText(chantier::title(site), column, QFont::Bold, 1.4);
    title->setObjectName(QStringLiteral("chantier-title-label"));
    layout->addWidget(title);
    const QString reference = json::text(site, "reference");
    if (!reference.isEmpty()) {
        QLabel* ref = chantierDetailText(reference, column);
        ref->setObjectName(QStringLiteral("chantier-reference-label"));
        TiskrelTheme::setTextRole(ref, QStringLiteral("secondary"));
        layout->addWidget(ref);
    }
    // The raw value is kept beside the translated label because _changeStatus() compares it with
    // the values of the choices, not with their labels.
    const QString status = json::text(site, "status");
    auto* chip = new QPushButton(chantier::statusLabel(status), column);
    chip->setObjectName(QStringLiteral("chantier-status"));
    chip->setCursor(Qt::PointingHandCursor);
    // The icon and the style sheet contain fixed colours, so both are made again in the callback
    // and not just once at construction.
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        chip->setIcon(materialIcon(QStringLiteral("flag"), 18, c.onPrimaryContainer));
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; padding: 6px 14px; }")
                                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    // A status change whose answer never came reads the site again, in
    // place of the chip, before the chip is offered again.
    onPressRun(chip, this, [this, status](WriteHandle write) { return _changeStatus(write, status); },
               {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }), .key = QStringLiteral("chantier-status")});
    layout->addWidget(chip, 0, Qt::AlignLeft);
    QFrame* divider = gestionDivider(column);
    layout->addWidget(divider);
    // An empty name gives "Client non renseigné", so the line is present for each work site.
    const QString client = chantier::clientName(site);
    QLabel* clientLabel = chantierDetailText(client.isEmpty() ? QStringLiteral("Client non renseigné") : client, column, QFont::Bold);
    clientLabel->setObjectName(QStringLiteral("chantier-client"));
    layout->addWidget(clientLabel);
    return chantierDetailCard(QString(), column, "chantier-header");
}

// Unlike the linked lists, no row is left out here: each entry of the table gets a line, and
// figures::amount() decides how its value reads. The index runs from 0 to 5 for the six rows.
QWidget* ChantierDetailPage::_margins(QWidget* parent)
{
    const Json margin = json::objectAt(*_chantier, "margin");
    auto* rows = new QWidget(parent);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    int index = 0;
    for (const ChantierMarginRow& row : kChantierMarginRows) {
        auto* info = new GestionInfoRow(QString::fromUtf8(row.label), figures::amount(json::at(margin, row.key)), row.emphasised, rows);
        info->setObjectName(QStringLiteral("chantier-margin-%1").arg(index++));
        layout->addWidget(info);
    }
    return chantierDetailCard(QStringLiteral("Suivi financier"), rows, "chantier-margins");
}

// Each record becomes a row with its label and date on the left and its amount and status on the
// right. The rows share one object name, so a search by that name finds them all and not a
// particular one.
QWidget* ChantierDetailPage::_documents(const QString& title, const QList<Json>& records, QWidget* parent)
{
    auto* list = new QWidget(parent);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const Json& record : records) {
        const chantier::LinkedRow fields = chantier::linkedRow(record);
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("chantier-linked-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* label = chantierDetailText(fields.label, row, QFont::DemiBold);
        label->setObjectName(QStringLiteral("chantier-linked-label"));
        texts->addWidget(label);
        // A record without a date passes an empty string, and the label is added all the same.
        QLabel* date = chantierDetailText(frenchDateOfIso(fields.date.value_or(QString())), row);
        TiskrelTheme::setTextRole(date, QStringLiteral("secondary"));
        texts->addWidget(date);
        // The stretch gives the texts the spare width, which pushes the amounts to the right edge.
        line->addLayout(texts, 1);
        // The right column exists only for a record with an amount, and the status chip sits
        // inside it, so a status alone is not shown.
        if (fields.amount) {
            auto* right = new QVBoxLayout;
            right->setSpacing(4);
            QLabel* amount = chantierDetailText(figures::amount(*fields.amount), row, QFont::Bold);
            amount->setAlignment(Qt::AlignRight);
            // Undoes the wrapping that the text helper turns on, so an amount stays on one line.
            amount->setWordWrap(false);
            right->addWidget(amount, 0, Qt::AlignRight);
            if (fields.status)
                right->addWidget(new GestionStatusChip(*fields.status, std::nullopt, row), 0, Qt::AlignRight);
            line->addLayout(right);
        }
        layout->addWidget(row);
    }
    QWidget* card = chantierDetailCard(title, list, "chantier-linked");
    // The linked cards have the same object name; the accessible name tells "Devis" from
    // "Factures".
    card->setAccessibleName(title);
    return card;
}

// Takes the current status by value, since the coroutine still needs it after the dialog closes,
// and a reference could have ended by then.
QCoro::Task<void> ChantierDetailPage::_changeStatus(WriteHandle write, QString current)
{
    QList<TiskrelChoice> choices;
    for (const auto& [value, label] : chantier::statuses())
        choices.append({value, label});
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Statut du chantier"), choices, current));
    // Dismissing the dialog or picking the current status again ends here, without a request or a
    // reload.
    if (!chosen || *chosen == current)
        co_return;
    const GestionService service = _service;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service.updateChantierStatus(write, _chantierId, *chosen));
    // Runs only after the write succeeded, as an exception leaves before it. Loading again makes
    // the chip and the figures come from the same fresh record.
    _reload();
}
