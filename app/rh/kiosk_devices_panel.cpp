/*
 * Draws the company's kiosks as a grid of cards and runs the two writes on them: revoking a device
 * and asking for an enrolment code. A load passes through the RhLoadArea, and _content turns its
 * answer into a whole new widget tree, so a card is replaced and not updated in place. Revoking
 * asks for confirmation, writes, then reloads; enrolling writes, then starts a separate coroutine
 * that shows the code. The grid takes its column count from the panel's columnsFor and derives its
 * height from its width, which leaves the scrolling to the column around it.
 */
#include "rh/kiosk_devices_panel.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_forms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* rhKioskText(const QString& text, const QString& key, bool muted = false)
{
    auto* label = new QLabel(text);
label->setTextFormat(Qt::PlainText);
    label->setObjectName(key);
    label->setMinimumWidth(0);
    // With the width ignored and a zero minimum, a long device name is clipped inside its card and
    // cannot push the card wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (muted)
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// Cut with an ellipsis to the label's width once it is laid out.
class RhKioskElidedLabel : public QLabel {
public:
    // Starts with the full text, because no width is known before the first layout; resizeEvent
    // then puts the cut form in its place. The whole text stays within reach through the tooltip
    // and fullText().
    RhKioskElidedLabel(const QString& text, const QString& key, bool muted) : _full(text)
    {
        setObjectName(key);
        // The text set in resizeEvent changes the size hint. Ignoring the hint horizontally keeps
        // a cut from feeding back into the width it was made for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(plain_text::toolTip(text));
        if (muted)
            TiskrelTheme::setTextRole(this, QStringLiteral("secondary"));
        setText(text);
    }
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from _full, not from text(), so a label that grows again gets back the characters
        // it had lost.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

KioskDevicesPanel::KioskDevicesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("kiosk-devices-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

// The lower bounds belong to the wider layout: 900 gives 3 columns and 899 gives 2, 560 gives 2
// and 559 gives 1. The result is at least 1, which lets the grid divide by it unchecked.
int KioskDevicesPanel::columnsFor(int width)
{
    if (width >= 900)
        return 3;
    return width >= 560 ? 2 : 1;
}

QCoro::Task<void> KioskDevicesPanel::reload()
{
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.kioskDevices());
    const std::optional<QList<Json>> devices = co_await std::move(loading);
    // Without a list, the area keeps whatever it shows by itself and no content is built.
    if (devices)
        _area->showContent(_content(*devices));
}

QWidget* KioskDevicesPanel::_content(const QList<Json>& devices)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-kiosks-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    QPushButton* enrolling = rhButton(QStringLiteral("rh-kiosk-enroll"), QStringLiteral("Enrôler"), QStringLiteral("add"), true);
    // An unknown outcome reads nothing again here, unlike revoking: the cards show devices, not
    // codes, so a reload could not tell whether a code was made.
    onPressRun(enrolling, this, [this](WriteHandle write) { return enroll(write); },
               {.unknown = AfterUnknown::nothingToRead("a new code is made on every press and expires unused; the backend decides which stay valid")});
    column->addWidget(enrolling, 0, Qt::AlignRight);
    column->addSpacing(14);
    if (devices.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("tablet"), QStringLiteral("Aucune borne"),
                                             QStringLiteral("Générez un code pour enrôler la première borne."));
        empty->setObjectName(QStringLiteral("rh-kiosk-empty"));
        column->addWidget(empty);
    } else {
        QList<QWidget*> cards;
        int index = 0;
        for (const Json& device : devices) {
            // Object names carry the position in this list, not the device's id, so the same kiosk
            // can get another name after a reload.
            const QString key = QStringLiteral("rh-kiosk-%1").arg(index);
            // Any status other than exactly "active" is drawn as revoked, with the danger chip and
            // no button to revoke.
            const bool active = json::text(device, "status") == u"active";
            QFrame* card = rhCard(key);
            auto* box = new QVBoxLayout(card);
            box->setContentsMargins(14, 14, 14, 14);
            box->setSpacing(4);
            auto* top = new QHBoxLayout;
            top->addWidget(new TiskrelIconLabel(QStringLiteral("tablet"), 28, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
            top->addStretch(1);
            top->addWidget(new RhChip(active ? QStringLiteral("Active") : QStringLiteral("Révoquée"), active ? DetailTone::success : DetailTone::danger,
                                      key + QStringLiteral("-status")),
                           0, Qt::AlignTop);
            box->addLayout(top);
            // The grid fixes the card's height. This stretch takes up the slack, so the name,
            // identifier and activity sit at the bottom whatever the size.
            box->addStretch(1);
            QLabel* name = rhKioskText(json::text(device, "name"), key + QStringLiteral("-name"));
            name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
            box->addWidget(name);
            box->addWidget(new RhKioskElidedLabel(json::text(device, "device_identifier"), key + QStringLiteral("-identifier"), true));
            auto* bottom = new QHBoxLayout;
            const std::optional<QString> seen = json::optText(device, "last_seen_at");
            bottom->addWidget(new RhKioskElidedLabel(seen ? QStringLiteral("Dernière activité ") + rhShownDate(json::at(device, "last_seen_at"))
                                                          : QStringLiteral("Jamais connectée"),
                                                     key + QStringLiteral("-seen"), true),
                              1);
            if (active) {
                QToolButton* revoking = rhToneButton(QStringLiteral("rh-kiosk-revoke-%1").arg(index), QStringLiteral("Révoquer"),
                                                     QStringLiteral("block"), RhIconTone::danger);
                // Copied out as a string: the loop's device refers into a list that is gone by the
                // time the button is pressed.
                const QString id = json::textOf(json::at(device, "id"));
                onPressRun(revoking, this, [this, id](WriteHandle write) { return revoke(write, id); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
                bottom->addWidget(revoking);
            }
            box->addLayout(bottom);
            cards << card;
            ++index;
        }
        auto* grid = new RhKioskGrid(cards);
        grid->setObjectName(QStringLiteral("rh-kiosk-grid"));
        column->addWidget(grid);
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

// The id is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle once the dialog suspends it.
QCoro::Task<void> KioskDevicesPanel::revoke(WriteHandle write, QString id)
{
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Révoquer cette pointeuse ?"),
                                                           QStringLiteral("Elle ne pourra plus envoyer de pointages. Un nouvel enrôlement sera "
                                                                          "nécessaire pour la réactiver."),
                                                           QStringLiteral("Révoquer"), QStringLiteral("Annuler")));
    // Declining ends here, with nothing written and the list left as it is.
    if (!yes)
        co_return;
    // The press holds until the list is drawn again without the device.
    co_await guarded(this, _service.revokeDevice(write, id));
    // Reached only when the write came back without throwing. reload builds new cards, so the
    // button that was pressed goes away with the old content.
    co_await reload();
}

QCoro::Task<void> KioskDevicesPanel::enroll(WriteHandle write)
{
    // A new code on every press: the backend decides which stay valid.
    std::optional<Json> answer;
    // Written without captures on purpose: parameters are copied into the coroutine's frame, while
    // captures would stay in the lambda object. The code comes back through the pointer to
    // enroll's own local, as the task itself returns nothing.
    auto asking = [](WriteHandle write, RhService service, std::optional<Json>* answer) -> QCoro::Task<void> {
        *answer = co_await service.createEnrollmentCode(write);
    };
    co_await guarded(this, asking(write, _service, &answer));
    // Still empty when no answer was stored, and then there is no code to show.
    if (!answer)
        co_return;
    // The press ends with the code received: its dialog is no part of the write.
    launch(this, showCode(json::text(*answer, "code")));
}

QCoro::Task<void> KioskDevicesPanel::showCode(QString code)
{
    // The builder holds its own copy of the code and receives the route, which the close button
    // needs to end the dialog.
    FocusRoute::Builder builder = [code](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(new TiskrelIconLabel(QStringLiteral("phonelink_lock"), 48, [](const TiskrelColors& c) { return c.primary; }), 0,
                          Qt::AlignHCenter);
        auto* shownCode = new QLabel(code);
                          shownCode->setTextFormat(Qt::PlainText);
        shownCode->setObjectName(QStringLiteral("rh-kiosk-code"));
        // Selectable by mouse and keyboard, so the code can also be copied without the button.
        shownCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont large = TiskrelTheme::font(TiskrelTextStyle::headlineLarge, 900);
        large.setLetterSpacing(QFont::AbsoluteSpacing, 6);
        shownCode->setFont(large);
        shownCode->setAlignment(Qt::AlignCenter);
        column->addWidget(shownCode);
        auto* note = new QLabel(QStringLiteral("Saisissez ce code dans Tiskrel Clock. Il expire dans 10 minutes et ne peut être utilisé qu’une fois."));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
        column->addWidget(note);
        QPushButton* copy = rhButton(QStringLiteral("rh-kiosk-copy"), QStringLiteral("Copier"), QStringLiteral("content_copy"));
        QPushButton* closing = rhButton(QStringLiteral("rh-kiosk-close"), QStringLiteral("Fermer"), QString(), true);
        // With body as the context object, the connection ends together with the dialog's content.
        QObject::connect(copy, &QPushButton::clicked, body, [body, code] {
            QGuiApplication::clipboard()->setText(code);
            showSnackBar(body, QStringLiteral("Code copié."));
        });
        QObject::connect(closing, &QPushButton::clicked, body, [route] { route->close(); });
        return new FocusDialog(QStringLiteral("Code d’enrôlement"), body, {copy, closing}, kCodeDialogWidth);
    };
    (void)co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // Not reloaded: a kiosk enrolled with the code shows at the next load.
}

// The cards have no layout: the grid adopts them here, which makes them its children to place and
// to delete, and resizeEvent sets their geometry by hand.
RhKioskGrid::RhKioskGrid(QList<QWidget*> cards, QWidget* parent) : QWidget(parent), _cards(std::move(cards))
{
    for (QWidget* card : _cards)
        card->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The gaps are taken off before dividing. At 600 there are 2 columns, so (600 - 12) / 2 = 294; at
// 900 there are 3, so (900 - 24) / 3 = 292. A remainder of the division stays free at the right,
// and the floor of 1 covers widths smaller than the gaps.
int RhKioskGrid::_cardWidth(int width)
{
    const int columns = KioskDevicesPanel::columnsFor(width);
    return std::max(1, (width - KioskDevicesPanel::kGap * (columns - 1)) / columns);
}

int RhKioskGrid::heightForWidth(int width) const
{
    const int columns = KioskDevicesPanel::columnsFor(width);
    // Rounds up, so a partly filled row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows. At
    // a width of 900 a card is 292 / 1.8, rounded to 162, high, and the grid 3 * 162 + 2 * 12 =
    // 510.
    const int rows = (int(_cards.size()) + columns - 1) / columns;
    const int cardHeight = qRound(_cardWidth(width) / KioskDevicesPanel::kCardRatio);
    // No cards means no height; the formula alone would give minus one gap.
    return rows == 0 ? 0 : rows * cardHeight + (rows - 1) * KioskDevicesPanel::kGap;
}

void RhKioskGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int across = columns();
    const int cardWidth = _cardWidth(width());
    // Must stay the same calculation as in heightForWidth, or the last row would no longer end at
    // the height reported to the layout.
    const int cardHeight = qRound(cardWidth / KioskDevicesPanel::kCardRatio);
    for (int i = 0; i < _cards.size(); ++i) {
        // Fills row by row: in 3 columns, index 4 lands in row 1, column 1, both counted from 0.
        const int row = i / across, col = i % across;
        _cards[i]->setGeometry(col * (cardWidth + KioskDevicesPanel::kGap), row * (cardHeight + KioskDevicesPanel::kGap), cardWidth, cardHeight);
    }
    // A new width can change the row count or the card height. The parent layout is then asked to
    // measure again; the comparison stops this once the height fits.
    if (height() != heightForWidth(width()))
        updateGeometry();
}
