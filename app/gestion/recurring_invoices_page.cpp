/*
 * Shows recurring invoice templates as a paged list under a search field and two menus, and opens
 * the editor or the detail page over it. A reload does not refresh the list in place: it puts in a
 * new PagedList, which gets its pages from _load and its cards from _row. Each answer also carries
 * metadata that can change the page around the list, namely the right to create templates and the
 * frequency labels. Editor and detail report back whether something changed, and only then is the
 * list rebuilt.
 */
#include "gestion/recurring_invoices_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/recurring_invoice_detail_page.h"
#include "gestion/recurring_invoice_editor_page.h"
#include "gestion/services/recurring_invoice_record.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The text comes from records, so it is shown as plain text and markup in a title is not
// interpreted. Mouse events pass through the label to the card behind it, which keeps the whole
// row clickable.
QLabel* recurringListText(const QString& text, QWidget* parent, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight));
    return label;
}

} // namespace

RecurringInvoicesPage::RecurringInvoicesPage(bool openCreate, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Factures récurrentes"), openCreate, parent), _service(std::move(service)),
      _frequencies(recurring_invoice::frequencies())
{
    setObjectName(QStringLiteral("recurring-invoices-page"));
    setSubtitle(QStringLiteral("Gabarits facturés automatiquement par Gestion."));
    setEyebrow(QStringLiteral("Facturation"));
    setIcon(QStringLiteral("event_repeat"));

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("recurring-search"));
    _search->setPlaceholderText(QStringLiteral("Référence, titre ou client"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The icon takes its colour from the theme, so it is made inside the callback instead of once
    // at construction.
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });

    // The menus only record their value; "Filtrer" applies it.
    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("recurring-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    _statusBox->setAccessibleName(QStringLiteral("Statut"));
    for (const auto& [value, label] : recurring_invoice::statusFilters())
        _statusBox->addItem(label, value);
    connect(_statusBox, &QComboBox::activated, this, [this](int index) { _status = _statusBox->itemData(index).toString(); });
    _frequencyBox = new QComboBox;
    _frequencyBox->setObjectName(QStringLiteral("recurring-frequency"));
    _frequencyBox->setToolTip(QStringLiteral("Fréquence"));
    _frequencyBox->setAccessibleName(QStringLiteral("Fréquence"));
    _fillFrequencies();
    // activated fires only for a choice made by the user, so when _fillFrequencies clears and
    // refills the menu, _frequency keeps its value.
    connect(_frequencyBox, &QComboBox::activated, this, [this](int index) { _frequency = _frequencyBox->itemData(index).toString(); });

    _panel = new TiskrelFilterPanel({_search, _statusBox, _frequencyBox});
    // The fields have fixed widths. Ignoring the panel's width hint stops them from holding the
    // page at its present width, so the body can shrink and _sizeFilters can then narrow them.
    _panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _column->addWidget(_panel);
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(16, 4, 16, 16);
    outer->addWidget(new TiskrelWorkspace(inner), 1);
    setBody(body);
    body->installEventFilter(this);
    // These calls need what was built above: _newList adds to _column, and _sizeFilters measures
    // the body and sets the width of all three fields.
    _newList();
    _redrawActions();
    _sizeFilters();
}

QString RecurringInvoicesPage::countLabel(qint64 total)
{
    // The French plural starts at 2: "0 gabarit", "1 gabarit", "2 gabarits".
    return QString::number(total) + QStringLiteral(" gabarit") + (total >= 2 ? QStringLiteral("s") : QString());
}

void RecurringInvoicesPage::openCreation() { launch(this, _edit(std::nullopt)); }

bool RecurringInvoicesPage::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; the event still goes on to the base class.
    if (watched == body() && event->type() == QEvent::Resize)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

// Gives the three filter fields fixed widths from the width of the body. It runs once at
// construction and again on each resize of the body, since fixed widths do not follow the layout
// by themselves.
void RecurringInvoicesPage::_sizeFilters()
{
    // The 32 is the left and right margin of 16 around the workspace. A body 1000 wide leaves
    // min(968, 1240) - 28 = 940.
    const int available = body() ? std::min(body()->width() - 32, 1240) - 28 : 0;
    if (available < kPanelBreak) {
        // The search field takes the full width and the menus share the same width with 10 between
        // them: 340 gives 340, then 165 and 165. The lower limits keep the fields usable when the
        // body is very narrow or not yet laid out.
        const int whole = std::max(120, available);
        _search->setFixedWidth(whole);
        _statusBox->setFixedWidth(std::max(60, (whole - 10) / 2));
        _frequencyBox->setFixedWidth(std::max(60, (whole - 10) / 2));
    } else {
        // The shares add up to 85 percent, so part of the width stays free beside the fields. With
        // 940 available, share is 916 and the widths are 412, 164 and 201.
        const int share = available - 24;
        _search->setFixedWidth(share * 45 / 100);
        _statusBox->setFixedWidth(share * 18 / 100);
        _frequencyBox->setFixedWidth(share * 22 / 100);
    }
}

void RecurringInvoicesPage::_fillFrequencies()
{
    _frequencyBox->clear();
    _frequencyBox->addItem(QStringLiteral("Toutes"), QString());
    for (const auto& [value, label] : _frequencies)
        _frequencyBox->addItem(label, value);
    // The choice is found again by its value, because a new table may order or label the
    // frequencies differently.
    const int current = _frequencyBox->findData(_frequency);
    _frequencyBox->setCurrentIndex(current >= 0 ? current : 0);
}

void RecurringInvoicesPage::_redrawActions()
{
    // The whole set of actions is rebuilt on each call, so "Nouveau gabarit" comes and goes with
    // _mayManage.
    QList<TiskrelHeaderAction> actions{{.key = QStringLiteral("recurring-apply"),
                                        .icon = QStringLiteral("filter_alt"),
                                        .label = QStringLiteral("Filtrer"),
                                        .onPressed = [this] { _reload(); }}};
    if (_mayManage)
        actions.append({.key = QStringLiteral("recurring-new"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("Nouveau gabarit"),
                        .onPressed = [this] { launch(this, _edit(std::nullopt)); },
                        .filled = true});
    setActions(actions);
}

void RecurringInvoicesPage::_newList()
{
    // The old list is deleted later, from the event loop. Until then it is out of the layout and
    // hidden, so that it does not appear beside the new one.
    if (_list) {
        _column->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    _list = new PagedList([this](int page) { return _load(page); },
                          [this](const Json& item, QWidget* parent) { return _row(item, parent); },
                          QStringLiteral("Aucun gabarit de facture récurrente."), &RecurringInvoicesPage::countLabel, 10);
    _list->setObjectName(QStringLiteral("recurring-%1").arg(_reloadCounter));
    _column->addWidget(_list, 1);
    // A list made during construction appears together with the page; one put in later is shown
    // here.
    if (isVisible())
        _list->show();
}

void RecurringInvoicesPage::_reload()
{
    // The counter goes up first because _newList writes it into the object name, which gives each
    // reloaded list a name of its own.
    ++_reloadCounter;
    _newList();
}

QCoro::Task<PagedResult> RecurringInvoicesPage::_load(int page)
{
    // The copy lives in the coroutine's frame, so the service object used for the request lasts
    // through the wait without depending on the page's member.
    const GestionService service = _service;
    const Json answer = co_await guarded(this, service.recurringInvoices(page, _search->text(), _status, _frequency));
    const Json& metaValue = json::at(answer, "meta");
    // A missing or malformed meta becomes an empty object, so the reads below find nothing instead
    // of working on another type.
    const Json meta = metaValue.is_object() ? metaValue : Json::object();
    const Json& manage = json::at(meta, "can_manage");
    // Only a JSON true grants the right; a missing value, 1 or "true" does not. Every answer is
    // checked, so the right can also be withdrawn by a later page.
    const bool granted = manage.is_boolean() && manage.get<bool>();
    if (granted != _mayManage) {
        _mayManage = granted;
        _redrawActions();
    }
    const Json& labels = json::at(meta, "frequencies");
    // Received labels replace the table, with the key as the value to filter by and the value as
    // the label shown. Without any, the table already in place stays.
    if (labels.is_object() && !labels.empty()) {
        QList<QPair<QString, QString>> table;
        for (auto it = labels.begin(); it != labels.end(); ++it)
            table.append({json::qstr(it.key()), json::textOf(it.value())});
        _frequencies = table;
        _fillFrequencies();
    }
    co_return PagedResult::fromResponse(answer);
}

QWidget* RecurringInvoicesPage::_row(const Json& record, QWidget* parent)
{
    // The card is a button with a layout inside, so a click anywhere on it opens the template.
    auto* card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("recurring-row"));
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The selector uses the object name set above, so the two must change together. HexArgb
        // keeps the border's transparency, which a plain name() would drop.
        card->setStyleSheet(QStringLiteral("QPushButton#recurring-row { background: %1; border: 1px solid %2; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(c.surface.name(), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto* badge = new DetailIconBadge(QStringLiteral("event_repeat"), DetailTone::primary, 40, card);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = recurringListText(json::text(record, "title", QStringLiteral("Gabarit")), card, QFont::Bold);
    title->setObjectName(QStringLiteral("recurring-row-title"));
    texts->addWidget(title);
    // Reference and frequency are left out when blank, so no empty piece appears between two
    // separators. The client and next date parts are always added.
    QStringList parts;
    if (recurring_invoice::filled(record, "reference"))
        parts.append(json::text(record, "reference"));
    parts.append(json::text(record, "client_name", QStringLiteral("Client")));
    parts.append(QStringLiteral("Prochaine : ") + frenchDateOfIso(json::at(record, "next_run_on")));
    if (recurring_invoice::filled(record, "frequency_label"))
        parts.append(json::text(record, "frequency_label"));
    QLabel* subtitle = recurringListText(parts.join(QStringLiteral(" · ")), card);
    subtitle->setObjectName(QStringLiteral("recurring-row-subtitle"));
    subtitle->setWordWrap(true);
    // Wrapped text is limited to two lines plus 2 pixels; a line spacing of 17 gives 36. Anything
    // longer is cut off.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    QLabel* total = recurringListText(figures::amount(json::at(record, "subtotal_minor"), json::text(record, "currency", QStringLiteral("EUR"))),
                                      card, QFont::Bold);
    total->setObjectName(QStringLiteral("recurring-row-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total);
    auto* chip = new GestionStatusChip(json::text(record, "status"), std::nullopt, card);
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(chip, 0, Qt::AlignRight);
    row->addLayout(trailing);
    // A QPushButton takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the card could be too low for its content.
    card->setMinimumHeight(row->sizeHint().height());
    // The record is captured by value because the click comes long after _row has returned.
    connect(card, &QPushButton::clicked, this, [this, record] { launch(this, _open(record)); });
    return card;
}

// Without a record the editor creates a template; with one it changes it. Leaving the form unsaved
// gives no true result, so the present list stays as it is.
QCoro::Task<void> RecurringInvoicesPage::_edit(std::optional<Json> record)
{
    QWidget* page = new RecurringInvoiceEditorPage(_service, std::move(record));
    const QVariant saved = co_await guarded(this, pushPageForResult(this, page));
    if (saved.toBool())
        _reload();
}

// The record is taken by value so that it stays valid in the coroutine while the detail page is
// open.
QCoro::Task<void> RecurringInvoicesPage::_open(Json record)
{
    auto* page = new RecurringInvoiceDetailPage(record, _service);
    // Going back closes the detail with its changed flag.
    auto changed = std::make_shared<bool>(false);
    // Connected before the page is pushed, so that an early change is not missed. The lambda
    // shares ownership of the flag and can still write to it if this coroutine has already ended.
    connect(page, &RecurringInvoiceDetailPage::changedSet, this, [changed] { *changed = true; });
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    // Either sign is enough: a change signalled while the detail was open reloads the list even
    // when the page closes without a true result.
    if (result.toBool() || *changed)
        _reload();
}
