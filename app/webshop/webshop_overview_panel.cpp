/*
 * Shows the webshop's figures as a scrolling column of cards, one for each shop row that passes
 * the filter. The panel gives its loader two functions: a coroutine that reads the rows and
 * gathers them into one JSON array, and a builder that turns this array into cards. A card reads
 * its row once, in its constructor, and keeps nothing of it, so new figures mean new cards. The
 * figures come from two constant tables that tie a key of the row to a label, an icon and a
 * colour.
 */
#include "webshop/webshop_overview_panel.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "webshop/webshop_loader.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The parameters are taken by value because the coroutine outlives the call that starts it: the
// copies sit in its frame and stay valid across the co_await.
QCoro::Task<Json> webshopOverviewRows(std::shared_ptr<WebshopService> service, WebshopService::Shop shop)
{
    const QList<Json> rows = co_await service->overview();
    Json shown = Json::array();
    // The service call takes no shop, so the choice is made here. Without a shop each row passes;
    // with shop 12, rows whose id is another number or cannot be read are left out, and the array
    // may end up empty.
    for (const Json& row : rows)
        if (!shop || json::intOf(json::at(row, "id")) == shop)
            shown.push_back(row);
    co_return shown;
}

// The pointers refer to string literals, which live as long as the program. The label is decoded
// as UTF-8 and may carry accents; the key and the icon are decoded as Latin-1 and should stay
// plain ASCII.
struct WebshopFigure {
    const char* label;
    const char* key;
    const char* icon;
    // The colour constants have no alpha byte. That is harmless because QColor::fromRgb ignores
    // alpha and gives an opaque colour.
    QRgb color;
};

// The hues of the figures: blue, orange, teal, red, green, indigo, purple.
constexpr QRgb kBlue = 0x1E6FD9, kOrange = 0xE07B00, kTeal = 0x00897B, kRed = 0xD32F2F, kGreen = 0x2E7D32,
               kIndigo = 0x3949AB, kPurple = 0x8E24AA;

// The order here is the order on screen. A key is both the field read from the row's "orders"
// object and the end of the tile's object name, so it must be unique within the table.
const WebshopFigure kOrderFigures[] = {
    {"À préparer", "to_pick", "inbox", kBlue},
    {"En préparation", "picking", "qr_code_scanner", kOrange},
    {"Emballées", "packed", "inventory_2", kTeal},
    {"Bloquées", "blocked", "block", kRed},
    {"Préparées aujourd’hui", "picked_today", "check_circle", kGreen},
    {"Expédiées aujourd’hui", "shipped_today", "local_shipping", kIndigo},
};

// The same scheme for the "sav" object. The card takes the count from std::size, so an added entry
// shows without another change.
const WebshopFigure kSavFigures[] = {
    {"À examiner", "to_review", "warning", kRed},
    {"En attente cliente", "awaiting", "schedule", kOrange},
    {"À régler", "to_settle", "receipt", kBlue},
    {"Virements à faire", "refunds_to_pay", "euro", kGreen},
    {"Stock à vérifier", "stock_checks", "inventory", kPurple},
};

// A figure's value: the key's text, 0 when missing or null.
QString webshopFigureValue(const Json& counters, const char* key)
{
    const Json& value = json::at(counters, key);
    return value.is_null() ? QStringLiteral("0") : json::textOf(value);
}

// The figures in wrapped rows.
QWidget* webshopFigures(const Json& counters, const WebshopFigure* figures, int count, const QString& keyPrefix, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    // The tiles have a fixed width, so the flow layout wraps them into aligned columns as the card
    // gets narrower.
    auto* flow = new TiskrelFlowLayout(holder, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const WebshopFigure& figure = figures[i];
        auto* tile = new WebshopFigureTile(QString::fromUtf8(figure.label), webshopFigureValue(counters, figure.key),
                                           QString::fromLatin1(figure.icon), QColor::fromRgb(figure.color), holder);
        // For shop 12 the key "to_pick" gives "webshop-figure-12-to_pick", and the after-sales key
        // "to_review" gives "webshop-figure-12-sav-to_review".
        tile->setObjectName(keyPrefix + QString::fromLatin1(figure.key));
        flow->addWidget(tile);
    }
    return holder;
}

QLabel* webshopHeading(const QString& text, QWidget* parent, const char* key)
{
    QLabel* heading = plainLabel(text, parent, key);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    return heading;
}

// The round badge of a figure.
class WebshopFigureBadge : public QWidget {
public:
    WebshopFigureBadge(const QString& icon, const QColor& color, QWidget* parent) : QWidget(parent), _color(color)
    {
        // The 22 pixel glyph is centred in the 40 pixel square, which leaves 9 pixels of tint
        // around it.
        setFixedSize(40, 40);
        auto* line = new QVBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new TiskrelIconLabel(icon, 22, {}, this);
        glyph->setFixedColor(color);
        line->addWidget(glyph, 0, Qt::AlignCenter);
    }

protected:
    // Qt paints a parent before its children, so this disc lies behind the glyph label.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The tint is a copy: the alpha changes for this painting alone and the stored colour
        // stays as given. Dark themes get twice the opacity, 0.26 against 0.13, and the theme is
        // read at each paint, so a repaint follows a change of it.
        QColor tint = _color;
        tint.setAlphaF(TiskrelTheme::colors(this).dark ? 0.26 : 0.13);
        painter.setBrush(tint);
        painter.drawEllipse(rect());
    }

private:
    QColor _color;
};

} // namespace

WebshopFigureTile::WebshopFigureTile(const QString& label, const QString& value, const QString& icon, const QColor& color,
                                     QWidget* parent)
    : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("softCard"));
    setFixedWidth(220);
    setMinimumHeight(70);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(new WebshopFigureBadge(icon, color, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* number = plainLabel(value, this, "webshop-figure-value");
    // The value must stay on one line; the caption below keeps the label's default wrapping and
    // can make the tile taller than its minimum of 70.
    number->setWordWrap(false);
    number->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    QLabel* caption = plainLabel(label, this, "webshop-figure-label");
    caption->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    texts->addWidget(number);
    texts->addWidget(caption);
    line->addLayout(texts, 1);
}

WebshopShopCard::WebshopShopCard(const Json& row, QWidget* parent) : QFrame(parent)
{
    const QString id = json::textOf(json::at(row, "id"));
    setObjectName(QStringLiteral("webshop-shop-card-") + id);
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    QLabel* title = plainLabel(json::text(row, "name"), this, "webshop-shop-name");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    column->addWidget(title);

    const QString prefix = QStringLiteral("webshop-figure-%1-").arg(id);
    column->addWidget(webshopFigures(json::at(row, "orders"), kOrderFigures, int(std::size(kOrderFigures)), prefix, this));

    // The after-sales block depends on this flag alone: a shop without it gets neither heading nor
    // tiles, even when its row has a "sav" object.
    if (json::isTrue(row, "sav_enabled")) {
        column->addSpacing(4);
        column->addWidget(webshopHeading(QStringLiteral("SAV"), this, "webshop-sav-heading"));
        column->addWidget(webshopFigures(json::at(row, "sav"), kSavFigures, int(std::size(kSavFigures)), prefix + QStringLiteral("sav-"),
                                         this));
    }

    // The usable pickers are gathered before anything is drawn, so the heading appears only when a
    // line will follow it. A value that is not an array counts as an empty list, and entries that
    // are not objects are dropped.
    QList<Json> pickers;
    const Json& list = json::at(row, "pickers_today");
    if (list.is_array())
        for (const Json& picker : list)
            if (picker.is_object())
                pickers.append(picker);
    if (!pickers.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(webshopHeading(QStringLiteral("Préparateurs aujourd’hui"), this, "webshop-pickers-heading"));
        for (const Json& picker : pickers) {
            auto* entry = new QWidget(this);
            entry->setObjectName(QStringLiteral("webshop-picker"));
            auto* line = new QHBoxLayout(entry);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(12);
            line->addWidget(new TiskrelIconLabel(QStringLiteral("person"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; },
                                                 entry),
                            0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            QLabel* name = plainLabel(json::text(picker, "name"), entry, "webshop-picker-name");
            name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
            // A missing or null count reads as "0 commande(s)", the same rule as for the figures.
            const Json& orders = json::at(picker, "orders");
            QLabel* count = plainLabel((orders.is_null() ? QStringLiteral("0") : json::textOf(orders)) + QStringLiteral(" commande(s)"),
                                       entry, "webshop-picker-orders");
            count->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
            texts->addWidget(name);
            texts->addWidget(count);
            line->addLayout(texts, 1);
            column->addWidget(entry);
        }
    }
}

WebshopOverviewPanel::WebshopOverviewPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("webshop-overview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The fetch function captures the service and the shop by value, so it depends on neither the
    // panel nor the constructor's arguments and can run again for a reload.
    _loader = new WebshopLoader(
        std::move(identity), [service, shop] { return webshopOverviewRows(service, shop); },
        [](const Json& rows, WebshopLoader*) -> QWidget* {
            // The cards are made without a parent and handed over together with the text for an
            // empty list, which covers both a company without shops and a chosen shop that is
            // absent from the rows.
            QList<QWidget*> cards;
            for (const Json& row : rows)
                cards.append(new WebshopShopCard(row));
            return webshopScrollingList(cards, QStringLiteral("Aucune boutique active pour cette société."), "webshop-overview-list", 14);
        },
        this);
    column->addWidget(_loader);
}
