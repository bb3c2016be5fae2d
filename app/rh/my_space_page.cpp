/*
 * Shows an employee's own HR data as five cards that load independently: profile, leave,
 * documents, contracts and qualifications. _loadSection fetches one section and _rows turns its
 * JSON into widgets, which the section's _Part takes over in place of its previous content. A
 * count per section drops answers that a newer load has overtaken. Writes from the rows go through
 * _operate, which reports success and reloads the page, while a new leave request is sent from
 * inside its own dialog. Missing values are mostly handled by leaving out their line or part of a
 * line.
 */
#include "rh/my_space_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/pdf_viewer_page.h"
#include "rh/rh_blocks.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

const QString kMySpaceDot = QStringLiteral(" · ");

// Trimmed, so that callers can test isEmpty() and have a text of mere spaces count as missing.
QString mySpaceText(const Json& object, const char* key) { return json::text(object, key).trimmed(); }

Json mySpaceArray(const QList<Json>& items)
{
    Json list = Json::array();
    for (const Json& item : items)
        list.push_back(item);
    return list;
}

// Gives the list requests the same task type as those that return one JSON object, so _loadSection
// can hold either kind in one variable. _rows takes the array apart again with json::objects.
QCoro::Task<Json> mySpaceAsArray(QCoro::Task<QList<Json>> request)
{
    const QList<Json> items = co_await std::move(request);
    co_return mySpaceArray(items);
}

// A number from a value: a JSON number as the decimal its text shows, a
// text as a decimal number; 0 when it cannot be read. Exact, so that days
// added together are the days shown (10.1 + 0.45 is 10.55, not 10.549…).
exact::Decimal mySpaceNumberOf(const Json& value) { return exact::Decimal::fromJson(value).value_or(exact::Decimal()); }

// Whole numbers as they are, others with one decimal, half away from zero.
QString mySpaceNumberText(const exact::Decimal& number)
{
    // The number of decimals decides, not the size: 12 stays whole, while 2.25 is shown rounded to
    // 2.3.
    return number.decimals() == 0 ? figures::number(number, 0) : figures::fixed(number, 1);
}

QString mySpaceStatus(const QString& status)
{
    if (status == u"pending")
        return QStringLiteral("En attente");
    if (status == u"approved")
        return QStringLiteral("Acceptée");
    if (status == u"rejected")
        return QStringLiteral("Refusée");
    if (status == u"cancelled")
        return QStringLiteral("Annulée");
    // An unlisted status is shown as it came, which keeps a new backend value visible and not
    // blank.
    return status;
}

QString mySpaceContractStatus(const QString& status)
{
    if (status == u"active")
        return QStringLiteral("en cours");
    if (status == u"future")
        return QStringLiteral("à venir");
    if (status == u"ended")
        return QStringLiteral("terminé");
    if (status == u"cancelled")
        return QStringLiteral("annulé");
    // As for leave requests, an unlisted status passes through untranslated.
    return status;
}

QString mySpaceCategory(const QString& category)
{
    if (category == u"payslip")
        return QStringLiteral("Fiche de salaire");
    if (category == u"contract")
        return QStringLiteral("Contrat");
    if (category == u"certificate")
        return QStringLiteral("Attestation");
    // Unlike the statuses, an unlisted category is not shown raw but under the general word.
    return QStringLiteral("Document");
}

// Blank parts are dropped before joining, so no separator is left hanging: "A", "  " and " B "
// joined with ", " give "A, B".
QString mySpaceJoined(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    return kept.join(separator);
}

// A list row: an icon, a title and a subtitle, then the trailing controls.
QWidget* mySpaceRow(const QString& key, const QString& icon, const QString& title, const QString& subtitle, const QList<QWidget*>& trailing)
{
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    // Without an icon name no space is reserved; the leave requests use this.
    if (!icon.isEmpty())
        line->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, row, "my-space-row-title");
    titleLabel->setWordWrap(true);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* subtitleLabel = plainLabel(subtitle, row, "my-space-row-subtitle");
        subtitleLabel->setWordWrap(true);
        TiskrelTheme::setTextRole(subtitleLabel, QStringLiteral("secondary"));
        texts->addWidget(subtitleLabel);
    }
    line->addLayout(texts, 1);
    // The controls come without a parent. Adding them to the row's layout makes the row their
    // owner, so they are deleted along with it.
    for (QWidget* control : trailing)
        line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QPushButton* mySpaceTextButton(const QString& key, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    return button;
}

QToolButton* mySpaceDownload(const QString& key)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(QStringLiteral("Télécharger"));
    button->setAutoRaise(true);
    tiskrelSetButtonIcon(button, QStringLiteral("download"), 22, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// ---- blocks

_Part::_Part(const QString& key, const QString& title, const QString& icon, QWidget* parent) : QFrame(parent)
{
    setObjectName(key);
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }, this));
    QLabel* titleLabel = plainLabel(title, this, "my-space-part-title");
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    heading->addWidget(titleLabel, 1);
    // The two slots stay for the life of the card while their contents change: one control beside
    // the title, and the rows in _body below it.
    _headerSlot = new QVBoxLayout;
    _headerSlot->setContentsMargins(0, 0, 0, 0);
    heading->addLayout(_headerSlot);
    column->addLayout(heading);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(4);
    column->addLayout(_body);
}

// Hidden at once because deleteLater waits for the event loop, and the old rows would otherwise
// stay visible among the new ones. Deleting later also matters when the reload was started by a
// button inside one of these rows. The layout item is separate from its widget and has to be
// deleted by hand.
void _Part::_clearBody()
{
    while (QLayoutItem* item = _body->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

void _Part::showLoading()
{
    // The header control of the previous result stays while it loads.
    _clearBody();
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("my-space-progress"));
    // An empty range turns the bar into a busy indicator, as the progress of a request is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    _body->addWidget(progress);
    // Shown now, not on the layout's next turn: the section reads as it is drawn.
    progress->show();
    // Also brings back a card that an earlier answer had hidden, so a reload gives the section
    // another chance.
    show();
}

void _Part::showFailure(const QString& text)
{
    _clearBody();
    // The control belonged to a result that is no longer shown, so a failure removes it too.
    // Setting the pointer to null keeps the next call from touching a deleted widget.
    if (_header) {
        _header->hide();
        _header->deleteLater();
        _header = nullptr;
    }
    QWidget* sentence = _Empty(text);
    _body->addWidget(sentence);
    sentence->show();
    show();
}

// Takes over the header and the rows, which arrive without a parent. The header may be null, and
// the previous one is removed in both cases.
void _Part::showRows(QWidget* header, const QList<QWidget*>& rows)
{
    _clearBody();
    if (_header) {
        _header->hide();
        _header->deleteLater();
    }
    // Assigned even when null, so that _header is either the control now in the slot or nothing.
    _header = header;
    if (_header) {
        _headerSlot->addWidget(_header);
        _header->show();
    }
    for (QWidget* row : rows) {
        _body->addWidget(row);
        row->show();
    }
    show();
}

// Returns null for a blank value, so that a missing field leaves no label without content. Callers
// have to expect this; add in _rows does.
QWidget* _Line(const QString& label, const QString& value)
{
    if (value.trimmed().isEmpty())
        return nullptr;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("my-space-line"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    QLabel* name = plainLabel(label, row, "my-space-line-label");
    // The same label width in each line makes the values start in one column.
    name->setFixedWidth(140);
    TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
    line->addWidget(name, 0, Qt::AlignTop);
    QLabel* text = plainLabel(value.trimmed(), row, "my-space-line-value");
    text->setWordWrap(true);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
    line->addWidget(text, 1);
    return row;
}

// Serves for empty sections and, through showFailure, for error messages.
QWidget* _Empty(const QString& text)
{
    QLabel* sentence = plainLabel(text, nullptr, "my-space-empty");
    sentence->setWordWrap(true);
    TiskrelTheme::setTextRole(sentence, QStringLiteral("secondary"));
    return sentence;
}

// ---- the leave request dialog

namespace {

// The form of a leave request. The dates are kept in startDate and endDate, and _show copies them
// to the buttons. The end is not before the start at any time: they begin equal, and _pick and the
// half-day switch restore the order after a change.
class MySpaceLeaveBody : public QWidget {
public:
    explicit MySpaceLeaveBody(const QList<Json>& types)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        QLabel* typeLabel = plainLabel(QStringLiteral("Type"), this);
        TiskrelTheme::setTextRole(typeLabel, QStringLiteral("label"));
        column->addWidget(typeLabel);
        type = new QComboBox(this);
        type->setObjectName(QStringLiteral("my-space-leave-type"));
        // The id travels as the item's data, and request() reads it back from the chosen item.
        for (const Json& entry : types)
            type->addItem(json::text(entry, "name"), json::text(entry, "id"));
        column->addWidget(type);
        auto* units = new QHBoxLayout;
        units->setSpacing(0);
        full = _segment("my-space-leave-full-day", QStringLiteral("Jour(s)"), units);
        half = _segment("my-space-leave-half-day", QStringLiteral("Demi-journée"), units);
        // A button group is exclusive by default, so one of the two units stays checked and
        // halfDay() needs to look at one button only.
        auto* unitGroup = new QButtonGroup(this);
        unitGroup->addButton(full);
        unitGroup->addButton(half);
        full->setChecked(true);
        column->addLayout(units);
        start = _dateButton("my-space-leave-start", column);
        end = _dateButton("my-space-leave-end", column);
        periodRow = new QWidget(this);
        auto* periods = new QHBoxLayout(periodRow);
        periods->setContentsMargins(0, 0, 0, 0);
        periods->setSpacing(0);
        morning = _segment("my-space-leave-morning", QStringLiteral("Matin"), periods);
        afternoon = _segment("my-space-leave-afternoon", QStringLiteral("Après-midi"), periods);
        // A group of its own, or choosing morning or afternoon would uncheck the unit.
        auto* periodGroup = new QButtonGroup(this);
        periodGroup->addButton(morning);
        periodGroup->addButton(afternoon);
        morning->setChecked(true);
        column->addWidget(periodRow);
        QLabel* reasonLabel = plainLabel(QStringLiteral("Motif (facultatif)"), this);
        TiskrelTheme::setTextRole(reasonLabel, QStringLiteral("label"));
        column->addWidget(reasonLabel);
        reason = rhMessageField(1, 2, "my-space-leave-reason");
        column->addWidget(reason);

        const QDate today = Clock::now().date();
        startDate = today;
        endDate = today;
        // Switching to a half day shrinks the period to its first day, and switching back does not
        // restore it: from the 3rd to the 7th becomes the 3rd alone and stays so. _show runs in
        // both directions, as the visible fields differ.
        connect(half, &QPushButton::toggled, this, [this](bool on) {
            if (on)
                endDate = startDate;
            _show();
        });
        connect(start, &QPushButton::clicked, this, [this] { launch(this, _pick(true)); });
        connect(end, &QPushButton::clicked, this, [this] { launch(this, _pick(false)); });
        // Sets the first button texts and hides the period row, since the form opens on full days.
        _show();
    }

    bool halfDay() const { return half->isChecked(); }

    // Builds what is sent from the current state of the form. Dates use the ISO form here, not the
    // day-first form on the buttons, and half_day_period is present only for a half day.
    Json request() const
    {
        const QString form = QStringLiteral("yyyy-MM-dd");
        Json made = Json::object();
        made["absence_type_id"] = json::str(type->currentData().toString());
        made["starts_on"] = json::str(startDate.toString(form));
        made["ends_on"] = json::str((halfDay() ? startDate : endDate).toString(form));
        made["request_unit"] = halfDay() ? "half_day" : "full_day";
        if (halfDay())
            made["half_day_period"] = morning->isChecked() ? "morning" : "afternoon";
        // A blank reason is left out of the request, not sent as an empty text.
        const QString text = reason->toPlainText().trimmed();
        if (!text.isEmpty())
            made["reason"] = json::str(text);
        return made;
    }

    QComboBox* type;
    QPushButton* full;
    QPushButton* half;
    QPushButton* start;
    QPushButton* end;
    QWidget* periodRow;
    QPushButton* morning;
    QPushButton* afternoon;
    QPlainTextEdit* reason;
    QDate startDate;
    QDate endDate;

private:
    // Makes a button that stays pressed. That the buttons of a pair exclude each other comes from
    // the groups built in the constructor.
    QPushButton* _segment(const char* key, const QString& text, QHBoxLayout* row)
    {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(key));
        button->setCheckable(true);
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        row->addWidget(button, 1);
        return button;
    }

    QPushButton* _dateButton(const char* key, QVBoxLayout* column)
    {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(key));
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(button, QStringLiteral("calendar_today"), 20, [](const TiskrelColors& c) { return c.primary; });
        column->addWidget(button);
        return button;
    }

    // Derives texts and visibility from the dates and the unit alone, so it can be called after a
    // change of either. A half day reads "Le" with one date; full days read "Du" and "Au".
    void _show()
    {
        const QString form = QStringLiteral("dd/MM/yyyy");
        start->setText((halfDay() ? QStringLiteral("Le ") : QStringLiteral("Du ")) + startDate.toString(form));
        end->setText(QStringLiteral("Au ") + endDate.toString(form));
        end->setVisible(!halfDay());
        periodRow->setVisible(halfDay());
    }

    QCoro::Task<void> _pick(bool first)
    {
        const QDate today = Clock::now().date();
        const QDate current = first ? startDate : endDate;
        // The choice runs from 365 days before today to 730 days after it. An empty result means
        // that no date was picked, and the form stays as it was.
        const std::optional<QDate> chosen = co_await guarded(this, pickDate(this, current, today.addDays(-365), today.addDays(730)));
        if (!chosen)
            co_return;
        if (first) {
            startDate = *chosen;
            // Moving the start past the end pulls the end along. With the 3rd to the 7th, choosing
            // the 10th gives the 10th alone, while choosing the 5th keeps the 7th as the end.
            if (endDate < startDate || halfDay())
                endDate = startDate;
        } else {
            // An end before the start is raised to the start: with a start on the 10th, choosing
            // the 8th gives the 10th.
            endDate = *chosen < startDate ? startDate : *chosen;
        }
        _show();
    }
};

} // namespace

QCoro::Task<std::optional<Json>> _LeaveRequestDialog(QWidget* context, QList<Json> types, WriteStep<QCoro::Task<void>(Json)> send)
{
    // Types and send are captured by value, so the builder does not depend on the lifetime of the
    // caller's arguments.
    FocusRoute::Builder builder = [types, send](FocusRoute* route) -> QWidget* {
        auto* body = new MySpaceLeaveBody(types);
        QPushButton* cancel = mySpaceTextButton(QStringLiteral("my-space-leave-cancel"), QStringLiteral("Annuler"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* submit = new QPushButton(QStringLiteral("Envoyer"));
        submit->setObjectName(QStringLiteral("my-space-leave-submit"));
        TiskrelTheme::setVariant(submit, QStringLiteral("filled"));
        QObject::connect(submit, &QPushButton::clicked, body, [body, send] {
            // Read once at the click, so editing the form while the write runs does not change
            // what is sent.
            const Json request = body->request();
            // Binds the request to send, which leaves a step that needs nothing but the write
            // handle.
            WriteStep<QCoro::Task<void>()> write = [send, request](WriteHandle handle) { return send(handle, request); };
            launch(body, dialogSaveThenClose(body, request, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a leave request has no key to look it up by; the requests read again once the dialog closes")}));
        });
        auto* dialog = new FocusDialog(QStringLiteral("Demande d’absence"), body, {cancel, submit}, 420);
        dialog->setObjectName(QStringLiteral("my-space-leave-dialog"));
        return dialog;
    };
    // Empty when the dialog closes without a result, as after a cancel; the caller then does
    // nothing.
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

// ---- the page

MySpacePage::MySpacePage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Mon espace"), nullptr, parent)
{
    setObjectName(QStringLiteral("my-space-page"));
    setEyebrow(QStringLiteral("RH"));
    setIcon(QStringLiteral("location_history"));
    setActions({TiskrelHeaderAction{.key = QStringLiteral("my-space-refresh"),
                                    .icon = QStringLiteral("refresh"),
                                    .tooltip = QStringLiteral("Actualiser"),
                                    .onPressed = [this] { reload(); }}});
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("my-space-content"));
    auto* column = new QVBoxLayout(content);
    // The admin panels' margin: the cards stand clear of the window's edges.
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The order has to match the section constants: the loop's index selects the card in _parts,
    // and the same number selects the request in _loadSection and the rows in _rows.
    const struct {
        const char* key;
        const char* title;
        const char* icon;
    } parts[sectionCount] = {
        {"my-space-profile", "Mon profil", "badge"},
        {"my-space-leave", "Mes congés", "beach_access"},
        {"my-space-documents", "Mes documents", "folder"},
        {"my-space-contracts", "Mes contrats", "assignment"},
        {"my-space-qualifications", "Mes qualifications", "workspace_premium"},
    };
    for (int section = 0; section < sectionCount; ++section) {
        // Titles are decoded as UTF-8 because some hold accents; the keys and icon names are plain
        // ASCII.
        _parts[section] = new _Part(QString::fromLatin1(parts[section].key), QString::fromUtf8(parts[section].title),
                                    QString::fromLatin1(parts[section].icon), content);
        column->addWidget(_parts[section]);
    }
    column->addStretch(1);
    setBody(rhScrollColumn(content));
    // Comes last because _loadSection uses its card at once, so the cards in _parts must exist by
    // then.
    reload();
}

// A value that cannot be read counts as 0 and is shown as such, not left blank.
QString MySpacePage::numberText(const Json& value) { return mySpaceNumberText(mySpaceNumberOf(value)); }

QString MySpacePage::dateText(const Json& value)
{
    // Reading a string out of another JSON type would throw, so null and numbers end here as an
    // empty text.
    if (!value.is_string())
        return {};
    // The first ten characters are enough: a timestamp that begins with yyyy-MM-dd yields its
    // date, without any time zone conversion. An invalid date gives an empty text, which _Line and
    // mySpaceJoined leave out.
    const QDate date = QDate::fromString(json::qstr(value.get<std::string>()).trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Gives the file's name and its MIME type. A document without an original name is called after its
// title with ".pdf" added, and so counts as a PDF.
std::pair<QString, QString> MySpacePage::documentFile(const Json& document)
{
    QString name = mySpaceText(document, "original_name");
    if (name.isEmpty())
        name = json::text(document, "title") + QStringLiteral(".pdf");
    // The type rests on the ending alone, in upper or lower case: "A.PDF" is a PDF, and any other
    // ending gives a general binary type.
    const QString type = name.toLower().endsWith(QStringLiteral(".pdf")) ? QStringLiteral("application/pdf")
                                                                         : QStringLiteral("application/octet-stream");
    return {name, type};
}

std::pair<QString, QString> MySpacePage::contractFile(const Json& contract)
{
    QString name = mySpaceText(contract, "document_name");
    if (name.isEmpty())
        name = QStringLiteral("contrat.pdf");
    // The fallback name ends in ".pdf" as well, so a contract without a name is opened as a PDF.
    const QString type = name.toLower().endsWith(QStringLiteral(".pdf")) ? QStringLiteral("application/pdf")
                                                                         : QStringLiteral("application/octet-stream");
    return {name, type};
}

// Starts one load per section without waiting in between, so a slow or failing section does not
// hold back the others.
void MySpacePage::reload()
{
    for (int section = 0; section < sectionCount; ++section)
        launch(this, _loadSection(section));
}

QCoro::Task<void> MySpacePage::_loadSection(int section)
{
    // A reload while a section still loads: the newest request speaks.
    const int number = ++_loads[section];
    _parts[section]->showLoading();
    const MySpaceService service = _service;
    // Only the chosen branch is evaluated, so a single request is made. The last branch takes
    // whatever number is left, which is the qualifications.
    QCoro::Task<Json> request = section == profileSection     ? service.profile()
                                : section == leaveSection     ? service.leave()
                                : section == documentsSection ? mySpaceAsArray(service.documents())
                                : section == contractsSection ? mySpaceAsArray(service.contracts())
                                                              : service.qualifications();
    std::optional<Json> result;
    std::optional<QString> failure;
    bool hidden = false;
    // The order of the handlers matters: a cancellation has to be passed on before the general
    // handler could turn it into an error message, and the service's own errors carry the HTTP
    // status needed below.
    try {
        result = co_await guarded(this, std::move(request));
    } catch (const Cancelled&) {
        throw;
    } catch (const MySpaceException& error) {
        // A section that is refused or does not exist for this user disappears instead of showing
        // an error. The message is stored as well, but hidden is tested first.
        hidden = error.httpStatus() == 403 || error.httpStatus() == 404;
        failure = error.message();
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    // If loads 3 and 4 overlap, the answer to 3 finds the count at 4 and stops here, whether it
    // succeeded or failed. The card is left to load 4, in whichever order the two arrive.
    if (number != _loads[section])
        co_return;
    if (hidden) {
        _parts[section]->hide();
    } else if (failure) {
        _parts[section]->showFailure(*failure);
    } else {
        // _rows fills this in when the section has a control for its title line; null clears the
        // slot.
        QWidget* header = nullptr;
        const QList<QWidget*> rows = _rows(section, *result, &header);
        _parts[section]->showRows(header, rows);
    }
}

// Returns new widgets without a parent, which showRows then takes over. The header is set by the
// leave section alone and otherwise stays as the caller prepared it.
QList<QWidget*> MySpacePage::_rows(int section, const Json& result, QWidget** header)
{
    QList<QWidget*> rows;
    // Swallows the null that _Line returns for a blank value, so missing fields need no test of
    // their own below.
    const auto add = [&rows](QWidget* row) {
        if (row)
            rows << row;
    };
    if (section == profileSection) {
        add(_Line(QStringLiteral("Nom"), (json::text(result, "first_name") + u' ' + json::text(result, "last_name")).trimmed()));
        add(_Line(QStringLiteral("Fonction"), json::text(result, "job_title")));
        add(_Line(QStringLiteral("Service"), json::text(result, "department")));
        // The professional address comes first; the general one is used when it is missing or
        // blank.
        const QString professional = mySpaceText(result, "professional_email");
        add(_Line(QStringLiteral("E-mail"), professional.isEmpty() ? json::text(result, "email") : professional));
        add(_Line(QStringLiteral("Téléphone"), json::text(result, "phone")));
        // Trimmed after joining, so a missing postal code or city leaves no stray space and two
        // missing ones leave nothing to show.
        const QString city = (json::text(result, "postal_code") + u' ' + json::text(result, "city")).trimmed();
        add(_Line(QStringLiteral("Adresse"), mySpaceJoined({json::text(result, "address"), city}, QStringLiteral(", "))));
        add(_Line(QStringLiteral("Entrée"), dateText(json::at(result, "joined_on"))));
        add(_Line(QStringLiteral("Matricule"), json::text(result, "employee_number")));
        return rows;
    }
    if (section == leaveSection) {
        const QList<Json> types = json::objectsAt(result, "absence_types");
        // Without absence types the dialog would have nothing to choose from, so the button is not
        // offered.
        if (!types.isEmpty()) {
            auto* ask = new QPushButton(QStringLiteral("Demander"));
            ask->setObjectName(QStringLiteral("my-space-leave-request"));
            TiskrelTheme::setVariant(ask, QStringLiteral("text"));
            tiskrelSetButtonIcon(ask, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
            onPressRun(ask, this, [this, types] { return _requestLeave(types); }, {.unknown = AfterUnknown::reload([this] { return _loadSection(leaveSection); })});
            *header = ask;
        }
        const QList<Json> balances = json::objectsAt(result, "balances");
        for (const Json& balance : balances) {
            const QString name = json::text(json::at(balance, "absence_type"), "name");
            // The total is what was allocated plus what was carried over: 25 and 2.5 give 27.5.
            // The remaining days are taken from the answer and not calculated here.
            const exact::Decimal total = mySpaceNumberOf(json::at(balance, "allocated_days")) + mySpaceNumberOf(json::at(balance, "carried_days"));
            add(_Line(name.isEmpty() ? QStringLiteral("Solde") : name,
                      numberText(json::at(balance, "remaining_days")) + QStringLiteral(" jour(s) restant(s) sur ") + mySpaceNumberText(total)));
        }
        const QList<Json> requests = json::objectsAt(result, "requests");
        // The divider separates balances from requests, so it is drawn only when both are there.
        if (!balances.isEmpty() && !requests.isEmpty())
            add(gestionDivider());
        if (requests.isEmpty())
            add(_Empty(QStringLiteral("Aucune demande.")));
        for (const Json& request : requests) {
            const QString name = json::text(json::at(request, "absence_type"), "name");
            const QString title = (name.isEmpty() ? QStringLiteral("Absence") : name) + kMySpaceDot + dateText(json::at(request, "starts_on"))
                                  + QStringLiteral(" → ") + dateText(json::at(request, "ends_on"));
            const QString status = json::text(request, "status");
            QList<QWidget*> trailing;
            // Only a pending request can be cancelled from here. The others show their status
            // without a control.
            if (status == u"pending") {
                QPushButton* cancel = mySpaceTextButton(QStringLiteral("my-space-leave-cancel-request"), QStringLiteral("Annuler"));
                const QString id = json::text(request, "id");
                onPressRun(
                    cancel, this, [this, id](WriteHandle write) { return _operate(_service.cancelLeave(write, id), QStringLiteral("Demande annulée.")); },
                    {.unknown = AfterUnknown::reload([this] { return _loadSection(leaveSection); })});
                trailing << cancel;
            }
            add(mySpaceRow(QStringLiteral("my-space-request"), QString(), title, mySpaceStatus(status), trailing));
        }
        return rows;
    }
    if (section == documentsSection) {
        const QList<Json> documents = json::objects(result);
        if (documents.isEmpty())
            add(_Empty(QStringLiteral("Aucun document.")));
        for (const Json& document : documents) {
            const bool needsReading = json::isTrue(document, "requires_acknowledgement");
            // A null or blank date of acknowledgement counts as unread.
            const bool read = !json::at(document, "acknowledged_at").is_null() && !mySpaceText(document, "acknowledged_at").isEmpty();
            // The document's own date comes first, and its publication date fills in when that is
            // missing or unreadable.
            QString date = dateText(json::at(document, "document_date"));
            if (date.isEmpty())
                date = dateText(json::at(document, "published_at"));
            // The last part is empty for a document that needs no confirmation, and mySpaceJoined
            // then drops it together with its separator.
            const QString subtitle = mySpaceJoined(
                {mySpaceCategory(json::text(document, "category")), date,
                 needsReading ? (read ? QStringLiteral("Lu") : QStringLiteral("Lecture à confirmer")) : QString()},
                kMySpaceDot);
            QList<QWidget*> trailing;
            const QString id = json::text(document, "id");
            // The button disappears once the reading is confirmed, because the reload after the
            // write brings the new date.
            if (needsReading && !read) {
                QPushButton* acknowledge = mySpaceTextButton(QStringLiteral("my-space-document-acknowledge"), QStringLiteral("J’ai lu"));
                onPressRun(
                    acknowledge, this, [this, id](WriteHandle write) { return _operate(_service.acknowledgeDocument(write, id), QStringLiteral("Lecture confirmée.")); },
                    {.unknown = AfterUnknown::reload([this] { return _loadSection(documentsSection); })});
                trailing << acknowledge;
            }
            QToolButton* download = mySpaceDownload(QStringLiteral("my-space-document-download"));
            connect(download, &QToolButton::clicked, this, [this, document] { launch(this, _open(false, document)); });
            trailing << download;
            const QString title = mySpaceText(document, "title");
            add(mySpaceRow(QStringLiteral("my-space-document"), QStringLiteral("description"), title.isEmpty() ? QStringLiteral("Document") : title,
                           subtitle, trailing));
        }
        return rows;
    }
    if (section == contractsSection) {
        const QList<Json> contracts = json::objects(result);
        if (contracts.isEmpty())
            add(_Empty(QStringLiteral("Aucun contrat.")));
        for (const Json& contract : contracts) {
            QString subtitle = QStringLiteral("Du ") + dateText(json::at(contract, "starts_on"));
            // A contract without an end date shows its start alone, with no dangling "au".
            if (!json::at(contract, "ends_on").is_null())
                subtitle += QStringLiteral(" au ") + dateText(json::at(contract, "ends_on"));
            subtitle += kMySpaceDot + numberText(json::at(contract, "weekly_hours")) + QStringLiteral(" h/semaine · ")
                        + mySpaceContractStatus(json::text(contract, "status"));
            QList<QWidget*> trailing;
            // The button depends on the backend's flag, so no download is offered where it reports
            // no document.
            if (json::isTrue(contract, "document_available")) {
                QToolButton* download = mySpaceDownload(QStringLiteral("my-space-contract-download"));
                connect(download, &QToolButton::clicked, this, [this, contract] { launch(this, _open(true, contract)); });
                trailing << download;
            }
            add(mySpaceRow(QStringLiteral("my-space-contract"), QStringLiteral("assignment"),
                           mySpaceJoined({json::text(contract, "type"), json::text(contract, "function")}, kMySpaceDot), subtitle, trailing));
        }
        return rows;
    }
    const QList<Json> trainings = json::objectsAt(result, "trainings");
    const QList<Json> certificates = json::objectsAt(result, "certificates");
    const QList<Json> skills = json::objectsAt(result, "skills");
    // One sentence stands for the whole section, and only when the three lists are empty together;
    // a single empty list is passed over in silence.
    if (trainings.isEmpty() && certificates.isEmpty() && skills.isEmpty())
        add(_Empty(QStringLiteral("Aucune qualification.")));
    for (const Json& training : trainings) {
        // The dates belong to the employee's link with the training and are read from its pivot
        // object: the completion date, or else the start.
        const Json& pivot = json::at(training, "pivot");
        QString date = dateText(json::at(pivot, "completed_on"));
        if (date.isEmpty())
            date = dateText(json::at(pivot, "starts_on"));
        add(_Line(QStringLiteral("Formation"), mySpaceJoined({json::text(training, "name"), date}, kMySpaceDot)));
    }
    for (const Json& certificate : certificates) {
        QString value = json::text(certificate, "name");
        if (!json::at(certificate, "expires_on").is_null())
            value += QStringLiteral(" · expire le ") + dateText(json::at(certificate, "expires_on"));
        add(_Line(QStringLiteral("Certificat"), value));
    }
    for (const Json& skill : skills) {
        QString value = json::text(skill, "name");
        // Tested first, so that a skill without a level does not end in an empty "niveau".
        if (!json::at(skill, "level").is_null())
            value += QStringLiteral(" · niveau ") + json::text(skill, "level");
        add(_Line(QStringLiteral("Compétence"), value));
    }
    return rows;
}

// A failure goes on to the press, which tells it and, for an unknown
// outcome, reads the section again.
QCoro::Task<void> MySpacePage::_operate(QCoro::Task<void> sending, QString success)
{
    // A QCoro task starts when it is created, so the write is already under way here. The two
    // lines below run only if it ends without an exception.
    co_await guarded(this, std::move(sending));
    showSnackBar(this, success);
    // Reloads the whole page, not just the section that the write belongs to.
    reload();
}

namespace {

// A function of its own, so that the service and the request are parameters kept in the
// coroutine's frame and do not depend on the lambda that calls it.
QCoro::Task<void> mySpaceSendLeave(WriteHandle write, MySpaceService service, Json request)
{
    co_await service.requestLeave(write, std::move(request));
}

} // namespace

QCoro::Task<void> MySpacePage::_requestLeave(QList<Json> types)
{
    const MySpaceService service = _service;
    WriteStep<QCoro::Task<void>(Json)> send = [service](WriteHandle write, Json request) { return mySpaceSendLeave(write, service, std::move(request)); };
    // The dialog does the sending itself. A value here means that the request went out, and an
    // empty result that the dialog was closed without one.
    const std::optional<Json> request = co_await guarded(this, _LeaveRequestDialog(this, types, std::move(send)));
    if (!request)
        co_return;
    showSnackBar(this, QStringLiteral("Demande envoyée."));
    reload();
}

QCoro::Task<void> MySpacePage::_open(bool contract, Json record)
{
    const MySpaceService service = _service;
    const QString id = json::text(record, "id");
    // Name and type are worked out from the record, not from the downloaded bytes.
    const std::pair<QString, QString> file = contract ? contractFile(record) : documentFile(record);
    // Download and display share one handler, so a failure in either ends as a message on the
    // page. A cancellation is passed on without a message.
    try {
        QCoro::Task<QByteArray> download = contract ? service.downloadContract(id) : service.downloadDocument(id);
        const QByteArray bytes = co_await guarded(this, std::move(download));
        co_await guarded(this, openDocument(this, bytes, file.first, file.second));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, stripExceptionPrefix(errorText(std::current_exception())));
    }
}
