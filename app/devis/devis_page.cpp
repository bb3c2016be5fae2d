/*
 * Shows the quotes as a paged list of cards under a search field and a status box. Editing a
 * filter changes nothing in the list until "Filtrer" copies both into the applied values, which
 * are the ones page requests read. A click on a card opens the quote's page, and a new quote is
 * written in an editor page whose result decides whether the list reloads.
 */
#include "devis/devis_page.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/list_period.h"
#include "core/widgets/workspace.h"
#include "devis/devis_cards.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The four status colours are the same in both themes; _badge uses the theme's primary colour for
// other statuses.
const QColor kAcceptedGreen(0x2E, 0x7D, 0x32);
const QColor kRejectedRed(0xC6, 0x28, 0x28);
const QColor kExpiredOrange(0xEF, 0x6C, 0x00);
const QColor kSentBlue(0x15, 0x65, 0xC0);

} // namespace

// The initial query goes both into the search field and into the applied query, so page requests
// carry it without a press on "Filtrer".
DevisPage::DevisPage(QString initialQuery, bool create, std::optional<DevisService> service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Devis"), create, parent), _service(service.value_or(DevisService())),
      _appliedQuery(initialQuery)
{
    setObjectName(QStringLiteral("devis-page"));
    setSubtitle(QStringLiteral("Suivi des devis de la société active."));
    setEyebrow(QStringLiteral("Activité commerciale"));
    setIcon(QStringLiteral("description"));
    setActions({{.key = QStringLiteral("filters-apply"),
                 .icon = QStringLiteral("filter_alt"),
                 .label = QStringLiteral("Filtrer"),
                 .onPressed = [this] { _refilter(); }},
                {.key = QStringLiteral("document-new"),
                 .icon = QStringLiteral("add"),
                 .label = QStringLiteral("Nouveau devis"),
                 .onPressed = [this] { launch(this, _create()); },
                 .filled = true}});

    _search = new QLineEdit(initialQuery);
    _search->setObjectName(QStringLiteral("devis-search"));
    _search->setPlaceholderText(QStringLiteral("Numéro, client ou e-mail"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // A choice only records its value: "Filtrer" applies it.
    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("devis-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    for (const auto& [value, label] : statuses())
        _statusBox->addItem(label, value);
    // Connected after the entries are added, so filling the box does not call it. An index of -1
    // means nothing is selected and clears the status.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _status = index < 0 ? QString() : _statusBox->itemData(index).toString();
    });

    _panel = new TiskrelFilterPanel({_search, _statusBox}, nullptr, 12);
    // fitToWidth gives the children fixed widths. Ignoring the panel's own width hint keeps those
    // from holding the page at its present width when the window narrows.
    _panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& quote, QWidget* parent) { return _card(quote, parent); },
                          QStringLiteral("Aucun devis pour ces filtres."),
                          [](qint64 total) { return QString::number(total) + QStringLiteral(" devis"); });
    _list->setObjectName(QStringLiteral("devis-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(14);
    column->addWidget(_panel);
    column->addWidget(_list, 1);
    setBody(body);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The entry for all statuses comes first and carries no value to filter by.
const QList<std::pair<QString, QString>>& DevisPage::statuses()
{
    static const QList<std::pair<QString, QString>> all =
        QList<std::pair<QString, QString>>{{QString(), QStringLiteral("Tous les statuts")}} + devisStatuses();
    return all;
}

QString DevisPage::_money(const Json& value)
{
    // Exact decimals: a half cent rounds away from zero as the displayed
    // amount does, never by a double's binary value.
    std::optional<exact::Decimal> amount = value.is_number() ? exact::Decimal::fromJson(value) : exact::Decimal::read(json::textOf(value));
    // An amount of 1250.5 minor units becomes 1251, and -1250.5 becomes -1251. A value that cannot
    // be read, or cannot be rounded to an integer, is shown as zero.
    return figures::money(amount ? amount->rounded(0).value_or(0) : 0);
}

// Joins the date, the end of validity and the title with dots. The last two are left out together
// with their separator when the validity is null or the title is blank.
QString DevisPage::metaLine(const Json& quote)
{
    QStringList parts{listDate(json::at(quote, "document_date"))};
    if (const Json& until = json::at(quote, "valid_until"); !until.is_null())
        parts.append(QStringLiteral("valable jusqu’au ") + listDate(until));
    if (const QString title = json::textOf(json::at(quote, "title")).trimmed(); !title.isEmpty())
        parts.append(title);
    return parts.join(QStringLiteral(" · "));
}

void DevisPage::openCreation() { launch(this, _create()); }

void DevisPage::fitToWidth()
{
    // The 32 is the body's left and right margin of 16 each, and the 24 below is the panel's
    // padding of 12 each; change them together with the constructor.
    const int width = body() ? body()->width() - 32 : 0;
    // A body 900 wide gives a width of 868 and an inner width of 844. If 868 reaches kPanelBreak,
    // the fields take 540 and 253, which leaves room for the gap between them; below the break
    // each takes the full inner width and they wrap. The floor of 120 covers a missing or very
    // narrow body.
    const int inner = std::max(120, width - 24);
    if (width >= kPanelBreak) {
        _search->setFixedWidth(int(inner * 0.64));
        _statusBox->setFixedWidth(int(inner * 0.30));
    } else {
        _search->setFixedWidth(inner);
        _statusBox->setFixedWidth(inner);
    }
}

// Does nothing while the list is hidden. The applied values are set before the reload starts,
// because _loadPage reads them.
void DevisPage::_refilter()
{
    if (!_list->isVisible())
        return;
    _appliedQuery = _search->text();
    _appliedStatus = _status;
    launch(this, _list->reload());
}

// Reads the applied filters, not the fields, so later pages match the first even if the user has
// typed since. The local service lives in the coroutine and stays valid across the wait.
QCoro::Task<PagedResult> DevisPage::_loadPage(int page)
{
    const DevisService service = _service;
    const Json answer = co_await service.listQuotes(_appliedQuery, _appliedStatus, page);
    co_return PagedResult::fromResponse(answer);
}

QWidget* DevisPage::_badge(const QString& status, QWidget* parent)
{
    QLabel* pill = devisCardText(devisStatusLabel(status), parent, 700);
    pill->setObjectName(QStringLiteral("devis-status-badge"));
    pill->setAlignment(Qt::AlignCenter);
    TiskrelTheme::keepFresh(pill, [pill, status] {
        QColor tone = TiskrelTheme::colors(pill).primary;
        if (status == u"accepted")
            tone = kAcceptedGreen;
        else if (status == u"rejected")
            tone = kRejectedRed;
        else if (status == u"expired")
            tone = kExpiredOrange;
        else if (status == u"sent")
            tone = kSentBlue;
        QColor fill = tone;
        // The pill's background is its text colour at 13 percent: the accepted green 2E7D32 gets
        // an alpha of 33 out of 255. That is why the fill is written with HexArgb below; the plain
        // name would drop the alpha and hide the text.
        fill.setAlphaF(0.13);
        pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 10px;"
                                           " min-height: 14px; }")
                                .arg(tone.name(), fill.name(QColor::HexArgb)));
    });
    return pill;
}

// Builds one row: icon, texts, then badge and total, then the arrow. The labels on it ignore the
// mouse so that a click on the text reaches the button.
QWidget* DevisPage::_card(const Json& quote, QWidget* parent)
{
    QPushButton* card = devisListCard(QStringLiteral("devis-card"), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(0);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("description"), 22, [](const TiskrelColors& c) { return c.primary; }, card));
    row->addSpacing(14);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Json& number = json::at(quote, "document_number");
    texts->addWidget(devisCardText(number.is_null() ? QStringLiteral("Sans numéro") : json::textOf(number), card, 700, 16));
    const Json& name = json::at(json::at(quote, "client_snapshot"), "display_name");
    auto* client = new TiskrelElidedLabel(name.is_null() ? QStringLiteral("Client non renseigné") : json::textOf(name), card);
    client->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(client);
    auto* meta = new TiskrelElidedLabel(metaLine(quote), card);
    meta->setObjectName(QStringLiteral("devis-card-meta"));
    meta->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = meta->font();
    // 12.5 logical pixels, to the nearest the font takes.
    small.setPixelSize(13);
    meta->setFont(small);
    TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
    texts->addWidget(meta);
    // The texts take all the width left over, and the client and meta lines are cut short when it
    // runs out, so the total keeps its place.
    row->addLayout(texts, 1);
    row->addSpacing(12);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(6);
    // No status, no badge: an empty pill reads as a fault.
    if (const QString status = json::text(quote, "status"); !status.isEmpty())
        trailing->addWidget(_badge(status, card), 0, Qt::AlignRight);
    QLabel* total = devisCardText(_money(json::at(quote, "total_minor")), card, 700);
    total->setObjectName(QStringLiteral("devis-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total);
    row->addLayout(trailing);
    row->addSpacing(4);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, card));
    // Comes after the whole row is filled, since the badge and the fonts count towards the height
    // it fixes.
    devisFitCard(card);

    // The id is copied out for the click handler, because the quote is only a reference and may be
    // gone by then.
    const QString id = json::text(quote, "id");
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

// The list reloads only if the editor page hands back a valid result; the reload keeps the applied
// filters, so a new quote outside them does not appear.
QCoro::Task<void> DevisPage::_create()
{
    QWidget* editor = PageRegistry::pageOrPlaceholder(QStringLiteral("DocumentEditorPage"), {{PageArg::variant, QStringLiteral("quotes")}},
                                                      {.title = QStringLiteral("Nouveau devis")});
    const QVariant saved = co_await guarded(this, pushPageForResult(this, editor));
    if (saved.isValid())
        co_await guarded(this, _list->reload());
}

// The id is taken by value because the coroutine can outlive the caller's string. The result of
// the detail page is not used.
QCoro::Task<void> DevisPage::_open(QString id)
{
    // The list stays as it is when the quote closes.
    QWidget* detail = PageRegistry::pageOrPlaceholder(QStringLiteral("DevisDetailPage"), {{PageArg::id, id}}, {.title = QStringLiteral("Devis")});
    co_await guarded(this, pushPageForResult(this, detail));
}
