/*
 * Provides the grouped controls of a store form (address with device position, cut-off time, sales
 * journal, standing orders, delivery note) and the write that sends the form. The fields do not
 * own the values they show: a user's action calls the field's callback, the owner keeps the value
 * and gives it back through setPosition, setValue or setState, and the field redraws from it. An
 * owner that skips this last step leaves, for instance, the old cut-off on screen.
 */
#include "gestion/stores/store_form_fields.h"

#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/widgets/time_picker.h"
#include "core/widgets/form_fields.h"
#include "gestion/services/store_record.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* storeFieldText(const QString& text, QWidget* parent, const char* key = nullptr, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    // Without this Qt guesses the format from the content, and a text that looks like markup would
    // be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    if (secondary)
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// A tappable list row: an icon, a title and a subtitle (the subtitle label is returned).
QPushButton* storeFieldRow(const QString& icon, const QString& title, const char* key, QLabel** subtitle, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(QString::fromLatin1(key));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // A push button is as high as its own text, and the theme's sheet sets
    // its minimum: the row's own sheet keeps its minimum, and the row grows
    // to the height its two lines need.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; min-height: 52px; }"));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    line->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = storeFieldText(title, row);
    // Both labels let the mouse through, so a press on the text lands on the row's button.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    *subtitle = storeFieldText(QString(), row, nullptr, true);
    (*subtitle)->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(*subtitle);
    line->addLayout(texts, 1);
    return row;
}

} // namespace

// ---- address

StoreAddressField::StoreAddressField(QPlainTextEdit* field, bool required, std::optional<StorePosition> position, OnPosition onPosition,
                                     bool located, QWidget* parent)
    : QWidget(parent), _field(field), _required(required), _position(position), _onPosition(std::move(onPosition)), _located(located)
{
    setObjectName(QStringLiteral("store-address"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _field->setObjectName(QStringLiteral("store-address-field"));
    // A plain text edit would otherwise insert a tab character instead of moving to the next
    // field.
    _field->setTabChangesFocus(true);
    // Two lines of text plus 30 pixels: a line spacing of 17 gives a height of 64.
    _field->setFixedHeight(_field->fontMetrics().lineSpacing() * 2 + 30);
    _decorated = tiskrelInputDecoration(_field, {.label = required ? QStringLiteral("Adresse") : QStringLiteral("Adresse (facultatif)"),
                                                 .hintText = QStringLiteral("Rue, numéro, code postal, ville")});
    column->addWidget(_decorated);
    // A typed address is placed again by the backend.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        // Only the first edit after a fix reports: once the owner has handed the empty position
        // back, _position is empty and later keystrokes do nothing.
        if (_position && _onPosition)
            _onPosition(std::nullopt);
    });
    // Only a required address gets a status line and a locate button. For an optional one neither
    // is created, which is why _redraw leaves early.
    if (_required) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        _status = storeFieldText(QString(), this, "store-address-status", true);
        line->addWidget(_status, 1);
        _locateButton = new QPushButton(QStringLiteral("Ma position"), this);
        _locateButton->setObjectName(QStringLiteral("store-address-locate"));
        tiskrelSetButtonIcon(_locateButton, QStringLiteral("my_location"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(_locateButton, &QPushButton::clicked, this, &StoreAddressField::_locate);
        line->addWidget(_locateButton);
        column->addLayout(line);
    }
    _redraw();
}

void StoreAddressField::setPosition(std::optional<StorePosition> position)
{
    _position = position;
    _redraw();
}

void StoreAddressField::setLocated(bool located)
{
    _located = located;
    _redraw();
}

// Spaces alone count as empty. An optional address is accepted whatever it holds.
QString StoreAddressField::_validate(const QString& text, bool required)
{
    return required && text.trimmed().isEmpty() ? QStringLiteral("Obligatoire pour un point de vente") : QString();
}

// The error text is set in both cases, so a corrected address also clears the old message.
bool StoreAddressField::validate()
{
    const QString error = _validate(_field->toPlainText(), _required);
    _decorated->setErrorText(error);
    return error.isEmpty();
}

// A figure for which checked::rounded gives no whole number is shown as a question mark, so the
// status message can still be built.
QString StoreAddressField::_accuracyText(double metres)
{
    const std::optional<qint64> whole = checked::rounded(metres);
    return whole ? QString::number(*whole) : QStringLiteral("?");
}

// The first match wins: the outcome of the last locating attempt, then a position held, then
// coordinates the record already had. The final text is for a store with none of these. The
// message stays until _locateTask starts again.
QString StoreAddressField::statusText() const
{
    if (_message)
        return *_message;
    if (_position)
        return QStringLiteral("Position de l’appareil enregistrée.");
    if (_located)
        return QStringLiteral("Situé sur la carte.");
    return QStringLiteral("L’adresse est placée sur la carte à l’enregistrement.");
}

void StoreAddressField::_redraw()
{
    if (!_required)
        return;
    _status->setText(statusText());
    _locateButton->setEnabled(!_locating);
    _locateButton->setText(_locating ? QStringLiteral("Localisation…") : QStringLiteral("Ma position"));
}

// Ignores a second call while a search is running; _redraw also disables the button for that time.
void StoreAddressField::_locate()
{
    if (_locating)
        return;
    launch(this, _locateTask());
}

// Asks the device for its position and reports it through _onPosition. The old message is dropped
// and _locating set before the wait, so the redraw shows the button as busy.
QCoro::Task<void> StoreAddressField::_locateTask()
{
    _message.reset();
    _locating = true;
    _redraw();
    GeoPosition found;
    try {
        found = co_await guarded(this, Geolocation::currentPosition(int(kStorePositionLimit.ms())));
    } catch (const Cancelled&) {
        // A cancellation is not a refusal: it goes on to the caller without a message.
        throw;
    } catch (const std::exception&) {
        // Refused, service off, no fix in time: the backend places the address.
        _message = QStringLiteral("Position refusée ou indisponible : l’adresse sera placée sur la carte.");
        _locating = false;
        _redraw();
        co_return;
    }
    // Message and flag are set before the callback because the owner answers with setPosition,
    // which redraws at once and must find the new text and an idle button. The redraw at the end
    // covers an owner that does not answer.
    _message = QStringLiteral("Position de l’appareil enregistrée (précision ") + _accuracyText(found.accuracy) + QStringLiteral(" m).");
    _locating = false;
    if (_onPosition)
        _onPosition(StorePosition{found.latitude, found.longitude});
    _redraw();
}

// ---- cut-off

StoreCutoffField::StoreCutoffField(std::optional<QString> value, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    QPushButton* row = storeFieldRow(QStringLiteral("schedule"), QStringLiteral("Clôture des commandes"), "store-cutoff", &_subtitle, this);
    _subtitle->setObjectName(QStringLiteral("store-cutoff-label"));
    connect(row, &QPushButton::clicked, this, [this] { launch(this, _pick()); });
    line->addWidget(row, 1);
    _clear = new QPushButton(this);
    _clear->setObjectName(QStringLiteral("store-cutoff-clear"));
    _clear->setToolTip(QStringLiteral("Pas de commande globale"));
    _clear->setAccessibleName(QStringLiteral("Pas de commande globale"));
    TiskrelTheme::setVariant(_clear, QStringLiteral("icon"));
    tiskrelSetButtonIcon(_clear, QStringLiteral("close"), 18, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (_onChanged)
            _onChanged(std::nullopt);
    });
    line->addWidget(_clear);
    setValue(std::move(value));
}

// None and an empty text both count as no cut-off for the clear button, which is then hidden.
void StoreCutoffField::setValue(std::optional<QString> value)
{
    _value = std::move(value);
    _subtitle->setText(store::timeLabel(_value));
    _clear->setVisible(_value && !_value->isEmpty());
}

QString StoreCutoffField::label() const { return _subtitle->text(); }

QCoro::Task<void> StoreCutoffField::_pick()
{
    // The picker may return no time; nothing is reported then and the current cut-off stays.
    const std::optional<QTime> picked =
        co_await guarded(this, pickTime(this, QStringLiteral("Clôture des commandes"), store::pickerStart(_value, QTime(18, 0)), QStringLiteral("store-time")));
    if (picked && _onChanged)
        _onChanged(store::timeText(*picked));
}

// ---- journal

StoreJournalField::StoreJournalField(QList<Json> journals, QString mode, QString code, OnText onMode, OnText onCode, QWidget* parent)
    : QWidget(parent), _onMode(std::move(onMode)), _onCode(std::move(onCode))
{
    setObjectName(QStringLiteral("store-journal"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    setState(std::move(journals), std::move(mode), std::move(code));
}

// Rebuilds the whole field from the three values. Nothing of the former state is kept, so the
// owner passes all three each time.
void StoreJournalField::setState(QList<Json> journals, QString mode, QString code)
{
    _journals = std::move(journals);
    _mode = std::move(mode);
    _code = std::move(code);
    _redraw();
}

// Only "existing" needs a code: "existing" with an empty code gives the error, "default" with an
// empty code passes.
QString StoreJournalField::_validate(const QString& mode, const QString& code)
{
    return mode == u"existing" && code.isEmpty() ? QStringLiteral("Choisissez un journal") : QString();
}

void StoreJournalField::_redraw()
{
    // The old widgets go through deleteLater because this can run inside the click of one of them:
    // a segment calls _onMode, the owner answers with setState, and that leads here. Deleting the
    // button at once would destroy the sender of a signal still being delivered. Hiding keeps it
    // off screen until then. The layout item does not own its widget and is deleted directly.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _column->addWidget(storeFieldText(QStringLiteral("Journal de vente"), this));
    auto* segments = new QWidget(this);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QList<QPair<QString, QString>> entries{{QStringLiteral("create"), QStringLiteral("Nouveau")}};
    // "existing" is also offered with an empty list when it is the current mode, so a store that
    // has a journal shows its segment checked before the journals are read.
    if (!_journals.isEmpty() || _mode == u"existing")
        entries.append({QStringLiteral("existing"), QStringLiteral("Existant")});
    entries.append({QStringLiteral("default"), QStringLiteral("Par défaut")});
    for (const auto& [value, label] : entries) {
        auto* segment = new QPushButton(label, segments);
        segment->setObjectName(QStringLiteral("store-journal-") + value);
        segment->setCheckable(true);
        segment->setChecked(_mode == value);
        TiskrelTheme::setVariant(segment, QStringLiteral("tab"));
        // value refers to an element of the local list, which is gone when the click comes; the
        // handler needs its own copy.
        const QString chosen = value;
        connect(segment, &QPushButton::clicked, this, [this, chosen] {
            if (_onMode)
                _onMode(chosen);
        });
        row->addWidget(segment);
    }
    row->addStretch(1);
    _column->addWidget(segments);
    if (_mode == u"existing") {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("store-journal-code"));
        // The blank entry at index 0 means no journal chosen. It stays selected when _code is
        // empty or not in the list.
        box->addItem(QString(), QString());
        int current = 0;
        for (const Json& journal : _journals) {
            const QString code = json::text(journal, "establishment_code");
            // The entry just added is the last one: for the second journal the count is 3, so its
            // index is 2.
            box->addItem(json::text(journal, "label") + QStringLiteral(" · ") + code, code);
            if (!_code.isEmpty() && code == _code)
                current = box->count() - 1;
        }
        box->setCurrentIndex(current);
        // activated comes only from the user, so setting the index from code reports nothing.
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            if (_onCode)
                _onCode(box->itemData(index).toString());
        });
        _column->addWidget(tiskrelInputDecoration(box, {.label = QStringLiteral("Journal")}));
    } else {
        _column->addWidget(storeFieldText(_mode == u"create" ? QStringLiteral("Tickets, factures et notes de crédit numérotés à part, au code du magasin.")
                                                           : QStringLiteral("Numérotation partagée avec les autres magasins."),
                                          this, "store-journal-hint", true));
    }
}

// ---- standing orders

StoreRecurringClientField::StoreRecurringClientField(QList<Json> clients, std::optional<qint64> chosen, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _box = new QComboBox(this);
    _box->setObjectName(QStringLiteral("store-recurring-client"));
    connect(_box, &QComboBox::activated, this, [this](int index) {
        if (!_onChanged)
            return;
        // "Aucune" is added without data, so its id is invalid and is reported as none.
        const QVariant id = _box->itemData(index);
        _onChanged(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
    });
    column->addWidget(tiskrelInputDecoration(_box, {.label = QStringLiteral("Commandes types du magasin")}));
    column->addWidget(storeFieldText(QStringLiteral("Ses commandes types entrent dans la commande globale."), this, nullptr, true));
    setState(std::move(clients), chosen);
}

// Refills the list and selects the entry of chosen. An id that is not in the list shows "Aucune",
// but this is not reported, so the owner's value stays.
void StoreRecurringClientField::setState(QList<Json> clients, std::optional<qint64> chosen)
{
    _clients = std::move(clients);
    // Emptying and refilling the box moves its current index; the blocker keeps these steps
    // silent.
    const QSignalBlocker block(_box);
    _box->clear();
    _box->addItem(QStringLiteral("Aucune"));
    int current = 0;
    for (const Json& client : _clients) {
        const std::optional<qint64> id = store::idOf(json::at(client, "id"));
        // A client without a usable id could not be reported when chosen, so it is left out.
        if (!id)
            continue;
        _box->addItem(json::text(client, "name"), *id);
        if (chosen == id)
            current = _box->count() - 1;
    }
    _box->setCurrentIndex(current);
}

// ---- delivery note

StoreDeliveryNoteFields::StoreDeliveryNoteFields(bool automatic, std::optional<QString> time, QLineEdit* email, OnFlag onFlag, OnTime onTime,
                                                 QWidget* parent)
    : QWidget(parent), _onFlag(std::move(onFlag)), _onTime(std::move(onTime))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _switch = new QCheckBox(QStringLiteral("Bon de livraison automatique"), this);
    _switch->setObjectName(QStringLiteral("store-delivery-auto"));
    // This listens to clicked and not toggled: setChecked in _redraw would emit toggled and call
    // the owner again for its own change.
    connect(_switch, &QCheckBox::clicked, this, [this](bool on) {
        if (_onFlag)
            _onFlag(on);
    });
    column->addWidget(_switch);
    column->addWidget(storeFieldText(QStringLiteral("Créé et envoyé chaque jour de livraison."), this, nullptr, true));
    _details = new QWidget(this);
    auto* details = new QVBoxLayout(_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    QPushButton* row = storeFieldRow(QStringLiteral("schedule_send"), QStringLiteral("Heure d’envoi"), "store-delivery-time", &_timeLabel, _details);
    _timeLabel->setObjectName(QStringLiteral("store-delivery-time-label"));
    connect(row, &QPushButton::clicked, this, [this] { launch(this, _pick()); });
    details->addWidget(row);
    // The owner supplies this edit and reads its text directly, so no callback reports the e-mail;
    // here it is only named and placed.
    email->setObjectName(QStringLiteral("store-delivery-email"));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    details->addWidget(tiskrelInputDecoration(email, {.label = QStringLiteral("E-mail du destinataire"), .hintText = QStringLiteral("livraisons@exemple.be")}));
    details->addWidget(storeFieldText(QStringLiteral("Par défaut, l’e-mail de la fiche client."), _details, nullptr, true));
    column->addWidget(_details);
    setState(automatic, std::move(time));
}

void StoreDeliveryNoteFields::setState(bool automatic, std::optional<QString> time)
{
    _automatic = automatic;
    _time = std::move(time);
    _redraw();
}

QString StoreDeliveryNoteFields::timeLabel() const { return _timeLabel->text(); }

// Time and recipient are shown only with automatic sending on; hiding them leaves _time as it is.
// An empty time counts as not chosen.
void StoreDeliveryNoteFields::_redraw()
{
    _switch->setChecked(_automatic);
    _details->setVisible(_automatic);
    _timeLabel->setText(_time && !_time->isEmpty() ? store::timeLabel(_time) : QStringLiteral("À choisir"));
}

QCoro::Task<void> StoreDeliveryNoteFields::_pick()
{
    const std::optional<QTime> picked =
        co_await guarded(this, pickTime(this, QStringLiteral("Envoi du bon de livraison"), store::pickerStart(_time, QTime(6, 0)), QStringLiteral("store-time")));
    if (picked && _onTime)
        _onTime(store::timeText(*picked));
}

// Shared by creation and edit, with create choosing the call. The parameters are taken by value
// because the coroutine can suspend; the form can be moved since only one of the two calls runs.
QCoro::Task<void> storeWrite(WriteHandle write, GestionService service, Json form, bool create)
{
    if (create)
        co_await service.createStore(write, std::move(form));
    else
        co_await service.updateStore(write, std::move(form));
}
