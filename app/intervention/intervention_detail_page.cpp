/*
 * Shows one intervention, one of its tasks at a time, and offers its PDF sheet, its archiving and
 * its splitting. _load() fetches the JSON, readDetail() checks it and turns it into a view, and
 * the three _redraw methods rebuild the bar, the task picker and the sections from _loading,
 * _detail, _tasks and _taskIndex. Requests are numbered, so a late answer to an older one is
 * dropped. The split and archive dialogs get their write as a callback and keep no pointer to the
 * page; once one has answered, the page closes with true.
 */
#include "intervention/intervention_detail_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"
#include "core/utils/received_formats.h"
#include "intervention/widgets/prestation_right_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace intervention_detail {

namespace {

// Thrown while reading, it ends in the catch-all of _load(), which shows the error section with
// its retry button.
[[noreturn]] void detailKindError() { throw FormatException(QStringLiteral("Réponse inattendue du serveur.")); }

// An object, or null when absent; any other kind fails the reading.
const Json& detailObjectOrAbsent(const Json& object, const char* key)
{
    // The result can refer into the object passed in, so that object must outlive it; readDetail()
    // keeps such references while its argument stands.
    const Json& value = json::at(object, key);
    if (!value.is_null() && !value.is_object())
        detailKindError();
    return value;
}

// A whole number, 0 when absent; any other kind fails the reading.
qint64 detailWholeOrZero(const Json& value)
{
    if (value.is_null())
        return 0;
    if (!value.is_number())
        detailKindError();
    // The double serves as the range check and as the value of a number with a fraction.
    const std::optional<qint64> whole = checked::truncated(value.get<double>());
    if (!whole)
        detailKindError();
    // An integer is read again as an integer, since a double cannot hold each one:
    // 9007199254740993 would become 9007199254740992.
    return value.is_number_integer() ? json::intOf(value).value_or(*whole) : *whole;
}

QString detailKm(const Json& value) { return figures::fixed(_number(value), 1); }

// __int128 has no text form of its own.
QString splitSumText(__int128 sum)
{
    // Nearly all sums end here, zero included; the digit loop below relies on that, as it would
    // give an empty text for zero.
    if (sum >= std::numeric_limits<qint64>::min() && sum <= std::numeric_limits<qint64>::max())
        return QString::number(qint64(sum));
    const bool negative = sum < 0;
    // Negating the lowest value directly would overflow, so one is added before the change of sign
    // and again after it: -5 becomes -4, then 4, then 5.
    unsigned __int128 rest = negative ? (unsigned __int128)(-(sum + 1)) + 1 : (unsigned __int128)sum;
    QString digits;
    while (rest > 0) {
        // The lowest digit comes out first, so each next one goes in front.
        digits.prepend(QChar(char16_t(u'0' + int(rest % 10))));
        rest /= 10;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// Adds up in 128 bits because each typed part may be as large as a qint64 allows: two parts of
// 9223372036854775807 would overflow 64 bits, and a wrapped sum could be mistaken for the
// duration.
__int128 splitSum(const QList<qint64>& parts)
{
    __int128 sum = 0;
    for (qint64 part : parts)
        sum += part;
    return sum;
}

} // namespace

// Goes through the text form, so a number and a numeric text such as " 12.5 " both read as 12.5; a
// text that is no number gives 0.
double _number(const Json& value)
{
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

// Splits whole minutes into hours and a two-digit rest: 125 gives "2 h 05 min". What cannot be
// rounded to a whole number counts as 0.
QString _minutes(const Json& value)
{
    const qint64 minutes = checked::rounded(_number(value)).value_or(0);
    const qint64 hours = minutes / 60;
    const qint64 rest = ((minutes % 60) + 60) % 60;
    return QString::number(hours) + QStringLiteral(" h ") + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0')) + QStringLiteral(" min");
}

// The text to show for a value of whatever kind. False is a value and shows as "Non", not as the
// fallback.
QString _value(const Json& value, const QString& fallback)
{
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("Oui") : QStringLiteral("Non");
    const QString text = json::textOf(value);
    // Blank text counts as missing, but text that is shown keeps its own spaces.
    return text.trimmed().isEmpty() ? fallback : text;
}

// A readable ISO moment shows as the French date, "à" and the time; other text is shown as
// received rather than dropped, and null gives the default of _value().
QString _dateTime(const Json& value)
{
    if (!value.is_null()) {
        const QString text = json::textOf(value);
        if (const std::optional<QDateTime> moment = readIsoDateTime(text))
            return frenchDateOfIso(text) + QStringLiteral(" à ") + moment->toString(QStringLiteral("HH:mm"));
    }
    return _value(value);
}

// Unlike detailObjectOrAbsent(), this takes a wrong kind for an empty object instead of failing.
Json _map(const Json& value) { return value.is_object() ? value : Json::object(); }

QList<Json> _maps(const Json& value) { return json::objects(value); }

// Turns the answer into the view that the page draws from. Fields that decide something (status,
// planned minutes, end, task indexes) fail the whole reading when of the wrong kind; texts meant
// for display go through the lenient readers. The user names serve to name the validator when the
// record does not.
InterventionDetailView readDetail(const Json& detail, const QMap<QString, QString>& userNames)
{
    if (!detail.is_object())
        detailKindError();
    InterventionDetailView view;
    view.task = prestationDetailFromDailyService(detail);

    const Json& detailId = json::at(detail, "detail_id");
    // Without a number here the id stays empty and the button that opens the prestation is not
    // drawn.
    if (detailId.is_number())
        view.detailId = detailId.is_number_integer() ? json::intOf(detailId) : checked::truncated(detailId.get<double>());

    const Json& code = json::at(detailObjectOrAbsent(detail, "status"), "code");
    if (!code.is_null() && !code.is_string())
        detailKindError();
    view.statusCode = json::textOf(code);

    const Json& schedule = detailObjectOrAbsent(detail, "schedule");
    // An absent duration becomes 0, which canSplit() refuses.
    view.plannedMinutes = detailWholeOrZero(json::at(schedule, "duration_minutes"));
    const Json& endedAt = json::at(schedule, "ended_at");
    if (!endedAt.is_null() && !endedAt.is_string())
        detailKindError();
    // An empty text counts as not ended, the same as null.
    view.ended = endedAt.is_string() && !endedAt.get<std::string>().empty();

    view.presentations = _maps(json::at(detail, "presentations"));
    // Called for its check alone, the result is dropped: detailTaskIndexOf() later turns a wrong
    // kind into 0 without a word, which would mark or open the wrong task.
    for (const Json& presentation : view.presentations)
        detailWholeOrZero(json::at(presentation, "task_index"));

    const Json& segments = json::at(detailObjectOrAbsent(detail, "travel"), "segments");
    if (!segments.is_null() && !segments.is_array())
        detailKindError();
    for (const Json& segment : _maps(segments)) {
        const Json& from = json::at(segment, "from_intervention_id");
        // A leg without an origin starts at the office: null to 12 reads "Bureau → Intervention
        // #12".
        const QString origin = from.is_null() ? QStringLiteral("Bureau") : QStringLiteral("Intervention #") + json::textOf(from);
        view.travel.append(InterventionTravelLine{origin + QStringLiteral(" → Intervention #") + json::textOf(json::at(segment, "to_intervention_id")),
                            _minutes(json::at(segment, "duration_minutes")) + QStringLiteral(" · ") +
                                figures::withUnit(detailKm(json::at(segment, "distance_km")), QStringLiteral("km"))});
    }

    const Json& billing = detailObjectOrAbsent(detail, "billing_record");
    const Json& validatedAt = json::at(billing, "validated_at");
    // The validator is read only under a validation date, as the section that shows both depends
    // on that date.
    if (!validatedAt.is_null()) {
        view.validatedAt = _dateTime(validatedAt);
        const Json& validatorId = json::at(billing, "validated_by_keycloak_id");
        // Without a validator id the author line is left out altogether; with an id but no name to
        // be found, the line is kept and says so.
        if (!validatorId.is_null()) {
            Json name = json::at(billing, "validated_by_name");
            // The name in the record wins; the caller's names are looked up by id when it is null.
            // Json name is a copy because it may be replaced here.
            if (name.is_null() && userNames.contains(json::textOf(validatorId)))
                name = json::str(userNames.value(json::textOf(validatorId)));
            view.validator = _value(name, QStringLiteral("Auteur non renseigné"));
        }
    }
    return view;
}

// Decided by exclusion: a status code other than these three, an empty one included, leaves the
// actions offered.
bool hasActions(const InterventionDetailView& view)
{
    return view.statusCode != u"archivee" && view.statusCode != u"fusionnee" && view.statusCode != u"scindee";
}

bool canSplit(const InterventionDetailView& view)
{
    // Each part needs at least one minute and a split makes at least two parts, hence the minimum
    // of 2 planned minutes.
    return hasActions(view) && view.statusCode != u"completee" && view.ended && view.plannedMinutes >= 2;
}

// Text that is not a whole number gives 0, which splitValid() refuses just like a typed 0: " 45 "
// gives 45, while "" and "4.5" give 0.
qint64 splitPart(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The parts must each be positive and together give the exact duration. The sum alone would not
// do: 100 and -10 also make 90.
bool splitValid(const QList<qint64>& parts, qint64 duration)
{
    for (qint64 part : parts)
        if (part <= 0)
            return false;
    return splitSum(parts) == duration;
}

} // namespace intervention_detail

namespace {

QLabel* detailText(const QString& text, QWidget* parent, int pixelSize, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    // Server text is shown as it is; by default a label would render something that looks like
    // markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// A label and its value, which can be selected.
QWidget* detailReadValue(const QString& label, const QString& value, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("intervention-read-value"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(4);
    QLabel* caption = detailText(label, holder, 12, QFont::Medium);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    column->addWidget(caption);
    QLabel* text = detailText(value, holder, 14);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    column->addWidget(text);
    return holder;
}

// Removes a part that is about to be rebuilt. Taking the parent away also takes the part out of
// its layout at once, so the insert positions used afterwards are right. The deletion waits,
// because the redraw often starts from a click inside that very part. Null is accepted, as on the
// first draw.
void detailDrop(QWidget* part)
{
    if (!part)
        return;
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

// The total in the error colour while the split is not valid.
void splitPaintTotal(QLabel* total)
{
    const TiskrelColors& c = TiskrelTheme::colors(total);
    // The verdict is read from a property of the label, so a theme switch can repaint it without
    // asking the dialog; an unset property counts as valid.
    total->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg((total->property("invalid").toBool() ? c.error : c.onSurface).name()));
}

// A label in a colour of the scheme, kept across theme switches.
void detailInk(QLabel* label, TiskrelColorPick colour)
{
    TiskrelTheme::keepFresh(label, [label, colour] {
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour(TiskrelTheme::colors(label)).name()));
    });
}

// Counts from 0, while the labels show it plus one. Kinds were checked by readDetail(), so an
// index missing here is simply the first task.
qint64 detailTaskIndexOf(const Json& presentation)
{
    const Json& index = json::at(presentation, "task_index");
    return index.is_number() ? json::intOf(index).value_or(0) : 0;
}

// The original minutes take precedence; "minutes" stands in when they are absent.
QString detailTaskMinutes(const Json& presentation)
{
    const Json& original = json::at(presentation, "original_minutes");
    return intervention_detail::_minutes(original.is_null() ? json::at(presentation, "minutes") : original);
}

// Drops the result of the pushed page, which gives _start() the task without a value that it
// takes.
QCoro::Task<void> detailPush(QWidget* from, QWidget* page) { co_await pushPageForResult(from, page); }

QPushButton* detailButton(const QString& text, const QString& key, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// The service is taken from the _options member, since the argument has been moved from by then;
// _options must therefore be declared before _service in the class.
InterventionDetailPage::InterventionDetailPage(qint64 interventionId, InterventionDetailOptions options, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Intervention #") + QString::number(interventionId), nullptr, parent),
      _interventionId(interventionId), _options(std::move(options)), _service(_options.service.value_or(InterventionsService()))
{
    setObjectName(QStringLiteral("intervention-detail-page"));
    setEyebrow(QStringLiteral("Chantiers"));
    setIcon(QStringLiteral("build"));

    _root = new QWidget;
    auto* row = new QHBoxLayout(_root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _side = new QWidget(_root);
    _side->setObjectName(QStringLiteral("intervention-detail-side"));
    _side->setFixedWidth(250);
    auto* sideColumn = new QVBoxLayout(_side);
    sideColumn->setContentsMargins(20, 4, 0, 20);
    row->addWidget(_side);
    _main = new QScrollArea(_root);
    _main->setObjectName(QStringLiteral("intervention-detail-main"));
    _main->setFrameShape(QFrame::NoFrame);
    _main->setWidgetResizable(true);
    _main->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    _mainColumn = new QVBoxLayout(inner);
    _mainColumn->setContentsMargins(20, 4, 20, 20);
    _mainColumn->setSpacing(14);
    // This stretch keeps the content at the top and must stay the last item: _redrawSections()
    // inserts just before it.
    _mainColumn->addStretch(1);
    _main->setWidget(inner);
    row->addWidget(_main, 1);
    setBody(_root);
    _root->installEventFilter(this);
    // The viewport is watched as well as the root, because a scroll bar or the side column changes
    // its width while the root keeps its own.
    _main->viewport()->installEventFilter(this);

    // Settled before the first draw, as _redrawPicker() chooses its place by _wide.
    _wide = _root->width() >= kWideFrom;
    _side->setVisible(_wide);
    _redrawBar();
    _redrawPicker();
    _redrawSections();
    _start(_load(0));
}

InterventionDetailPage::~InterventionDetailPage() = default;

void InterventionDetailPage::_start(QCoro::Task<void> task) { launch(this, std::move(task)); }

bool InterventionDetailPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == _root || watched == _main->viewport())) {
        const bool wide = _root->width() >= kWideFrom;
        // 40 is the left and right margin of the main column, 20 each. _redrawPicker() uses the
        // same sum, and the two must agree or the comparison below would go wrong.
        const bool cards = _main->viewport()->width() - 40 >= kCardsFrom;
        // The picker is rebuilt when one of the two thresholds is crossed, not on each resize,
        // which would close an open choice and rebuild cards for nothing.
        if (wide != _wide || cards != _pickerCards) {
            _wide = wide;
            _side->setVisible(_wide);
            _redrawPicker();
        }
    }
    // The event is passed on in each case; this filter only watches.
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

// Used for a card, for the combo box and for the retry button, which asks for the current index
// again.
void InterventionDetailPage::_selectTask(qint64 index)
{
    _main->verticalScrollBar()->setValue(0);
    // Set before the load starts, since the load redraws the picker at once and marks the card
    // that matches.
    _taskIndex = index;
    _start(_load(index));
}

// Fetches one task of the intervention and redraws before and after. On a failure _detail stays
// empty, which the drawing takes for the error state.
QCoro::Task<void> InterventionDetailPage::_load(qint64 index)
{
    // Numbers this request: if task 0 is still awaited as request 1 when a card starts request 2,
    // the answer to 1 finds the counter at 2 and changes nothing.
    const quint64 serial = ++_loadCounter;
    _loading = true;
    // Cleared at once, so the bar does not offer to split or archive on the former task's data.
    // _tasks is kept, so the picker stays usable during the load and after a failure.
    _detail.reset();
    _redrawBar();
    _redrawPicker();
    _redrawSections();
    std::optional<InterventionDetailView> view;
    try {
        const Json detail = co_await guarded(this, _service.loadDetail(_interventionId, index));
        // Read whole here: a value of the wrong kind fails this load, not the drawing.
        view = intervention_detail::readDetail(detail, _options.userNames);
    } catch (const Cancelled&) {
        // The page is gone: the lines below would touch its members, so they must be skipped.
        throw;
    } catch (...) {
    }
    // The newer request owns _loading and the drawing from here on; an older one must not end its
    // busy state.
    if (serial != _loadCounter)
        co_return;
    _loading = false;
    if (view) {
        // Copied out before the view is moved into _detail on the next line.
        _tasks = view->presentations;
        _detail = std::move(view);
    }
    _redrawBar();
    _redrawPicker();
    _redrawSections();
}

// The busy flag drives the button's text and state through _redrawBar(), which replaces the very
// button that was pressed; its deferred deletion lets the click finish.
QCoro::Task<void> InterventionDetailPage::_pdf()
{
    _pdfBusy = true;
    _redrawBar();
    // The file name counts tasks from 1, as the picker does, while the service is given the index
    // from 0.
    const QString fileName = QStringLiteral("fiche-intervention-%1-%2").arg(_interventionId).arg(_taskIndex + 1);
    bool failed = false;
    try {
        co_await guarded(this, _pdfService.openPdf(this, fileName, _interventionId, _taskIndex));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed)
        showSnackBar(this, QStringLiteral("Impossible d’ouvrir la fiche PDF."));
    _pdfBusy = false;
    _redrawBar();
}

namespace {

// A free function, because the parameters of a coroutine are kept in its frame; the captures of a
// coroutine lambda would go with the lambda, perhaps before the write has ended.
QCoro::Task<void> interventionArchive(WriteHandle write, InterventionsService service, qint64 id, QString reason)
{
    co_await service.archive(write, id, std::move(reason));
}

QCoro::Task<void> interventionSplit(WriteHandle write, InterventionsService service, qint64 id, QList<qint64> minutes)
{
    co_await service.split(write, id, std::move(minutes));
}

} // namespace

// Asks for the reason and archives through the dialog, then leaves the page. The service and the
// id are copied into the callback, so the write does not depend on the page.
QCoro::Task<void> InterventionDetailPage::_archive()
{
    const InterventionsService service = _service;
    const qint64 id = _interventionId;
    _ArchiveDialog::Send send = [service, id](WriteHandle write, QString reason) {
        return interventionArchive(write, service, id, std::move(reason));
    };
    const std::optional<QString> reason = co_await guarded(this, _ArchiveDialog::ask(this, std::move(send)));
    // Nothing means the dialog was closed without archiving. An empty reason is an answer too, so
    // the test is on the optional and not on the text.
    if (!reason)
        co_return;
    showSnackBar(this, QStringLiteral("Intervention archivée."));
    // The result true sets this apart from the back button, which closes without one.
    closePageWithResult(this, true);
}

// The duration is the one the bar had when its button was drawn; the dialog holds the parts to
// that sum. The rest goes as in _archive().
QCoro::Task<void> InterventionDetailPage::_split(qint64 duration)
{
    const InterventionsService service = _service;
    const qint64 id = _interventionId;
    _SplitDialog::Send send = [service, id](WriteHandle write, QList<qint64> minutes) {
        return interventionSplit(write, service, id, std::move(minutes));
    };
    const std::optional<QList<qint64>> parts = co_await guarded(this, _SplitDialog::ask(this, duration, std::move(send)));
    if (!parts)
        co_return;
    // The dialog answers with the parts it sent, so the message can give their number.
    showSnackBar(this, QStringLiteral("Intervention scindée en %1.").arg(parts->size()));
    closePageWithResult(this, true);
}

void InterventionDetailPage::_openPrestation()
{
    if (!_detail || !_detail->detailId)
        return;
    // The page is opened with the id of the detail, not with the intervention's number.
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("PrestationJournalierePage"), {{PageArg::id, *_detail->detailId}},
                                                    PageContext{QStringLiteral("Validation interventions"), nullptr});
    // Nothing comes back from the review: the detail is not reloaded.
    _start(detailPush(this, page));
}

// Rebuilds the bar from the current state and puts it at the top of the main column. Buttons that
// need a loaded detail vanish during a load, because _load() has emptied _detail.
void InterventionDetailPage::_redrawBar()
{
    detailDrop(_bar);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("intervention-detail-bar"));
    auto* flow = new TiskrelFlowLayout(bar, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);

    QPushButton* back = detailButton(QStringLiteral("Retour aux interventions"), QStringLiteral("intervention-detail-back"),
                                     QStringLiteral("arrow_back"), bar);
    connect(back, &QPushButton::clicked, this, [this] { closePageWithResult(this); });
    flow->addWidget(back);

    QPushButton* pdf = detailButton(_pdfBusy ? QStringLiteral("Ouverture…") : QStringLiteral("Fiche PDF"), QStringLiteral("intervention-detail-pdf"),
                                    QStringLiteral("picture_as_pdf"), bar);
    pdf->setEnabled(!_pdfBusy);
    connect(pdf, &QPushButton::clicked, this, [this] {
        if (!_pdfBusy)
            _start(_pdf());
    });
    flow->addWidget(pdf);

    if (_detail && _detail->detailId) {
        QPushButton* open = detailButton(QStringLiteral("Ouvrir la prestation"), QStringLiteral("intervention-detail-open-prestation"),
                                         QStringLiteral("checklist"), bar);
        connect(open, &QPushButton::clicked, this, [this] { _openPrestation(); });
        flow->addWidget(open);
    }
    if (_options.onDocuments) {
        QPushButton* documents = detailButton(QStringLiteral("Documents"), QStringLiteral("intervention-detail-documents"),
                                              QStringLiteral("folder"), bar);
        connect(documents, &QPushButton::clicked, this, [this] {
            if (_options.onDocuments)
                _options.onDocuments();
        });
        flow->addWidget(documents);
    }
    if (_detail && intervention_detail::hasActions(*_detail)) {
        if (intervention_detail::canSplit(*_detail)) {
            QPushButton* split = detailButton(QStringLiteral("Scinder"), QStringLiteral("intervention-split"), QStringLiteral("call_split"), bar);
            // Copied for the click handler, as _detail may be empty or replaced by the time it
            // runs.
            const qint64 duration = _detail->plannedMinutes;
            connect(split, &QPushButton::clicked, this, [this, duration] { _start(_split(duration)); });
            flow->addWidget(split);
        }
        QPushButton* archive = detailButton(QStringLiteral("Archiver"), QStringLiteral("intervention-archive"), QStringLiteral("archive"), bar);
        connect(archive, &QPushButton::clicked, this, [this] { _start(_archive()); });
        flow->addWidget(archive);
    }
    _bar = bar;
    bar->setParent(_mainColumn->parentWidget());
    _mainColumn->insertWidget(0, bar);
    // Changing the parent leaves a widget hidden, so it has to be shown explicitly.
    bar->show();
}

// Puts the task picker either in the side column, when the page is wide, or under the bar.
void InterventionDetailPage::_redrawPicker()
{
    detailDrop(_picker);
    detailDrop(_sidePicker);
    // Noted in the wide case too, so that eventFilter() compares the next width with what was last
    // drawn.
    _pickerCards = _main->viewport()->width() - 40 >= kCardsFrom;
    if (_wide) {
        // The column scrolls on its own, beside the main one.
        auto* scroll = new QScrollArea(_side);
        scroll->setObjectName(QStringLiteral("intervention-detail-side-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // 230 is the side column's 250 less its left margin of 20.
        scroll->setWidget(_taskPicker(true, 230));
        _sidePicker = scroll;
        static_cast<QVBoxLayout*>(_side->layout())->addWidget(scroll);
        scroll->show();
        return;
    }
    // In the narrow form a single task leaves nothing to choose; the side column shows its list
    // whatever the count.
    if (_tasks.size() < 2)
        return;
    QWidget* picker = _taskPicker(false, _main->viewport()->width() - 40);
    _picker = picker;
    picker->setParent(_mainColumn->parentWidget());
    // Second place, under the bar, or first if there is no bar yet.
    _mainColumn->insertWidget(_bar ? 1 : 0, picker);
    picker->show();
}

// Builds one of three forms: a column of cards when vertical, flowing cards when there is room,
// and a combo box below kCardsFrom.
QWidget* InterventionDetailPage::_taskPicker(bool vertical, int width)
{
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("intervention-task-picker"));
    if (!vertical && width < kCardsFrom) {
        auto* column = new QVBoxLayout(picker);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        QLabel* caption = detailText(QStringLiteral("Prestation"), picker, 12, QFont::Medium);
        TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
        column->addWidget(caption);
        auto* choice = new QComboBox(picker);
        choice->setObjectName(QStringLiteral("intervention-task-choice"));
        for (const Json& task : _tasks) {
            const qint64 index = detailTaskIndexOf(task);
            // The task index goes along as item data, since an entry's position in the box need
            // not equal its index.
            choice->addItem(QStringLiteral("Prestation %1 · ").arg(index + 1) + intervention_detail::_value(json::at(task, "work_type_label")), index);
        }
        // findData() gives -1 when the current task is not in the list; the first entry is then
        // shown.
        choice->setCurrentIndex(std::max(0, choice->findData(_taskIndex)));
        // activated fires for the user's choice and not for setCurrentIndex() above, so building
        // the box starts no load.
        connect(choice, &QComboBox::activated, this, [this, choice](int position) {
            if (position >= 0)
                _selectTask(choice->itemData(position).toLongLong());
        });
        column->addWidget(choice);
        return picker;
    }

    QWidget* cardsHolder = picker;
    QLayout* cardsLayout = nullptr;
    if (vertical) {
        auto* column = new QVBoxLayout(picker);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QLabel* heading = detailText(QStringLiteral("Prestations de l’intervention"), picker, 14, QFont::Bold);
        heading->setWordWrap(true);
        column->addWidget(heading);
        cardsLayout = column;
    } else {
        cardsLayout = new TiskrelFlowLayout(picker, 8, 8);
        cardsLayout->setContentsMargins(0, 0, 0, 0);
    }
    for (const Json& task : _tasks) {
        const qint64 index = detailTaskIndexOf(task);
        const bool current = index == _taskIndex;
        auto* card = new TapFrame([this, index] { _selectTask(index); }, cardsHolder);
        const QString key = QStringLiteral("intervention-task-%1").arg(index);
        card->setObjectName(key);
        card->setProperty("selected", current);
        card->setAttribute(Qt::WA_StyledBackground, true);
        card->setCursor(Qt::PointingHandCursor);
        if (!vertical)
            card->setFixedWidth(220);
        TiskrelTheme::keepFresh(card, [card, key, current] {
            const TiskrelColors& c = TiskrelTheme::colors(card);
            // The selector names this one frame: a label is a QFrame as well, and would otherwise
            // get the border and background of the card.
            card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                                    .arg(key, current ? c.primaryContainer.name() : c.surface.name(),
                                         current ? c.primary.name() : tiskrelSoftBorder(c).name(QColor::HexArgb)));
        });
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(12, 10, 12, 10);
        lines->setSpacing(2);
        QLabel* number = detailText(QStringLiteral("Prestation %1").arg(index + 1), card, 11, QFont::Medium);
        QLabel* work = detailText(intervention_detail::_value(json::at(task, "work_type_label")), card, 14, QFont::DemiBold);
        QLabel* job = detailText(intervention_detail::_value(json::at(task, "job_type_label")) + QStringLiteral(" · ") + detailTaskMinutes(task), card, 12);
        for (QLabel* line : {number, work, job}) {
            line->setWordWrap(true);
            // The labels let the mouse through, so a press on the text reaches the card.
            line->setAttribute(Qt::WA_TransparentForMouseEvents);
            detailInk(line, [current](const TiskrelColors& c) { return current ? c.onPrimaryContainer : c.onSurface; });
            lines->addWidget(line);
        }
        cardsLayout->addWidget(card);
    }
    // The cast holds because the vertical form made a QVBoxLayout above; the flowing form has no
    // use for a stretch.
    if (vertical)
        static_cast<QVBoxLayout*>(cardsLayout)->addStretch(1);
    return picker;
}

// Frames a titled block and takes over the children, which callers may pass without a parent. The
// key is both the object name and the selector of the style, so the two cannot drift apart.
QWidget* InterventionDetailPage::_section(const QString& key, const QString& title, const QList<QWidget*>& children)
{
    auto* section = new QFrame;
    section->setObjectName(key);
    section->setAttribute(Qt::WA_StyledBackground, true);
    TiskrelTheme::keepFresh(section, [section, key] {
        const TiskrelColors& c = TiskrelTheme::colors(section);
        section->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                                   .arg(key, c.surface.name(), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    QLabel* heading = detailText(title.toUpper(), section, 16, QFont::Bold);
    detailInk(heading, [](const TiskrelColors& c) { return c.primary; });
    column->addWidget(heading);
    column->addSpacing(16);
    for (QWidget* child : children) {
        child->setParent(section);
        column->addWidget(child);
    }
    return section;
}

// Draws one of three states: loading, failed, or the loaded detail with its travel and validation
// when there are such.
void InterventionDetailPage::_redrawSections()
{
    detailDrop(_sections);
    auto* sections = new QWidget;
    sections->setObjectName(QStringLiteral("intervention-detail-sections"));
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Tested first, because _detail is empty during a load as well and the error would show in its
    // place.
    if (_loading) {
        QProgressBar* busy = tiskrelBusyBar(sections, "intervention-detail-loading");
        busy->setFixedWidth(160);
        column->addSpacing(30);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    } else if (!_detail) {
        auto* error = new ErrorView(ErrorView::Form::block, QStringLiteral("Impossible de charger cette intervention."),
                                    [this] { _selectTask(_taskIndex); });
        error->withKeys(QStringLiteral("intervention-detail-error"), QStringLiteral("intervention-detail-retry"));
        column->addWidget(_section(QStringLiteral("intervention-detail-unavailable"), QStringLiteral("Détail indisponible"), {error}));
    } else {
        auto* panel = new PrestationRightPanel(sections);
        panel->setObjectName(QStringLiteral("intervention-detail-task"));
        panel->setInputs(_detail->task, false, std::nullopt, {}, true);
        column->addWidget(panel);
        if (!_detail->travel.isEmpty()) {
            QList<QWidget*> lines;
            for (const InterventionTravelLine& line : _detail->travel)
                lines.append(detailReadValue(line.label, line.value, nullptr));
            column->addWidget(_section(QStringLiteral("intervention-detail-travel"), QStringLiteral("Trajet et déplacement"), lines));
        }
        if (_detail->validatedAt) {
            QList<QWidget*> lines{detailReadValue(QStringLiteral("Validée le"), *_detail->validatedAt, nullptr)};
            if (_detail->validator)
                lines.append(detailReadValue(QStringLiteral("Auteur de la validation"), *_detail->validator, nullptr));
            column->addWidget(_section(QStringLiteral("intervention-detail-validation"), QStringLiteral("Validation de la prestation"), lines));
        }
    }
    _sections = sections;
    sections->setParent(_mainColumn->parentWidget());
    // After the bar and the picker, before the closing stretch.
    _mainColumn->insertWidget(_mainColumn->count() - 1, sections);
    sections->show();
}

// ---- split dialog

_SplitDialog::_SplitDialog(qint64 duration, Send send, QWidget* parent)
    : QWidget(parent), _duration(duration), _send(std::move(send)), _texts{QString::number(duration - duration / 2), QString::number(duration / 2)}
{
    // The two starting parts add up to the duration even when it is odd: 91 gives 46 and 45, since
    // the first part takes what the halving leaves over.
    setObjectName(QStringLiteral("intervention-split-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _rowsHolder = new QWidget(this);
    new QVBoxLayout(_rowsHolder);
    _rowsHolder->layout()->setContentsMargins(0, 0, 0, 0);
    _rowsHolder->layout()->setSpacing(10);
    column->addWidget(_rowsHolder);
    _total = detailText({}, this, 14, QFont::Bold);
    _total->setObjectName(QStringLiteral("intervention-split-total"));
    // The label itself is captured, not the dialog, as the repaint needs nothing else.
    TiskrelTheme::keepFresh(_total, [label = _total] { splitPaintTotal(label); });
    column->addWidget(_total);

    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("intervention-split-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // The route is looked up at the press; while the body is being built it is not yet inside
        // a dialog.
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _confirm = new QPushButton(QStringLiteral("Scinder"));
    _confirm->setObjectName(QStringLiteral("intervention-split-confirm"));
    TiskrelTheme::setVariant(_confirm, QStringLiteral("filled"));
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (!isValid() || !_send)
            return;
        // Taken once at the press: the same list is sent and returned as the answer, whatever is
        // typed in the meantime.
        const QList<qint64> minutes = parts();
        WriteStep<QCoro::Task<void>()> write = [send = _send, minutes](WriteHandle handle) { return send(handle, minutes); };
        launch(this, dialogSaveThenClose(this, minutes, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a split has no key to look it up by; the intervention reads again once the dialog closes")}));
    });
    // Comes last, since it ends in _refreshTotal(), which writes to _total and _confirm.
    _rebuild();
}

_SplitDialog::~_SplitDialog() = default;

// Gives one value per row, in order. An unreadable row counts as 0 rather than being left out, so
// it makes the split invalid instead of vanishing from it.
QList<qint64> _SplitDialog::parts() const
{
    QList<qint64> values;
    for (const QString& text : _texts)
        values.append(intervention_detail::splitPart(text));
    return values;
}

bool _SplitDialog::isValid() const { return intervention_detail::splitValid(parts(), _duration); }

// Builds all the rows anew after a part is added or removed, because the handlers and captions of
// each row carry its position. _texts holds what was typed, so nothing is lost.
void _SplitDialog::_rebuild()
{
    QLayout* rows = _rowsHolder->layout();
    while (QLayoutItem* item = rows->takeAt(0)) {
        // The item is already out of the layout here, so dropping the widget does not delete it
        // and the next line may.
        detailDrop(item->widget());
        delete item;
    }
    for (int i = 0; i < _texts.size(); ++i) {
        auto* row = new QWidget(_rowsHolder);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* field = new QWidget(row);
        auto* fieldColumn = new QVBoxLayout(field);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(4);
        QLabel* caption = detailText(QStringLiteral("Partie %1").arg(i + 1), field, 12, QFont::Medium);
        TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
        fieldColumn->addWidget(caption);
        auto* input = new QWidget(field);
        auto* inputRow = new QHBoxLayout(input);
        inputRow->setContentsMargins(0, 0, 0, 0);
        inputRow->setSpacing(6);
        auto* edit = new QLineEdit(_texts.at(i), input);
        edit->setObjectName(QStringLiteral("intervention-split-part-%1").arg(i));
        // A hint for on-screen keyboards; a physical one can still type letters, which splitPart()
        // turns into 0.
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        // Each keystroke goes into _texts, which is what parts() and the next _rebuild() read.
        connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (i < _texts.size())
                _texts[i] = text;
            _refreshTotal();
        });
        inputRow->addWidget(edit, 1);
        QLabel* suffix = detailText(QStringLiteral("min"), input, 13);
        TiskrelTheme::setTextRole(suffix, QStringLiteral("secondary"));
        inputRow->addWidget(suffix);
        fieldColumn->addWidget(input);
        line->addWidget(field, 1);
        // With two parts left there is no remove button, as one part would be no split; the
        // handler checks the count again.
        if (_texts.size() >= 3) {
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("intervention-split-remove-%1").arg(i));
            remove->setToolTip(QStringLiteral("Retirer"));
            remove->setAccessibleName(QStringLiteral("Retirer"));
            remove->setAutoRaise(true);
            remove->setFixedSize(36, 36);
            tiskrelSetButtonIcon(remove, QStringLiteral("remove_circle_outline"), 20, [](const TiskrelColors& c) { return c.error; });
            connect(remove, &QToolButton::clicked, this, [this, i] {
                if (_texts.size() > 2 && i < _texts.size()) {
                    // The later parts move up: removing the second of three makes the former third
                    // "Partie 2", and the rebuild gives it the handlers for its new position.
                    _texts.removeAt(i);
                    _rebuild();
                }
            });
            line->addWidget(remove, 0, Qt::AlignBottom);
        }
        rows->addWidget(row);
        row->show();
    }
    // At most ten parts, checked here for the button and again in its handler.
    if (_texts.size() < 10) {
        auto* add = new QPushButton(QStringLiteral("Ajouter une partie"), _rowsHolder);
        add->setObjectName(QStringLiteral("intervention-split-add"));
        TiskrelTheme::setVariant(add, QStringLiteral("text"));
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(add, &QPushButton::clicked, this, [this] {
            if (_texts.size() < 10) {
                // A new part starts at 0, so the split cannot be confirmed until minutes have been
                // given to it.
                _texts.append(QStringLiteral("0"));
                _rebuild();
            }
        });
        rows->addWidget(add);
        add->show();
    }
    _refreshTotal();
    updateGeometry();
    // The number of rows changes the height, so the dialog is laid out again. The call from the
    // constructor may find no route yet, hence the check.
    if (FocusRoute* route = FocusRoute::of(this))
        route->relayout();
}

// Brings the total, its colour and the confirm button in line with the texts. With 46 and 30 for a
// duration of 91 it reads "Total : 76 / 91 min" in the error colour, and the button is disabled.
void _SplitDialog::_refreshTotal()
{
    const QList<qint64> values = parts();
    const bool valid = intervention_detail::splitValid(values, _duration);
    _total->setText(QStringLiteral("Total : ") + intervention_detail::splitSumText(intervention_detail::splitSum(values)) + QStringLiteral(" / ") + QString::number(_duration) +
                    QStringLiteral(" min"));
    // Must be set before the painting, which reads the colour from this property.
    _total->setProperty("invalid", !valid);
    splitPaintTotal(_total);
    _confirm->setEnabled(valid);
}

// Opens the dialog and gives the minutes that were sent, or nothing when it was closed without a
// split. The builder ignores the route it is given, as the body finds it with FocusRoute::of().
QCoro::Task<std::optional<QList<qint64>>> _SplitDialog::ask(QWidget* context, qint64 duration, Send send)
{
    FocusRoute::Builder builder = [duration, send](FocusRoute*) {
        auto* body = new _SplitDialog(duration, send);
        auto* dialog = new FocusDialog(QStringLiteral("Scinder l’intervention"), body, {body->cancelButton(), body->confirmButton()}, 360);
        dialog->setObjectName(QStringLiteral("intervention-split-dialog"));
        return dialog;
    };
    co_return co_await showFocusDialog<QList<qint64>>(context, std::move(builder));
}

// ---- archive dialog

_ArchiveDialog::_ArchiveDialog(Send send, QWidget* parent) : QWidget(parent), _send(std::move(send))
{
    setObjectName(QStringLiteral("intervention-archive-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = detailText(QStringLiteral("Motif (facultatif)"), this, 12, QFont::Medium);
    TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
    column->addWidget(caption);
    _reason = new QLineEdit(this);
    _reason->setObjectName(QStringLiteral("intervention-archive-reason"));
    _reason->setPlaceholderText(QStringLiteral("Motif (facultatif)"));
    column->addWidget(_reason);

    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("intervention-archive-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _confirm = new QPushButton(QStringLiteral("Archiver"));
    _confirm->setObjectName(QStringLiteral("intervention-archive-confirm"));
    TiskrelTheme::setVariant(_confirm, QStringLiteral("filled"));
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (!_send)
            return;
        // Read at the press and sent as typed; an empty text is allowed, since the reason is
        // optional.
        const QString reason = _reason->text();
        WriteStep<QCoro::Task<void>()> write = [send = _send, reason](WriteHandle handle) { return send(handle, reason); };
        // The reason is also the dialog's answer, so archiving without one still differs from
        // cancelling, which closes with no value.
        launch(this, dialogSaveThenClose(this, reason, std::move(write), {.unknown = AfterUnknown::nothingToRead("archiving again leaves it archived")}));
    });
}

_ArchiveDialog::~_ArchiveDialog() = default;

QCoro::Task<std::optional<QString>> _ArchiveDialog::ask(QWidget* context, Send send)
{
    FocusRoute::Builder builder = [send](FocusRoute*) {
        auto* body = new _ArchiveDialog(send);
        auto* dialog = new FocusDialog(QStringLiteral("Archiver l’intervention ?"), body, {body->cancelButton(), body->confirmButton()});
        dialog->setObjectName(QStringLiteral("intervention-archive-dialog"));
        return dialog;
    };
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}
