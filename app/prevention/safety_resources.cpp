/*
 * Shows the safety documents and method reminders to readers, and gives those who may manage them
 * a settings page and a document editor. The panel loads its data and draws it in one pass. The
 * settings page keeps the latest answer or error, and _redraw rebuilds its whole content from
 * them, so after a change the code loads again instead of patching rows. The editor is pushed as a
 * page and closes with true after a write, which makes the settings page reload. Writes made on
 * the settings page also set its own route result to true, for the page that opened it.
 */
#include "prevention/safety_resources.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/notices.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A save whose answer the page does not need: it reloads anyway.
QCoro::Task<void> resourcesWithoutResult(QCoro::Task<Json> task) { co_await std::move(task); }

const QColor kResourcePdfRed = QColor::fromRgb(0xE5, 0x48, 0x4D);

// The scroll area takes ownership of the content. Being resizable, it gives the content the width
// of the viewport, which matters because the horizontal bar is switched off.
QWidget* resourcesScroll(QWidget* content, const char* key)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(key));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
    scroll->setWidget(content);
    return scroll;
}

// A column at most 1240 px wide, centred.
QWidget* resourcesColumn(QVBoxLayout** column)
{
    auto* frame = new QWidget;
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget(frame);
    inner->setMaximumWidth(1240);
    // The side stretches have factor 0 and the inner widget 1, so the inner one takes the width
    // first. Once it reaches its maximum the rest goes to the sides: of 1600 px, 360 are left for
    // the two of them.
    line->addStretch(0);
    line->addWidget(inner, 1);
    line->addStretch(0);
    *column = new QVBoxLayout(inner);
    (*column)->setContentsMargins(0, 4, 0, 16);
    (*column)->setSpacing(0);
    // The caller gets two things: the outer frame to place on screen, and through the pointer the
    // inner layout to fill. The layout's parent widget is the inner widget, the right parent for
    // what goes in it.
    return frame;
}

QLabel* resourcesText(const QString& text, QWidget* parent, const char* key, bool title)
{
    QLabel* label = plainLabel(text, parent, key);
    // One line each: the row's height is taken from its texts once.
    label->setWordWrap(false);
    // Clicks pass through the label to the row beneath, so a tap on the text counts as a tap on
    // the row. Icons and badges placed in tap rows need the same attribute.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (title) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    } else {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

TiskrelIconLabel* resourcesPdfIcon(QWidget* parent)
{
    auto* icon = new TiskrelIconLabel(QStringLiteral("picture_as_pdf"), 24, [](const TiskrelColors&) { return kResourcePdfRed; },
                                      parent);
    icon->setObjectName(QStringLiteral("safety-resource-pdf"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

// A row of a block: leading icon, title, second line, then what comes after.
QHBoxLayout* resourcesRowLine(QWidget* row, QWidget* leading, const QString& title, const QString& second)
{
    // The layout is returned so that callers can add chips, a badge or a button behind the texts.
    // The texts take the spare width, which pushes those additions to the right edge. An empty
    // second text adds no label, so the title stands alone at mid-height.
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    if (leading)
        line->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(resourcesText(title, row, "safety-resource-title", true));
    if (!second.isEmpty())
        texts->addWidget(resourcesText(second, row, "safety-resource-line", false));
    line->addLayout(texts, 1);
    return line;
}

QAbstractButton* resourcesTapRow(const QString& key, QWidget* parent) { return new SafetyTapButton(key, parent); }

// A language chip of a document: the code in capitals; a tap opens the file.
QPushButton* resourcesChip(const QString& label, const QString& key, QWidget* parent)
{
    auto* chip = new QPushButton(label, parent);
    chip->setObjectName(key);
    chip->setCursor(Qt::PointingHandCursor);
    // The style sheet holds the colours as fixed values, so it is built inside keepFresh from the
    // chip's current theme instead of being set once.
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                                           " padding: 3px 10px; min-height: 20px; font-weight: 700; font-size: 12px; }")
                                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    return chip;
}

// The round badge of a reminder card: the emoji on the reminder's colour.
class ResourcesReminderBadge : public SafetyColourTile {
public:
    ResourcesReminderBadge(const Json& reminder, QWidget* parent)
        : SafetyColourTile(safetyColor(json::at(reminder, "color")), 40, 20, parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* emoji = plainLabel(safetyReminderEmoji(json::at(reminder, "icon")), this, "safety-resource-reminder-emoji");
        QFont font = emoji->font();
        font.setPointSize(17);
        emoji->setFont(font);
        emoji->setAlignment(Qt::AlignCenter);
        line->addWidget(emoji);
    }
};

// Builds a card with a head that can be tapped and a body that starts hidden. The index goes into
// the object names, which keeps the cards of one list apart even when their titles are equal.
QWidget* resourcesReminderCard(const Json& reminder, int index, QWidget* parent)
{
    const QString key = QStringLiteral("safety-resource-reminder-%1").arg(index);
    auto* card = new QFrame(parent);
    card->setObjectName(key);
    // The rule names this one frame because QLabel is itself a QFrame: a bare QFrame selector
    // would also draw the border and background around the labels inside the card. The outline is
    // written with its alpha, which the short colour name would drop.
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    QAbstractButton* head = resourcesTapRow(key + QStringLiteral("-head"), card);
    QHBoxLayout* line = resourcesRowLine(head, new ResourcesReminderBadge(reminder, head), json::text(reminder, "title"),
                                         json::text(reminder, "summary"));
    auto* chevron = new TiskrelIconLabel(QStringLiteral("expand_more"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; },
                                         head);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    // The height is fixed from the head's own line, which works because its texts do not wrap. The
    // body does wrap, and therefore sits in the card's column and not in the head.
    head->setMinimumHeight(line->sizeHint().height());
    column->addWidget(head);
    QLabel* body = plainLabel(json::text(reminder, "body"), card, "safety-resource-reminder-body");
    body->setWordWrap(true);
    // The left margin lines the body up with the title above: 4 of row margin, 40 of badge and 12
    // of spacing make 56.
    body->setContentsMargins(56, 0, 8, 8);
    body->setVisible(false);
    column->addWidget(body);
    QObject::connect(head, &QAbstractButton::clicked, card, [body] { body->setVisible(!body->isVisible()); });
    return card;
}

} // namespace

// Groups come in the order in which their label first appears, and documents keep their order
// within a group. Categories A, none, A give a group A with two documents, then "Autres documents"
// with one. The linear search is what keeps this order; a hash would lose it.
QList<QPair<QString, QList<Json>>> safetyResourceGroups(const QList<Json>& documents)
{
    QList<QPair<QString, QList<Json>>> groups;
    for (const Json& document : documents) {
        const Json& category = json::at(document, "category");
        const QString label = category.is_null() ? QStringLiteral("Autres documents") : json::textOf(category);
        auto group = std::find_if(groups.begin(), groups.end(), [&label](const auto& entry) { return entry.first == label; });
        if (group == groups.end())
            groups.append({label, {document}});
        else
            group->second.append(document);
    }
    return groups;
}

// ---- the resources tab

SafetyResourcesPanel::SafetyResourcesPanel(std::shared_ptr<SafetyService> service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The pane is handed the same _reload that is launched below for the first load, so both go
    // down one path.
    _pane = new LoadPane(loadPaneProgress("safety-resources-progress"), [this] { launch(this, _reload()); }, this);
    _pane->setErrorKey(QStringLiteral("safety-resources-error"));
    column->addWidget(_pane);
    launch(this, _reload());
}

// The local copy of the pointer keeps the service alive during the wait. The content is replaced
// only when there is data; otherwise the pane keeps what it shows.
QCoro::Task<void> SafetyResourcesPanel::_reload()
{
    const std::shared_ptr<SafetyService> service = _service;
    const std::optional<Json> data = co_await _pane->load(service->resources());
    if (data)
        _pane->showContent(_draw(*data));
}

// Builds a complete new widget tree from the answer. The reference to the data is good for this
// call alone, so click handlers must copy what they need, as the chips do with their address.
QWidget* SafetyResourcesPanel::_draw(const Json& data)
{
    QVBoxLayout* column = nullptr;
    QWidget* frame = resourcesColumn(&column);
    QWidget* inner = column->parentWidget();
    const QList<Json> documents = json::objectsAt(data, "resources");
    if (documents.isEmpty())
        column->addWidget(plainLabel(QStringLiteral("Aucun document pour l’instant."), inner, "safety-resources-empty"));
    for (const auto& [label, members] : safetyResourceGroups(documents)) {
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        for (const Json& document : members) {
            const QString id = json::text(document, "id");
            auto* row = new QWidget(rows);
            row->setObjectName(QStringLiteral("safety-resource-") + id);
            QHBoxLayout* line =
                resourcesRowLine(row, resourcesPdfIcon(row), json::text(document, "name"), json::text(document, "description"));
            for (const Json& file : json::objectsAt(document, "files")) {
                // The chip shows the code in capitals, while its object name keeps the spelling
                // received: "fr" is shown as "FR" but named with "fr".
                const QString locale = json::text(file, "locale").toUpper();
                QPushButton* chip = resourcesChip(locale, QStringLiteral("safety-resource-file-") + id + QLatin1Char('-') +
                                                              json::text(file, "locale"),
                                                  row);
                const QString url = json::text(file, "url");
                QObject::connect(chip, &QPushButton::clicked, chip, [chip, url] { launch(chip, openSafetyUrl(chip, url)); });
                line->addWidget(chip, 0, Qt::AlignVCenter);
            }
            rowColumn->addWidget(row);
        }
        column->addWidget(new SafetyBlock(label, rows, nullptr, QStringLiteral("folder")));
    }
    const QList<Json> reminders = json::objectsAt(data, "reminders");
    // Without reminders the heading is left out too, so that no title stands above nothing.
    if (!reminders.isEmpty()) {
        QLabel* heading = plainLabel(QStringLiteral("Rappels de méthodologie"), inner, "safety-resources-reminders");
        heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
        heading->setContentsMargins(0, 6, 0, 8);
        column->addWidget(heading);
        for (int i = 0; i < reminders.size(); ++i) {
            column->addWidget(resourcesReminderCard(reminders[i], i, inner));
            column->addSpacing(8);
        }
    }
    column->addStretch(1);
    return resourcesScroll(frame, "safety-resources-scroll");
}

// ---- the settings page

SafetyResourcesSettingsPage::SafetyResourcesSettingsPage(std::shared_ptr<SafetyService> service, SafetyPdfPicker picker,
                                                         QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Ressources"), nullptr, parent), _service(std::move(service)), _picker(std::move(picker))
{
    setObjectName(QStringLiteral("safety-resources-settings"));
    setEyebrow(QStringLiteral("Prévention · Paramètres"));
    setIcon(QStringLiteral("folder"));
    _holder = new QWidget;
    auto* column = new QVBoxLayout(_holder);
    column->setContentsMargins(0, 0, 0, 0);
    setBody(_holder);
    // Drawn once before loading: with neither data nor error yet, this shows the progress bar.
    _redraw();
    launch(this, _load());
}

// Loads the settings and redraws. It is launched at the start, from the error view and after
// changes, so two loads can overlap; the number taken here lets the latest one win.
QCoro::Task<void> SafetyResourcesSettingsPage::_load()
{
    const int number = ++_loadNumber;
    const std::shared_ptr<SafetyService> service = _service;
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await guarded(this, service->remindersSettings());
    } catch (const Cancelled&) {
        // A cancelled wait is passed on and not turned into an error text, and nothing below then
        // touches the page's members.
        throw;
    } catch (...) {
        // The failure is only noted here and applied after the number check, so a late failure
        // cannot cover the answer of a newer load.
        failure = settingsError(std::current_exception());
    }
    // If load 1 is still waiting when load 2 starts, _loadNumber becomes 2. Load 1 then finds 1
    // against 2 and leaves the page as it is.
    if (number != _loadNumber)
        co_return;
    _loading = false;
    if (failure) {
        _error = failure;
    } else {
        const Json& data = json::at(answer, "data");
        // An answer without an object under "data" becomes an empty object. Left unset, _data
        // would mean "still loading" to _redraw, and the progress bar would stay.
        _data = data.is_object() ? data : Json::object();
        _error.reset();
        // Just the JSON value true grants the right; null, 1 or "true" does not.
        const bool manage = json::at(json::at(answer, "meta"), "can_manage") == Json(true);
        // The button is touched when the right changes, not on each load. The rows need no such
        // test, because _redraw builds them anew with the current right.
        if (manage != _canManage) {
            _canManage = manage;
            safetySetAddButton(this, _canManage, QStringLiteral("Document"), QStringLiteral("safety-resource-add"), QStringLiteral("upload"),
                               [this] { launch(this, _editResource(Json())); });
        }
    }
    _redraw();
}

// Replaces the content as a whole. An error is tested first, so a failed reload shows it even
// though older data is still held; the next successful load clears it.
void SafetyResourcesSettingsPage::_redraw()
{
    if (_content) {
        // The old content may hold the very button whose handler led here, so it is deleted later
        // and not at once. Hiding it keeps it from showing beside its successor until then.
        _content->hide();
        _content->deleteLater();
    }
    if (_error) {
        auto* view = new ErrorView(*_error, [this] { launch(this, _load()); });
        view->setObjectName(QStringLiteral("safety-resources-settings-error"));
        _content = view;
    } else if (!_data) {
        auto* holder = new QWidget;
        auto* line = new QVBoxLayout(holder);
        QProgressBar* bar = tiskrelBusyBar(holder, "safety-resources-settings-progress");
        bar->setMaximumWidth(240);
        line->addWidget(bar, 0, Qt::AlignCenter);
        _content = holder;
    } else {
        _content = _blocks();
    }
    _holder->layout()->addWidget(_content);
    // At once, not on the layout's later turn: what was loaded is on screen.
    _content->show();
}

// Builds the blocks for documents, shared library and categories. _data must be set, which _redraw
// checks before calling. Without the right to manage, the rows are drawn as plain widgets and the
// buttons to import or add are absent.
QWidget* SafetyResourcesSettingsPage::_blocks()
{
    QVBoxLayout* column = nullptr;
    QWidget* frame = resourcesColumn(&column);
    column->setContentsMargins(16, 4, 16, 96);
    // A later load replaces _data while old widgets may still exist, so the handlers below capture
    // copies of the document, category or id and not references into it.
    const Json& data = *_data;

    auto* documents = new QWidget;
    auto* documentRows = new QVBoxLayout(documents);
    documentRows->setContentsMargins(0, 0, 0, 0);
    documentRows->setSpacing(2);
    const QList<Json> resources = json::objectsAt(data, "resources");
    if (resources.isEmpty())
        documentRows->addWidget(plainLabel(QStringLiteral("Aucun document."), documents, "safety-resources-none"));
    for (const Json& document : resources) {
        const QString key = QStringLiteral("safety-resource-row-") + json::text(document, "id");
        // The cast gives both branches one type. The object name is set again on the next line
        // because the plain widget has not received one.
        QWidget* row = _canManage ? static_cast<QWidget*>(resourcesTapRow(key, documents)) : new QWidget(documents);
        row->setObjectName(key);
        QStringList locales;
        for (const Json& file : json::objectsAt(document, "files"))
            locales.append(json::text(file, "locale").toUpper());
        const Json& category = json::at(document, "category");
        // A document without a category and with files in French and Dutch reads "Sans catégorie ·
        // FR, NL".
        const QString second = (category.is_null() ? QStringLiteral("Sans catégorie") : json::textOf(category)) +
                               QStringLiteral(" · ") + locales.join(QStringLiteral(", "));
        QHBoxLayout* line = resourcesRowLine(row, resourcesPdfIcon(row),
                                             json::text(document, "name_fr", json::text(document, "name")), second);
        // An explicit false is needed for the badge: a document without the "active" field counts
        // as visible. The editor's switch follows the same rule.
        if (json::at(document, "active") == Json(false)) {
            auto* badge = new SafetyBadge(QStringLiteral("Masqué"), QStringLiteral("neutral"), row);
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        // Set after the badge is in the line, so that the height covers it as well.
        row->setMinimumHeight(line->sizeHint().height());
        // The cast succeeds for the tap rows alone, so a row drawn without the right to manage
        // gets no handler.
        if (auto* tap = qobject_cast<QAbstractButton*>(row))
            connect(tap, &QAbstractButton::clicked, this, [this, document] { launch(this, _editResource(document)); });
        documentRows->addWidget(row);
    }
    column->addWidget(new SafetyBlock(QStringLiteral("Documents"), documents, nullptr, QStringLiteral("picture_as_pdf")));

    const QList<Json> library = json::objectsAt(data, "library");
    // An empty library shows no block at all, unlike documents and categories, which keep their
    // block with a line saying that there is nothing.
    if (!library.isEmpty()) {
        auto* shared = new QWidget;
        auto* sharedRows = new QVBoxLayout(shared);
        sharedRows->setContentsMargins(0, 0, 0, 0);
        for (const Json& document : library) {
            const QString id = json::text(document, "id");
            auto* row = new QWidget(shared);
            row->setObjectName(QStringLiteral("safety-library-") + id);
            const Json& category = json::at(document, "category");
            QHBoxLayout* line = resourcesRowLine(row, nullptr, json::text(document, "name"),
                                                 category.is_null() ? QStringLiteral("Sans catégorie") : json::textOf(category));
            if (_canManage) {
                auto* import = new QPushButton(QStringLiteral("Importer"), row);
                import->setObjectName(QStringLiteral("safety-import-") + id);
                import->setCursor(Qt::PointingHandCursor);
                TiskrelTheme::setVariant(import, QStringLiteral("outlined"));
                // Imported without an answer: the library is read again, so
                // that the copy shows if it was made.
                onPressRun(import, this, [this, id](WriteHandle write) { return _import(write, id); },
                           {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("safety-import-") + id});
                line->addWidget(import, 0, Qt::AlignVCenter);
            }
            sharedRows->addWidget(row);
        }
        column->addWidget(new SafetyBlock(QStringLiteral("Bibliothèque commune"), shared, nullptr, QStringLiteral("local_library")));
    }

    auto* categories = new QWidget;
    auto* categoryRows = new QVBoxLayout(categories);
    categoryRows->setContentsMargins(0, 0, 0, 0);
    categoryRows->setSpacing(2);
    const QList<Json> labels = json::objectsAt(data, "resource_categories");
    if (labels.isEmpty())
        categoryRows->addWidget(plainLabel(QStringLiteral("Aucune catégorie."), categories, "safety-categories-none"));
    for (const Json& category : labels) {
        const QString key = QStringLiteral("safety-category-") + json::text(category, "id");
        QWidget* row = _canManage ? static_cast<QWidget*>(resourcesTapRow(key, categories)) : new QWidget(categories);
        row->setObjectName(key);
        QHBoxLayout* line = resourcesRowLine(row, nullptr, json::text(category, "label"), {});
        // Inactive categories stay listed here so that they can be edited, but _editResource does
        // not offer them for a document.
        if (json::at(category, "active") == Json(false)) {
            auto* badge = new SafetyBadge(QStringLiteral("Inactive"), QStringLiteral("neutral"), row);
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        row->setMinimumHeight(line->sizeHint().height());
        if (auto* tap = qobject_cast<QAbstractButton*>(row))
            connect(tap, &QAbstractButton::clicked, this, [this, category] { launch(this, _editCategory(category)); });
        categoryRows->addWidget(row);
    }
    // Stays null without the right to manage, and the block is then made without a button.
    QToolButton* add = nullptr;
    if (_canManage) {
        add = new QToolButton;
        add->setObjectName(QStringLiteral("safety-category-add"));
        add->setToolTip(QStringLiteral("Ajouter"));
        add->setAutoRaise(true);
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 20, [](const TiskrelColors& c) { return c.primary; });
        // A null category is how _editCategory is told to create a new one.
        connect(add, &QToolButton::clicked, this, [this] { launch(this, _editCategory(Json())); });
    }
    column->addWidget(new SafetyBlock(QStringLiteral("Catégories"), categories, add, QStringLiteral("category")));
    column->addStretch(1);
    return resourcesScroll(frame, "safety-resources-settings-scroll");
}

// The id is taken by value because the coroutine still needs it after its caller has returned. On
// success the page is loaded again, which brings the copy into the list of documents.
QCoro::Task<void> SafetyResourcesSettingsPage::_import(WriteHandle write, QString id)
{
    const std::shared_ptr<SafetyService> service = _service;
    // A failure escapes to the press, which tells its text alone.
    co_await guarded(this, service->importResource(write, id));
    // Set before the reload, so the result stands even if that load fails or the page is left
    // meanwhile.
    setPageRouteResult(this, true);
    showSnackBar(this, QStringLiteral("Document importé."));
    co_await _load();
}

// Serves both to create (null category) and to change or delete one. The buttons write while the
// dialog is open; what comes back here is the choice that was carried out, from which the message
// is picked. Without a choice nothing is reported or reloaded.
QCoro::Task<void> SafetyResourcesSettingsPage::_editCategory(Json category)
{
    const bool existing = category.is_object();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("safety-category-dialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainLabel(QStringLiteral("Nom"), body));
    auto* field = new QLineEdit(json::text(category, "label"), body);
    field->setObjectName(QStringLiteral("safety-category-label"));
    column->addWidget(field);
    // Focus is asked for on the next turn of the event loop, because the dialog is not shown yet
    // at this point. With the field as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    const std::shared_ptr<SafetyService> service = _service;
    // Each button writes from inside the dialog, which stays open, typed
    // name kept, on a refusal and closes once the write is done.
    const auto writer = [this, body, field, service, category, existing](const char* choice) {
        // The handler keeps the bare pointer to the choice, so callers must pass a string literal,
        // as both do.
        return [this, body, field, service, category, existing, choice] {
            Json answer = Json::object();
            answer["choice"] = choice;
            const QString label = field->text().trimmed();
            WriteStep<QCoro::Task<void>()> write;
            // Deleting is tested before the name, so it works even when the field has been
            // emptied.
            if (QLatin1String(choice) == u"delete") {
                write = [service, id = json::text(category, "id")](WriteHandle handle) { return service->deleteCategory(handle, id); };
            } else if (!label.isEmpty()) {
                Json payload = Json::object();
                payload["label"] = label.toStdString();
                // With an id the service changes that category; without one it creates a new one.
                const std::optional<QString> id = existing ? std::optional<QString>(json::text(category, "id")) : std::nullopt;
                // Everything is captured by value because the step runs after this click handler
                // has returned.
                write = [service, payload, id](WriteHandle handle) {
                    return resourcesWithoutResult(service->saveCategory(handle, payload, id));
                };
            } else {
                // An empty name sends nothing.
                if (FocusRoute* route = FocusRoute::of(body))
                    route->closeWith(Json::object());
                return;
            }
            // Without an answer the categories are read again behind the dialog.
            DialogSaveSteps steps{.unknown = AfterUnknown::reload([this] { return _load(); })};
            launch(body, dialogSaveThenClose(body, answer, std::move(write), std::move(steps)));
        };
    };
    QList<QWidget*> actions;
    // A new category has nothing to delete, so that button is made for an existing one only.
    if (existing) {
        QPushButton* remove = settingsDialogButton(QStringLiteral("Supprimer"), QStringLiteral("safety-category-delete"),
                                                   QStringLiteral("text"), body);
        connect(remove, &QPushButton::clicked, body, writer("delete"));
        actions << remove;
    }
    actions << settingsCancelButton(QStringLiteral("safety-category-cancel"), body);
    QPushButton* save =
        settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("safety-category-save"), QStringLiteral("filled"), body);
    connect(save, &QPushButton::clicked, body, writer("save"));
    actions << save;
    const QString title = existing ? QStringLiteral("Modifier la catégorie") : QStringLiteral("Nouvelle catégorie");
    const std::optional<Json> answer = co_await guarded(
        this, showSettingsModal(this, title, body, std::move(actions), FocusDialog::kWidth - 2 * FocusDialog::kPadding));
    // No answer means that the dialog was left without a finished write.
    if (!answer)
        co_return;
    const QString choice = json::text(*answer, "choice");
    // The blank name closes the dialog with an empty object, so the choice is empty: nothing was
    // sent and the list is still right.
    if (choice.isEmpty())
        co_return;
    setPageRouteResult(this, true);
    showSnackBar(this, choice == u"delete" ? QStringLiteral("Catégorie supprimée.") : QStringLiteral("Catégorie enregistrée."));
    co_await _load();
}

// A null document opens the editor for a new one. Categories come from the data already loaded,
// and those explicitly inactive are left out; before the first load the list is simply empty.
QCoro::Task<void> SafetyResourcesSettingsPage::_editResource(Json document)
{
    QList<Json> offered;
    if (_data)
        for (const Json& category : json::objectsAt(*_data, "resource_categories"))
            if (json::at(category, "active") != Json(false))
                offered.append(category);
    auto* editor = new SafetyResourceEditor(_service, document, offered, _picker);
    const QVariant result = co_await guarded(this, pushPageForResult(this, editor));
    // The editor gives true after a write. Leaving it in another way gives no such value, which
    // spares a reload.
    if (result.isValid() && !result.isNull() && result.toBool()) {
        setPageRouteResult(this, true);
        co_await _load();
    }
}

// ---- the document editor

const QList<QPair<QString, QString>> SafetyResourceEditor::kLanguages = {
    {QStringLiteral("fr"), QStringLiteral("Français")},
    {QStringLiteral("nl"), QStringLiteral("Néerlandais")},
    {QStringLiteral("en"), QStringLiteral("Anglais")},
    {QStringLiteral("es"), QStringLiteral("Espagnol")},
};

// An object without an id counts as new, although the title calls for any object to be modified.
// The title is worked out before _document takes the object over, and _existing reads _document,
// so _document has to stay declared before it in the class.
SafetyResourceEditor::SafetyResourceEditor(std::shared_ptr<SafetyService> service, Json document, QList<Json> categories,
                                 SafetyPdfPicker picker, QWidget* parent)
    : TiskrelScreenScaffold(document.is_object() ? QStringLiteral("Modifier le document") : QStringLiteral("Nouveau document"),
                            nullptr, parent),
      _service(std::move(service)), _document(document.is_object() ? std::move(document) : Json::object()),
      _existing(_document.contains("id")), _categories(std::move(categories)), _picker(std::move(picker))
{
    setObjectName(QStringLiteral("safety-resource-editor"));
    setEyebrow(QStringLiteral("Ressources"));
    setIcon(QStringLiteral("picture_as_pdf"));
    // A caller may pass no picker; the standard one then takes its place, so _pick can call it
    // without a test.
    if (!_picker)
        _picker = [] { return pickSafetyPdf(); };

    _category = json::optText(_document, "category_id");
    // Maps each language to the name of its stored file. A file without a name still gets a text,
    // so its row does not look empty.
    for (const Json& file : json::objectsAt(_document, "files"))
        _existingFiles.insert(json::text(file, "locale"), json::text(file, "name", QStringLiteral("Fichier actuel")));

    auto* content = new QWidget;
    content->setMaximumWidth(900);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);

    column->addWidget(plainLabel(QStringLiteral("Nom *"), content));
    _name = new QLineEdit(json::text(_document, "name_fr"), content);
    _name->setObjectName(QStringLiteral("safety-resource-name"));
    column->addWidget(_name);

    column->addWidget(plainLabel(QStringLiteral("Catégorie"), content));
    _categoryBox = new QComboBox(content);
    _categoryBox->setObjectName(QStringLiteral("safety-resource-category"));
    _categoryBox->addItem(QStringLiteral("Sans catégorie"), QString());
    // Entry 0 is "Sans catégorie", so 0 also means that the stored category was not found. With
    // categories 7 and 9 and 9 stored, the count is 3 when 9 is added, and start becomes 2.
    int start = 0;
    for (const Json& category : std::as_const(_categories)) {
        const QString id = json::text(category, "id");
        _categoryBox->addItem(json::text(category, "label"), id);
        if (_category && *_category == id)
            start = _categoryBox->count() - 1;
    }
    // A stored category that is not offered any more opens as none.
    if (start == 0)
        _category.reset();
    // Set before the handler is connected, so the opening choice does not run through it.
    _categoryBox->setCurrentIndex(start);
    connect(_categoryBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString id = _categoryBox->itemData(index).toString();
        // Index 0 is the entry for no category and -1 means no selection in Qt; both are kept as
        // none, and so _save sends no category for them.
        _category = index <= 0 ? std::nullopt : std::optional<QString>(id);
    });
    column->addWidget(_categoryBox);

    column->addWidget(plainLabel(QStringLiteral("Description"), content));
    _description = new QPlainTextEdit(json::text(_document, "description_fr"), content);
    _description->setObjectName(QStringLiteral("safety-resource-description"));
    _description->setTabChangesFocus(true);
    const int lineHeight = _description->fontMetrics().lineSpacing();
    // The box holds between two and four lines: at a line spacing of 18 it is 52 to 88 high, and
    // longer text scrolls inside it.
    _description->setMinimumHeight(lineHeight * 2 + 16);
    _description->setMaximumHeight(lineHeight * 4 + 16);
    column->addWidget(_description);

    QLabel* heading = plainLabel(QStringLiteral("Fichiers PDF"), content);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    heading->setContentsMargins(0, 8, 0, 0);
    column->addWidget(heading);
    for (const auto& [code, name] : kLanguages) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("safety-resource-language-") + code);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(name, row);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        texts->addWidget(title);
        QLabel* second = plainLabel(QString(), row);
        second->setObjectName(QStringLiteral("safety-resource-line-") + code);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        texts->addWidget(second);
        _lines.insert(code, second);
        line->addLayout(texts, 1);
        auto* choose = new QPushButton(QStringLiteral("Choisir un PDF"), row);
        choose->setObjectName(QStringLiteral("safety-resource-file-") + code);
        choose->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(choose, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(choose, QStringLiteral("upload"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(choose, &QPushButton::clicked, this, [this, code] { launch(this, _pick(code)); });
        line->addWidget(choose, 0, Qt::AlignVCenter);
        auto* remove = new QPushButton(QStringLiteral("Retirer"), row);
        remove->setObjectName(QStringLiteral("safety-resource-remove-") + code);
        remove->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(remove, QStringLiteral("text"));
        connect(remove, &QPushButton::clicked, this, [this, code] { _toggleRemoval(code); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        _removeButtons.insert(code, remove);
        column->addWidget(row);
        // Comes after the label and the button are stored, because _redrawRow looks both up by
        // code and uses them without a null test.
        _redrawRow(code);
    }

    // The switch is made for an existing document alone, so _active may be read only when
    // _existing is true, as _save does.
    if (_existing) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(QStringLiteral("Visible"), content));
        QLabel* line = plainLabel(QStringLiteral("Montré aux équipes."), content);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        _active = new SettingsSwitch(json::at(_document, "active") != Json(false), content);
        _active->setObjectName(QStringLiteral("safety-resource-active"));
        row->addWidget(_active, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    column->addStretch(1);
    setBody(resourcesScroll(content, "safety-resource-editor-scroll"));
    _updateActions();
    TiskrelLeaveGuard::trackInputs(content);
    // The PDF files are chosen through a picker, not a field.
    TiskrelLeaveGuard::trackState(this, [this] { return !_picked.isEmpty() || !_marks.isEmpty(); });
}

// The order of the tests is the rule: a newly picked file hides both the mark and the stored name,
// and a mark hides the stored name.
QString SafetyResourceEditor::lineOf(const QString& code) const
{
    if (_picked.contains(code))
        return _picked.value(code).name;
    if (_marks.contains(code))
        return QStringLiteral("Sera retiré");
    if (_existingFiles.contains(code))
        return _existingFiles.value(code);
    return QStringLiteral("Aucun fichier");
}

void SafetyResourceEditor::_redrawRow(const QString& code)
{
    _lines.value(code)->setText(lineOf(code));
    QPushButton* remove = _removeButtons.value(code);
    // Removing makes sense for a stored file that no new pick replaces. On a marked file the same
    // button takes the mark back, hence the other icon.
    remove->setVisible(_existingFiles.contains(code) && !_picked.contains(code));
    const bool marked = _marks.contains(code);
    tiskrelSetButtonIcon(remove, marked ? QStringLiteral("undo") : QStringLiteral("close"), 18,
                         [](const TiskrelColors& c) { return c.error; });
}

void SafetyResourceEditor::_updateActions()
{
    setActions(safetyEditorActions(this, QStringLiteral("safety-resource"), _existing, QStringLiteral("Retirer"), [this](WriteHandle write) { return _save(write); },
                                   [this](WriteHandle write) { return _delete(write); }));
}

// Cancelling the picker or having the file refused leaves the row as it was. A refusal is told in
// its own words; other exceptions pass on.
QCoro::Task<void> SafetyResourceEditor::_pick(QString code)
{
    const SafetyPdfPicker picker = _picker;
    std::optional<SafetyPdf> picked;
    try {
        picked = co_await guarded(this, picker());
    } catch (const PickedFileRefused& refused) {
        showSnackBar(this, refused.message());
        co_return;
    }
    if (!picked)
        co_return;
    _picked.insert(code, *picked);
    // A language is not both picked and marked: the new file replaces the stored one, so its
    // removal must not be sent as well. _toggleRemoval keeps the other half of this rule by
    // ignoring picked languages.
    _marks.removeAll(code);
    _redrawRow(code);
}

// Marks or unmarks a stored file. Nothing is removed until _save sends the marks.
void SafetyResourceEditor::_toggleRemoval(const QString& code)
{
    if (!_existingFiles.contains(code) || _picked.contains(code))
        return;
    if (_marks.contains(code))
        _marks.removeAll(code);
    else
        _marks.append(code);
    _redrawRow(code);
}

// The page keeps no flag of its own; it asks whether the press with this key is running on it.
bool SafetyResourceEditor::isSaving() const
{
    return isPressRunning(this, QStringLiteral("safety-resource-write"));
}

// Checks the input, gathers fields and files, then sends them in one call. A failed check returns
// before anything is sent and leaves the page open with its input.
QCoro::Task<void> SafetyResourceEditor::_save(WriteHandle write)
{
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        showSnackBar(this, QStringLiteral("Le nom est obligatoire."));
        co_return;
    }
    // An existing document may be saved without a pick, since its stored files stay in place.
    if (!_existing && _picked.isEmpty()) {
        showSnackBar(this, QStringLiteral("Ajoutez au moins un fichier PDF."));
        co_return;
    }
    QList<QPair<QString, QString>> fields;
    fields.append({QStringLiteral("name"), name});
    fields.append({QStringLiteral("description"), _description->toPlainText().trimmed()});
    if (_category)
        fields.append({QStringLiteral("category_id"), *_category});
    if (_existing)
        fields.append({QStringLiteral("active"), _active->isChecked() ? QStringLiteral("1") : QStringLiteral("0")});
    // The marks are numbered from 0 without gaps: "nl" and "es" go out as remove_files[0] and
    // remove_files[1].
    for (int i = 0; i < _marks.size(); ++i)
        fields.append({QStringLiteral("remove_files[%1]").arg(i), _marks[i]});
    QList<QPair<QString, SafetyService::File>> files;
    // Files are sent in the order of the language list, whatever the order of picking. Testing for
    // the code first matters, as the [] below would add an empty entry for a missing one.
    for (const auto& [code, name] : kLanguages)
        if (_picked.contains(code)) {
            const SafetyPdf& pdf = _picked[code];
            files.append({code, SafetyService::File{pdf.bytes, pdf.name}});
        }
    // Lives until the coroutine ends, so it spans both the wait and the closing of the page.
    const TiskrelLeaveGuard::Writing writing(this);
    const std::shared_ptr<SafetyService> service = _service;
    const std::optional<QString> id = _existing ? std::optional<QString>(json::text(_document, "id")) : std::nullopt;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service->saveResource(write, fields, files, id));
    // Reached only when the save went through, since an exception leaves the coroutine above and
    // the page stays open. The result true tells _editResource to reload.
    closePageWithResult(this, true);
}

QCoro::Task<void> SafetyResourceEditor::_delete(WriteHandle write)
{
    if (!_existing)
        co_return;
    const std::shared_ptr<SafetyService> service = _service;
    const QString id = json::text(_document, "id");
    // The step is only prepared here and handed over with the page and the name as now typed. It
    // holds the service and the id by value and does not depend on the editor.
    WriteStep<QCoro::Task<void>()> remove = [service, id](WriteHandle write) { return service->deleteResource(write, id); };
    co_await safetyRemoveAndClose(write, this, _name->text(), std::move(remove));
}
