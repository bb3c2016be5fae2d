/*
 * Shows sent messages as a filtered, paged list below a row of quota chips. A filter stores its
 * value and calls _reload(), which drops the current list and makes a new one bound to the present
 * filters; that list gets its pages from _loadPage() and its cards from _row(), and a tap on a
 * card opens the message. The quotas load once, from the constructor and apart from the list. Both
 * loads go through _serviceInUse(), so they work whether or not a service was passed in.
 */
#include "communication/communication_journal_page.h"

#include "communication/services/communication_formats.h"
#include "communication/communication_message_sheet.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/tap_frame.h"
#include "core/utils/received_formats.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QString journalRowIcon(const QString& channel)
{
    if (channel == u"sms")
        return QStringLiteral("sms");
    if (channel == u"whatsapp")
        return QStringLiteral("chat_bubble");
    // The e-mail icon also stands for any channel not named above.
    return QStringLiteral("alternate_email");
}

// The first entry carries an empty string as its data, so choosing it clears the filter through
// the same code path as a real choice. Its text doubles as the accessible name of the menu.
QComboBox* journalMenu(const QString& key, const QString& all, const QList<QPair<QString, QString>>& entries)
{
    auto* menu = new QComboBox;
    menu->setObjectName(key);
    menu->setAccessibleName(all);
    menu->addItem(all, QString());
    for (const auto& [value, label] : entries)
        menu->addItem(label, value);
    return menu;
}

} // namespace

CommunicationJournalPage::CommunicationJournalPage(std::optional<CommunicationService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Suivi des envois"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("communication-journal-page"));
    setEyebrow(QStringLiteral("Communication"));
    setIcon(QStringLiteral("forum"));

    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);

    _quotaBox = new QWidget;
    _quotaBox->setObjectName(QStringLiteral("communication-journal-quotas"));
    auto* quotaFlow = new TiskrelFlowLayout(_quotaBox, 8, 8);
    quotaFlow->setContentsMargins(0, 0, 0, 0);
    // Hidden until _drawQuotas() has at least one chip to show, so no empty band and spacing sit
    // above the filters meanwhile.
    _quotaBox->hide();
    _column->addWidget(_quotaBox);

    auto* filters = new QWidget;
    filters->setObjectName(QStringLiteral("communication-journal-filters"));
    auto* filterFlow = new TiskrelFlowLayout(filters, 10, 10);
    filterFlow->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("communication-journal-search"));
    _search->setPlaceholderText(QStringLiteral("Destinataire"));
    _search->setAccessibleName(QStringLiteral("Destinataire"));
    _search->setFixedWidth(kSearchWidth);
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The action starts with an empty icon because the colour comes from the theme: the picture is
    // drawn in this callback, which reads the colours in force when it runs.
    TiskrelTheme::keepFresh(_search, [this, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(_search).onSurfaceVariant));
    });
    // Applied on Enter only: typing alone asks nothing.
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        // Copied here and not read in _reload(): text typed but not yet confirmed has no effect
        // when one of the menus reloads the list.
        _query = _search->text();
        _reload();
    });
    filterFlow->addWidget(_search);

    _channelMenu = journalMenu(QStringLiteral("communication-journal-channel"), QStringLiteral("Tous les canaux"), communicationChannels());
    // activated comes from the user's choice and not from a change made in code. It also fires
    // when the same entry is picked again, which then reloads the list.
    connect(_channelMenu, &QComboBox::activated, this, [this](int index) {
        _channel = _channelMenu->itemData(index).toString();
        _reload();
    });
    filterFlow->addWidget(_channelMenu);
    _statusMenu = journalMenu(QStringLiteral("communication-journal-status"), QStringLiteral("Tous les statuts"), communicationStatuses());
    connect(_statusMenu, &QComboBox::activated, this, [this](int index) {
        _status = _statusMenu->itemData(index).toString();
        _reload();
    });
    filterFlow->addWidget(_statusMenu);
    _column->addWidget(filters);

    setBody(body);
    // Needs _column and the three filter values only; the quotas are launched separately, so
    // neither load waits for the other.
    _reload();
    launch(this, _loadQuotas());
}

// Makes a default service at the first use when none was given, then returns that same one on
// later calls.
CommunicationService& CommunicationJournalPage::_serviceInUse()
{
    if (!_service)
        _service.emplace();
    return *_service;
}

// A "peppol" entry describes a licence and not a daily allowance, so it is handled before the
// counters are read. Another channel reads like "SMS : 3 / 50 aujourd’hui · 2 en file".
QString CommunicationJournalPage::quotaText(const Json& entry)
{
    const QString channel = json::text(entry, "channel");
    if (channel == u"peppol")
        return QStringLiteral("Peppol : ") + peppolLicenseText(json::at(entry, "license"));
    return communicationChannelLabel(channel) + QStringLiteral(" : ") + json::text(entry, "used_today") + QStringLiteral(" / ") +
           json::text(entry, "per_day") + QStringLiteral(" aujourd’hui · ") + json::text(entry, "queued") + QStringLiteral(" en file");
}

// The date comes first and is added without a test; kind, subject and error follow only when the
// row has them, so no stray separator appears.
QString CommunicationJournalPage::rowSubtitle(const Json& row)
{
    QStringList parts{frenchDateOfIso(json::at(row, "created_at"))};
    if (const std::optional<QString> kind = json::optText(row, "kind"))
        parts << communicationKindLabel(*kind);
    for (const char* key : {"subject", "error"})
        if (const std::optional<QString> text = json::optText(row, key))
            parts << *text;
    return parts.join(QStringLiteral(" · "));
}

// French keeps the singular below two: "0 envoi", "1 envoi", "2 envois".
QString CommunicationJournalPage::countText(qint64 total)
{
    return QString::number(total) + QStringLiteral(" envoi") + (total >= 2 ? QStringLiteral("s") : QString());
}

QCoro::Task<void> CommunicationJournalPage::_loadQuotas()
{
    // A copy held in the coroutine's frame, so the call does not depend on the page's member while
    // it is suspended.
    const CommunicationService service = _serviceInUse();
    try {
        const Json answer = co_await guarded(this, service.quotas());
        // Cleared only once the answer is in: a failed request leaves through the handlers below
        // with the earlier list untouched.
        _quotas.clear();
        for (const Json& entry : json::listAt(answer, "data"))
            if (entry.is_object())
                _quotas.append(entry);
    } catch (const Cancelled&) {
        // Caught ahead of the general handler and passed on, so that a cancellation ends the
        // coroutine as one and is not taken for a failed request.
        throw;
    } catch (const std::exception&) {
        // The chips are a help: without them the page works the same.
        co_return;
    }
    _drawQuotas();
}

void CommunicationJournalPage::_drawQuotas()
{
    QLayout* flow = _quotaBox->layout();
    // Taking item 0 until none is left empties the layout. The item belongs to the caller once
    // taken and does not own its widget, so the two are released separately; deleteLater leaves
    // the widget alive until control is back in the event loop.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    int index = 0;
    for (const Json& entry : _quotas) {
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("communication-journal-quota-%1").arg(index++));
        TiskrelTheme::setRole(chip, QStringLiteral("card"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 6, 12, 6);
        row->setSpacing(6);
        // Captured by value below, because the colour callback can run again after this loop has
        // moved on.
        const bool warning = json::isTrue(entry, "warning");
        row->addWidget(new TiskrelIconLabel(warning ? QStringLiteral("warning") : QStringLiteral("speed"), 18,
                                            [warning](const TiskrelColors& c) { return warning ? c.error : c.primary; }));
        QLabel* text = plainLabel(quotaText(entry), nullptr, "communication-journal-quota-text");
        text->setWordWrap(false);
        row->addWidget(text);
        flow->addWidget(chip);
    }
    _quotaBox->setVisible(!_quotas.isEmpty());
}

// A filter change replaces the whole list instead of refilling it, so pages, scroll position and
// requests under way stay with the old one.
void CommunicationJournalPage::_reload()
{
    ++_generation;
    if (_list) {
        _column->removeWidget(_list);
        // deleteLater acts only from the event loop, so the old list is taken out of the layout
        // and hidden now; otherwise it could still show beside the new one.
        _list->hide();
        _list->deleteLater();
    }
    // The new list keeps these copies: a page it asks for later uses the filters it was made with,
    // even if the members have changed since.
    const QString query = _query;
    const QString channel = _channel;
    const QString status = _status;
    _list = new PagedList([this, query, channel, status](int page) { return _loadPage(page, query, channel, status); },
                          [this](const Json& row, QWidget* parent) { return _row(row, parent); },
                          QStringLiteral("Aucun envoi pour ces critères."), &CommunicationJournalPage::countText, 10);
    _list->setObjectName(QStringLiteral("journal-") + QString::number(_generation));
    _column->addWidget(_list, 1);
}

// The texts are taken by value, so the coroutine owns them while it waits and does not read the
// lambda's captures, which go away with the list.
QCoro::Task<PagedResult> CommunicationJournalPage::_loadPage(int page, QString query, QString channel, QString status)
{
    const CommunicationService service = _serviceInUse();
    const Json answer = co_await service.journal(channel, page, query, status);
    co_return PagedResult::fromResponse(answer);
}

QWidget* CommunicationJournalPage::_row(const Json& row, QWidget* parent)
{
    // Taken out as text and captured by value, since the tap comes long after the row reference
    // has ended. textOf accepts the id as a number as well as a string.
    const QString id = json::textOf(json::at(row, "id"));
    auto* card = new TapFrame([this, id] { _open(id); }, parent);
    card->setObjectName(QStringLiteral("communication-journal-row-") + id);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(14);
    layout->addWidget(new TiskrelIconLabel(journalRowIcon(json::text(row, "channel")), 24,
                                           [](const TiskrelColors& c) { return c.primary; }),
                      0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // The address a message went to, as it is, whatever controls it carries.
    auto* title = new TiskrelElidedLabel(plain_text::withoutBidiControls(json::text(row, "recipient")));
    title->setObjectName(QStringLiteral("communication-journal-row-title"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    texts->addWidget(title);
    auto* subtitle = new TiskrelElidedLabel(rowSubtitle(row));
    subtitle->setObjectName(QStringLiteral("communication-journal-row-subtitle"));
    // The subtitle may join a date, kind, subject and error, so it gets two lines before it is
    // cut.
    subtitle->setMaximumLines(2);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    const QString status = json::text(row, "status");
    QLabel* statusLabel = plainLabel(communicationStatusLabel(status), nullptr, "communication-journal-row-status");
    statusLabel->setWordWrap(false);
    statusLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, QFont::Bold));
    // Only "failed" is coloured, and the test is on the raw status: the label shown is a
    // translated text.
    if (status == u"failed")
        TiskrelTheme::setTextRole(statusLabel, QStringLiteral("error"));
    layout->addWidget(statusLabel, 0, Qt::AlignVCenter);
    return card;
}

// Launched and left to run: the call returns at once, and the sheet works on the page's own
// service.
void CommunicationJournalPage::_open(const QString& id)
{
    // Nothing changes here when the sheet closes.
    launch(this, showCommunicationMessage(this, _serviceInUse(), id));
}
