/*
 * Builds a searchable list of reminder templates from two requests, the library and the user's
 * rights, and lets a template be turned into a rule or removed. _load() fills _library, _rights
 * and _error; _redraw() then picks the list, a retry button or a progress bar, and _fillGroups()
 * rebuilds the tiles from what _groups() returns. Importing and deleting change nothing locally:
 * both end by awaiting _load(), so the tiles show what the service answers. The search works on
 * the library already in memory and sends no request.
 */
#include "reminders/reminder_templates_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"
#include "reminders/reminder_rule_form_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Reads std::current_exception(), so it has a text to give only when called inside a catch block.
QString templateFailure() { return stripExceptionPrefix(errorText(std::current_exception())); }

// A filled disc with an icon in its middle. The disc colour is read from the theme at each paint,
// so a repaint picks up the current colours.
class TemplateAvatar : public QWidget {
public:
    TemplateAvatar(const QString& icon, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.onPrimaryContainer; }, this), 0,
                        Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline round the disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(TiskrelTheme::colors(this).primaryContainer);
        painter.drawEllipse(rect());
    }
};

// The rights call may fail on its own: the library then shows every template.
QCoro::Task<UserAccess> rightsOrNone(QCoro::Task<UserAccess> loading)
{
    // The catch takes every exception type, so a failed rights request reaches _load() as a
    // default UserAccess and cannot discard a library that did load.
    try {
        co_return co_await std::move(loading);
    } catch (...) {
        co_return UserAccess();
    }
}

} // namespace

ReminderTemplatesPage::ReminderTemplatesPage(QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Bibliothèque de rappels"), nullptr, parent)
{
    setObjectName(QStringLiteral("reminder-templates-page"));
    setEyebrow(QStringLiteral("Organisation"));
    setIcon(QStringLiteral("local_library"));

    auto* inner = new QWidget;
    // This column holds the scroll area and, while there is no library, the state widget that
    // _redraw() puts in its place.
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    setBody(inner);

    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(8);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("template-search"));
    _search->setPlaceholderText(QStringLiteral("Chercher un modèle"));
    _search->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors().onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, &ReminderTemplatesPage::_fillGroups);
    list->addWidget(_search);
    // The groups have a layout of their own, so _fillGroups() can replace them while the search
    // field keeps its text and focus.
    _groupsColumn = new QVBoxLayout;
    _groupsColumn->setSpacing(8);
    list->addLayout(_groupsColumn);
    list->addStretch(1);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("templates-list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(_scroll->viewport(), QStringLiteral("transparent"));
    _scroll->setWidget(content);
    _column->addWidget(_scroll, 1);

    // Pulling the list down is F5 here.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Before a first library has arrived the key does nothing; the page then shows the progress
    // bar or the retry button.
    connect(refresh, &QShortcut::activated, this, [this] {
        if (_library)
            launch(this, _load());
    });

    // With neither library nor error yet, this shows the progress bar. It has to follow the set-up
    // above, because it uses _scroll and _column.
    _redraw();
    launch(this, _load());
}

// The service is made on first use and kept as long as the page, since nothing resets the
// optional; the returned reference stays valid for that time.
ReminderService& ReminderTemplatesPage::_service()
{
    if (!_reminders)
        _reminders.emplace();
    return *_reminders;
}

// Made on first use like _service(), in practice by the first _load().
AccessService& ReminderTemplatesPage::_accessService()
{
    if (!_access)
        _access.emplace();
    return *_access;
}

// Lower-casing comes first because the table lists only small letters: "Échéance" becomes
// "échéance", then "echeance". One character replaces one, so the accent step keeps the length.
QString ReminderTemplatesPage::_normalize(const QString& text)
{
    QString folded = text.toLower();
    static const QList<QPair<QString, QChar>> accents{
        {QStringLiteral("àâä"), u'a'}, {QStringLiteral("éèêë"), u'e'}, {QStringLiteral("îï"), u'i'},
        {QStringLiteral("ôö"), u'o'},  {QStringLiteral("ùûü"), u'u'},  {QStringLiteral("ç"), u'c'},
    };
    for (QChar& letter : folded)
        for (const auto& [from, to] : accents)
            if (from.contains(letter))
                letter = to;
    return folded;
}

// Company templates skip the rights check. A product template is checked only when it names an
// application; one without is shown to everybody.
bool ReminderTemplatesPage::_visible(const ReminderTemplate& entry) const
{
    if (entry.fromCompany())
        return true;
    if (entry.application)
        return _rights.allows(*entry.application, entry.permission);
    return true;
}

QList<QPair<QString, QList<ReminderTemplate>>> ReminderTemplatesPage::_groups() const
{
    QList<QPair<QString, QList<ReminderTemplate>>> groups;
    if (!_library)
        return groups;
    // Query and template text go through the same folding, so " ÉCHÉ " is searched as "eche" and
    // finds "Échéance". An empty query keeps every visible template.
    const QString query = _normalize(_search->text().trimmed());
    QList<ReminderTemplate> shown;
    for (const ReminderTemplate& entry : _library->templates)
        if (_visible(entry) && (query.isEmpty() || _normalize(entry.title + QLatin1Char(' ') + entry.description).contains(query)))
            shown.append(entry);
    QList<ReminderTemplate> company;
    for (const ReminderTemplate& entry : shown)
        if (entry.fromCompany())
            company.append(entry);
    // A group is added only when it has entries, so no heading stands without tiles under it.
    if (!company.isEmpty())
        groups.append({QStringLiteral("Ma société"), company});
    // Groups follow the order of the library's categories, and the templates inside keep the
    // library's order. Company entries are left out here because they already have their own
    // group.
    for (const auto& [key, label] : _library->categories) {
        QList<ReminderTemplate> inCategory;
        for (const ReminderTemplate& entry : shown)
            if (!entry.fromCompany() && entry.category == key)
                inCategory.append(entry);
        if (!inCategory.isEmpty())
            groups.append({label, inCategory});
    }
    return groups;
}

void ReminderTemplatesPage::_redraw()
{
    // Hiding takes effect at once, while deleteLater() waits for the event loop, so the retry
    // button is not destroyed in the middle of its own click. _state is a QPointer and turns null
    // after the deletion, which keeps this test valid on later calls.
    if (_state) {
        _state->hide();
        _state->deleteLater();
    }
    // A library wins over an error: once one has loaded, the list stays even if a later load
    // fails.
    if (_library) {
        _scroll->show();
        _fillGroups();
        return;
    }
    _scroll->hide();
    auto* holder = new QWidget;
    auto* line = new QVBoxLayout(holder);
    if (_error) {
        auto* retry = new QPushButton(*_error);
        retry->setObjectName(QStringLiteral("templates-error"));
        TiskrelTheme::setVariant(retry, QStringLiteral("filled"));
        tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
        connect(retry, &QPushButton::clicked, this, [this] { launch(this, _load()); });
        line->addWidget(retry, 0, Qt::AlignCenter);
    } else {
        QProgressBar* bar = tiskrelBusyBar(holder, "templates-progress");
        bar->setMaximumWidth(240);
        line->addWidget(bar, 0, Qt::AlignCenter);
    }
    _state = holder;
    _column->addWidget(holder, 1);
}

void ReminderTemplatesPage::_fillGroups()
{
    // The search field is connected before the first load ends, so this can be called with no
    // library to read.
    if (!_library)
        return;
    if (_groupsBox) {
        _groupsBox->hide();
        _groupsBox->deleteLater();
    }
    // Headings and tiles all belong to this one box, so deleting it on the next call clears the
    // whole list.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto groups = _groups();
    // Reached both when the search matches nothing and when no template is visible at all.
    if (groups.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucun modèle"), box, "templates-none");
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    }
    for (const auto& [label, entries] : groups) {
        QLabel* head = plainLabel(label.toUpper(), box);
        head->setObjectName(QStringLiteral("templates-group"));
        head->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, 700));
        TiskrelTheme::setTextRole(head, QStringLiteral("secondary"));
        head->setContentsMargins(4, 10, 4, 0);
        column->addWidget(head);
        for (const ReminderTemplate& entry : entries)
            column->addWidget(_tile(entry, _library->imported.contains(entry.key), entry.canDelete));
    }
    _groupsBox = box;
    _groupsColumn->addWidget(box);
}

QWidget* ReminderTemplatesPage::_tile(const ReminderTemplate& entry, bool imported, bool deletable)
{
    // The entry is captured by copy, because a reload replaces _library while this tile may still
    // exist.
    auto* tile = new TapFrame([this, entry] { launch(this, _import(entry)); });
    tile->setObjectName(QStringLiteral("template-") + entry.key);
    TiskrelTheme::setRole(tile, QStringLiteral("card"));
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(14, 10, 8, 10);
    line->setSpacing(12);
    line->addWidget(new TemplateAvatar(entry.type == u"automatic" ? QStringLiteral("auto_awesome") : QStringLiteral("event_repeat"), tile),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(entry.title, tile);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    // Reads as the schedule, then " · " and the author if there is one, then the description on a
    // line of its own if it is not empty.
    QString detail = entry.schedule();
    if (entry.author)
        detail += QStringLiteral(" · ") + *entry.author;
    if (!entry.description.isEmpty())
        detail += QLatin1Char('\n') + entry.description;
    QLabel* subtitle = plainLabel(detail, tile);
    subtitle->setObjectName(QStringLiteral("template-detail-") + entry.key);
    subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    // The chip only informs: an imported template can still be pressed and imported again.
    if (imported) {
        auto* chip = new QFrame(tile);
        chip->setObjectName(QStringLiteral("template-imported-") + entry.key);
        auto* chipLine = new QHBoxLayout(chip);
        chipLine->setContentsMargins(8, 2, 10, 2);
        chipLine->setSpacing(4);
        chipLine->addWidget(new TiskrelIconLabel(QStringLiteral("check"), 14, [](const TiskrelColors& c) { return c.primary; }, chip));
        QLabel* text = plainLabel(QStringLiteral("Ajouté"), chip);
        text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700));
        chipLine->addWidget(text);
        TiskrelTheme::setRole(chip, QStringLiteral("card"));
        line->addWidget(chip, 0, Qt::AlignVCenter);
    }
    if (deletable) {
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("template-delete-") + entry.key);
        remove->setToolTip(QStringLiteral("Retirer ce modèle"));
        remove->setAccessibleName(QStringLiteral("Retirer ce modèle"));
        remove->setAutoRaise(true);
        tiskrelSetButtonIcon(remove, QStringLiteral("delete"), 20, [](const TiskrelColors& c) { return c.error; });
        // _delete() asks for confirmation itself, so the press starts it directly.
        onPressRun(remove, this, [this, entry](WriteHandle write) { return _delete(write, entry); }, {.unknown = AfterUnknown::reload([this] { return _load(); })});
        line->addWidget(remove, 0, Qt::AlignVCenter);
    }
    line->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, tile),
                    0, Qt::AlignVCenter);
    return tile;
}

QCoro::Task<void> ReminderTemplatesPage::_load()
{
    // Both requests go out together.
    QCoro::Task<ReminderTemplateLibrary> templates = _service().templates();
    // QCoro tasks start running when called, so awaiting the library first does not hold back the
    // rights request.
    QCoro::Task<UserAccess> rights = rightsOrNone(_accessService().load());
    std::optional<ReminderTemplateLibrary> library;
    std::optional<QString> failure;
    try {
        library = co_await guarded(this, std::move(templates));
    } catch (const Cancelled&) {
        // Passed on so that the general catch below does not record a cancellation as a load
        // failure.
        throw;
    } catch (...) {
        // The text is taken inside the handler, since the current exception is gone once the block
        // ends.
        failure = templateFailure();
    }
    UserAccess access = co_await guarded(this, std::move(rights));
    if (failure) {
        // A later failure leaves the last library on screen, without a message.
        _error = failure;
        if (!_library)
            _redraw();
        co_return;
    }
    // Library, rights and error change with no await between them, so the list is never drawn from
    // a new library and old rights.
    _library = std::move(library);
    _rights = std::move(access);
    _error.reset();
    _redraw();
}

// Takes the entry by value: the coroutine outlives the press, and the reload replaces the tile
// that started it.
QCoro::Task<void> ReminderTemplatesPage::_import(ReminderTemplate entry)
{
    const QVariant result =
        co_await guarded(this, pushPageForResult(this, new ReminderRuleFormPage(std::nullopt, std::nullopt, entry)));
    // Only a result of true counts as a rule created; closing the form any other way leaves the
    // list untouched.
    if (result != QVariant(true))
        co_return;
    // The reload brings the "Ajouté" chip. A failed reload is recorded in _error rather than
    // thrown, so the message below still appears.
    co_await _load();
    showSnackBar(this, QStringLiteral("« ") + entry.title + QStringLiteral(" » ajouté à vos rappels"));
}

QCoro::Task<void> ReminderTemplatesPage::_delete(WriteHandle write, ReminderTemplate entry)
{
    const bool confirmed = co_await guarded(
        this, tiskrelConfirm(this, QStringLiteral("Retirer ce modèle ?"),
                             QStringLiteral("« ") + entry.title +
                                 QStringLiteral(" » ne sera plus proposé à la société. Les rappels déjà créés à partir de ce modèle restent en place."),
                             QStringLiteral("Retirer")));
    // The id is optional and is dereferenced below, so an entry without one stops here.
    if (!confirmed || !entry.id)
        co_return;
    try {
        co_await guarded(this, _service().deleteTemplate(write, *entry.id));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // After a failed removal the list is left as it was, without a reload.
        tellFailure(this, std::current_exception(), templateFailure());
        co_return;
    }
    co_await _load();
}
