/*
 * Lets the user pick a message's recipient, either from a directory search or as free text. A
 * keystroke goes through _typed(), which starts a delay timer; the timer launches _runSearch(),
 * whose answer fills _results; a tap on a row calls choose(). The steps share _recipient, _results
 * and _counter, and whatever makes a search obsolete increments _counter so that its answer is
 * dropped. The widgets are built once, then _redraw() derives visibility, texts and result rows
 * from the state, so a change of state must be followed by a call to it. Listeners hear of a new
 * recipient through changed().
 */
#include "communication/communication_recipient_section.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The field has no separate label: the same text serves as placeholder and as accessible name, so
// a screen reader still announces it once the placeholder is gone.
QLineEdit* recipientField(const QString& key, const QString& label)
{
    auto* field = new QLineEdit;
    field->setObjectName(key);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    return field;
}

QColor secondaryInk(const TiskrelColors& colors) { return colors.onSurfaceVariant; }

} // namespace

// Holds the service by pointer, so the service must still exist whenever a search starts. Each
// search then works on its own copy.
CommunicationRecipientSection::CommunicationRecipientSection(const CommunicationService* service, QWidget* parent)
    : QWidget(parent), _service(service), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("composer-recipient"));
    _timer->setSingleShot(true);
    // _counter is read when the timer fires, so the search carries the number that the last
    // keystroke gave it.
    connect(_timer, &QTimer::timeout, this, [this] { launch(this, _runSearch(_counter, _pendingType, _pendingText)); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    _chips = new QWidget;
    auto* chipRow = new TiskrelFlowLayout(_chips, 8, 8);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [value, label] : recipientTypes()) {
        auto* chip = new TiskrelChoiceChip(label);
        chip->setObjectName(QStringLiteral("composer-recipient-type-") + value);
        chip->setSelected(value == _recipient.type);
        // The handler keeps its own copy of the type, because the loop's binding ends with the
        // pass.
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, type = value] { chooseType(type); });
        chipRow->addWidget(chip);
        // Chips are kept in the order of recipientTypes(); _redraw() pairs the two lists by index.
        _chipList << chip;
    }
    column->addWidget(_chips);

    _fixedLine = plainLabel(QString(), nullptr, "composer-recipient-fixed");
    TiskrelTheme::setTextRole(_fixedLine, QStringLiteral("secondary"));
    column->addWidget(_fixedLine);

    _freeFields = new QWidget;
    auto* freeRow = new QHBoxLayout(_freeFields);
    freeRow->setContentsMargins(0, 0, 0, 0);
    freeRow->setSpacing(12);
    _freeName = recipientField(QStringLiteral("composer-recipient-name"), QStringLiteral("Nom"));
    _freeAddress = recipientField(QStringLiteral("composer-recipient-address"), QStringLiteral("E-mail ou téléphone"));
    _freeAddress->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Free text is stored as typed, without trimming. chooseType() leaves it alone, so it is still
    // there when the user goes to another type and comes back to "Autre".
    connect(_freeName, &QLineEdit::textChanged, this, [this](const QString& text) {
        _recipient.freeName = text;
        emit changed();
    });
    connect(_freeAddress, &QLineEdit::textChanged, this, [this](const QString& text) {
        _recipient.freeAddress = text;
        emit changed();
    });
    freeRow->addWidget(_freeName, 1);
    freeRow->addWidget(_freeAddress, 1);
    column->addWidget(_freeFields);

    _searchBox = new QWidget;
    auto* searchRow = new QHBoxLayout(_searchBox);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(8);
    _search = recipientField(QStringLiteral("composer-recipient-search"), QStringLiteral("Rechercher dans l’annuaire"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [this, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(_search).onSurfaceVariant));
    });
    connect(_search, &QLineEdit::textChanged, this, &CommunicationRecipientSection::_typed);
    searchRow->addWidget(_search, 1);
    _spinner = tiskrelBusyBar(this, "composer-recipient-spinner");
    _spinner->setFixedWidth(28);
    searchRow->addWidget(_spinner);
    column->addWidget(_searchBox);

    _card = new QFrame;
    _card->setObjectName(QStringLiteral("composer-recipient-card"));
    TiskrelTheme::setRole(_card, QStringLiteral("softCard"));
    auto* cardRow = new QHBoxLayout(_card);
    cardRow->setContentsMargins(12, 10, 8, 10);
    cardRow->setSpacing(12);
    cardRow->addWidget(new TiskrelIconLabel(QStringLiteral("account_circle"), 32, secondaryInk));
    auto* cardText = new QVBoxLayout;
    cardText->setSpacing(2);
    _cardName = plainLabel(QString(), nullptr, "composer-recipient-card-name");
    _cardName->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    // An address is one long word: cut with an ellipsis rather than widen the card.
    _cardLine = new TiskrelElidedLabel;
    _cardLine->setObjectName(QStringLiteral("composer-recipient-card-line"));
    TiskrelTheme::setTextRole(_cardLine, QStringLiteral("secondary"));
    cardText->addWidget(_cardName);
    cardText->addWidget(_cardLine);
    cardRow->addLayout(cardText, 1);
    auto* change = new QToolButton;
    change->setObjectName(QStringLiteral("composer-recipient-change"));
    change->setToolTip(QStringLiteral("Changer"));
    change->setAccessibleName(QStringLiteral("Changer"));
    tiskrelSetButtonIcon(change, QStringLiteral("close"), 18, secondaryInk);
    // The selection goes first, so that _typed(), which clear() triggers on a filled field,
    // already sees none. It also cancels a waiting search. A field that was already empty sends no
    // signal, hence the redraw and changed() here as well.
    connect(change, &QToolButton::clicked, this, [this] {
        _recipient.selected.reset();
        _search->clear();
        _redraw();
        emit changed();
    });
    cardRow->addWidget(change);
    column->addWidget(_card);

    _resultBox = new QScrollArea;
    _resultBox->setObjectName(QStringLiteral("composer-recipient-results"));
    _resultBox->setWidgetResizable(true);
    _resultBox->setMaximumHeight(250);
    _resultBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    _resultRows = new QVBoxLayout(rows);
    _resultRows->setContentsMargins(0, 0, 0, 0);
    _resultRows->setSpacing(0);
    _resultBox->setWidget(rows);
    column->addWidget(_resultBox);

    _empty = plainLabel(QStringLiteral("Aucun résultat. Utilisez « Autre » pour saisir un contact libre."), nullptr,
                        "composer-recipient-empty");
    _empty->setWordWrap(true);
    TiskrelTheme::setTextRole(_empty, QStringLiteral("secondary"));
    column->addWidget(_empty);

    _redraw();
}

CommunicationRecipientSection::~CommunicationRecipientSection()
{
    _timer->stop();
    ++_counter;
}

// The portal has a text of its own and is tested before the wider notification check; a channel
// that matches neither gets the general text.
QString CommunicationRecipientSection::subtitle() const
{
    if (_channel == u"portal")
        return QStringLiteral("Le client verra la notification dans son Portail.");
    if (isNotificationChannel(_channel))
        return QStringLiteral("Le collaborateur verra la notification dans TIskreL et My Tiskrel.");
    return QStringLiteral("Client, fournisseur, collaborateur ou contact libre.");
}

// Changes the display alone: the recipient stays and changed() is not emitted. A caller that needs
// another recipient type for the channel also calls chooseType().
void CommunicationRecipientSection::setChannel(const QString& channel)
{
    _channel = channel;
    _redraw();
}

// Choosing the current type again changes nothing, so the selection and the search text stay.
// Another type drops the selection, the results and both waiting and running searches, since they
// belong to the former type.
void CommunicationRecipientSection::chooseType(const QString& type)
{
    if (type == _recipient.type)
        return;
    _timer->stop();
    ++_counter;
    _recipient.type = type;
    _searching = false;
    _recipient.selected.reset();
    _results.clear();
    // Keeps _typed() quiet while the field is cleared by code; otherwise it would redraw and emit
    // changed() once more in the middle of this change.
    _settingText = true;
    _search->clear();
    _settingText = false;
    _redraw();
    emit changed();
}

// Takes the entry by value, so that it stays valid while _results is cleared. The chosen name is
// written into the search field, and _typed() later compares the field with it.
void CommunicationRecipientSection::choose(Json entry)
{
    _timer->stop();
    ++_counter;
    _searching = false;
    _search->clearFocus();
    _recipient.selected = entry;
    _results.clear();
    _settingText = true;
    _search->setText(json::text(entry, "name"));
    _settingText = false;
    _redraw();
    emit changed();
}

void CommunicationRecipientSection::_typed(const QString& text)
{
    if (_settingText)
        return;
    _timer->stop();
    ++_counter;
    const QString trimmed = text.trimmed();
    // Editing the name undoes the choice. With "Dupont" chosen, "Dupon" resets it, while "Dupont "
    // keeps it because the text is compared trimmed.
    if (_recipient.selected && trimmed != json::text(*_recipient.selected, "name"))
        _recipient.selected.reset();
    // Two characters after trimming are the minimum: " a " counts as one and empties the list,
    // "ab" starts the delay. _searching is set before the request leaves, so the spinner covers
    // the delay too and the empty line stays hidden meanwhile. Former results remain until the new
    // answer.
    if (trimmed.size() >= 2 && _recipient.type != u"other") {
        _searching = true;
        _pendingType = _recipient.type;
        _pendingText = trimmed;
        _timer->start(kRecipientSearchDelay.value());
    } else {
        _results.clear();
        _searching = false;
    }
    _redraw();
    emit changed();
}

// The arguments are copies held in the coroutine's frame, so later keystrokes may overwrite
// _pendingType and _pendingText while the request runs.
QCoro::Task<void> CommunicationRecipientSection::_runSearch(int counter, QString type, QString text)
{
    const CommunicationService service = *_service;
    QList<Json> found;
    bool failed = false;
    try {
        const Json answer = co_await guarded(this, service.recipients(type, text));
        for (const Json& entry : json::listAt(answer, "data"))
            if (entry.is_object())
                found.append(entry);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Silent: the empty line says what to do.
        failed = true;
    }
    // Drops a superseded answer. If "du" runs as search 4 and "dup" raises the counter to 5, the
    // answer to 4 returns here and leaves _searching to search 5.
    if (counter != _counter)
        co_return;
    if (!failed && _search->text().trimmed() != text)
        co_return;
    _results = failed ? QList<Json>() : found;
    _searching = false;
    _redraw();
}

// Brings every part in line with the state; it may be called at any time and does not emit
// changed().
void CommunicationRecipientSection::_redraw()
{
    const bool notification = isNotificationChannel(_channel);
    const bool other = _recipient.type == u"other";
    _chips->setVisible(!notification);
    for (int i = 0; i < _chipList.size(); ++i)
        _chipList[i]->setSelected(recipientTypes()[i].first == _recipient.type);
    _fixedLine->setVisible(notification);
    _fixedLine->setText(_channel == u"portal" ? QStringLiteral("Client · Portail client") : QStringLiteral("Collaborateur · TIskreL / My Tiskrel"));
    _freeFields->setVisible(other);
    _searchBox->setVisible(!other);
    _spinner->setVisible(!other && _searching);

    // The card gives way while results are listed, so that a new search over an existing choice
    // shows its rows. Its labels keep their old text when nothing is selected, which is harmless
    // as the card is hidden then.
    _card->setVisible(!other && _recipient.selected && _results.isEmpty());
    if (_recipient.selected) {
        _cardName->setText(json::text(*_recipient.selected, "name"));
        _cardLine->setText(recipientDetails(*_recipient.selected));
        _cardLine->setVisible(!_cardLine->text().isEmpty());
    }

    // Later: the row that was tapped is one of them.
    while (QLayoutItem* item = _resultRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // The old row lives on until the event loop deletes it. Without its name, a lookup by
            // object name finds the new row of the same index instead.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt() hands over the layout item but not its widget, so the two are disposed of
        // separately.
        delete item;
    }
    for (int i = 0; i < _results.size(); ++i) {
        const Json entry = _results[i];
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            _resultRows->addWidget(divider);
        }
        auto* row = new TapFrame([this, entry] { choose(entry); });
        row->setObjectName(QStringLiteral("composer-recipient-result-%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("person_outline"), 20, secondaryInk));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(plainLabel(json::text(entry, "name")));
        auto* details = new TiskrelElidedLabel(recipientDetails(entry));
        TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
        text->addWidget(details);
        line->addLayout(text, 1);
        _resultRows->addWidget(row);
        // Shown at once, so that the size hint read below counts the row; layouts leave hidden
        // widgets out.
        row->show();
    }
    _resultBox->setVisible(!other && !_results.isEmpty());
    // The box fits its rows up to 250 pixels: a content hint of 120 gives 122, one of 400 gives
    // 250 and the rest scrolls.
    if (!_results.isEmpty())
        _resultBox->setFixedHeight(std::min(250, _resultBox->widget()->sizeHint().height() + 2));

    // The hint appears when a search has ended with nothing, or failed: enough text, no search
    // pending, no rows and no choice.
    _empty->setVisible(!other && _search->text().trimmed().size() >= 2 && !_searching && _results.isEmpty() && !_recipient.selected);
}
