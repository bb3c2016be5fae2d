/*
 * Turns the JSON of interventions into the widgets of a history page: a view picker, a week strip,
 * a list row, an agenda day and a card. Free helpers read the JSON fields and give display text,
 * colours or layout choices, and the widgets call them while they are built. Clicks are reported
 * through std::function callbacks, which may be empty. No widget changes the chosen view or day
 * itself: the owner is told and has to show the result. The strip and the row also rearrange
 * themselves when a resize crosses a width limit.
 */
#include "intervention/widgets/intervention_history_views.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/checked_number.h"
#include "core/utils/clock.h"
#include "core/utils/plain_text.h"
#include "core/widgets/tap_frame.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace interventions {

namespace {

// Gives a moment only for text that Qt can read as an ISO date. Null, a number, blank text or
// unreadable text gives none, which callers show as a placeholder or count as unknown. The type
// test has to come first, because get<std::string>() throws on another kind of value.
std::optional<QDateTime> readDateTime(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::qstr(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // An offset or "Z" in the text is kept in the result, while text without one is read as local
    // time. This matters to _time, which converts to local time, and to secsTo, which compares
    // real moments.
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// The text of a value when it is a text (or a number), else none.
std::optional<QString> plainText(const Json& value)
{
    if (value.is_string())
        return json::qstr(value.get<std::string>());
    if (value.is_number())
        return json::textOf(value);
    // Null, booleans, arrays and objects end here, so callers can tell "nothing to show" from an
    // empty text, which is returned as a value.
    return std::nullopt;
}

} // namespace

QString _shortDate(QDate day) { return day.toString(QStringLiteral("dd/MM/yyyy")); }

// Qt numbers the days from 1 for Monday to 7 for Sunday and gives 0 for an invalid date. Wednesday
// is 3 and reads names[2], "Mer"; 0 fails the range test and gives an empty string instead of
// reading before the array.
QString _dayName(QDate day)
{
    static const char* const names[] = {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"};
    const int index = day.dayOfWeek();
    return index >= 1 && index <= 7 ? QString::fromLatin1(names[index - 1]) : QString();
}

// 199 shows as "199", while 200 and more show as "200+": the week strip's notice says the API
// shows at most 200 a day, so a count of 200 may stand for more.
QString _countLabel(qint64 count) { return count >= 200 ? QStringLiteral("200+") : QString::number(count); }

// Shows the moment in the machine's own time zone: "10:30" marked as UTC reads "12:30" two hours
// ahead of UTC. Whatever readDateTime refuses becomes the placeholder, so the text has five
// characters either way.
QString _time(const Json& value)
{
    const std::optional<QDateTime> moment = readDateTime(value);
    if (!moment)
        return QStringLiteral("--:--");
    return moment->toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Each end falls back by itself, so an intervention with a start but no end reads "09:00 → --:--".
QString _timeRange(const Json& intervention)
{
    return _time(json::at(intervention, "date_debut")) + QStringLiteral(" → ") + _time(json::at(intervention, "date_fin"));
}

// Takes duree_minutes first, then dureeTotale, and works from the two dates only when neither is a
// number. A stored number therefore wins even when it disagrees with the dates.
int _durationMinutes(const Json& intervention)
{
    const Json& own = json::at(intervention, "duree_minutes");
    // A value of the wrong kind counts as missing, as null does.
    const Json& value = own.is_number() ? own : json::at(intervention, "dureeTotale");
    if (value.is_number()) {
        const double minutes = value.get<double>();
        // The bound keeps the result well inside int, which ends near 2.1e9. A number that is not
        // finite or is too large gives 0 and does not fall through to the dates.
        if (std::isfinite(minutes) && std::fabs(minutes) < 1e9)
            return static_cast<int>(checked::rounded(minutes).value_or(0)); // halves away from zero
        return 0;
    }
    const std::optional<QDateTime> start = readDateTime(json::at(intervention, "date_debut"));
    const std::optional<QDateTime> end = readDateTime(json::at(intervention, "date_fin"));
    // Both ends are needed. 5399 seconds gives 89 minutes, not 90, and an end before the start
    // gives zero or a negative count, which the list row leaves out.
    if (start && end)
        return int(start->secsTo(*end) / 60); // cut towards zero
    return 0;
}

// 45 gives "45 min", 120 gives "2 h" and 125 gives "2 h 05".
QString _durationLabel(int minutes)
{
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours == 0)
        return QStringLiteral("%1 min").arg(minutes);
    if (rest == 0)
        return QStringLiteral("%1 h").arg(hours);
    // Division and remainder both carry the sign of a negative duration: -125 splits into -2 and
    // -5. Taking the absolute value of the rest leaves the sign on the hours alone, "-2 h 05". The
    // rest is padded to two digits so that 5 minutes cannot be read as 50.
    return QStringLiteral("%1 h %2").arg(hours).arg(std::abs(rest), 2, 10, QLatin1Char('0'));
}

// Blank covers a missing name, a value that is neither text nor number, and text made of spaces.
// _clientName uses this test to choose its placeholder and the list row uses it to style that
// placeholder, so the two agree.
bool _clientNameBlank(const Json& intervention)
{
    const std::optional<QString> name = plainText(json::at(intervention, "nomClient"));
    return !name || name->trimmed().isEmpty();
}

QString _clientName(const Json& intervention)
{
    if (_clientNameBlank(intervention))
        return QStringLiteral("Client non renseigné");
    // The optional surely holds a value here, since _clientNameBlank returns true when plainText
    // gives none. The name is returned untrimmed; trimming serves the test alone.
    return *plainText(json::at(intervention, "nomClient"));
}

// An empty string stands for "no worker known". The list row and the agenda tile test for it to
// leave out the name, and the card keeps an empty line.
QString _workerName(const Json& intervention)
{
    return plainText(json::at(json::at(intervention, "utilisateur"), "nom")).value_or(QString());
}

QString _statusCode(const Json& intervention)
{
    return plainText(json::at(json::at(intervention, "statut"), "code")).value_or(QString());
}

// Tries the label, then the code, then a dash. The test is for a text or a number being there, not
// for its content, so an empty "libelle" is returned as it is and does not fall back to the code.
QString _statusLabel(const Json& intervention)
{
    const Json& status = json::at(intervention, "statut");
    if (std::optional<QString> label = plainText(json::at(status, "libelle")))
        return *label;
    if (std::optional<QString> code = plainText(json::at(status, "code")))
        return *code;
    return QStringLiteral("—");
}

// Codes are compared exactly, case included, and an unknown or empty one gets the grey at the end.
// The values are written as alpha, red, green, blue: in 0xFF16A34A the leading FF makes the colour
// opaque, and 16, A3 and 4A are its red, green and blue.
QColor _statusTone(const QString& code)
{
    if (code == QLatin1String("completee"))
        return QColor::fromRgba(0xFF16A34A);
    if (code == QLatin1String("a_completer") || code == QLatin1String("a_confirmer"))
        return QColor::fromRgba(0xFFEA580C);
    if (code == QLatin1String("en_cours"))
        return QColor::fromRgba(0xFF2563EB);
    if (code == QLatin1String("archivee"))
        return QColor::fromRgba(0xFF94A3B8);
    if (code == QLatin1String("fusionnee") || code == QLatin1String("scindee"))
        return QColor::fromRgba(0xFF7C3AED);
    return QColor::fromRgba(0xFF64748B);
}

// One non-empty list is enough. The is_array test must stand before empty(), because a text or a
// number does not count as empty in the JSON library, yet offers no document to open.
bool _hasDocuments(const Json& intervention)
{
    const Json& reports = json::at(intervention, "reports");
    const Json& previews = json::at(intervention, "pdfPreviews");
    return (reports.is_array() && !reports.empty()) || (previews.is_array() && !previews.empty());
}

// Moves back to Monday, which is day 1: a Wednesday moves by 1 - 3 = -2 days, a Sunday by -6, and
// a Monday stays where it is.
QDate _weekStart(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

// Both conditions must hold, since larger text needs more room in the same cell: 850 pixels at
// scale 1.0 is wide, but 1200 pixels at scale 1.3 is not.
bool _stripCellsWide(int width) { return width >= 850 && settingsTextScale() < 1.3; }

// The row has limits of its own, apart from the strip's: 640 pixels at scale 1.4 still fits on one
// line, while 639 pixels, or a scale of 1.5, does not.
bool _rowOnOneLine(int width) { return width >= 640 && settingsTextScale() < 1.5; }

} // namespace interventions

using namespace interventions;

namespace {

QString viewsRgba(const QColor& colour, qreal opacity)
{
    return QStringLiteral("viewsRgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(opacity);
}

QLabel* viewsText(const QString& content, QWidget* parent, int pixelSize, int weight = QFont::Normal)
{
    auto* label = new QLabel(parent);
    // Without this QLabel guesses the format and would render a client name or an address that
    // looks like HTML as rich text. PlainText shows it letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

// A label whose colour follows the theme.
void viewsInked(QLabel* label, std::function<QColor(const TiskrelColors&)> colour, const QString& extra = {})
{
    // The colour comes as a function and is looked up inside the callback, so each refresh takes
    // it from the palette in force at that time. setStyleSheet replaces the whole sheet, which is
    // why further rules have to come in through extra and not through a second call on the label.
    TiskrelTheme::keepFresh(label, [label, colour, extra] {
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent; %2").arg(colour(TiskrelTheme::colors(label)).name(), extra));
    });
}

// A one-line label cut with an ellipsis at its width.
class ViewsElidedLabel : public QLabel {
public:
    ViewsElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), _full(full)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        // Ignored lets the layout set the width without regard to the text. Otherwise a long name
        // would claim its full length and push its neighbours aside, and the text would not need
        // cutting. The minimum of 20 pixels keeps the label from vanishing.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The full text goes in first; the cut is made in resizeEvent, once a width is known.
        setText(full);
        setToolTip(plain_text::toolTip(full));
    }
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from _full and not from text(), so that a label made wider gets its letters back.
        // The cut depends on the font in use at this moment, so a font changed later takes effect
        // on it at the next resize.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

// Setting the font after construction is early enough, because the constructor measures nothing.
// Callers that measure the label themselves, as the status chip does, must do so after this
// returns.
ViewsElidedLabel* viewsElided(const QString& content, QWidget* parent, int pixelSize, int weight = QFont::Normal)
{
    auto* label = new ViewsElidedLabel(content, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

QString viewsIdText(const Json& intervention) { return json::textOf(json::at(intervention, "id")); }

void viewsFaintSurface(QFrame* frame, const QString& name, bool strongBorder = false)
{
    // The style rule below is addressed to this name, so the background and border apply to the
    // frame itself and not to frames nested in it, such as the status chip in a card.
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    TiskrelTheme::keepFresh(frame, [frame, name, strongBorder] {
        // The palette is read again on each refresh. The outline is written with HexArgb because
        // name() alone would drop its transparency. strongBorder swaps the outline for the primary
        // colour, which is how the selected agenda day stands out.
        const TiskrelColors& c = TiskrelTheme::colors(frame);
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                                 .arg(name, c.surface.name(), strongBorder ? c.primary.name() : c.cardOutline().name(QColor::HexArgb)));
    });
}

// The callback is copied into the click handler and tested at the click, so an empty one gives a
// button that does nothing. The button is the connection's context, so the handler goes away with
// it.
QToolButton* viewsDocumentsButton(const Json& intervention, std::function<void()> onDocuments, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("intervention-documents-") + viewsIdText(intervention));
    button->setToolTip(QStringLiteral("Documents PDF"));
    button->setAccessibleName(QStringLiteral("Documents PDF"));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    tiskrelSetButtonIcon(button, QStringLiteral("picture_as_pdf"), 22, [](const TiskrelColors& c) { return c.primary; });
    QObject::connect(button, &QToolButton::clicked, button, [onDocuments] {
        if (onDocuments)
            onDocuments();
    });
    return button;
}

} // namespace

// ---- status chip

_InterventionStatus::_InterventionStatus(const Json& intervention, QWidget* parent)
    : QFrame(parent), _tone(_statusTone(_statusCode(intervention)))
{
    setObjectName(QStringLiteral("intervention-status"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QFrame#intervention-status { background: %1; border-radius: 12px; }").arg(viewsRgba(_tone, 0.12)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto* dot = new QFrame(this);
    dot->setFixedSize(7, 7);
    // _tone depends on the status code and not on the theme, so this colour is set once and needs
    // no keepFresh.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(_tone.name()));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    ViewsElidedLabel* label = viewsElided(_statusLabel(intervention), this, 12, QFont::ExtraBold);
    label->setObjectName(QStringLiteral("intervention-status-label"));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(_tone.name()));
    // Turns off the shrinking that ViewsElidedLabel sets up: the minimum becomes the width of the
    // full text plus 2 pixels, and Preferred replaces Ignored below. The measure must come after
    // viewsElided has set the font, since extra bold letters at 12 pixels are wider than normal
    // ones.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->fullText()) + 2);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    // Maximum keeps the chip from growing beyond its content when the layout has room to spare.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// ---- view picker

InterventionViewPicker::InterventionViewPicker(InterventionView current, std::function<void(InterventionView)> onChange,
                                               QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("interventions-view-picker"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    struct Segment {
        InterventionView view;
        const char* label;
        const char* icon;
        const char* key;
    };
    // The order here is the order on screen. The last text of an entry becomes the button's object
    // name, and the third names its icon.
    const Segment segments[] = {{InterventionView::list, "Liste", "view_list", "interventions-view-list"},
                                {InterventionView::agenda, "Agenda", "calendar_month", "interventions-view-agenda"},
                                {InterventionView::cards, "Cartes", "grid_view", "interventions-view-cards"}};
    for (const Segment& segment : segments) {
        auto* button = new QPushButton(QString::fromUtf8(segment.label), this);
        button->setObjectName(QString::fromLatin1(segment.key));
        button->setCheckable(true);
        button->setChecked(segment.view == current);
        button->setMinimumHeight(44);
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Fixed for the life of the button and copied into its handlers. The picker does not
        // follow a later change of view, so showing another choice takes a new picker.
        const bool on = segment.view == current;
        tiskrelSetButtonIcon(button, QString::fromLatin1(segment.icon), 18,
                             [on](const TiskrelColors& c) { return on ? c.onPrimary : c.onSurfaceVariant; });
        TiskrelTheme::keepFresh(button, [button, on] {
            const TiskrelColors& c = TiskrelTheme::colors(button);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                                                 "font-weight: 700; padding: 0 12px; }")
                                      .arg(on ? c.primary.name() : QStringLiteral("transparent"),
                                           on ? c.onPrimary.name() : c.onSurfaceVariant.name()));
        });
        const InterventionView view = segment.view;
        // A checkable button has already flipped itself when clicked arrives: pressing "Agenda"
        // while "Liste" is current checks "Agenda", and setChecked(false) undoes that. onChange
        // runs last, so the handler touches nothing after the owner has reacted. It is also called
        // for the view already shown, so the owner must accept an unchanged choice.
        connect(button, &QPushButton::clicked, this, [button, on, onChange, view] {
            button->setChecked(on); // the page redraws with the chosen view
            if (onChange)
                onChange(view);
        });
        row->addWidget(button, 1);
    }
    TiskrelTheme::keepFresh(this, [this] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        setStyleSheet(QStringLiteral("QFrame#interventions-view-picker { background: %1; border: 1px solid %2; border-radius: 13px; }")
                          .arg(c.surfaceContainerLow.name(), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
}

// ---- week strip

InterventionWeekStrip::InterventionWeekStrip(QDate selected, std::optional<QMap<QString, qint64>> counts, Actions actions,
                                             QWidget* parent)
    : QWidget(parent), _selected(selected), _counts(std::move(counts)), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("interventions-week-strip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The strip covers the week around the chosen day, Monday to Sunday. For a Wednesday the 15th
    // the range runs from the 13th to the 19th, hence the 6 days added for the label.
    const QDate monday = _weekStart(_selected);
    auto* header = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(header, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* range = viewsText(_shortDate(monday) + QStringLiteral(" – ") + _shortDate(monday.addDays(6)), header, 16, QFont::Bold);
    range->setObjectName(QStringLiteral("interventions-week-range"));
    flow->addWidget(range);
    // Captures by reference, which holds because the lambda is called within this constructor
    // alone. The action is a copy, since the click handler that keeps it lives on after the
    // constructor.
    auto iconButton = [&](const char* icon, const QString& tip, const char* key, std::function<void()> action) {
        auto* button = new QToolButton(header);
        button->setObjectName(QString::fromLatin1(key));
        button->setToolTip(plain_text::toolTip(tip));
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setFixedSize(40, 40);
        tiskrelSetButtonIcon(button, QString::fromLatin1(icon), 22, [](const TiskrelColors& c) { return c.onSurface; });
        connect(button, &QToolButton::clicked, this, [action] {
            if (action)
                action();
        });
        flow->addWidget(button);
    };
    iconButton("chevron_left", QStringLiteral("Semaine précédente"), "interventions-previous-week", _actions.onPrevious);
    iconButton("chevron_right", QStringLiteral("Semaine suivante"), "interventions-next-week", _actions.onNext);
    auto* today = new QPushButton(QStringLiteral("Aujourd’hui"), header);
    today->setObjectName(QStringLiteral("interventions-today"));
    TiskrelTheme::setProperty(today, "tkVariant", QStringLiteral("text"));
    connect(today, &QPushButton::clicked, this, [this] {
        if (_actions.onToday)
            _actions.onToday();
    });
    flow->addWidget(today);
    column->addWidget(header);

    // Must exist before _buildCells, which empties and refills it. As a layout of its own it can
    // be rebuilt while the header above and the notice below stay in place.
    _cells = new QHBoxLayout;
    _cells->setSpacing(4);
    column->addLayout(_cells);

    // Uses the same limit of 200 as _countLabel, so the notice appears when a count in the map
    // would read "200+". It looks at the whole map, not at the seven days shown, and is decided
    // once: rebuilding the cells does not touch it.
    bool crowded = false;
    if (_counts)
        for (qint64 count : *_counts)
            crowded = crowded || count >= 200;
    if (crowded) {
        QLabel* notice = viewsText(QStringLiteral("L’API affiche au maximum 200 interventions par jour."), this, 12);
        notice->setObjectName(QStringLiteral("interventions-limit-notice"));
        notice->setWordWrap(true);
        viewsInked(notice, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        column->addWidget(notice);
    }
    // Before a layout has placed the strip, width() is provisional. The first cells may therefore
    // be of the other kind, and resizeEvent replaces them when the real width arrives.
    _wide = _stripCellsWide(width());
    _buildCells();
}

void InterventionWeekStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = _stripCellsWide(event->size().width());
    // Rebuilds only when the limit is crossed. At text scale 1.0, going from 900 to 860 pixels
    // keeps the cells, while going from 860 to 840 replaces them with stacked ones. The new value
    // must be stored first, because _buildCells reads _wide.
    if (wide != _wide) {
        _wide = wide;
        _buildCells();
    }
}

void InterventionWeekStrip::_buildCells()
{
    // takeAt hands over the layout item but not the widget, which still belongs to the strip, so
    // each needs its own removal. deleteLater keeps the old button alive until control is back in
    // the event loop, and hide() stops it from being drawn over the new cells until then.
    while (QLayoutItem* item = _cells->takeAt(0)) {
        if (QWidget* cell = item->widget()) {
            cell->hide();
            cell->deleteLater();
        }
        delete item;
    }
    const QDate monday = _weekStart(_selected);
    // Read once per build, so the seven cells agree on today. The mark does not move at midnight
    // by itself; it takes a rebuild or a new strip.
    const QDate now = Clock::now().date();
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = monday.addDays(offset);
        const QString dayKey = day.toString(Qt::ISODate);
        // Empty when no counts were given or when this day is not in the map; both show as
        // loading, with "…". A 0 in the map is a known count and shows as "0". Keys must be ISO
        // dates, year first, to match dayKey.
        std::optional<qint64> count;
        if (_counts && _counts->contains(dayKey))
            count = _counts->value(dayKey);
        const bool isSelected = day == _selected;
        const bool isToday = day == now;
        const QString countText = count ? _countLabel(*count) : QStringLiteral("…");

        auto* cell = new QPushButton(this);
        cell->setObjectName(QStringLiteral("intervention-day-") + dayKey);
        cell->setCheckable(true);
        cell->setChecked(isSelected);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        cell->setToolTip(plain_text::toolTip(_shortDate(day) + QStringLiteral(" · ") +
                         (count ? countText + QStringLiteral(" intervention(s)") : QStringLiteral("Chargement"))));
        cell->setAccessibleName(_dayName(day) + QLatin1Char(' ') + _shortDate(day) + QStringLiteral(", ") +
                                (count ? countText + QStringLiteral(" intervention(s)") : QStringLiteral("chargement")));
        // The cast gives both branches of the conditional one type, since pointers to the two
        // layout classes do not convert to each other. A wide cell sets name and count side by
        // side, a narrow one stacks them.
        auto* inner = _wide ? static_cast<QBoxLayout*>(new QHBoxLayout(cell)) : new QVBoxLayout(cell);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->setSpacing(_wide ? 8 : 2);
        // The selected cell is filled with the primary colour, so its text has to change to the
        // colour made to be read on it.
        auto onCell = [isSelected](const TiskrelColors& c) { return isSelected ? c.onPrimary : c.onSurface; };
        auto mutedOnCell = [isSelected](const TiskrelColors& c) { return isSelected ? c.onPrimary : c.onSurfaceVariant; };
        QLabel* countLabel = nullptr;
        if (_wide) {
            QLabel* name = viewsText(_dayName(day) + QLatin1Char(' ') + QString::number(day.day()), cell, 14, QFont::DemiBold);
            viewsInked(name, onCell);
            inner->addWidget(name, 1, Qt::AlignVCenter);
            countLabel = viewsText(countText, cell, 12, QFont::Bold);
            countLabel->setAlignment(Qt::AlignCenter);
            countLabel->setMinimumWidth(26);
            TiskrelTheme::keepFresh(countLabel, [countLabel, isSelected] {
                const TiskrelColors& c = TiskrelTheme::colors(countLabel);
                const QColor ink = isSelected ? c.onPrimary : c.primary;
                countLabel->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 1px 6px;")
                                              .arg(ink.name(), viewsRgba(ink, 0.16)));
            });
            inner->addWidget(countLabel, 0, Qt::AlignVCenter);
        } else {
            QLabel* name = viewsText(_dayName(day), cell, 11);
            name->setAlignment(Qt::AlignCenter);
            viewsInked(name, mutedOnCell);
            inner->addWidget(name);
            QLabel* number = viewsText(QString::number(day.day()), cell, 20, QFont::Bold);
            number->setAlignment(Qt::AlignCenter);
            viewsInked(number, onCell);
            inner->addWidget(number);
            // Loading and a known zero look alike, both normal and muted. Bold and the primary
            // colour are kept for a day with at least one intervention.
            const bool some = count && *count >= 1;
            countLabel = viewsText(countText, cell, 12, some ? QFont::ExtraBold : QFont::Normal);
            countLabel->setAlignment(Qt::AlignCenter);
            if (some)
                viewsInked(countLabel, [isSelected](const TiskrelColors& c) { return isSelected ? c.onPrimary : c.primary; });
            else
                viewsInked(countLabel, mutedOnCell);
            inner->addWidget(countLabel);
        }
        countLabel->setObjectName(QStringLiteral("intervention-day-count"));
        // Lets presses on the text go straight to the button below. It must follow the creation of
        // the labels, because findChildren finds those that exist at the time of the call.
        for (QLabel* label : cell->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        TiskrelTheme::keepFresh(cell, [cell, isSelected, isToday] {
            const TiskrelColors& c = TiskrelTheme::colors(cell);
            // Today is told by the border and the selection by the fill, so the two marks are
            // independent: an unselected today keeps the surface colour inside a 2 pixel primary
            // border.
            const QString border = isToday ? c.primary.name() : tiskrelSoftBorder(c).name(QColor::HexArgb);
            cell->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 12px; }")
                                    .arg(isSelected ? c.primary.name() : c.surface.name())
                                    .arg(isToday ? 2 : 1)
                                    .arg(border));
        });
        // As in the view picker, the button's own flip is undone, here to the state the cell was
        // built with. _selected does not change on a click; the owner learns the day through onDay
        // and decides what to show.
        connect(cell, &QPushButton::clicked, this, [this, cell, isSelected, day] {
            cell->setChecked(isSelected);
            if (_actions.onDay)
                _actions.onDay(day);
        });
        _cells->addWidget(cell, 1);
    }
}

// ---- list row

_InterventionListRow::_InterventionListRow(const Json& intervention, std::function<void()> onTap,
                                           std::function<void()> onDocuments, std::optional<bool> selected, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap))
{
    const QString id = viewsIdText(intervention);
    const QString key = QStringLiteral("intervention-row-") + id;
    setObjectName(key);
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    const QColor tone = _statusTone(_statusCode(intervention));
    // The name is shared by setObjectName and the rule, so both must be built from the same id.
    // The tone of the left edge is captured as a value because it follows the status, while the
    // other colours are read anew from the theme.
    TiskrelTheme::keepFresh(this, [this, key, tone] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-left: 4px solid %4; border-radius: 12px; }")
                          .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb), tone.name()));
    });
    // The four blocks below are built once, and _arrange alone puts them in this grid. A change of
    // layout thus moves the same widgets and keeps their state.
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(14, 10, 10, 10);
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(8);

    _timeBlock = new QWidget(this);
    // The same width in each row makes the client names start at the same place down a list,
    // whatever the times and durations read.
    _timeBlock->setFixedWidth(86);
    auto* timeColumn = new QVBoxLayout(_timeBlock);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(2);
    QLabel* start = viewsText(_time(json::at(intervention, "date_debut")), _timeBlock, 18, QFont::ExtraBold);
    viewsInked(start, [](const TiskrelColors& c) { return c.onSurface; });
    timeColumn->addWidget(start);
    QLabel* end = viewsText(QStringLiteral("→ ") + _time(json::at(intervention, "date_fin")), _timeBlock, 12);
    viewsInked(end, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    timeColumn->addWidget(end);
    const int minutes = _durationMinutes(intervention);
    // A zero or negative duration, from missing data or an end before the start, gets no label at
    // all.
    if (minutes > 0) {
        QLabel* duration = viewsText(_durationLabel(minutes), _timeBlock, 12, QFont::Bold);
        duration->setObjectName(QStringLiteral("intervention-duration"));
        viewsInked(duration, [](const TiskrelColors& c) { return c.primary; });
        timeColumn->addWidget(duration);
    }

    _mainBlock = new QWidget(this);
    auto* mainColumn = new QVBoxLayout(_mainBlock);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    // No value means the list is not in selection mode and has no box; false draws an empty box
    // and true a ticked one. The box is a picture and takes no clicks: a tap on it is a tap on the
    // row, and _onTap has to deal with the selection.
    if (selected) {
        auto* box = new QLabel(_mainBlock);
        box->setObjectName(QStringLiteral("intervention-select-") + id);
        box->setProperty("checked", *selected);
        const bool on = *selected;
        box->setPixmap(materialPixmap(on ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"), 22,
                                      on ? TiskrelTheme::colors(this).primary : TiskrelTheme::colors(this).onSurfaceVariant));
        box->setAccessibleName(on ? QStringLiteral("Sélectionnée") : QStringLiteral("Non sélectionnée"));
        first->addWidget(box);
    }
    ViewsElidedLabel* client = viewsElided(_clientName(intervention), _mainBlock, 15, QFont::Bold);
    client->setObjectName(QStringLiteral("intervention-client"));
    // Asks the same question as _clientName, so italics and the muted colour mark the placeholder
    // and not a real name.
    if (_clientNameBlank(intervention)) {
        QFont font = client->font();
        font.setItalic(true);
        client->setFont(font);
        viewsInked(client, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    } else {
        viewsInked(client, [](const TiskrelColors& c) { return c.onSurface; });
    }
    first->addWidget(client, 1);
    mainColumn->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    auto* place = new QLabel(_mainBlock);
    place->setPixmap(materialPixmap(QStringLiteral("place"), 14, TiskrelTheme::colors(this).onSurfaceVariant));
    second->addWidget(place);
    // Unlike the client name, an address counts here only when it is a text; a number is treated
    // as absent. A text of spaces also gives the placeholder, while a real address is shown
    // untrimmed.
    const std::optional<QString> address = json::at(intervention, "adresse").is_string()
                                               ? std::optional<QString>(json::qstr(json::at(intervention, "adresse").get<std::string>()))
                                               : std::nullopt;
    ViewsElidedLabel* addressLabel = viewsElided(address && !address->trimmed().isEmpty() ? *address : QStringLiteral("Adresse non détectée"),
                                       _mainBlock, 12);
    addressLabel->setObjectName(QStringLiteral("intervention-address"));
    viewsInked(addressLabel, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    second->addWidget(addressLabel, 1);
    mainColumn->addLayout(second);

    _workerBlock = new QWidget(this);
    auto* workerRow = new QHBoxLayout(_workerBlock);
    workerRow->setContentsMargins(0, 0, 0, 0);
    workerRow->setSpacing(6);
    const QString worker = _workerName(intervention);
    // The badge shows the first letter in upper case, "alice" giving "A". With no worker a stretch
    // fills the block instead, so the block itself stays in the grid and the layout is the same
    // for both kinds of row.
    if (!worker.isEmpty()) {
        QLabel* badge = viewsText(worker.left(1).toUpper(), _workerBlock, 11, QFont::Bold);
        badge->setFixedSize(24, 24);
        badge->setAlignment(Qt::AlignCenter);
        TiskrelTheme::keepFresh(badge, [badge] {
            const TiskrelColors& c = TiskrelTheme::colors(badge);
            badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 12px;")
                                     .arg(c.onPrimaryContainer.name(), c.primaryContainer.name()));
        });
        workerRow->addWidget(badge);
        ViewsElidedLabel* name = viewsElided(worker, _workerBlock, 12);
        name->setObjectName(QStringLiteral("intervention-worker"));
        viewsInked(name, [](const TiskrelColors& c) { return c.onSurface; });
        workerRow->addWidget(name, 1);
    } else {
        workerRow->addStretch(1);
    }

    _trailing = new QWidget(this);
    auto* trailingRow = new QHBoxLayout(_trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(4);
    // A fixed slot around the chip keeps what follows it in line from row to row, however short
    // the status text is.
    auto* statusSlot = new QWidget(_trailing);
    statusSlot->setFixedWidth(118);
    auto* statusRow = new QHBoxLayout(statusSlot);
    statusRow->setContentsMargins(0, 0, 0, 0);
    auto* chip = new _InterventionStatus(intervention, statusSlot);
    chip->setMaximumWidth(118);
    statusRow->addWidget(chip, 0, Qt::AlignLeft | Qt::AlignVCenter);
    trailingRow->addWidget(statusSlot);
    // The slot is there even when the row has no documents, so the chevron does not shift. Its 44
    // pixels hold the 40 pixel button.
    auto* documentsSlot = new QWidget(_trailing);
    documentsSlot->setFixedWidth(44);
    auto* documentsRow = new QHBoxLayout(documentsSlot);
    documentsRow->setContentsMargins(0, 0, 0, 0);
    if (_hasDocuments(intervention))
        documentsRow->addWidget(viewsDocumentsButton(intervention, std::move(onDocuments), documentsSlot));
    trailingRow->addWidget(documentsSlot);
    auto* chevron = new QLabel(_trailing);
    chevron->setPixmap(materialPixmap(QStringLiteral("chevron_right"), 20, TiskrelTheme::colors(this).onSurfaceVariant));
    trailingRow->addWidget(chevron);

    // The search goes through all levels, so it also reaches the labels inside the blocks and the
    // chip. Presses on them then count for the row. The documents button is no label and keeps its
    // own clicks, which do not trigger _onTap.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // A first placing with a provisional width, so that the blocks are in the grid before the row
    // is shown; resizeEvent corrects it.
    _arrange(_rowOnOneLine(width()));
}

void _InterventionListRow::_arrange(bool oneLine)
{
    // _arranged lets the first call through even if _oneLine already equals the wanted value.
    // After that, a resize that stays on one side of the limit costs nothing.
    if (_arranged && oneLine == _oneLine)
        return;
    _arranged = true;
    _oneLine = oneLine;
    // Blocks are taken out before they are placed again, or they would hold two places in the
    // grid. removeWidget neither hides nor deletes them, and on the first call it finds nothing to
    // remove.
    for (QWidget* block : {_timeBlock, _mainBlock, _workerBlock, _trailing})
        _grid->removeWidget(block);
    // A column's stretch outlives the widgets in it. Without this reset, column 2 would keep its 2
    // from the one-line layout after a change to two lines.
    for (int column = 0; column < 4; ++column)
        _grid->setColumnStretch(column, 0);
    // Time, client, worker and trailing parts stand side by side. The client block and the worker
    // block share the spare width in the ratio 5 to 2; the outer columns have no stretch.
    if (oneLine) {
        _grid->addWidget(_timeBlock, 0, 0, Qt::AlignVCenter);
        _grid->addWidget(_mainBlock, 0, 1);
        _grid->addWidget(_workerBlock, 0, 2, Qt::AlignVCenter);
        _grid->addWidget(_trailing, 0, 3, Qt::AlignVCenter);
        _grid->setColumnStretch(1, 5);
        _grid->setColumnStretch(2, 2);
    } else {
        // On two lines the client block spans columns 1 and 2 beside the time. Below, the worker
        // spans columns 0 and 1, and the status with its button sits at the right in column 2.
        // Stretch on column 1 gives both lines the spare width.
        _grid->addWidget(_timeBlock, 0, 0, Qt::AlignTop);
        _grid->addWidget(_mainBlock, 0, 1, 1, 2);
        _grid->addWidget(_workerBlock, 1, 0, 1, 2, Qt::AlignVCenter);
        _grid->addWidget(_trailing, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
        _grid->setColumnStretch(1, 1);
    }
}

void _InterventionListRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _arrange(_rowOnOneLine(event->size().width()));
}

void _InterventionListRow::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Moving the pointer off the row before letting go cancels the tap, as with a button. The
    // callback runs last, so the row touches none of its members after the owner has reacted.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

// ---- agenda day

_InterventionAgendaDay::_InterventionAgendaDay(QDate day, bool selected, const QList<Json>& dayInterventions,
                                               std::function<void()> onSelect, std::function<void(const Json&)> onOpen,
                                               QWidget* parent)
    : QFrame(parent)
{
    // The day's date makes the object name unique within a week, and selected asks for the primary
    // border.
    viewsFaintSurface(this, QStringLiteral("intervention-agenda-") + day.toString(Qt::ISODate), selected);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(8);
    // Day and month are not padded, so a Monday the 3rd of February with four interventions reads
    // "Lun 3/2 · 4". The count goes through _countLabel and stops at "200+" as in the strip.
    auto* header = new QPushButton(_dayName(day) + QLatin1Char(' ') + QString::number(day.day()) + QLatin1Char('/') +
                                       QString::number(day.month()) + QStringLiteral(" · ") + _countLabel(dayInterventions.size()),
                                   this);
    header->setObjectName(QStringLiteral("intervention-agenda-header"));
    TiskrelTheme::setProperty(header, "tkVariant", QStringLiteral("text"));
    connect(header, &QPushButton::clicked, this, [onSelect] {
        if (onSelect)
            onSelect();
    });
    column->addWidget(header, 0, Qt::AlignLeft);
    // An empty day still gets its frame and header, so it can be selected; the loop below then has
    // nothing to do.
    if (dayInterventions.isEmpty()) {
        QLabel* none = viewsText(QStringLiteral("Aucune intervention"), this, 12);
        viewsInked(none, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        column->addWidget(none);
    }
    for (const Json& intervention : dayInterventions) {
        // Captures a copy of the JSON, since the loop's reference points into the caller's list,
        // which need not exist any more when the tile is tapped. The copy is what onOpen receives.
        auto* tile = new TapFrame([onOpen, intervention] {
            if (onOpen)
                onOpen(intervention);
        });
        tile->setParent(this);
        const QString key = QStringLiteral("intervention-tile-") + viewsIdText(intervention);
        tile->setObjectName(key);
        tile->setAttribute(Qt::WA_StyledBackground, true);
        TiskrelTheme::keepFresh(tile, [tile, key] {
            const TiskrelColors& c = TiskrelTheme::colors(tile);
            tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }").arg(key, viewsRgba(c.primaryContainer, 0.4)));
        });
        auto* lines = new QVBoxLayout(tile);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(2);
        QLabel* range = viewsText(_timeRange(intervention), tile, 12, QFont::Bold);
        viewsInked(range, [](const TiskrelColors& c) { return c.primary; });
        lines->addWidget(range);
        ViewsElidedLabel* client = viewsElided(_clientName(intervention), tile, 13, QFont::DemiBold);
        viewsInked(client, [](const TiskrelColors& c) { return c.onSurface; });
        lines->addWidget(client);
        const QString worker = _workerName(intervention);
        // The line is left out when no worker is known, so tiles may differ in height. The card
        // does the opposite and keeps the line.
        if (!worker.isEmpty()) {
            ViewsElidedLabel* name = viewsElided(worker, tile, 12);
            viewsInked(name, [](const TiskrelColors& c) { return c.onSurface; });
            lines->addWidget(name);
        }
        ViewsElidedLabel* status = viewsElided(QLatin1Char('#') + viewsIdText(intervention) + QStringLiteral(" · ") + _statusLabel(intervention), tile, 11);
        viewsInked(status, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        lines->addWidget(status);
        for (QLabel* label : tile->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        column->addWidget(tile);
    }
    // Takes up the height left over, so that the tiles stay together at the top when the day is
    // given more room than it needs.
    column->addStretch(1);
}

// ---- card

_InterventionCard::_InterventionCard(const Json& intervention, std::function<void()> onOpen, std::function<void()> onDocuments,
                                     QWidget* parent)
    : QFrame(parent), _onOpen(std::move(onOpen))
{
    const QString id = viewsIdText(intervention);
    // The object name serves as the selector too, so the id must be read before this call.
    viewsFaintSurface(this, QStringLiteral("intervention-card-") + id);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto* firstLine = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(firstLine, 8, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* number = viewsText(QLatin1Char('#') + id, firstLine, 13, QFont::Bold);
    viewsInked(number, [](const TiskrelColors& c) { return c.primary; });
    flow->addWidget(number);
    flow->addWidget(new _InterventionStatus(intervention, firstLine));
    column->addWidget(firstLine);

    ViewsElidedLabel* client = viewsElided(_clientName(intervention), this, 17, QFont::Bold);
    client->setObjectName(QStringLiteral("intervention-client"));
    viewsInked(client, [](const TiskrelColors& c) { return c.onSurface; });
    column->addWidget(client);
    ViewsElidedLabel* worker = viewsElided(_workerName(intervention), this, 13);
    // An empty name would let the line collapse. Reserving the height of one line keeps the times
    // at the same level on cards with and without a worker.
    worker->setMinimumHeight(worker->fontMetrics().height());
    viewsInked(worker, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    column->addWidget(worker);
    QLabel* range = viewsText(_timeRange(intervention), this, 13, QFont::Bold);
    viewsInked(range, [](const TiskrelColors& c) { return c.primary; });
    column->addWidget(range);
    const QString address = json::textOf(json::at(intervention, "adresse"));
    if (!address.isEmpty()) {
        QLabel* line = viewsText(address, this, 12);
        line->setWordWrap(true);
        viewsInked(line, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        column->addWidget(line);
    }
    // Entries that are not objects are dropped before the heading is decided, so the heading does
    // not stand above an empty list.
    QList<Json> sources;
    for (const Json& source : json::listAt(json::objectAt(intervention, "fusion"), "sources"))
        if (source.is_object())
            sources.append(source);
    if (!sources.isEmpty()) {
        QLabel* heading = viewsText(QStringLiteral("Interventions fusionnées"), this, 12, QFont::Bold);
        heading->setObjectName(QStringLiteral("intervention-merged-heading"));
        viewsInked(heading, [](const TiskrelColors& c) { return c.onSurface; });
        column->addWidget(heading);
        for (const Json& source : sources) {
            // Both times go through _time and fall back to "--:--" separately. The duration is the
            // stored value as text, without the rounding and hour format of _durationLabel: 90
            // reads "90 min", not "1 h 30".
            QLabel* line = viewsText(QLatin1Char('#') + viewsIdText(source) + QStringLiteral(" · ") + _time(json::at(source, "started_at")) +
                                    QStringLiteral(" → ") + _time(json::at(source, "ended_at")) + QStringLiteral(" · ") +
                                    json::textOf(json::at(source, "duration_minutes")) + QStringLiteral(" min"),
                                this, 11);
            viewsInked(line, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
            column->addWidget(line);
        }
    }
    auto* buttons = new QWidget(this);
    auto* buttonFlow = new TiskrelFlowLayout(buttons, 8, 6);
    buttonFlow->setContentsMargins(0, 4, 0, 0);
    auto* detail = new QPushButton(QStringLiteral("Voir le détail"), buttons);
    detail->setObjectName(QStringLiteral("intervention-detail-") + id);
    TiskrelTheme::setProperty(detail, "tkVariant", QStringLiteral("text"));
    tiskrelSetButtonIcon(detail, QStringLiteral("arrow_forward"), 18, [](const TiskrelColors& c) { return c.primary; });
    // Uses _onOpen because the onOpen parameter was moved into it in the initialiser list and can
    // no longer be relied on. The button takes its own mouse events, so one click does not also
    // count as a tap on the card.
    connect(detail, &QPushButton::clicked, this, [this] {
        if (_onOpen)
            _onOpen();
    });
    buttonFlow->addWidget(detail);
    if (_hasDocuments(intervention)) {
        const Json& reports = json::at(intervention, "reports");
        // _hasDocuments was true, so having no report means there is at least one entry in
        // pdfPreviews, and the button is named for the sheet alone. With one report or more it is
        // named for documents in general, whatever the previews.
        const bool noReport = !reports.is_array() || reports.empty();
        auto* documents = new QPushButton(noReport ? QStringLiteral("Fiche PDF") : QStringLiteral("Documents PDF"), buttons);
        documents->setObjectName(QStringLiteral("intervention-documents-") + id);
        TiskrelTheme::setProperty(documents, "tkVariant", QStringLiteral("outlined"));
        tiskrelSetButtonIcon(documents, QStringLiteral("picture_as_pdf"), 18, [](const TiskrelColors& c) { return c.primary; });
        // onDocuments was not moved into a member, so the handler keeps its own copy, which lives
        // as long as the connection.
        connect(documents, &QPushButton::clicked, this, [onDocuments] {
            if (onDocuments)
                onDocuments();
        });
        buttonFlow->addWidget(documents);
    }
    column->addWidget(buttons);
    // Comes last so that the labels made above, those in the chip included, are all found. A press
    // on them then reaches the card, while the two buttons keep theirs.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void _InterventionCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Same rule as the list row: left button, released inside the card, with a callback set.
    // Another button or a release outside does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
        _onOpen();
}
