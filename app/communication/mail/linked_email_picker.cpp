/*
 * Shows a search field above a list of matching records and hands the ticked ones back as link
 * targets. A change in the field restarts a one-shot timer, the timer starts a lookup, and the
 * lookup stores a result or a failure from which the list is rebuilt. Ticks are held apart from
 * the results under a type-and-id key, so a rebuild reads them back while a tick only updates the
 * rows already there. The dialog code joins the buttons to the picker and detaches it when the
 * route is destroyed; from then on late answers are dropped.
 */
#include "communication/mail/linked_email_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/tap_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* pickerNote(const QString& text, const char* key, const QString& role)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(label, role);
    return label;
}

} // namespace

LinkedEmailPicker::LinkedEmailPicker(MailService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("linked-picker"));
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("linked-picker-search"));
    _field->setAccessibleName(QStringLiteral("Rechercher une fiche"));
    _field->setToolTip(QStringLiteral("Rechercher une fiche"));
    _field->setPlaceholderText(QStringLiteral("Client, chantier, numéro de document…"));
    QAction* lens = _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The action starts with an empty icon because the drawn one depends on the theme's colours.
    // The field owns the action, so the callback can hold both pointers together.
    TiskrelTheme::keepFresh(_field, [this, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(_field).onSurfaceVariant));
    });
    // One keystroke usually fires both signals. They restart the same timer, so it still ends in a
    // single lookup.
    connect(_field, &QLineEdit::textChanged, this, [this] { _schedule(); });
    connect(_field, &QLineEdit::cursorPositionChanged, this, [this] { _schedule(); });
    column->addWidget(_field);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("linked-picker-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _results = new QWidget;
    _resultsLayout = new QVBoxLayout(_results);
    _resultsLayout->setContentsMargins(0, 0, 0, 0);
    _resultsLayout->setSpacing(2);
    scroll->setWidget(_results);
    column->addWidget(scroll, 1);
    _count = plainLabel(QString(), nullptr, "linked-picker-count");
    _count->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_count, QStringLiteral("secondary"));
    column->addWidget(_count);
    _delay.setSingleShot(true);
    // The text is read when the timer fires, not when it was started, so the lookup gets the
    // field's latest content.
    connect(&_delay, &QTimer::timeout, this, [this] { launch(this, _lookup(_field->text().trimmed())); });
    // Both calls need the results layout and the count label built above. No link button is set
    // yet, which the count code allows for.
    _draw();
    _drawCount();
    _field->setFocus();
}

LinkedEmailPicker::~LinkedEmailPicker() { detach(); }

// Runs from the destructor and also when the dialog's route is destroyed, so it must stand being
// called twice. The flag stops a suspended lookup from touching the widgets, the timer can start
// no new one, and the field no longer calls into the picker.
void LinkedEmailPicker::detach()
{
    _closed = true;
    _delay.stop();
    if (_field)
        _field->disconnect(this);
}

const QList<QPair<const char*, QString>>& LinkedEmailPicker::groups()
{
    static const QList<QPair<const char*, QString>> list{{"clients", QStringLiteral("Clients")},
                                                        {"chantiers", QStringLiteral("Chantiers")},
                                                        {"documents", QStringLiteral("Documents")},
                                                        {"purchases", QStringLiteral("Achats")},
                                                        {"interventions", QStringLiteral("Interventions")}};
    return list;
}

// French takes the plural from two upwards: 0 gives "0 fiche sélectionnée", 1 gives "1 fiche
// sélectionnée", and 2 adds the "s" to both words.
QString LinkedEmailPicker::countText(qsizetype count)
{
    const QString s = count >= 2 ? QStringLiteral("s") : QString();
    return QString::number(count) + QStringLiteral(" fiche") + s + QStringLiteral(" sélectionnée") + s;
}

// The id alone would confuse records of different types that share a number. The key also ends up
// in the row's object name, which is how a tick finds its rows again.
QString LinkedEmailPicker::keyOf(const Json& record)
{
    return json::textOf(json::at(record, "type")) + u':' + json::textOf(json::at(record, "id"));
}

QList<Json> LinkedEmailPicker::selection() const
{
    QList<Json> list;
    for (const auto& entry : _selected)
        list.append(entry.second);
    return list;
}

// Applies the current count at once, so a button handed over while nothing is ticked starts out
// disabled.
void LinkedEmailPicker::setLinkButton(QPushButton* button)
{
    _link = button;
    _drawCount();
}

void LinkedEmailPicker::_schedule()
{
    if (_closed)
        return;
    _delay.stop();
    const QString text = _field->text().trimmed();
    // Counted after trimming: " d " has one character and does not search, "du" does. Starting the
    // timer anew makes the wait run from the last change.
    if (text.size() >= 2) {
        _delay.start(kLinkedPickerDelay.value());
        return;
    }
    // Noted before the fields are cleared. If none was set, the prompt is already showing and a
    // rebuild would change nothing.
    const bool changes = _result || _failure || _loading;
    _result.reset();
    _failure.reset();
    _loading = false;
    if (changes)
        _draw();
}

// The text is taken by value because the coroutine outlives the caller's temporary string. Each
// call takes the next number and compares it after the wait: if lookup 1 answers once lookup 2 has
// started, 1 no longer equals the counter, so its answer is dropped and the progress bar stays for
// lookup 2.
QCoro::Task<void> LinkedEmailPicker::_lookup(QString text)
{
    const int request = ++_counter;
    _loading = true;
    _failure.reset();
    _draw();
    // A copy in the coroutine's own frame, so the request does not lean on the picker's member
    // while it is suspended.
    const MailService service = _service;
    try {
        Json answer = co_await guarded(this, service.linkedTargets(text));
        if (_closed || request != _counter)
            co_return; // a newer search, or the dialog closed
        _result = std::move(answer);
    } catch (const Cancelled&) {
        // A cancelled wait is passed on instead of being shown as a failed search.
        throw;
    } catch (const std::exception& failure) {
        // A failure of an outdated lookup is dropped just like its answer, or it would cover the
        // newer search.
        if (_closed || request != _counter)
            co_return;
        _failure = settingsError(failure);
    }
    _loading = false;
    _draw();
}

// Unticks the record if its key is already held, otherwise appends it. Order follows the latest
// tick: tick A, tick B, untick A, tick A again gives B, A.
void LinkedEmailPicker::_toggle(const Json& record)
{
    const QString key = keyOf(record);
    // The row is ticked in place: the list keeps its scroll.
    const auto mark = [this, &key](bool ticked) {
        // Searches by name for all rows with this key, since one record may be listed under more
        // than one heading.
        for (QWidget* row : _results->findChildren<QWidget*>(QStringLiteral("linked-picker-row-") + key)) {
            row->setProperty("ticked", ticked);
            if (auto* box = row->findChild<QCheckBox*>())
                box->setChecked(ticked);
        }
        _drawCount();
    };
    for (qsizetype i = 0; i < _selected.size(); ++i) {
        if (_selected[i].first == key) {
            _selected.removeAt(i);
            mark(false);
            return;
        }
    }
    // Only these four fields go into the link target; the rest of the record, such as its hint, is
    // left behind. Type and id are copied as JSON values, not through the text form used for the
    // key, and a record without an app falls back to "gestion".
    const QString app = json::text(record, "app");
    Json target = Json::object();
    target["app"] = (app.isEmpty() ? QStringLiteral("gestion") : app).toStdString();
    target["type"] = json::at(record, "type");
    target["id"] = json::at(record, "id");
    target["label"] = json::text(record, "label").toStdString();
    _selected.append({key, target});
    mark(true);
}

void LinkedEmailPicker::_drawCount()
{
    _count->setText(countText(_selected.size()));
    _count->setVisible(!_selected.isEmpty());
    if (_link)
        _link->setEnabled(!_selected.isEmpty());
}

// Rebuilds the list from the state fields, and the order of the checks matters. Loading hides an
// earlier result, and a failure also comes before the result because a failed lookup leaves the
// previous one stored.
void LinkedEmailPicker::_draw()
{
    while (QLayoutItem* item = _resultsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, as a click on the retry button may still be
            // running inside one of these widgets. Hiding them first keeps them from showing over
            // the new content until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("linked-picker-progress"));
        // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(200);
        _resultsLayout->addStretch(1);
        _resultsLayout->addWidget(progress, 0, Qt::AlignCenter);
        _resultsLayout->addStretch(1);
        return;
    }
    if (_failure) {
        _resultsLayout->addWidget((new ErrorView(QStringLiteral("Recherche indisponible : ") + *_failure,
                                                 [this] { launch(this, _lookup(_field->text().trimmed())); }))
                                      ->withKeys(QStringLiteral("linked-picker-failure"), QStringLiteral("linked-picker-retry"),
                                                 QStringLiteral("linked-picker-error")));
        return;
    }
    if (!_result) {
        _resultsLayout->addStretch(1);
        _resultsLayout->addWidget(pickerNote(QStringLiteral("Tapez au moins deux caractères pour chercher une fiche."), "linked-picker-prompt",
                                             QStringLiteral("secondary")));
        _resultsLayout->addStretch(1);
        return;
    }
    bool any = false;
    for (const auto& [group, heading] : groups()) {
        const Json list = json::listAt(*_result, group);
        QList<Json> records;
        // Entries that are not objects are skipped before the heading is made, so a group holding
        // nothing else shows no heading.
        for (const Json& record : list)
            if (record.is_object())
                records.append(record);
        if (records.isEmpty())
            continue;
        any = true;
        QLabel* title = plainLabel(heading, nullptr, nullptr);
        title->setObjectName(QStringLiteral("linked-picker-group-") + QLatin1String(group));
        QFont font = TiskrelTheme::font(TiskrelTextStyle::labelMedium, 800);
        font.setPointSizeF(12.5);
        title->setFont(font);
        title->setContentsMargins(4, 8, 4, 2);
        _resultsLayout->addWidget(title);
        for (const Json& record : records) {
            const QString key = keyOf(record);
            // Worked out from the held ticks, so a record ticked in an earlier search comes back
            // ticked when a new one finds it.
            bool ticked = false;
            for (const auto& entry : _selected)
                ticked = ticked || entry.first == key;
            // The click comes long after this loop has ended, so the callback keeps its own copy
            // of the record.
            const Json copy = record;
            auto* row = new TapFrame([this, copy] { _toggle(copy); });
            row->setObjectName(QStringLiteral("linked-picker-row-") + key);
            row->setProperty("ticked", ticked);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 4, 6, 4);
            auto* box = new QCheckBox;
            box->setChecked(ticked);
            // Clicks pass through to the row, which toggles the selection and then sets the box. A
            // box taking mouse or keyboard input itself would change its mark without changing the
            // selection.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            line->addWidget(box, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            texts->addWidget(plainLabel(json::text(record, "label"), nullptr, "linked-picker-label"));
            const QString hint = json::text(record, "hint");
            if (!hint.trimmed().isEmpty()) {
                QLabel* second = plainLabel(hint, nullptr, "linked-picker-hint");
                TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
                second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
                texts->addWidget(second);
            }
            line->addLayout(texts, 1);
            _resultsLayout->addWidget(row);
        }
    }
    if (!any) {
        _resultsLayout->addStretch(1);
        _resultsLayout->addWidget(pickerNote(QStringLiteral("Aucune fiche accessible ne correspond."), "linked-picker-empty",
                                             QStringLiteral("secondary")));
    }
    _resultsLayout->addStretch(1);
}

// Closing through the cancel button passes no value, while the link button closes with the list.
// The emptiness check there means a list handed back from it holds at least one target.
QCoro::Task<std::optional<QList<Json>>> LinkedEmailPicker::pick(QWidget* context, MailService service)
{
    auto builder = [service](FocusRoute* route) -> QWidget* {
        auto* picker = new LinkedEmailPicker(service);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("linked-picker-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* link = new QPushButton(QStringLiteral("Lier"));
        link->setObjectName(QStringLiteral("linked-picker-link"));
        TiskrelTheme::setVariant(link, QStringLiteral("filled"));
        tiskrelSetButtonIcon(link, QStringLiteral("link"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        QObject::connect(link, &QPushButton::clicked, route, [route, picker] {
            const QList<Json> picked = picker->selection();
            if (!picked.isEmpty())
                route->closeWith(picked);
        });
        picker->setLinkButton(link);
        auto* dialog = new FocusDialog(QStringLiteral("Lier à…"), picker, {cancel, link}, kWidth + 2 * FocusDialog::kPadding + 16);
        dialog->setObjectName(QStringLiteral("linked-picker-dialog"));
        dialog->setProperty(FocusRoute::kMaxWidthProperty, kWidth + 2 * FocusDialog::kPadding + 16);
        // The picker is the connection's context, so if it is destroyed before the route, Qt drops
        // the call.
        QObject::connect(route, &QObject::destroyed, picker, [picker] { picker->detach(); });
        // Focus is set again once control is back in the event loop, because the constructor asked
        // for it before the picker was placed in the dialog.
        QTimer::singleShot(0, picker, [picker] { picker->field()->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<QList<Json>>(context, std::move(builder));
}
