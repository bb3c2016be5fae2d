// The fourth step of the photovoltaic wizard: the server's verdict, its
// figures and tables as sent, and the detailed quote.
#include "devis/pv_design_page.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/workspace.h"
#include "devis/pv_design_parts.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

namespace {

// A static object, so that pvrMap can hand out a reference that stays valid when there is nothing
// to point to.
const Json& pvrEmpty()
{
    static const Json empty = Json::object();
    return empty;
}

// A missing key or a value that is not an object gives the empty object, so lookups can be chained
// without a test at each level. Otherwise the reference points into the object passed in and must
// not outlive it.
const Json& pvrMap(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_object() ? value : pvrEmpty();
}

// The server's value as shown: a number (or numeric text) as a French
// figure with every decimal it has ("301,2"), any other text as it is.
QString pvrFigure(const Json& value)
{
    // Stays empty for null, booleans, lists and objects, which then go to the plain text reading
    // at the end, as does a string that is no number.
    std::optional<exact::Decimal> number;
    if (value.is_number())
        number = exact::Decimal::fromJson(value);
    else if (value.is_string())
        number = exact::Decimal::read(json::textOf(value));
    if (number && number->isValid())
        return figures::number(*number, number->decimals());
    return json::textOf(value);
}

// The figure, "—" when there is none.
QString pvrOrDash(const Json& value)
{
    // Only an empty text becomes a dash: a zero sent by the server is a figure and is shown as
    // one.
    const QString text = pvrFigure(value);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// A voltage: "452,3 V", kept on one line.
QString pvrVolts(const Json& value)
{
    const QString figure = pvrFigure(value);
    return figure.isEmpty() ? QStringLiteral(" V") : figures::withUnit(figure, QStringLiteral("V"));
}

// Null children are skipped, so a caller may pass an optional part as is. Adding a child to the
// layout makes the column its parent; the column itself has no parent until the caller places it.
QWidget* pvrColumn(const QList<QWidget*>& children, int spacing)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        if (child)
            layout->addWidget(child);
    return column;
}

QWidget* pvrBanner(const QString& status, const QString& calculatedAt)
{
    // Only the two exact words choose good or bad. Anything else, an empty status included, falls
    // to the warning tone and "À vérifier", so an unknown verdict is never shown as conforming.
    const bool good = status == u"conforme";
    const bool bad = status == u"non_conforme";
    const PvTone tone = good ? PvTone::good : bad ? PvTone::bad : PvTone::warning;
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("pv-banner"));
    banner->setProperty("tone", int(tone));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    auto* icon = new TiskrelIconLabel(good ? QStringLiteral("check_circle") : bad ? QStringLiteral("error") : QStringLiteral("info"), 30,
                                      [tone](const TiskrelColors& c) { return pvToneColor(tone, c.dark); }, banner);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* label = pvText(good ? QStringLiteral("Conforme") : bad ? QStringLiteral("Non conforme") : QStringLiteral("À vérifier"), banner);
    label->setObjectName(QStringLiteral("pv-banner-label"));
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    texts->addWidget(label);
    QLabel* when = pvText(QStringLiteral("Calculé le ") + calculatedAt, banner);
    when->setObjectName(QStringLiteral("pv-calculated-at"));
    texts->addWidget(when);
    row->addLayout(texts, 1);
    // The tone is fixed when the banner is made, but the ink is worked out inside the callback,
    // from the scheme in force when it runs. Fill and border are the same ink at 12 % and 45 %
    // opacity.
    TiskrelTheme::keepFresh(banner, [banner, label, tone] {
        const QColor ink = pvToneColor(tone, TiskrelTheme::colors(banner).dark);
        QColor fill = ink;
        fill.setAlphaF(0.12);
        QColor border = ink;
        border.setAlphaF(0.45);
        // The selector names the banner because QLabel is itself a QFrame: a bare QFrame rule
        // would draw the border and the background around each text inside as well.
        banner->setStyleSheet(QStringLiteral("QFrame#pv-banner { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                  .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    });
    return banner;
}

// The key is both the tile's object name and the selector in its style sheet, so it must be a
// valid style sheet identifier and differ from the other tiles' keys.
QWidget* pvrTile(const QString& label, const QString& value, const QString& caption, const QString& key)
{
    auto* tile = new QFrame;
    tile->setObjectName(key);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    QLabel* title = pvText(label, tile);
    TiskrelTheme::setTextRole(title, QStringLiteral("secondary"));
    column->addWidget(title);
    QLabel* figure = pvText(value, tile);
    figure->setObjectName(QStringLiteral("pv-tile-value"));
    figure->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    column->addWidget(figure);
    QLabel* under = pvText(caption, tile);
    under->setObjectName(QStringLiteral("pv-tile-caption"));
    TiskrelTheme::setTextRole(under, QStringLiteral("secondary"));
    column->addWidget(under);
    TiskrelTheme::keepFresh(tile, [tile, key] {
        const TiskrelColors& c = TiskrelTheme::colors(tile);
        tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                                .arg(key, c.surfaceContainerLow.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    return tile;
}

// A table as high as its header and rows as they are drawn, plus the
// sideways scroll bar while it shows: the height follows the style sheet,
// the font and the width rather than what they were when it was made.
class PvResultTable : public QTableWidget {
public:
    PvResultTable(int rows, int columns) : QTableWidget(rows, columns)
    {
        // With a fixed vertical policy the layout takes the height from sizeHint alone, so the
        // table neither stretches into free space nor shrinks below its rows.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // The three signals cover what changes the height after construction: the sideways bar
        // coming or going, a row changing height, and the header being laid out again.
        // updateGeometry makes the parent layout ask for the hints anew.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
        connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { updateGeometry(); });
        connect(horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override { return {QTableWidget::sizeHint().width(), _fitHeight()}; }
    // The minimum has the same height as the hint, so a crowded layout cannot cut rows off; only
    // the width may shrink, and then the sideways bar takes over.
    QSize minimumSizeHint() const override { return {QTableWidget::minimumSizeHint().width(), _fitHeight()}; }

protected:
    void changeEvent(QEvent* event) override
    {
        QTableWidget::changeEvent(event);
        // The base class handles the event first, so the header and rows have seen the new style
        // or font before the layout asks for the height again.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            updateGeometry();
    }

private:
    // Adds up the frame, the rows, the header and the bar. With a frame of 1, three rows of 30 and
    // a header of 28 it gives 2 + 90 + 28 = 120; a bar 14 high makes it 134.
    int _fitHeight() const
    {
        // What the scroll area lays out around the viewport, from the same
        // hints it uses, so that the height never lags behind the bar.
        int height = 2 * frameWidth();
        for (int r = 0; r < rowCount(); ++r)
            height += rowHeight(r);
        // isHidden tells whether the header was hidden on purpose. isVisible would also be false
        // before the window is shown, and the first height would then lack the header.
        if (!horizontalHeader()->isHidden())
            height += horizontalHeader()->sizeHint().height();
        const QScrollBar* bar = horizontalScrollBar();
        // A range with some length means the columns are wider than the viewport, which is when
        // the as-needed bar takes room.
        if (bar->minimum() < bar->maximum())
            height += bar->sizeHint().height();
        return height;
    }
};

// A table of plain texts that is as high as its rows and scrolls sideways.
QTableWidget* pvrTable(const QStringList& columns, const QList<QStringList>& rows, const QString& key)
{
    auto* table = new PvResultTable(int(rows.size()), int(columns.size()));
    table->setObjectName(key);
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    // The height already fits all the rows, so a vertical bar would have nothing to scroll and
    // would only take width from the columns.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A row shorter than the header gets empty cells, since value(c) returns an empty string past
    // the end; texts beyond the last column are left out. The table owns the items it is given.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Columns take the width of their contents, and the last one fills what is left, so a wide
    // page shows no gap at the right.
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setMinimumSectionSize(90);
    // The program's style leaves a header section without colours of its own.
    TiskrelTheme::keepFresh(table, [table] {
        const TiskrelColors& c = TiskrelTheme::colors(table);
        table->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2; border: 1px solid %3; gridline-color: %4; }"
                                            " QHeaderView::section { background: %5; color: %6; border: none;"
                                            " border-bottom: 1px solid %4; border-right: 1px solid %4; padding: 4px 8px; font-weight: 600; }")
                                 .arg(c.surface.name(), c.onSurface.name(), c.cardOutline().name(QColor::HexArgb), c.outlineVariant.name(),
                                      c.surfaceContainerLow.name(), c.onSurfaceVariant.name()));
    });
    return table;
}

// One point to check: its icon by status, its label and message.
QWidget* pvrPoint(const QString& status, const QString& label, const QString& message)
{
    // Only "non_conforme" gets the error icon and colour; any other status that reaches this point
    // is shown as a warning. The raw status is kept as a property on the widget.
    const bool bad = status == u"non_conforme";
    const PvTone tone = bad ? PvTone::bad : PvTone::warning;
    auto* point = new QWidget;
    point->setObjectName(QStringLiteral("pv-point"));
    point->setProperty("status", status);
    auto* row = new QHBoxLayout(point);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* icon = new TiskrelIconLabel(bad ? QStringLiteral("error") : QStringLiteral("info"), 22,
                                      [tone](const TiskrelColors& c) { return pvToneColor(tone, c.dark); }, point);
    icon->setObjectName(bad ? QStringLiteral("pv-point-error") : QStringLiteral("pv-point-warning"));
    // Aligned to the top so that the icon stays beside the label when the message wraps over
    // several lines.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = pvText(label, point);
    title->setObjectName(QStringLiteral("pv-point-label"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(title);
    QLabel* second = pvText(message, point);
    second->setObjectName(QStringLiteral("pv-point-message"));
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    texts->addWidget(second);
    row->addLayout(texts, 1);
    return point;
}

} // namespace

QString PvDesignPage::_date(const Json& value)
{
    // The fields as written: an offset or a zone is read past, never applied.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(json::textOf(value));
    if (!match.hasMatch())
        return QStringLiteral("—");
    // A group that did not match reads as an empty text and so as 0: "2025-03-07" gives
    // "07/03/2025 00:00". With "2025-03-07T23:30:00+02:00" the result is "07/03/2025 23:30", the
    // offset left out.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only the number of digits. "2025-02-30" or an hour of 24 gets through it
    // and is turned away here.
    if (!day.isValid() || !time.isValid())
        return QStringLiteral("—");
    return day.toString(QStringLiteral("dd/MM/yyyy")) + u' ' + time.toString(QStringLiteral("HH:mm"));
}

QString PvDesignPage::_watts(const Json& value)
{
    const std::optional<Json> number = PvDesignForm::_numberValue(value);
    const std::optional<exact::Decimal> decimal = number ? exact::Decimal::fromJson(*number) : std::nullopt;
    // Each step passes an empty optional on, so an unreadable value and a rounding that yields no
    // whole number both end as the dash. A value of 6149.5 becomes "6150 Wc", without digit
    // grouping.
    const std::optional<qint64> whole = decimal ? decimal->rounded(0) : std::nullopt;
    return whole ? QString::number(*whole) + QStringLiteral(" Wc") : QStringLiteral("—");
}

QString PvDesignPage::_moneyMinor(const Json& value)
{
    // The value is already in cents, so rounding only removes a fraction of a cent: 123456 gives
    // "1234,56 €" and 123456.5 gives "1234,57 €". Nothing is multiplied or divided before
    // figures::money.
    const std::optional<Json> number = PvDesignForm::_numberValue(value);
    const std::optional<exact::Decimal> decimal = number ? exact::Decimal::fromJson(*number) : std::nullopt;
    const std::optional<qint64> cents = decimal ? decimal->rounded(0) : std::nullopt;
    if (!cents)
        return QStringLiteral("montant à confirmer");
    return figures::money(*cents);
}

QWidget* PvDesignPage::_resultStep()
{
    // Without a result there is nothing to read figures from, so the step offers only the way back
    // to the first step, number 0.
    if (_form.resultEmpty()) {
        QPushButton* start = pvButton(QStringLiteral("Commencer par la toiture"), QStringLiteral("arrow_back"));
        start->setObjectName(QStringLiteral("pv-start-roof"));
        connect(start, &QPushButton::clicked, this, [this] { _goTo(0); });
        auto* section = new TiskrelWorkspaceSection(QStringLiteral("Le résultat apparaîtra ici"),
                                                    QStringLiteral("Complétez la toiture, le matériel et le calepinage, puis lancez le calcul."),
                                                    QStringLiteral("checklist"), new PvStepButtonRow({start}));
        section->setObjectName(QStringLiteral("pv-empty-result"));
        return section;
    }
    return _resultView(_form.result());
}

QWidget* PvDesignPage::_resultView(const Json& result)
{
    const QString status = json::textOf(json::at(result, "status")).trimmed();
    // These references point into the result, or to the shared empty object. They are used only
    // while the view is being built: the widgets receive finished texts, so nothing here has to
    // outlive the call.
    const Json& array = pvrMap(result, "array");
    const Json& layout = pvrMap(result, "layout");
    const Json& arrayTotals = pvrMap(array, "totals");
    const Json& layoutTotals = pvrMap(layout, "totals");
    QList<QWidget*> parts;
    parts.append(pvrBanner(status, _date(json::at(result, "calculated_at"))));

    auto* tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("pv-tiles"));
    // The widths count the 12-pixel gaps: four columns need 4 × 170 + 36 = 716 and two need 2 ×
    // 150 + 12 = 312. Between them there are two, never three, so the four tiles fill whole rows.
    auto* tilesLayout = new TiskrelColumnsLayout([](int width, int) { return width >= 4 * 170 + 36 ? 4 : width >= 2 * 150 + 12 ? 2 : 1; }, 12, 12, tiles);
    tilesLayout->setContentsMargins(0, 0, 0, 0);
    // The figure is what the layout placed, while the caption takes the number asked for from the
    // form's input, so the two can differ when the roof does not hold every module.
    tilesLayout->addWidget(pvrTile(QStringLiteral("Modules posés"), pvrOrDash(json::at(layoutTotals, "modules")),
                                   pvrOrDash(json::at(_form.input(), "module_count")) + QStringLiteral(" demandés"), QStringLiteral("pv-tile-modules")));
    // The power comes from the layout's totals and the ratio from the array's, two separate parts
    // of the result; either may be missing and then shows its own dash.
    tilesLayout->addWidget(pvrTile(QStringLiteral("Puissance DC"), _watts(json::at(layoutTotals, "power_wp")),
                                   pvrOrDash(json::at(arrayTotals, "dc_ac_ratio")) + QStringLiteral(" DC/AC"), QStringLiteral("pv-tile-power")));
    tilesLayout->addWidget(pvrTile(QStringLiteral("Chaînes"), pvrOrDash(json::at(arrayTotals, "strings")),
                                   pvrOrDash(json::at(array, "modules_per_string")) + QStringLiteral(" modules/chaîne"),
                                   QStringLiteral("pv-tile-strings")));
    tilesLayout->addWidget(pvrTile(QStringLiteral("Fixations"), pvrOrDash(json::at(layoutTotals, "rails")) + QStringLiteral(" rails"),
                                   pvrOrDash(json::at(layoutTotals, "hooks")) + QStringLiteral(" crochets"), QStringLiteral("pv-tile-fixings")));
    parts.append(tiles);

    // The points to check: the checks that are not conforming, then the faces whose layout is not.
    struct Point {
        QString status, label, message;
    };
    QList<Point> points;
    for (const Json& check : PvDesignForm::_maps(json::at(array, "checks"))) {
        const QString checkStatus = json::textOf(json::at(check, "status"));
        // Every status other than "conforme" is listed, a missing one included, so a check the
        // page does not recognise is shown rather than dropped.
        if (checkStatus != u"conforme")
            points.append({checkStatus, json::textOf(json::at(check, "label")), json::textOf(json::at(check, "message"))});
    }
    // Kept in a variable because the faces are read twice: here for the points to check and
    // further down for the table by face.
    const QList<Json> faces = PvDesignForm::_maps(json::at(layout, "faces"));
    for (const Json& face : faces) {
        const QString faceStatus = json::textOf(json::at(face, "status"));
        // Faces are filtered the other way round from the checks: only the two named statuses are
        // listed, and a face without a status adds no point.
        if (faceStatus != u"a_verifier" && faceStatus != u"non_conforme")
            continue;
        const QString name = json::textOf(json::at(face, "name"));
        const QString message = json::textOf(json::at(face, "message"));
        // A face named "Sud" is listed as "Calepinage — Sud". One without a name or a message gets
        // general wording, so the point never appears blank.
        points.append({faceStatus, QStringLiteral("Calepinage — ") + (name.isEmpty() ? QStringLiteral("versant") : name),
                       message.isEmpty() ? QStringLiteral("Le calepinage de ce versant reste à vérifier.") : message});
    }
    if (!points.isEmpty()) {
        QList<QWidget*> rows;
        for (const Point& point : points)
            rows.append(pvrPoint(point.status, point.label, point.message));
        auto* section = new TiskrelWorkspaceSection(QStringLiteral("Points à vérifier"),
                                                    QStringLiteral("Le calcul signale ces écarts ; ils ne sont pas masqués."), QStringLiteral("warning"),
                                                    pvrColumn(rows, 6));
        section->setObjectName(QStringLiteral("pv-points"));
        parts.append(section);
    } else if (status == u"a_verifier") {
        // Reached when the overall verdict asks for checking but no check or face gave a point.
        // The notice explains the banner's warning, which would otherwise stand alone.
        auto* notice = new TiskrelNotice(
            QStringLiteral("Résultat à vérifier : le calcul ne peut pas confirmer la conception avec les valeurs actuellement renseignées."), true);
        notice->setObjectName(QStringLiteral("pv-points-notice"));
        parts.append(notice);
    } else {
        auto* notice = new TiskrelNotice(
            QStringLiteral("Aucun point bloquant : le dimensionnement et le calepinage sont cohérents avec les valeurs saisies."), false,
            QStringLiteral("check_circle"));
        notice->setObjectName(QStringLiteral("pv-points-notice"));
        parts.append(notice);
    }

    // One row for each string, in the order sent. A missing index, MPPT or module count leaves its
    // cell blank, and with no strings the table shows only its header.
    QList<QStringList> strings;
    for (const Json& string : PvDesignForm::_maps(json::at(array, "strings")))
        strings.append({pvrFigure(json::at(string, "index")), pvrFigure(json::at(string, "mppt")), pvrFigure(json::at(string, "modules")),
                        pvrVolts(json::at(string, "voc_cold_v")), pvrVolts(json::at(string, "voc_hot_v"))});
    auto* stringsSection = new TiskrelWorkspaceSection(
        QStringLiteral("Chaînes et MPPT"), QString(), QStringLiteral("table_chart"),
        pvrTable({QStringLiteral("Chaîne"), QStringLiteral("MPPT"), QStringLiteral("Modules"), QStringLiteral("Voc −25 °C"), QStringLiteral("Voc +70 °C")},
                 strings, QStringLiteral("pv-strings-table")));
    stringsSection->setObjectName(QStringLiteral("pv-strings"));
    parts.append(stringsSection);

    QList<QStringList> faceRows;
    // The last cell joins end clamps and mid clamps in that order: 4 and 6 read "4 / 6", and a
    // missing end count reads "— / 6".
    for (const Json& face : faces)
        faceRows.append({json::textOf(json::at(face, "name")), pvrOrDash(json::at(face, "modules")), pvrOrDash(json::at(face, "rails")),
                         pvrOrDash(json::at(face, "hooks")),
                         pvrOrDash(json::at(face, "end_clamps")) + QStringLiteral(" / ") + pvrOrDash(json::at(face, "mid_clamps"))});
    auto* facesSection = new TiskrelWorkspaceSection(
        QStringLiteral("Calepinage par versant"), QString(), QStringLiteral("grid_view"),
        pvrTable({QStringLiteral("Versant"), QStringLiteral("Modules"), QStringLiteral("Rails"), QStringLiteral("Crochets"), QStringLiteral("Clames")},
                 faceRows, QStringLiteral("pv-faces-table")));
    facesSection->setObjectName(QStringLiteral("pv-layout-faces"));
    parts.append(facesSection);

    // The parts are shown in the order they are appended, so this call also sets the place of the
    // quote: after the tables and before the buttons that lead back.
    parts.append(_quoteSection(result));

    QPushButton* toLayout = pvButton(QStringLiteral("Modifier le calepinage"), QStringLiteral("arrow_back"));
    toLayout->setObjectName(QStringLiteral("pv-edit-layout"));
    // Steps count from 0: 2 is the layout and 1, used by the next button, is the equipment.
    connect(toLayout, &QPushButton::clicked, this, [this] { _goTo(2); });
    QPushButton* toMaterial = pvButton(QStringLiteral("Matériel"), QStringLiteral("settings"));
    toMaterial->setObjectName(QStringLiteral("pv-edit-material"));
    connect(toMaterial, &QPushButton::clicked, this, [this] { _goTo(1); });
    parts.append(new PvStepButtonRow({toLayout, toMaterial}));

    QWidget* view = pvrColumn(parts, 16);
    view->setObjectName(QStringLiteral("pv-result"));
    view->setProperty("status", status);
    return view;
}

QWidget* PvDesignPage::_quoteSection(const Json& result)
{
    QList<QWidget*> parts;
    // Independent of the verdict below: a quote already made can still be opened when the present
    // design is not conforming.
    if (const std::optional<Json>& quote = _form.existingQuote()) {
        auto* notice = new TiskrelNotice(QStringLiteral("Un devis ") + json::textOf(json::at(*quote, "document_number")) +
                                         QStringLiteral(" est déjà lié à ce relevé (") + _moneyMinor(json::at(*quote, "total_minor")) +
                                         QStringLiteral("). Une nouvelle génération mettra à jour ce devis."));
        notice->setObjectName(QStringLiteral("pv-existing-quote"));
        QPushButton* view = pvButton(QStringLiteral("Voir le devis existant"), QStringLiteral("open_in_new"));
        view->setObjectName(QStringLiteral("pv-view-quote"));
        // The quote is read from the form at the click instead of being captured, so the button
        // opens the one held then. The test covers a form that no longer has any.
        connect(view, &QPushButton::clicked, this, [this] {
            if (_form.existingQuote())
                _openQuote(*_form.existingQuote());
        });
        parts << notice << new PvStepButtonRow({view});
    }
    // A non-conforming design gets the refusal in place of the tax rule, the margin and the
    // button, so no quote can be started from this section.
    if (json::textOf(json::at(result, "status")).trimmed() == u"non_conforme") {
        auto* notice = new TiskrelNotice(QStringLiteral("La conception est non conforme. Corrigez le dimensionnement avant de générer un devis."), true);
        notice->setObjectName(QStringLiteral("pv-non-conforme"));
        parts.append(notice);
    } else {
        const QList<Json> rules = PvDesignForm::_maps(json::at(_form.data(), "tax_rules"));
        auto* taxRule = new QComboBox;
        taxRule->setObjectName(QStringLiteral("pv-tax-rule"));
        // -1 means no choice yet; otherwise it is the position of the form's tax rule among the
        // entries.
        int chosen = -1;
        for (const Json& rule : rules) {
            const QString uuid = json::textOf(json::at(rule, "uuid"));
            taxRule->addItem(json::textOf(json::at(rule, "name")), uuid);
            if (!_form.taxRule().isEmpty() && uuid == _form.taxRule())
                chosen = taxRule->count() - 1;
        }
        // The form's rule may be absent from the list received. It is then added with its
        // identifier as the text, so a redraw keeps the choice visible instead of showing an empty
        // box.
        if (chosen < 0 && !_form.taxRule().isEmpty()) {
            taxRule->addItem(_form.taxRule(), _form.taxRule());
            chosen = taxRule->count() - 1;
        }
        // A combo box selects its first entry by itself once one is added. Setting -1 undoes that;
        // without it the box would show a rule the form does not hold, and _quoteTask would refuse
        // for want of one.
        taxRule->setCurrentIndex(chosen);
        // activated fires only when the user picks an entry, so filling the box and setting its
        // index above never write to the form.
        connect(taxRule, &QComboBox::activated, this, [this, taxRule](int index) { _form.setTaxRule(taxRule->itemData(index).toString()); });
        parts.append(new TiskrelFieldGrid({tiskrelInputDecoration(taxRule, {.label = QStringLiteral("Régime de TVA *")}),
                                           _field(QStringLiteral("margin_rate"), QStringLiteral("Majoration (0,30 = 30 %)"), QStringLiteral("0,30"))}));
        QPushButton* create = pvButton(QStringLiteral("Générer le devis détaillé"), QStringLiteral("description"), true);
        create->setObjectName(QStringLiteral("pv-create-quote"));
        onPressRun(create, this, [this](WriteHandle write) { return _quoteTask(write); }, _quotePress());
        // The test looks at the rules received, not at the box: the entry added for an unlisted
        // rule does not enable the button.
        setPressEnabled(create, !_loading && !rules.isEmpty());
        parts.append(new PvStepButtonRow({create}));
        if (rules.isEmpty()) {
            QLabel* none = pvText(QStringLiteral("Aucun régime de TVA actif : configurez-en un dans Gestion."));
            none->setObjectName(QStringLiteral("pv-no-tax-rule"));
            TiskrelTheme::setTextRole(none, QStringLiteral("error"));
            parts.append(none);
        }
    }
    auto* section = new TiskrelWorkspaceSection(QStringLiteral("Devis détaillé"),
                                                QStringLiteral("Le client voit les prix de vente ; le coût d’achat et la marge restent internes à Gestion."),
                                                QStringLiteral("request_quote"), pvrColumn(parts, 14));
    section->setObjectName(QStringLiteral("pv-quote"));
    return section;
}

PressOptions PvDesignPage::_quotePress()
{
    // The quote made is linked to the survey: the design read again finds it.
    return {.unknown = AfterUnknown::lookUp([this] { return _readBack(); }), .key = _writeKey()};
}

// Starts the same task as the button, without a button to show it. Going through _quotePress gives
// it the same key and the same handling of a lost answer.
void PvDesignPage::_createQuote() { runPress(nullptr, this, [this](WriteHandle write) { return _quoteTask(write); }, _quotePress()); }

QCoro::Task<void> PvDesignPage::_quoteTask(WriteHandle write)
{
    // The tax rule and the margin are checked before anything is sent. A refusal sets the error,
    // draws the page and ends the task normally, so the press has no failure to report.
    if (_form.taxRule().isEmpty()) {
        _error = QStringLiteral("Choisissez un régime de TVA.");
        _draw();
        co_return;
    }
    const typed::Reading margin = _form.marginRate();
    if (!margin.ok()) {
        _error = margin.refusal();
        _draw();
        co_return;
    }
    // Removes the message of an earlier attempt before the wait starts, so it does not stay on
    // screen while the new request runs.
    _error.reset();
    _draw();
    // What the request needs is copied into the coroutine before it suspends, so typing or a
    // redraw during the wait cannot change the values sent.
    const QString taxRule = _form.taxRule();
    // An empty margin field is accepted and falls back to 0.3, the same 30 % that the field's hint
    // shows.
    const exact::Decimal rate = margin.value().value_or(exact::Decimal::of(3, 1));
    const PvDesignService service = _service;
    const QString surveyId = _surveyId;
    // A failure goes on to the press, which tells it once; a lost answer
    // looks the quote up there before the button is offered again.
    Json answer;
    // A handler may not contain co_await, so the exception is stored here and dealt with after the
    // catch block. Only an unreadable answer takes this way; other failures leave the task at
    // once.
    std::exception_ptr unusable;
    try {
        answer = co_await guarded(this, service.quote(write, surveyId, taxRule, rate));
    } catch (const FormatException&) {
        unusable = std::current_exception();
    }
    if (unusable) {
        // The server took the request but its answer is unusable: the quote
        // it may have made is read back before the failure is told.
        QCoro::Task<void> reading = _readBack();
        try {
            co_await std::move(reading);
        } catch (const Cancelled&) {
            // Cancelled has its own handler ahead of the catch-all, which would otherwise swallow
            // it and let the task go on to report the unusable answer.
            throw;
        } catch (...) {
            // The page keeps what it showed; the unusable answer is told.
        }
        // Ends the task with the first failure, whether or not reading back worked, so the lines
        // that apply the answer run only for one that could be read.
        std::rethrow_exception(unusable);
    }
    const Json& quote = json::at(answer, "quote");
    // An answer without a quote object is applied as an empty object, so the steps after it are
    // the same in both cases.
    _form.applyQuote(quote.is_object() ? quote : Json::object());
    // Drawn after the quote is applied, so the section now shows the notice and the button that
    // opens it.
    _draw();
    // The number is read from the form rather than from the answer. The optional is dereferenced
    // without a test, so applyQuote must leave a quote in place whatever object it is given.
    showSnackBar(this, QStringLiteral("Devis ") + json::textOf(json::at(*_form.existingQuote(), "document_number")) + QStringLiteral(" généré."));
}

// The identifier is taken out of the quote before the task starts. The reference may point into
// the form, which can be replaced while the quote's page is open, so it is not kept any longer.
void PvDesignPage::_openQuote(const Json& quote)
{
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("DevisDetailPage"), {{PageArg::id, json::textOf(json::at(quote, "uuid"))}},
                                                    {.title = QStringLiteral("Devis")});
    // The click handler cannot wait, so the task is launched and this method returns while the
    // quote's page is still open.
    launch(this, _openQuoteTask(page));
}

QCoro::Task<void> PvDesignPage::_openQuoteTask(QWidget* page)
{
    // Nothing to refresh here once the quote closes.
    co_await guarded(this, pushPageForResult(this, page));
}
