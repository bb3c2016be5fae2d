/*
 * Keeps the place of a safety record (five texts and an optional position) and the form that edits
 * it. The controller owns the values: typing writes them through setText, and textChanged carries
 * changes made in code back to the fields. The locate button runs _locate, which stores the
 * device's position, asks the service for its address and fills the blank address fields before it
 * calls the form's callback. The form keeps a plain pointer to the controller, so the controller
 * must live as long as the form is in use.
 */
#include "prevention/safety_place.h"

#include "core/utils/checked_number.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/form_fields.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString safetyPlaceText(const Json& record, const QString& key)
{
    return json::textOf(json::at(record, key.toUtf8().constData()));
}

// A JSON number is required: text such as "50.8" gives none, so the position stays unknown instead
// of being read as zero.
std::optional<double> safetyPlaceNumber(const Json& record, const char* key)
{
    const Json& value = json::at(record, key);
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// Words capitalised as they are typed: the first letter of each word.
class SafetyCapitalisedEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Looks at the key's text before QLineEdit does and takes over for one lower-case letter at
    // the start of a word. After "Jean-" a typed "p" goes in as "P", while after "Je" it is left
    // to the base class, as are shortcuts and control keys.
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString typed = event->text();
        if (typed.size() == 1 && typed.at(0).isLower()) {
            // The typed letter replaces a selection, so the word start is judged from the text
            // before the selection; the cursor may stand at its far end.
            const QString before = text().left(hasSelectedText() ? selectionStart() : cursorPosition());
            if (before.isEmpty() || before.back().isSpace() || before.back() == u'-') {
                insert(typed.toUpper());
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The button's icon while locating: a small ring.
QIcon safetyRingIcon(const QColor& color)
{
    QPixmap ring(36, 36);
    // The ratio is set before the painter opens, so the drawing uses logical units: 36 pixels at
    // ratio 2 make an 18 unit icon, the size asked for the one it takes turns with.
    ring.setDevicePixelRatio(2);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree. The arc starts at the top (90) and runs 270
    // degrees clockwise, which leaves the upper left quarter open.
    painter.drawArc(QRectF(2, 2, 14, 14), 90 * 16, -270 * 16);
    return QIcon(ring);
}

} // namespace

QCoro::Task<std::optional<GeoPosition>> safetyPosition()
{
    co_return co_await Geolocation::positionOrNone(kSafetyPositionLimit.value());
}

// An accuracy of 12.5 gives "± 13 m". One that is not finite, or that cannot be rounded to a whole
// number, is shown as 0.
QString safetyPositionMessage(double accuracy)
{
    // std::round halves away from zero.
    const qint64 metres = std::isfinite(accuracy) ? checked::rounded(accuracy).value_or(0) : 0;
    return QStringLiteral("Position enregistrée (± %1 m).").arg(metres);
}

const QStringList& SafetyPlaceController::textKeys()
{
    static const QStringList keys{QStringLiteral("client_name"), QStringLiteral("street"), QStringLiteral("street_number"),
                                  QStringLiteral("postal_code"), QStringLiteral("city")};
    return keys;
}

// Each key gets an entry here, if only an empty one. setText and setIfEmpty rely on that to tell a
// blank field from an unknown key, which they ignore.
SafetyPlaceController::SafetyPlaceController(const Json& initial, QObject* parent) : QObject(parent)
{
    for (const QString& key : textKeys())
        _texts.insert(key, safetyPlaceText(initial, key));
    _latitude = safetyPlaceNumber(initial, "latitude");
    _longitude = safetyPlaceNumber(initial, "longitude");
}

// An unchanged value returns without a signal, so a write that repeats what is stored causes no
// work in the form.
void SafetyPlaceController::setText(const QString& key, const QString& value)
{
    if (!_texts.contains(key) || _texts.value(key) == value)
        return;
    _texts.insert(key, value);
    emit textChanged(key);
}

// Emits nothing, so whoever shows the position must redraw afterwards, as _locate does.
void SafetyPlaceController::setPosition(double latitude, double longitude)
{
    _latitude = latitude;
    _longitude = longitude;
}

// The street number is left out on purpose of the test: the form shows it without the star of the
// required fields.
bool SafetyPlaceController::complete() const
{
    for (const char* key : {"client_name", "street", "postal_code", "city"})
        if (_texts.value(QString::fromLatin1(key)).trimmed().isEmpty())
            return false;
    return true;
}

Json SafetyPlaceController::toJson() const
{
    Json place = Json::object();
    for (const QString& key : textKeys())
        place[key.toStdString()] = _texts.value(key).trimmed().toStdString();
    if (_latitude)
        place["latitude"] = *_latitude;
    if (_longitude)
        place["longitude"] = *_longitude;
    return place;
}

void SafetyPlaceController::fill(const Json& record)
{
    for (const QString& key : textKeys()) {
        const QString value = safetyPlaceText(record, key);
        if (!value.isEmpty())
            setText(key, value);
    }
}

// A field holding just spaces counts as blank and is overwritten. An empty value is refused, so a
// gap in a geocoded address changes nothing.
bool SafetyPlaceController::setIfEmpty(const QString& key, const QString& value)
{
    if (!_texts.contains(key) || !_texts.value(key).trimmed().isEmpty() || value.isEmpty())
        return false;
    setText(key, value);
    return true;
}

SafetyPlaceForm::SafetyPlaceForm(SafetyPlaceController* controller, const SafetyService& service, OnPosition onPosition,
                                 PositionSource positionSource, QWidget* parent)
    : QWidget(parent), _controller(controller), _service(service), _onPosition(std::move(onPosition)),
      _positionSource(std::move(positionSource))
{
    setObjectName(QStringLiteral("safety-place-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    const auto field = [this](const QString& key, const QString& label, const char* objectName, QLineEdit* edit) {
        edit->setParent(this);
        if (objectName)
            edit->setObjectName(QString::fromLatin1(objectName));
        else
            edit->setObjectName(QStringLiteral("safety-place-") + key);
        // The text is set before the connection is made, and setText does not emit textEdited in
        // any case, so filling the field sends nothing back to the controller.
        edit->setText(_controller->text(key));
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) { _controller->setText(key, text); });
        _fields.insert(key, edit);
        return tiskrelInputDecoration(edit, {.label = label});
    };

    column->addWidget(field(QStringLiteral("client_name"), QStringLiteral("Client ou lieu *"), "safety-place-client",
                            new SafetyCapitalisedEdit));

    auto* streetLine = new QHBoxLayout;
    streetLine->setSpacing(12);
    streetLine->addWidget(field(QStringLiteral("street"), QStringLiteral("Rue *"), "safety-place-street", new QLineEdit), 3);
    streetLine->addWidget(field(QStringLiteral("street_number"), QStringLiteral("N°"), nullptr, new QLineEdit), 1);
    column->addLayout(streetLine);

    auto* cityLine = new QHBoxLayout;
    cityLine->setSpacing(12);
    auto* postal = new QLineEdit;
    // This merely steers on-screen keyboards. No validator is set, so a code with letters can
    // still be typed.
    postal->setInputMethodHints(Qt::ImhDigitsOnly);
    cityLine->addWidget(field(QStringLiteral("postal_code"), QStringLiteral("Code postal *"), "safety-place-postal", postal), 1);
    cityLine->addWidget(field(QStringLiteral("city"), QStringLiteral("Localité *"), "safety-place-city", new QLineEdit), 2);
    column->addLayout(cityLine);

    auto* locateLine = new QHBoxLayout;
    locateLine->setSpacing(12);
    _locateButton = new QPushButton(QStringLiteral("Ma position"), this);
    _locateButton->setObjectName(QStringLiteral("safety-locate"));
    connect(_locateButton, &QPushButton::clicked, this, [this] {
        if (!_locating)
            launch(this, _locate());
    });
    locateLine->addWidget(_locateButton);
    _status = plainLabel(QString(), this, "safety-place-status");
    TiskrelTheme::setTextRole(_status, QStringLiteral("secondary"));
    locateLine->addWidget(_status, 1);
    column->addLayout(locateLine);

    // Texts written by the controller (fill, geocoding) reach the fields.
    connect(_controller, &SafetyPlaceController::textChanged, this, [this](const QString& key) {
        QLineEdit* edit = _fields.value(key);
        // The comparison spares the field being typed in: setting its text again would throw the
        // cursor to the end.
        if (edit && edit->text() != _controller->text(key))
            edit->setText(_controller->text(key));
    });
    TiskrelTheme::keepFresh(this, [this] { _redraw(); });
    _redraw();
}

SafetyPlaceForm::~SafetyPlaceForm() = default;

// The message of the latest search wins. Without one, a record opened with a latitude already
// reads as having its position.
QString SafetyPlaceForm::statusText() const
{
    if (_message)
        return *_message;
    return _controller->latitude() ? QStringLiteral("Position enregistrée.")
                                   : QStringLiteral("Remplit l’adresse et enregistre la position GPS.");
}

void SafetyPlaceForm::_redraw()
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    _locateButton->setEnabled(!_locating);
    if (_locating)
        _locateButton->setIcon(safetyRingIcon(colors.primary));
    else
        _locateButton->setIcon(materialIcon(QStringLiteral("my_location"), 18, colors.primary));
    _status->setText(statusText());
}

// Asks for the position, then for its address, and redraws at each change of _locating or
// _message, since _redraw reads both. The button is disabled in between, so two searches do not
// overlap.
QCoro::Task<void> SafetyPlaceForm::_locate()
{
    _locating = true;
    _message = QStringLiteral("Recherche de la position…");
    _redraw();
    // Copied into the coroutine, so the callable outlives the task made from it even if the form
    // goes away during the wait.
    const PositionSource source = _positionSource;
    // Made before the await: g++ 12 ends a temporary of a conditional inside one too early.
    QCoro::Task<std::optional<GeoPosition>> asking = source ? source() : safetyPosition();
    const std::optional<GeoPosition> position = co_await guarded(this, std::move(asking));
    if (!position) {
        _locating = false;
        _message = QStringLiteral("Position indisponible : saisissez l’adresse.");
        _redraw();
        co_return;
    }
    // Stored before the address is asked for, so a position without an address is still kept.
    _controller->setPosition(position->latitude, position->longitude);
    const SafetyService service = _service;
    QCoro::Task<std::optional<Json>> geocoding = service.geocode(position->latitude, position->longitude);
    const std::optional<Json> address = co_await guarded(this, std::move(geocoding));
    if (address)
        for (const char* key : {"street", "street_number", "postal_code", "city"})
            _controller->setIfEmpty(QString::fromLatin1(key), json::textOf(json::at(*address, key)));
    // The search ends the same way with or without an address. The callback comes last, when the
    // form already shows its final state.
    _locating = false;
    _message = safetyPositionMessage(position->accuracy);
    _redraw();
    if (_onPosition)
        _onPosition(position->latitude, position->longitude);
}
