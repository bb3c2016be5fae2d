/*
 * Builds and runs the declaration of an incident in four steps: place, types with photos,
 * confirmation, decision. A tap on a tile changes one member (_types, _confirmed or _decision) and
 * calls _sync, which works out from those members what the tiles show; the members are the state
 * and the tiles mirror it. _check holds a step back until its answer is there, and body() turns
 * the same members into the request. The sending is left to a free coroutine working on copies,
 * which after a send without an answer first looks for the incident among the recorded ones.
 */
#include "prevention/safety_incident_flow.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/paged_list.h"
#include "prevention/safety_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// In device-independent pixels: incidentThumbnail multiplies it by the screen's ratio, while
// _drawPhotos uses it as it is for the label's size and the close button's place.
constexpr int kIncidentThumbnail = 88;

QString incidentText(const Json& record, const char* key) { return json::textOf(json::at(record, key)); }

// The photo cropped to cover the square, with rounded corners; from its
// preview when it has one (decoding the photo here would stall the screen).
QPixmap incidentThumbnail(const SafetyPhoto& photo, qreal ratio)
{
    // Painted in the screen's real pixels: at a ratio of 2 the square is 176 by 176, so the photo
    // stays sharp.
    const int side = int(kIncidentThumbnail * ratio);
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    // Bytes that cannot be decoded give a null image, which ends as the plain grey square below.
    QImage picture = photo.preview.isNull() ? QImage::fromData(photo.bytes) : photo.preview;
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 12 * ratio, 12 * ratio);
    painter.setClipPath(clip);
    if (picture.isNull()) {
        painter.fillRect(square.rect(), QColor(0x98A2B3));
    } else {
        // The shorter side is fitted and the longer one overflows on both ends. With a side of
        // 176, a 400 by 300 photo becomes 234 by 176 and is drawn from x = -29, which centres it.
        picture = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((side - picture.width()) / 2, (side - picture.height()) / 2), picture);
    }
    painter.end();
    // Set after the painting: on a pixmap that already has its ratio the painter would scale the
    // coordinates above once more.
    square.setDevicePixelRatio(ratio);
    return square;
}

} // namespace

SafetyIncidentFlowPage::SafetyIncidentFlowPage(std::shared_ptr<SafetyService> service, SafetyPlaceForm::PositionSource locate,
                                               QWidget* parent)
    : SafetyFlowPage(std::move(service), QStringLiteral("Déclarer un incident"), QStringLiteral("Incident"),
                     {QStringLiteral("Lieu"), QStringLiteral("Incident"), QStringLiteral("Confirmation"), QStringLiteral("Décision")},
                     QStringLiteral("Enregistrer l’incident"), parent),
      _locate(std::move(locate))
{
    // The place and both text areas are made here and not in _buildSteps, which waits for the
    // lists, because place() and body() read them and can be called before.
    _place = new SafetyPlaceController(Json(), this);
    _description = new SafetyTextArea(3, 6, this);
    _description->setObjectName(QStringLiteral("safety-incident-description"));
    // Until _buildSteps gives it a place it is a child of the page outside any layout, and would
    // show in the page's corner.
    _description->hide();
    _comment = new SafetyTextArea(2, 4, this);
    _comment->setObjectName(QStringLiteral("safety-incident-comment"));
    _comment->hide();
}

SafetyIncidentFlowPage::~SafetyIncidentFlowPage() = default;

// The widgets are appended in the order of the step numbers _check uses: 0 place, 1 types and
// photos, 2 confirmation, 3 decision. Each safetyFlowStep call points column at the new step, so
// what is added next lands there.
QList<QWidget*> SafetyIncidentFlowPage::_buildSteps()
{
    QList<QWidget*> steps;
    QVBoxLayout* column = nullptr;

    QWidget* place = safetyFlowStep(column);
    const Json contact = json::at(_lists, "contact").is_object() ? json::at(_lists, "contact") : Json::object();
    const QString procedure = incidentText(contact, "incident_procedure_text");
    // The text decides whether the card is there at all; a title without a text brings up nothing,
    // and a text without a title gets the default question.
    if (!procedure.isEmpty()) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("safety-incident-procedure"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("QFrame#safety-incident-procedure { background-color: rgba(180, 83, 9, 0.08);"
                                           " border-radius: 14px; }"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 14, 16, 14);
        cardColumn->setSpacing(6);
        const QString given = incidentText(contact, "incident_procedure_title");
        QLabel* title = plainLabel(given.isEmpty() ? QStringLiteral("Que faire en cas d’incident ?") : given, card,
                                   "safety-incident-procedure-title");
        title->setWordWrap(true);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
        QLabel* text = plainLabel(procedure, card);
        text->setWordWrap(true);
        cardColumn->addWidget(title);
        cardColumn->addWidget(text);
        column->addWidget(card);
    }
    column->addWidget(safetyFlowHeading(QStringLiteral("Où s’est passé l’incident ?")));
    // The empty argument is where the LMRA passes its callback for a found position; an incident
    // looks up nothing nearby.
    column->addWidget(new SafetyPlaceForm(_place, *_service, {}, _locate));
    column->addStretch(1);
    steps.append(place);

    QWidget* what = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Que s’est-il passé ?"), QStringLiteral("Un ou plusieurs types.")));
    QVBoxLayout* types = safetyFlowList();
    for (const Json& entry : json::objectsAt(_lists, "incident_types")) {
        const QString id = safetyIdText(json::at(entry, "id"));
        // The tap keeps its own copy of id, as the loop's variable is gone by then. The object
        // name set below is also the key in _tiles, from which _sync reads the id back.
        auto* tile = new SafetyChoice(incidentText(entry, "label"), {}, false, false, std::nullopt, [this, id] {
            safetyToggle(_types, id);
            _sync();
        });
        tile->setObjectName(QStringLiteral("safety-type-") + id);
        _tiles.insert(tile->objectName(), tile);
        types->addWidget(tile);
    }
    column->addLayout(types);
    // Undoes the constructor's hide(), which Qt would otherwise respect even inside the shown
    // step.
    _description->show();
    column->addWidget(safetyLabelledArea(QStringLiteral("Explication"), _description));
    _photoBox = new QWidget;
    _photoBox->setObjectName(QStringLiteral("safety-photos"));
    new TiskrelFlowLayout(_photoBox, 10, 10);
    _addButton = new QPushButton(_photoBox);
    _addButton->setObjectName(QStringLiteral("safety-add-photos"));
    TiskrelTheme::setVariant(_addButton, QStringLiteral("outlined"));
    _addButton->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(_addButton, QStringLiteral("photo_camera"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_addButton, &QPushButton::clicked, this, [this] { launch(this, _addPhotos()); });
    column->addWidget(_photoBox);
    column->addStretch(1);
    steps.append(what);
    // Comes after _photoBox and _addButton are made: this call is what puts the button into the
    // flow layout.
    _drawPhotos();

    QWidget* confirmation = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Le signalement est-il confirmé ?"),
                                      QStringLiteral("Vous avez vérifié sur place ce qui est déclaré.")));
    QVBoxLayout* answers = safetyFlowList();
    // This helper captures by reference and is used just while the steps are built; the tap it
    // gives to a tile lives on, so that one copies yes.
    const auto answer = [&](const QString& key, const QString& title, const QString& line, const QString& tone, bool yes) {
        auto* tile = new SafetyChoice(title, line, false, true, tone, [this, yes] {
            _confirmed = yes;
            _sync();
        });
        tile->setObjectName(key);
        _tiles.insert(key, tile);
        answers->addWidget(tile);
    };
    answer(QStringLiteral("safety-confirmed-yes"), QStringLiteral("Oui, confirmé"), {}, QStringLiteral("continue"), true);
    answer(QStringLiteral("safety-confirmed-no"), QStringLiteral("Non confirmé"), QStringLiteral("À vérifier plus tard."),
           QStringLiteral("stop"), false);
    column->addLayout(answers);
    column->addStretch(1);
    steps.append(confirmation);

    QWidget* decision = safetyFlowStep(column);
    column->addWidget(safetyFlowHeading(QStringLiteral("Décision du responsable"), QStringLiteral("Peut aussi être prise plus tard.")));
    QVBoxLayout* decisions = safetyFlowList();
    const Json& given = json::at(_lists, "incident_decisions");
    if (given.is_object())
        for (auto it = given.begin(); it != given.end(); ++it) {
            // The key serves three times: as the value kept in _decision, as the tile's tone and
            // as the end of its object name.
            const QString key = QString::fromStdString(it.key());
            const QString line = key == QStringLiteral("continue_with_restrictions")
                                     ? QStringLiteral("Le responsable de la prévention est prévenu par e-mail.")
                                     : QString();
            auto* tile = new SafetyChoice(json::textOf(it.value()), line, false, true, key, [this, key] {
                _decision = key;
                _sync();
            });
            tile->setObjectName(QStringLiteral("safety-decision-") + key);
            _tiles.insert(tile->objectName(), tile);
            decisions->addWidget(tile);
        }
    // Stands for an empty _decision, with which the page starts, so _sync shows this tile selected
    // until a decision is tapped. body() then leaves responsible_decision out.
    auto* later = new SafetyChoice(QStringLiteral("Plus tard"), {}, true, true, std::nullopt, [this] {
        _decision.clear();
        _sync();
    });
    later->setObjectName(QStringLiteral("safety-decision-later"));
    _tiles.insert(later->objectName(), later);
    decisions->addWidget(later);
    column->addLayout(decisions);
    _comment->show();
    column->addWidget(safetyLabelledArea(QStringLiteral("Commentaire"), _comment));
    column->addStretch(1);
    steps.append(decision);
    return steps;
}

// _confirmed has three states: without a value it equals neither true nor false, so both answers
// stay unselected until one is tapped.
void SafetyIncidentFlowPage::_sync()
{
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        const QString& key = it.key();
        // The prefixes are cut by length: "safety-type-" has 12 characters, so "safety-type-5"
        // gives "5", and "safety-decision-" has 16. The "later" key begins with the decision
        // prefix too, so it has to be tested before it.
        bool selected = false;
        if (key.startsWith(QStringLiteral("safety-type-")))
            selected = _types.contains(key.mid(12));
        else if (key == QStringLiteral("safety-confirmed-yes"))
            selected = _confirmed == true;
        else if (key == QStringLiteral("safety-confirmed-no"))
            selected = _confirmed == false;
        else if (key == QStringLiteral("safety-decision-later"))
            selected = _decision.isEmpty();
        else if (key.startsWith(QStringLiteral("safety-decision-")))
            selected = !_decision.isEmpty() && key.mid(16) == _decision;
        if (it.value()->isSelected() != selected)
            it.value()->setSelected(selected);
    }
}

// Rebuilds the whole row after a change, so that the index held by each close button fits the
// lists again.
void SafetyIncidentFlowPage::_drawPhotos()
{
    // Photos appended before the steps exist stay in the lists and are drawn when _buildSteps
    // calls this.
    if (!_photoBox || !_addButton)
        return;
    QLayout* layout = _photoBox->layout();
    // takeAt hands over the layout's item, not its widget. Deleting the item leaves the add button
    // alive, and it goes back in as the last one after the new thumbnails.
    while (QLayoutItem* item = layout->takeAt(0)) {
        QWidget* widget = item->widget();
        delete item;
        // The tapped close button sits in one of them: they go after this turn.
        if (widget && widget != _addButton) {
            widget->hide();
            // The old thumbnail lives on until the event loop deletes it; without its name, a
            // search by object name finds the new ones alone.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
    }
    for (int i = 0; i < _photos.size(); ++i) {
        auto* thumbnail = new QLabel(_photoBox);
        thumbnail->setObjectName(QStringLiteral("safety-photo"));
        thumbnail->setFixedSize(kIncidentThumbnail, kIncidentThumbnail);
        thumbnail->setPixmap(_thumbnails.value(i));
        auto* remove = new QPushButton(thumbnail);
        remove->setObjectName(QStringLiteral("safety-photo-remove"));
        remove->setFixedSize(24, 24);
        remove->move(kIncidentThumbnail - 28, 4);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("Retirer"));
        remove->setIcon(materialIcon(QStringLiteral("close"), 16, Qt::white));
        remove->setStyleSheet(QStringLiteral("QPushButton { background-color: rgba(0, 0, 0, 0.6); border: none; border-radius: 12px; }"));
        connect(remove, &QPushButton::clicked, this, [this, i] { _removePhoto(i); });
        layout->addWidget(thumbnail);
        thumbnail->show();
    }
    layout->addWidget(_addButton);
    _addButton->setText(_photos.isEmpty() ? QStringLiteral("Ajouter des photos") : QStringLiteral("Ajouter"));
    _addButton->setVisible(_photos.size() < kMaxPhotos);
}

// _photos and _thumbnails grow together, because _drawPhotos pairs them by index. With 8 photos
// there and 4 picked, the first 2 are taken and the rest dropped.
void SafetyIncidentFlowPage::_appendPhotos(const QList<SafetyPhoto>& picked)
{
    const qreal ratio = devicePixelRatioF();
    for (const SafetyPhoto& photo : picked) {
        if (_photos.size() >= kMaxPhotos)
            break;
        _photos.append(photo);
        _thumbnails.append(incidentThumbnail(photo, ratio));
    }
    _drawPhotos();
}

// Takes the entry out of both lists, or they would no longer match by index; an index outside them
// changes nothing.
void SafetyIncidentFlowPage::_removePhoto(int index)
{
    if (index < 0 || index >= _photos.size())
        return;
    _photos.removeAt(index);
    _thumbnails.removeAt(index);
    _drawPhotos();
}

QCoro::Task<void> SafetyIncidentFlowPage::_addPhotos()
{
    // Each photo shows as soon as it is made; the files beyond the places left are not read.
    SafetyPhotoReady ready = [this](const SafetyPhoto& photo) { _appendPhotos({photo}); };
    // The places left are counted as the picking starts, 7 with 3 photos there, and _appendPhotos
    // checks the limit again as photos arrive. The list this task returns is not used, since ready
    // has already added the photos.
    QCoro::Task<QList<SafetyPhoto>> picking = pickSafetyPhotos(this, std::nullopt, kMaxPhotos - _photos.size(), std::move(ready));
    co_await guarded(this, std::move(picking));
}

// Gives the message that keeps the user on the step, or nothing to let them go on. In step 2 a
// "no" passes, only a missing answer does not; step 3 asks for nothing, as the decision can wait.
std::optional<QString> SafetyIncidentFlowPage::_check(int step) const
{
    switch (step) {
    case 0:
        if (!_place->complete())
            return QStringLiteral("Renseignez le client et l’adresse.");
        break;
    case 1:
        if (_types.isEmpty())
            return QStringLiteral("Choisissez au moins un type d’incident.");
        break;
    case 2:
        if (!_confirmed)
            return QStringLiteral("Indiquez si le signalement est confirmé.");
        break;
    default:
        break;
    }
    return std::nullopt;
}

Json SafetyIncidentFlowPage::body() const
{
    Json body = _place->toJson();
    Json types = Json::array();
    for (const QString& id : _types)
        types.push_back(id.toStdString());
    body["type_ids"] = std::move(types);
    body["description"] = _description->text().trimmed().toStdString();
    // Without an answer this would go out as false; it is the check of step 2 that asks for one
    // first.
    body["report_confirmed"] = _confirmed.value_or(false);
    // Both coordinates or none. The place's one position is sent as that of the confirmation, and
    // a second time as that of the decision if one was taken.
    const bool located = _place->latitude() && _place->longitude();
    if (located) {
        body["confirmation_latitude"] = *_place->latitude();
        body["confirmation_longitude"] = *_place->longitude();
    }
    if (!_decision.isEmpty()) {
        body["responsible_decision"] = _decision.toStdString();
        if (located) {
            body["decision_latitude"] = *_place->latitude();
            body["decision_longitude"] = *_place->longitude();
        }
    }
    // Mind the keys: the comment travels as "decision", the choice itself as
    // "responsible_decision". A comment is sent even when the decision is left for later, a blank
    // one is not.
    const QString comment = _comment->text().trimmed();
    if (!comment.isEmpty())
        body["decision"] = comment.toStdString();
    return body;
}

// The page is asked for by its class name, so this code needs no header of it.
QWidget* SafetyIncidentFlowPage::_followingRoot()
{
    PageArgs args;
    args.insert(PageArg::tab, 3);
    return PageRegistry::pageOrPlaceholder(QStringLiteral("PreventionPage"), args, PageContext{QStringLiteral("Incidents")});
}

namespace {

bool sameIncident(const Json& record, const Json& sent)
{
    // The type is tested before get<bool>, which throws on anything but a boolean. The sent side
    // needs no such test, as body() always writes one.
    const Json& confirmed = json::at(record, "report_confirmed");
    return incidentText(record, "client_name") == incidentText(sent, "client_name")
        && incidentText(record, "description") == incidentText(sent, "description") && confirmed.is_boolean()
        && confirmed.get<bool>() == json::at(sent, "report_confirmed").get<bool>();
}

// After a send whose answer never came, the incident may be recorded
// already: the list is read first, and the record found there ends the send.
QCoro::Task<Json> sendIncident(WriteHandle write, std::shared_ptr<SafetyService> service, Json body, QList<SafetyPhoto> photos,
                               bool lookFirst)
{
    // The parameters are taken by value and live in the coroutine's frame, so the page may be gone
    // after the first wait.
    if (lookFirst) {
        // One request, narrowed by the client's name. If none of its records matches, the creation
        // below goes ahead as usual.
        const PagedResult recent = co_await service->incidents(1, QString(), incidentText(body, "client_name"));
        for (const Json& record : recent.items)
            if (sameIncident(record, body))
                co_return record;
    }
    co_return co_await service->createIncident(write, std::move(body), std::move(photos));
}

} // namespace

// Not a coroutine itself: the body, the photos and the flag are read during the call, while the
// page is certainly there.
QCoro::Task<Json> SafetyIncidentFlowPage::_send(WriteHandle write)
{
    return sendIncident(write, _service, body(), _photos, _sendMayBeRecorded());
}

namespace {

// Finishes at once; it exists because lookUp takes a function to run.
QCoro::Task<void> lookedUpAtTheNextSend() { co_return; }

} // namespace

// The look-up is the next send's own first step: it reads the recent
// incidents and ends the flow with the one recorded unseen, if it is there.
AfterUnknown SafetyIncidentFlowPage::_unknownSend() const { return AfterUnknown::lookUp(&lookedUpAtTheNextSend); }
