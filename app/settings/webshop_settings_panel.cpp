/*
 * Shows the settings of a company's web shops, one shop and one section at a time. The panel loads
 * all shops in one answer, picks the shared selected shop or else the first, and redraws its
 * header and content from that state. Forms load their own fresh copy of the shop and send their
 * values through a packing step, while lists and switches write directly and then read their list
 * again. The selected shop is one process-wide object whose signal redraws every open panel.
 * Coroutines that outlive a press hold weak pointers, and a generation counter drops answers
 * overtaken by a later load.
 */
#include "settings/webshop_settings_panel.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_paths.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"
#include "core/widgets/settings_section_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

namespace {

using FT = SettingsFieldType;

// Gives the id part of the key under which _redraw remembers which content is on screen.
QString idText(qint64 id) { return QString::number(id); }

// The operations of the hub's service.
WebshopSettingsService webshopSettings(const std::shared_ptr<const BusinessSettingsService>& service)
{
    // The service is dereferenced without a check, so callers must pass a non-null pointer. The
    // panel's constructor guarantees this by replacing a null one.
    return WebshopSettingsService(*service);
}

// A write whose answer is not read.
QCoro::Task<void> webshopWritten(QCoro::Task<Json> write) { co_await std::move(write); }

// A write of a press, then its success told (when it has a text) and the
// list read again, while the context is still there. A failure is not caught:
// the press tells it and runs what its unknown outcome does.
QCoro::Task<void> webshopWrittenThenReload(QPointer<QWidget> context, QCoro::Task<Json> write, QString success,
                                           std::function<void()> reload)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame until the write has
    // finished. An exception leaves here, which skips both the success text and the reload.
    co_await std::move(write);
    // The row that was pressed can be destroyed while the write is in flight, for instance when
    // the shop or section changes. The weak pointer is then null, and neither the message nor the
    // reload may run.
    if (!context)
        co_return;
    // The switches pass an empty text and so confirm nothing beyond the reload, whereas deletions
    // and archiving pass a sentence to show.
    if (!success.isEmpty())
        showSnackBar(context, success);
    if (reload)
        reload();
}

// The text of an identifier as a path segment: a number or a text.
QString webshopIdOf(const Json& item)
{
    // Read as text so that 42 and "42" both give "42", which serves in object names as well as in
    // the calls that take an id.
    return json::text(item, "id");
}

// Wrapping is turned on here because the panel's sentences and status names can be longer than its
// width. The parent may be null when a layout adopts the label afterwards, as webshopCard does.
QLabel* webshopText(const QString& text, const QString& role, QWidget* parent, const QString& key = {})
{
    QLabel* label = settingsRoleText(text, role, parent, key);
    label->setWordWrap(true);
    return label;
}

// The children may arrive without a parent: adding them to the column makes them children of the
// body, which then owns them. Their order in the list is their order from top to bottom.
QWidget* webshopCard(const QList<QWidget*>& children)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QWidget* child : children)
        column->addWidget(child);
    return new SettingsSurface(body);
}

// The parent may be null, as it is for the buttons made by _testButton, and whatever layout
// receives the button later becomes responsible for it. An empty icon name leaves the button with
// its text alone.
QPushButton* webshopOutlined(const QString& text, const QString& key, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    if (!icon.isEmpty())
        button->setIcon(materialIcon(icon, 18, TiskrelTheme::colors(parent).primary));
    return button;
}

// A row: an icon, a title and a subtitle, with trailing widgets.
QWidget* webshopRow(const QString& icon, const QString& title, const QString& subtitle, const QList<QWidget*>& trailing,
                    const QString& key, QWidget* context)
{
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    if (!icon.isEmpty())
        line->addWidget(settingsIcon(icon, row, context));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Title and subtitle get object names derived from the row's own, so a row named
    // "webshop-release-5" holds "webshop-release-5-title". The key must therefore be unique among
    // rows if their labels are to be told apart.
    texts->addWidget(webshopText(title, QStringLiteral("label"), row, key + QStringLiteral("-title")));
    if (!subtitle.isEmpty())
        texts->addWidget(webshopText(subtitle, QStringLiteral("secondary"), row, key + QStringLiteral("-subtitle")));
    // The stretch of 1 gives the texts all spare width, which pushes the trailing widgets to the
    // right edge.
    line->addLayout(texts, 1);
    for (QWidget* widget : trailing) {
        // Trailing widgets are built before the row exists, so they have no parent until this line
        // hands them to the row, which then deletes them along with itself.
        widget->setParent(row);
        line->addWidget(widget);
    }
    return row;
}

void webshopClear(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// Written as a coroutine, though it waits for nothing, because the form takes its starting values
// from a task. The preset provider matches a key of the select in _addFields, so a form left
// untouched on that field creates a PrestaShop shop.
QCoro::Task<Json> webshopNewValues()
{
    Json values = Json::object();
    values["provider"] = "prestashop";
    co_return values;
}

// A connection test of a press, its success told.
QCoro::Task<void> webshopTested(QPointer<QWidget> context, QCoro::Task<Json> test, QString success)
{
    // A failed test throws here, so the success text is reached only when the test task completed
    // normally.
    co_await std::move(test);
    if (context)
        showSnackBar(context, success);
}

// Resolves to true only when the reason was saved and the context still exists. A cancelled dialog
// gives false, and so does a context destroyed meanwhile, even if the reason was created.
QCoro::Task<bool> webshopAddReason(std::shared_ptr<const BusinessSettingsService> service, QWidget* context)
{
    // The dialog can stay open for as long as the user likes, so the raw context must not be used
    // after the await without this check.
    const QPointer<QWidget> alive(context);
    QList<SettingsField> fields{SettingsField{QStringLiteral("label"), QStringLiteral("Motif"), FT::text},
                                SettingsField{QStringLiteral("sort_order"), QStringLiteral("Ordre"), FT::integer}};
    SettingsDialogSave save = [service](WriteHandle write, Json values) {
        return webshopWritten(webshopSettings(service).createCarrierReason(write, std::move(values)));
    };
    SettingsDialogWrite write{std::move(save), AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes")};
    const std::optional<Json> values =
        co_await showSettingsDialog(context, std::move(fields), QStringLiteral("Nouveau motif"), Json::object(), std::move(write));
    // An empty optional means the dialog closed without saved values. Both tests come before the
    // snack bar, which needs a living widget to attach to.
    if (!values || !alive)
        co_return false;
    showSnackBar(context, QStringLiteral("Motif ajouté."));
    co_return true;
}

// Closes the dialog with the new shop's id, which becomes the result that _addIntegration is
// waiting for. The write itself does not depend on the dialog: if the dialog is gone, the creation
// still runs to its end and only the closing is skipped.
QCoro::Task<void> webshopCreate(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, QPointer<QWidget> dialog,
                                Json values)
{
    const Json answer =
        co_await webshopSettings(service).createIntegration(write, WebshopSettingsPanel::_newIntegration(std::move(values)));
    // The id is read from the "data" object of the answer. If it is missing, nothing closes the
    // dialog here, and _addIntegration relies on its sent flag to read the list again once the
    // user closes it.
    const std::optional<qint64> id = json::optInt(json::at(answer, "data"), "id");
    if (dialog && id)
        if (FocusRoute* route = FocusRoute::of(dialog))
            route->closeWith<qint64>(*id);
}

} // namespace

// ---------------------------------------------------------------- shared shop

WebshopSelectedShop& WebshopSelectedShop::instance()
{
    // Allocated once on first use and not deleted, so its lifetime does not depend on the order in
    // which static objects are destroyed at exit. Panels can connect to it at any moment.
    static WebshopSelectedShop* shop = new WebshopSelectedShop;
    return *shop;
}

// Signals even when the value is unchanged. That costs little, since _redraw rebuilds the header
// but keeps the content when shop and section are the same. The value is stored first because
// listeners read it back during the signal.
void WebshopSelectedShop::set(std::optional<qint64> value)
{
    _value = value;
    emit changed();
}

// ---------------------------------------------------------------- panel

const QList<WebshopSettingsSection>& WebshopSettingsPanel::sections()
{
    // The order here is the order of the tabs, and each key is compared as text in shownSection,
    // _redraw and _build. A key renamed here without those places would fall through to the
    // releases list at the end of _build.
    static const QList<WebshopSettingsSection> table{
        {QStringLiteral("general"), QStringLiteral("Boutique"), QStringLiteral("storefront")},
        {QStringLiteral("sync"), QStringLiteral("Synchronisation"), QStringLiteral("sync")},
        {QStringLiteral("workflow"), QStringLiteral("Statuts"), QStringLiteral("route")},
        {QStringLiteral("mappings"), QStringLiteral("Correspondances"), QStringLiteral("compare_arrows")},
        {QStringLiteral("sav"), QStringLiteral("SAV"), QStringLiteral("support_agent")},
        {QStringLiteral("carriers"), QStringLiteral("Transporteurs"), QStringLiteral("local_shipping")},
        {QStringLiteral("printing"), QStringLiteral("Impression"), QStringLiteral("print")},
        {QStringLiteral("releases"), QStringLiteral("Application préparation"), QStringLiteral("system_update")},
    };
    return table;
}

// A given section pins the panel to it and hides the section picker; without one the panel starts
// on "general" and shows the picker. A null service is replaced by a default one, so the rest of
// the class can dereference _service freely.
WebshopSettingsPanel::WebshopSettingsPanel(std::shared_ptr<const BusinessSettingsService> service, std::optional<QString> section,
                                           QWidget* parent)
    : QWidget(parent),
      _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()),
      _fixed(section.has_value()),
      _section(section.value_or(QStringLiteral("general")))
{
    setObjectName(QStringLiteral("webshop-settings-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // Header at 0, the content at 1; the room left stays below.
    _column->addStretch(1);
    // Passing this as the context object makes Qt drop the connection when the panel is destroyed,
    // which matters because the shared shop outlives every panel.
    connect(&WebshopSelectedShop::instance(), &WebshopSelectedShop::changed, this, [this] { _redraw(); });
    // The first load starts only after the column exists, because _load redraws at once to show
    // the progress bar.
    launch(this, _load());
}

// The single test that separates the platforms. Any other provider, a missing one included, counts
// as PrestaShop everywhere in this class, and _newIntegration draws the same line.
bool WebshopSettingsPanel::_isShopify(const Json& integration)
{
    return json::text(integration, "provider") == QLatin1String("shopify");
}

QString WebshopSettingsPanel::_platform(const Json& integration)
{
    return _isShopify(integration) ? QStringLiteral("Shopify") : QStringLiteral("PrestaShop");
}

// A shop without a "payment_providers" block, or without this provider in it, counts as not
// configured. The answer decides nothing but the hints in _savFields.
bool WebshopSettingsPanel::_paymentConfigured(const Json& integration, const char* provider)
{
    const Json& providers = json::at(integration, "payment_providers");
    const Json& entry = json::at(providers, provider);
    return entry.is_object() && json::isTrue(entry, "configured");
}

// Accepts six hexadecimal digits with or without a leading '#'. "#1E90FF" loses its '#', parses to
// 0x1E90FF and becomes 0xFF1E90FF, fully opaque. A short form such as "#FFF" leaves three
// characters and gives the fallback, as does text that does not parse.
QColor WebshopSettingsPanel::_shopColor(const Json& integration, const QColor& fallback)
{
    QString text = json::text(json::at(integration, "settings"), "shop_color");
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6)
        return fallback;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok)
        return fallback;
    return QColor(QRgb(0xFF000000u | value));
}

void WebshopSettingsPanel::_reload()
{
    launch(this, _load());
}

// Moves the panel through three states, read by _redraw from two members: neither set means
// loading, _failure means an error row, _answer means the shops. Clearing both first also discards
// the current content, so every reload rebuilds the section from the new answer.
QCoro::Task<void> WebshopSettingsPanel::_load()
{
    // Each load takes its own number. If load 1 is still waiting when a reload starts load 2, the
    // answer of load 1 finds _generation at 2 and is dropped, so a slow old answer cannot
    // overwrite a newer one.
    const quint64 generation = ++_generation;
    _answer.reset();
    _failure.reset();
    _redraw();
    try {
        // The call goes through guarded with this because the lines after it touch members of the
        // panel.
        Json answer = co_await guarded(this, webshopSettings(_service).integrations());
        if (generation != _generation)
            co_return;
        _answer = std::move(answer);
    } catch (const Cancelled&) {
        // Cancellation is passed on before any member is read, and must stay ahead of the general
        // handler, which would otherwise turn it into an error row.
        throw;
    } catch (...) {
        // A failure of an overtaken load is dropped too, or it would replace the progress bar or
        // the result of the newer one.
        if (generation != _generation)
            co_return;
        _failure = settingsError(std::current_exception());
    }
    _redraw();
}

// Falls back to the first shop when nothing is selected or when the selected id is not in this
// answer, for example just after a creation and before the list has been read again. Empty means
// no answer yet or a company without shops.
std::optional<Json> WebshopSettingsPanel::shownShop() const
{
    if (!_answer)
        return std::nullopt;
    const QList<Json> shops = settingsList(json::at(*_answer, "data"));
    if (shops.isEmpty())
        return std::nullopt;
    const std::optional<qint64> selected = WebshopSelectedShop::instance().value();
    // The test on selected is needed because two empty optionals compare equal: without it, a shop
    // lacking an id would match the absence of a selection.
    for (const Json& shop : shops)
        if (selected && json::optInt(shop, "id") == selected)
            return shop;
    return shops.first();
}

// Shopify shops have no "sav" section, so that choice is shown as "general" for them. _section
// itself stays as it was, and going back to a PrestaShop shop brings "sav" back.
QString WebshopSettingsPanel::shownSection() const
{
    const std::optional<Json> shop = shownShop();
    if (shop && _isShopify(*shop) && _section == QLatin1String("sav"))
        return QStringLiteral("general");
    return _section;
}

// Stores the wish, not what is shown: shownSection may still replace it, and _redraw compares the
// outcome with the content already on screen.
void WebshopSettingsPanel::_choose(const QString& section)
{
    _section = section;
    _redraw();
}

// Rebuilds the header every time but keeps the content widget while shop and section stay the
// same, so what the user has typed in a form survives a redraw caused by the shared shop's signal.
// While loading, after a failure or without a shop, the content is dropped.
void WebshopSettingsPanel::_redraw()
{
    if (_header) {
        _column->removeWidget(_header);
        // Deletion is deferred because a redraw can start from a widget in this very header: a
        // click on a shop chip sets the shared shop, whose signal leads here while the chip is
        // still handling the click.
        _header->deleteLater();
    }
    _header = new QWidget(this);
    auto* header = new QVBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    _column->insertWidget(0, _header);

    // Clears the key together with the pointer, so that the comparison further down cannot mistake
    // the next section for one already drawn.
    auto dropContent = [this] {
        if (_content) {
            _column->removeWidget(_content);
            _content->deleteLater();
        }
        _content = nullptr;
        _contentKey.clear();
    };

    if (!_answer && !_failure) {
        dropContent();
        auto* progress = new QProgressBar(_header);
        progress->setObjectName(QStringLiteral("webshop-settings-loading"));
        // In Qt a range of 0 to 0 makes the bar show activity without a percentage, which fits a
        // request of unknown length.
        progress->setRange(0, 0);
        header->addWidget(progress);
        return;
    }
    if (_failure) {
        dropContent();
        auto* row = new ErrorView(ErrorView::Form::row, *_failure, [this] { _reload(); }, {}, {}, _header);
        row->withKeys(QStringLiteral("webshop-settings-failure"), QStringLiteral("webshop-settings-retry"), QStringLiteral("webshop-settings-error"));
        row->layout()->setContentsMargins(0, 0, 0, 0);
        header->addWidget(row);
        return;
    }
    const bool canCreate = json::isTrue(*_answer, "can_create");
    // Used in two places, the empty list and the "general" section, so a company without shops can
    // still create its first one. Without the "can_create" right in the answer it adds nothing.
    auto addButton = [this, header, canCreate] {
        if (!canCreate)
            return;
        auto* row = new QWidget(_header);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        QPushButton* add = webshopOutlined(QStringLiteral("Nouvelle intégration"), QStringLiteral("webshop-settings-add"),
                                           QStringLiteral("add"), row);
        connect(add, &QPushButton::clicked, this, [this] { launch(this, _addIntegration()); });
        line->addWidget(add);
        header->addWidget(row);
    };
    const QList<Json> shops = settingsList(json::at(*_answer, "data"));
    const std::optional<Json> shop = shownShop();
    if (!shop) {
        dropContent();
        addButton();
        header->addWidget(webshopText(QStringLiteral("Aucune boutique pour cette société."), QStringLiteral("secondary"), _header,
                                      QStringLiteral("webshop-settings-empty")));
        return;
    }
    const QString shown = shownSection();
    // The section shown is tested, not the one stored, so a Shopify shop whose "sav" choice falls
    // back to "general" gets the button as well.
    if (shown == QLatin1String("general"))
        addButton();
    const qint64 id = json::optInt(*shop, "id").value_or(0);
    // With a single shop there is nothing to choose, and the switcher is left out.
    if (shops.size() >= 2) {
        auto* strip = new QWidget;
        auto* chips = new QHBoxLayout(strip);
        chips->setContentsMargins(0, 0, 0, 0);
        for (int index = 0; index < shops.size(); ++index) {
            const Json& each = shops[index];
            const std::optional<qint64> eachId = json::optInt(each, "id");
            auto* chip = new TiskrelChoiceChip(json::text(each, "name"), strip);
            chip->setObjectName(QStringLiteral("webshop-settings-shop-%1").arg(index));
            chip->setSelected(eachId == id);
            // The chip's own restyle, on a theme switch or a show, clears its icon: the
            // shop's dot is put back after it (queued), in the colours of the theme shown.
            const auto dress = [chip, each] {
                // A shop without a valid colour takes the theme's primary one, which is why the
                // colour is worked out on each call and not stored once: the fallback changes with
                // the theme.
                const QColor color = _shopColor(each, TiskrelTheme::colors(chip).primary);
                QPixmap dot(12, 12);
                dot.fill(Qt::transparent);
                QPainter painter(&dot);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawEllipse(0, 0, 12, 12);
                // The painter must be finished before the pixmap is turned into an icon, since it
                // is still drawing on it until then.
                painter.end();
                chip->setIcon(QIcon(dot));
                chip->setProperty("shopColor", color);
            };
            dress();
            TiskrelTheme::keepFresh(chip, [chip, dress] { QMetaObject::invokeMethod(chip, dress, Qt::QueuedConnection); });
            // A click goes through the shared object and not directly to _redraw, so other open
            // panels follow to the same shop.
            connect(chip, &TiskrelChoiceChip::chosen, this, [eachId] { WebshopSelectedShop::instance().set(eachId); });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        auto* scroll = new QScrollArea(_header);
        scroll->setObjectName(QStringLiteral("webshop-settings-switcher"));
        scroll->setWidget(strip);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Vertical scrolling is off, so the height is fixed at that of the chips plus 6 pixels.
        // Many shops scroll sideways.
        scroll->setFixedHeight(strip->sizeHint().height() + 6);
        header->addWidget(scroll);
    }
    if (!_fixed) {
        QList<TiskrelSectionTab> tabs;
        // Runs parallel to tabs, because a skipped tab shifts the positions. For Shopify, tab 4 is
        // "carriers" while entry 4 of sections() is "sav", so the picker's index must be looked up
        // here and not in the table.
        QStringList keys;
        for (const WebshopSettingsSection& entry : sections()) {
            if (entry.key == QLatin1String("sav") && _isShopify(*shop))
                continue;
            tabs.append({entry.label, entry.icon});
            keys.append(entry.key);
        }
        // indexOf gives -1 for a key that is not among the tabs, and the lower bound of 0 then
        // marks the first tab.
        auto* picker = new SettingsSectionPicker({}, tabs, std::max<int>(0, int(keys.indexOf(shown))),
                                                 [this, keys](int index) { _choose(keys.value(index)); }, _header);
        header->addWidget(picker);
    }
    // Shop 12 on the "sync" section gives "12-sync". A change of either part gives another key and
    // hence a new content widget.
    const QString key = idText(id) + QLatin1Char('-') + shown;
    if (key == _contentKey && _content)
        return;
    dropContent();
    // Built from the answer held at this moment. The key is recorded right after, and position 1
    // places the widget between the header and the stretch.
    _content = _build(*shop, shown);
    _contentKey = key;
    _column->insertWidget(1, _content);
}

// The button serves as its own context: if the section is replaced while a test runs, the weak
// pointer in webshopTested becomes null and no message is shown. The service call is passed in, so
// one function covers the shop connection as well as Mollie and PayPal.
QPushButton* WebshopSettingsPanel::_testButton(const QString& text, const QString& key,
                                              std::function<QCoro::Task<Json>(const WriteHandle&)> test, QString success)
{
    QPushButton* button = webshopOutlined(text, key, QStringLiteral("network_check"), nullptr);
    onPressRun(button, button, [button, test, success](WriteHandle write) { return webshopTested(button, test(write), success); },
               {.unknown = AfterUnknown::nothingToRead("a connection test records nothing")});
    return button;
}

// Both callbacks capture the service and the id by value and not the panel, so they do not depend
// on its lifetime. The form reads the shop again through _shopValues when it needs its values,
// while titles, labels and options come from the answer the panel already holds.
QWidget* WebshopSettingsPanel::_form(const QString& title, const QString& description, QList<SettingsField> fields, qint64 id,
                                     QList<QWidget*> actions)
{
    const std::shared_ptr<const BusinessSettingsService> service = _service;
    return new SettingsForm(
        title, description, std::move(fields), [service, id] { return _shopValues(service, id); },
        [service, id](WriteHandle write, Json values) { return _patch(write, service, id, std::move(values)); }, std::move(actions),
        true);
}

// Turns statuses or carriers into select options keyed by "external_id". A repeated key keeps its
// first position but takes the last name: 3 "A", 5 "B", 3 "C" gives 3 "C", then 5 "B".
SettingsOptions WebshopSettingsPanel::_choices(const Json& list)
{
    SettingsOptions options;
    for (const Json& item : settingsList(list)) {
        const QString key = json::text(item, "external_id");
        const QString label = json::text(item, "name");
        bool replaced = false;
        for (auto& option : options)
            if (option.first == key) {
                option.second = label;
                replaced = true;
            }
        if (!replaced)
            options.append({key, label});
    }
    return options;
}

// Follows an order of precedence: a chosen sending method wins over the shop's older Mailjet
// setup, and the request to choose one appears only when both are absent.
QString WebshopSettingsPanel::_generalDescription(const Json& integration)
{
    const Json& method = json::at(json::at(integration, "settings"), "messages_method_id");
    if (!method.is_null())
        return QStringLiteral("Les e-mails aux clientes partent par la méthode d’envoi choisie dans la Communication.");
    if (json::isTrue(integration, "mailjet_configured"))
        return QStringLiteral("Les e-mails aux clientes partent par l’ancien Mailjet de la boutique.");
    return QStringLiteral("Aucune méthode d’envoi : choisissez-en une pour les e-mails aux clientes.");
}

// Dotted names such as "settings.shop_color" follow the nesting of the values that _shopValues
// returns. The sending method and the backup warehouses depend on lists in the answer, and a list
// that is absent removes its fields instead of showing empty selects.
QList<SettingsField> WebshopSettingsPanel::_generalFields(const Json& answer, const Json& integration)
{
    auto field = [](const char* key, const QString& label, FT type, SettingsOptions options = {}, QString hint = {}) {
        return SettingsField{QString::fromLatin1(key), label, type, std::move(options), std::move(hint)};
    };
    QList<SettingsField> fields{field("name", QStringLiteral("Nom"), FT::text)};
    const Json& methods = json::at(answer, "sending_methods");
    if (methods.is_array()) {
        SettingsOptions options{{QString(), QStringLiteral("Ancien envoi direct Mailjet")}};
        const Json& stored = json::at(json::at(integration, "settings"), "messages_method_id");
        const QList<Json> list = settingsList(methods);
        // A stored method that was disabled or deleted is no longer in the list. It gets an option
        // of its own, so the select can show the current value instead of having no entry for it.
        // A stored 9 missing from the list is offered as "Méthode n°9 (inactive ou introuvable)".
        if (!stored.is_null()) {
            const QString storedText = json::textOf(stored);
            bool found = false;
            // Compared as text because the stored id may be a number and the listed one a string,
            // or the reverse.
            for (const Json& method : list)
                found = found || json::text(method, "id") == storedText;
            if (!found)
                options.append({storedText, QStringLiteral("Méthode n°") + storedText + QStringLiteral(" (inactive ou introuvable)")});
        }
        for (const Json& method : list) {
            QString label = json::text(method, "name");
            if (const std::optional<QString> sender = json::optText(method, "sender"))
                label += QStringLiteral(" — ") + *sender;
            options.append({json::text(method, "id"), label});
        }
        fields.append(field("settings.messages_method_id", QStringLiteral("Méthode d’envoi des e-mails"), FT::select, options));
    }
    fields.append({
        field("active", QStringLiteral("Boutique active"), FT::toggle),
        field("sync_enabled", QStringLiteral("Synchronisation automatique"), FT::toggle),
        field("sync_interval_minutes", QStringLiteral("Intervalle de synchronisation (minutes)"), FT::integer),
        field("settings.shop_color", QStringLiteral("Couleur de la boutique"), FT::text, {}, QStringLiteral("#RRGGBB")),
        field("settings.tracking_sender_email", QStringLiteral("Adresse d’expédition des e-mails"), FT::email),
        field("settings.tracking_sender_name", QStringLiteral("Nom d’expédition des e-mails"), FT::text),
        field("settings.tracking_follow_up_emails",
              QStringLiteral("E-mails de suivi du colis (transit, point relais, rappels, livré, retour)"), FT::toggle),
        field("settings.use_delivery_note", QStringLiteral("Utiliser le bon de livraison"), FT::toggle),
        field("settings.delivery_note_source", QStringLiteral("Source du bon de livraison"), FT::select,
              {{QStringLiteral("gestion"), QStringLiteral("Tiskrel (bon de livraison Gestion)")},
               {QStringLiteral("url"), QStringLiteral("URL externe")}}),
        field("settings.delivery_note_url_template", QStringLiteral("URL du bon de livraison"), FT::text, {},
              QStringLiteral("https://documents.example.com/upload/{order_id}.pdf")),
        field("settings.auto_print_delivery_note", QStringLiteral("Imprimer automatiquement le bon"), FT::toggle),
    });
    const Json& warehouses = json::at(answer, "backup_warehouses");
    if (warehouses.is_array()) {
        SettingsOptions options{{QString(), QStringLiteral("—")}};
        for (const Json& warehouse : settingsList(warehouses))
            options.append({json::text(warehouse, "id"), json::text(warehouse, "name")});
        // The three selects share one list of options and are not fields of the shop itself:
        // _shopValues splits "backup_warehouse_ids" into these names, and _packed joins them
        // again. A fourth select would need the bound of 3 raised in all three places.
        for (int number = 1; number <= 3; ++number)
            fields.append(SettingsField{QStringLiteral("settings.backup_warehouse_%1").arg(number),
                                        QStringLiteral("Magasin de secours %1").arg(number), FT::select, options});
    }
    fields.append({
        field("settings.scan_each_unit", QStringLiteral("Scanner chaque unité"), FT::toggle),
        field("settings.packaging_check_enabled", QStringLiteral("Contrôle d’emballage avant l’étiquette"), FT::toggle),
        field("settings.picking_disabled", QStringLiteral("Sans préparation (produits virtuels et services)"), FT::toggle),
        field("settings.clients_sync_enabled", QStringLiteral("Synchroniser les clients"), FT::toggle),
        field("settings.picking_location_order", QStringLiteral("Ordre des emplacements"), FT::select,
              {{QStringLiteral("asc"), QStringLiteral("A → Z")}, {QStringLiteral("desc"), QStringLiteral("Z → A")}}),
        field("settings.mobile_order_order", QStringLiteral("Ordre des commandes sur les terminaux"), FT::select,
              {{QStringLiteral("oldest_first"), QStringLiteral("Plus anciennes en premier")},
               {QStringLiteral("newest_first"), QStringLiteral("Plus récentes en premier")},
               {QStringLiteral("priority_oldest"), QStringLiteral("Priorité, puis plus anciennes")}}),
    });
    return fields;
}

// Every step offers the same statuses of the shop, so they are built once and captured by
// reference. That holds because the lambda is not used after this function returns.
QList<SettingsField> WebshopSettingsPanel::_workflowFields(const Json& integration)
{
    const SettingsOptions statuses = _choices(json::at(integration, "statuses"));
    const QString platform = _platform(integration);
    auto status = [&statuses](const char* name, const QString& label) {
        return SettingsField{QStringLiteral("settings.") + QString::fromLatin1(name), label, FT::select, statuses};
    };
    return {
        SettingsField{QStringLiteral("settings.enable_status_push"),
                      QStringLiteral("Mettre à jour ") + platform + QStringLiteral(" après chaque étape"), FT::toggle},
        status("default_order_status_id", QStringLiteral("Statut à préparer par défaut")),
        status("picking_started_status_id", QStringLiteral("Au démarrage")),
        status("picking_completed_status_id", QStringLiteral("Après préparation")),
        status("packed_status_id", QStringLiteral("Après emballage")),
        status("shipped_status_id", QStringLiteral("Après expédition")),
        status("delivered_status_id", QStringLiteral("Après livraison confirmée")),
    };
}

// Status and carrier choices come from the shop itself, so a shop that has none yet gets selects
// without entries.
QList<SettingsField> WebshopSettingsPanel::_savFields(const Json& integration)
{
    const SettingsOptions statuses = _choices(json::at(integration, "statuses"));
    const SettingsOptions carriers = _choices(json::at(integration, "carriers"));
    const QString platform = _platform(integration);
    auto field = [](const char* key, const QString& label, FT type, SettingsOptions options = {}, QString hint = {}) {
        return SettingsField{QString::fromLatin1(key), label, type, std::move(options), std::move(hint)};
    };
    // Whether a payment account is configured changes only the hint. A stored key is described as
    // kept when the field is left empty, and the format of a Mollie key is explained only when
    // none is stored. The client id and the secret of PayPal share one hint because they share one
    // flag.
    const bool mollie = _paymentConfigured(integration, "mollie");
    const bool paypal = _paymentConfigured(integration, "paypal");
    const QString paypalHint = paypal ? QStringLiteral("Enregistré : laisser vide pour le conserver") : QString();
    return {
        field("settings.sav_enabled", QStringLiteral("Activer le SAV"), FT::toggle),
        field("settings.sav_reply_mode", QStringLiteral("Réponse de la cliente"), FT::select,
              {{QStringLiteral("both"), QStringLiteral("Boutons et réponse libre")},
               {QStringLiteral("buttons"), QStringLiteral("Boutons uniquement")},
               {QStringLiteral("reply"), QStringLiteral("Réponse libre")}}),
        field("settings.sav_awaiting_customer_status_id", QStringLiteral("Statut ") + platform + QStringLiteral(" pendant l’attente"),
              FT::select, statuses),
        field("settings.sav_reminder_days", QStringLiteral("Relance après (jours)"), FT::integer),
        field("settings.sav_response_days", QStringLiteral("Délai de réponse (jours)"), FT::integer),
        field("settings.sav_default_resolution", QStringLiteral("Sans réponse"), FT::select,
              {{QStringLiteral("voucher"), QStringLiteral("Bon d’achat")}, {QStringLiteral("refund"), QStringLiteral("Remboursement")}}),
        field("settings.sav_voucher_validity_months", QStringLiteral("Validité du bon d’achat (mois)"), FT::integer),
        field("settings.sav_voucher_free_shipping", QStringLiteral("Frais de port offerts avec le bon"), FT::toggle),
        field("settings.sav_complaint_days", QStringLiteral("Délai de réclamation après expédition (jours)"), FT::integer),
        field("settings.sav_notification_email", QStringLiteral("E-mail du SAV"), FT::email),
        field("settings.sav_replacement_carrier_id", QStringLiteral("Transporteur des remplacements"), FT::select, carriers),
        field("settings.sav_replacement_status_id", QStringLiteral("Statut de la commande de remplacement"), FT::select, statuses),
        field("settings.sav_replacement_payment_module", QStringLiteral("Module de paiement (commande à 0 €)"), FT::text, {},
              QStringLiteral("Code du moyen de paiement")),
        field("settings.sav_refund_method", QStringLiteral("Moyen de remboursement"), FT::select,
              {{QStringLiteral("platform"), QStringLiteral("Plateforme d’origine, sinon virement")},
               {QStringLiteral("bank_transfer"), QStringLiteral("Virement bancaire")}}),
        field("settings.sav_platform_refund_mode", QStringLiteral("Remboursement par la plateforme"), FT::select,
              {{QStringLiteral("manual"), QStringLiteral("Manuel : un bouton à cliquer")},
               {QStringLiteral("automatic"), QStringLiteral("Automatique dès la note de crédit")}}),
        field("settings.sav_withdrawal_days", QStringLiteral("Délai de rétractation (jours)"), FT::integer),
        field("settings.sav_withdrawal_free_return_label", QStringLiteral("Étiquette de retour offerte en cas de rétractation"),
              FT::toggle),
        field("payment_credentials.mollie.api_key", QStringLiteral("Clé API Mollie"), FT::password, {},
              mollie ? QStringLiteral("Enregistrée : laisser vide pour la conserver")
                     : QStringLiteral("Clé live_… en production, test_… pour les essais")),
        field("payment_credentials.paypal.client_id", QStringLiteral("Client ID PayPal"), FT::text, {}, paypalHint),
        field("payment_credentials.paypal.client_secret", QStringLiteral("Secret PayPal"), FT::password, {}, paypalHint),
        field("payment_credentials.paypal.mode", QStringLiteral("Mode PayPal"), FT::select,
              {{QStringLiteral("live"), QStringLiteral("Production")}, {QStringLiteral("sandbox"), QStringLiteral("Bac à sable")}}),
    };
}

// Fields of both platforms are shown together, whatever platform is selected, and their labels say
// which one they belong to. _newIntegration later removes those of the other platform.
QList<SettingsField> WebshopSettingsPanel::_addFields()
{
    return {
        SettingsField{QStringLiteral("name"), QStringLiteral("Nom de la boutique"), FT::text},
        SettingsField{QStringLiteral("provider"), QStringLiteral("Plateforme"), FT::select,
                      {{QStringLiteral("prestashop"), QStringLiteral("PrestaShop")}, {QStringLiteral("shopify"), QStringLiteral("Shopify")}}},
        SettingsField{QStringLiteral("base_url"), QStringLiteral("URL de la boutique ou de l’API"), FT::text, {},
                      QStringLiteral("https://boutique.example.com/api ou https://boutique.myshopify.com")},
        SettingsField{QStringLiteral("api_key"), QStringLiteral("Clé API PrestaShop (PrestaShop uniquement)"), FT::password},
        SettingsField{QStringLiteral("external_shop_id"), QStringLiteral("ID boutique PrestaShop (facultatif)"), FT::text},
        SettingsField{QStringLiteral("access_token"), QStringLiteral("Token Admin API (Shopify uniquement)"), FT::password},
        SettingsField{QStringLiteral("webhook_secret"), QStringLiteral("Secret de webhook (Shopify uniquement)"), FT::password},
    };
}

// Removes what was typed for the platform that was not chosen, for instance a PrestaShop key
// entered before switching to Shopify, so that it is not sent. Erasing a key that is absent from a
// JSON object does nothing, so unfilled fields need no test.
Json WebshopSettingsPanel::_newIntegration(Json values)
{
    if (json::text(values, "provider") == QLatin1String("shopify")) {
        values.erase("api_key");
        values.erase("external_shop_id");
    } else {
        values.erase("access_token");
        values.erase("webhook_secret");
    }
    return values;
}

// Reads the whole list and picks the shop by id, so that a form starts from what is recorded now
// and not from the panel's earlier answer.
QCoro::Task<Json> WebshopSettingsPanel::_shopValues(std::shared_ptr<const BusinessSettingsService> service, qint64 id)
{
    const Json answer = co_await webshopSettings(service).integrations();
    for (const Json& integration : settingsList(json::at(answer, "data"))) {
        if (json::optInt(integration, "id") != id)
            continue;
        Json settings = settingsMap(json::at(integration, "settings"));
        // Held by value, so the entries written into settings below leave it untouched.
        const Json ids = json::at(settings, "backup_warehouse_ids");
        // Spreads the list over three numbered fields: ids [7, 12] give "7", "12" and an empty
        // text. All three are written even when the list is missing, so that each select has a
        // value.
        for (int index = 0; index < 3; ++index) {
            QString text;
            if (ids.is_array() && index < int(ids.size()))
                text = json::textOf(ids[size_t(index)]);
            settings[json::str(QStringLiteral("backup_warehouse_%1").arg(index + 1))] = json::str(text);
        }
        // The other fields of the shop are copied as they are, and only "settings" is replaced by
        // the version with the numbered warehouses.
        Json values = integration;
        values["settings"] = std::move(settings);
        co_return values;
    }
    // The shop was deleted since the panel was drawn. Throwing stops the form from opening on
    // blank values that could then be saved.
    throw FormatException(QStringLiteral("Cette boutique n’existe plus."));
}

// The reverse of _shopValues: gathers the numbered warehouse fields into one list of ids, in the
// order of the fields, without gaps or repeats. "7", "12", "7" becomes [7, 12].
Json WebshopSettingsPanel::_packed(Json values)
{
    // Values without warehouse fields are returned unchanged. Going on would write an empty
    // "backup_warehouse_ids" over the recorded list when a form without those selects is saved.
    if (!values.contains("settings") || !values["settings"].is_object() || !values["settings"].contains("backup_warehouse_1"))
        return values;
    Json& settings = values["settings"];
    Json ids = Json::array();
    std::set<qint64> seen;
    for (int number = 1; number <= 3; ++number) {
        const std::string key = "backup_warehouse_" + std::to_string(number);
        if (!settings.contains(key))
            continue;
        // Copied before the erase on the next line, which destroys the original. The numbered
        // field is removed because it exists for the form alone.
        const Json value = settings[key];
        settings.erase(key);
        std::optional<qint64> whole;
        // An id can come as a number or as the text of a select, and both are brought to a whole
        // number. Anything else leaves whole empty and adds nothing to the list.
        if (value.is_number_integer())
            whole = value.get<qint64>();
        else if (value.is_string())
            whole = settingsWholeNumber(json::qstr(value.get<std::string>()));
        // insert reports false in its second member for an id already seen, so a warehouse chosen
        // twice keeps its first and highest place.
        if (whole && seen.insert(*whole).second)
            ids.push_back(*whole);
    }
    // Written even when the list is empty, which is how clearing every select removes the recorded
    // warehouses.
    settings["backup_warehouse_ids"] = std::move(ids);
    return values;
}

// The service is taken by value, so the coroutine holds its own share of it while the request
// runs, whatever happens to the form that started it.
QCoro::Task<void> WebshopSettingsPanel::_patch(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, qint64 id,
                                               Json values)
{
    co_await webshopSettings(service).updateIntegration(write, id, _packed(std::move(values)));
}

// Opens the creation dialog and handles three endings: an id came back, the dialog closed after a
// creation was sent, or it closed with nothing sent. Only the last leaves the list as it is.
QCoro::Task<void> WebshopSettingsPanel::_addIntegration()
{
    const QPointer<WebshopSettingsPanel> alive(this);
    const std::shared_ptr<const BusinessSettingsService> service = _service;
    // Set once a creation was sent: the list is read again when the dialog
    // closes without its answer, in case the shop was created meanwhile.
    auto sent = std::make_shared<bool>(false);
    // The builder captures the service and the flag but not the panel. The flag is shared through
    // a pointer because it is set in the form's save callback and read here after the dialog has
    // closed.
    FocusRoute::Builder builder = [service, sent](FocusRoute* route) -> QWidget* {
        // Left by "Fermer" or Escape, never by a tap beside it.
        route->dismissByBarrier(false);
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("webshop-add-integration"));
        auto* column = new QVBoxLayout(body);
        // The save can finish after the dialog is gone, so webshopCreate receives a weak pointer
        // to its body and checks it before trying to close the route.
        const QPointer<QWidget> dialog(body);
        auto* form = new SettingsForm(
            QStringLiteral("Nouvelle intégration"),
            QStringLiteral("Choisissez la plateforme et renseignez sa connexion. Les identifiants restent confidentiels."), _addFields(),
            [] { return webshopNewValues(); },
            [service, dialog, sent](WriteHandle write, Json values) {
                *sent = true;
                // The flag is raised just before this call and not after its answer, so that it
                // also covers a creation whose answer is lost.
                return webshopCreate(write, service, dialog, std::move(values));
            },
            {}, false, body);
        // A creation whose answer never came has no key to look it up by:
        // sending it again could make the shop twice.
        form->setAfterUnknown(AfterUnknown::notOfferedAgain("a new integration has no key to look it up by; the list reads again once the dialog closes"));
        column->addWidget(form);
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        QPushButton* close = settingsButton(QStringLiteral("Fermer"), QStringLiteral("webshop-add-close"), QStringLiteral("text"), body);
        // "Fermer" waits while the shop is written: closing then would lose the answer.
        onPressRunning(form, QString::fromLatin1(SettingsForm::kSaveAction), close, [close](bool running) { close->setEnabled(!running); });
        // Closing without a value leaves the result empty, which is how the code after the await
        // tells this from a creation that returned an id.
        QObject::connect(close, &QPushButton::clicked, body, [body] {
            if (FocusRoute* route = FocusRoute::of(body))
                route->close();
        });
        line->addWidget(close);
        column->addLayout(line);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(new SettingsAppearance(body));
        scroll->setMinimumHeight(480);
        return new FocusDialog(QStringLiteral("Nouvelle intégration"), scroll, {}, 560);
    };
    const std::optional<qint64> id = co_await showFocusDialog<qint64>(this, std::move(builder));
    // The panel may have been destroyed while the dialog was open, and everything below uses its
    // members.
    if (!alive)
        co_return;
    if (!id) {
        // The shop may exist although no id came back, so the list is read again. A dialog that
        // was merely closed skips the reload and keeps the content on screen as it was.
        if (*sent)
            _reload();
        co_return;
    }
    // The section is set before the shared shop because set() signals at once and the redraw it
    // causes reads _section.
    _section = QStringLiteral("general");
    WebshopSelectedShop::instance().set(*id);
    // The answer still held does not contain the new shop, so until this load completes shownShop
    // cannot find its id. Once the new list is in, the selection already stored matches it.
    _reload();
    showSnackBar(this, QStringLiteral("Intégration ajoutée."));
}

// Needs _answer to be set, since several sections read lists that belong to the whole answer and
// not to the shop. _redraw ensures this by returning earlier when it has none. The widget has no
// parent until _redraw inserts it.
QWidget* WebshopSettingsPanel::_build(const Json& integration, const QString& section)
{
    const qint64 id = json::optInt(integration, "id").value_or(0);
    const QString platform = _platform(integration);
    const std::shared_ptr<const BusinessSettingsService> service = _service;
    // Held as a value and captured by copy in the callbacks below, because they run long after
    // this function has returned.
    const WebshopSettingsService settings = webshopSettings(service);
    if (section == QLatin1String("general"))
        return _form(QStringLiteral("Boutique"), _generalDescription(integration), _generalFields(*_answer, integration), id,
                     {_testButton(QStringLiteral("Tester ") + platform, QStringLiteral("webshop-settings-test"),
                                  [settings, id](const WriteHandle& write) { return settings.testIntegration(write, id); },
                                  QStringLiteral("Connexion ") + platform + QStringLiteral(" réussie."))});
    if (section == QLatin1String("sync"))
        return new WebshopSyncSection(integration);
    if (section == QLatin1String("workflow"))
        return _form(QStringLiteral("Statuts ") + platform + QStringLiteral(" du workflow"), {}, _workflowFields(integration), id, {});
    // The choice of labels depends on the platform, since Shopify has its own set of logistics
    // statuses in the answer. The reload callback belongs to the panel, so it replaces this widget
    // with one drawn from fresh data.
    if (section == QLatin1String("mappings"))
        return new WebshopStatusMappings(
            service, id, settingsList(json::at(integration, "statuses")),
            settingsMap(json::at(*_answer, _isShopify(integration) ? "shopify_logistics_statuses" : "logistics_statuses")),
            _isShopify(integration), [this] { _reload(); });
    if (section == QLatin1String("sav"))
        return _form(QStringLiteral("SAV"), {}, _savFields(integration), id,
                     {_testButton(QStringLiteral("Tester Mollie"), QStringLiteral("webshop-settings-test-mollie"),
                                  [settings, id](const WriteHandle& write) { return settings.testMollie(write, id); },
                                  QStringLiteral("Connexion Mollie réussie.")),
                      _testButton(QStringLiteral("Tester PayPal"), QStringLiteral("webshop-settings-test-paypal"),
                                  [settings, id](const WriteHandle& write) { return settings.testPayPal(write, id); },
                                  QStringLiteral("Connexion PayPal réussie."))});
    if (section == QLatin1String("printing"))
        return new WebshopPrintingSection(service);
    if (section == QLatin1String("carriers")) {
        auto* carriers = new SettingsListCard(
            QStringLiteral("Transporteurs internes"), {},
            [settings] { return settings.internalCarriers(); },
            [settings](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
                // The id is taken out of the item now, so the write callback holds a plain text
                // and not a reference to an item that a reload replaces.
                const QString carrierId = webshopIdOf(item);
                auto* holder = new QWidget;
                auto* column = new QVBoxLayout(holder);
                column->setContentsMargins(0, 0, 0, 0);
                // After an unknown outcome the list is read again: the switch shows what was recorded.
                auto* flip = SettingsSwitchLine::writing(json::text(item, "name"), json::text(item, "provider"),
                                                         [settings, carrierId, reload, context](WriteHandle write, bool value) {
                                                             return webshopWrittenThenReload(
                                                                 context, settings.updateInternalCarrier(write, carrierId, Json{{"active", value}}),
                                                                 {}, reload);
                                                         },
                                                         {.unknown = AfterUnknown::reloadStarted(reload)});
                holder->setObjectName(QStringLiteral("webshop-carrier-") + webshopIdOf(item));
                // Set from the item just read, so the switch starts in the recorded state.
                // Flipping it writes the change, then reads the list again, which draws a new
                // switch.
                flip->setValue(json::isTrue(item, "active"));
                column->addWidget(flip);
                return holder;
            },
            {}, {}, QStringLiteral("Aucun élément."));
        carriers->setObjectName(QStringLiteral("webshop-internal-carriers"));
        auto* reasons = new SettingsListCard(
            QStringLiteral("Motifs de changement de transporteur"), {},
            [settings] { return settings.carrierReasons(); },
            [settings](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
                const QString reasonId = webshopIdOf(item);
                // Used for both the suffix of the label and the position of the switch, so the two
                // cannot disagree. An inactive reason stays in the list and can be turned on
                // again.
                const bool active = json::isTrue(item, "active");
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("webshop-reason-") + webshopIdOf(item));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                auto* flip = SettingsSwitchLine::writing(json::text(item, "label") + (active ? QString() : QStringLiteral(" (inactif)")), {},
                                                         [settings, reasonId, reload, context](WriteHandle write, bool value) {
                                                             return webshopWrittenThenReload(
                                                                 context, settings.updateCarrierReason(write, reasonId, Json{{"active", value}}),
                                                                 {}, reload);
                                                         },
                                                         {.unknown = AfterUnknown::reloadStarted(reload)}, row);
                flip->setValue(active);
                line->addWidget(flip, 1);
                QPushButton* remove = settingsIconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                                         QStringLiteral("webshop-reason-delete"), row);
                // The row is the context here, so _a_ reload or a change of section that destroys
                // it also silences the message. Deletion and switch share the same path: write,
                // then read the list again.
                onPressRun(remove, row, [settings, reasonId, reload, context](WriteHandle write) {
                    return webshopWrittenThenReload(context, settings.deleteCarrierReason(write, reasonId),
                                                QStringLiteral("Motif supprimé."), reload);
                }, {.unknown = AfterUnknown::reloadStarted(reload)});
                line->addWidget(remove);
                return row;
            },
            [service](QWidget* context) { return webshopAddReason(service, context); },
            QStringLiteral("Nouveau motif"), QStringLiteral("Aucun élément."));
        reasons->setObjectName(QStringLiteral("webshop-carrier-reasons"));
        auto* both = new QWidget;
        auto* column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(carriers);
        column->addWidget(reasons);
        return both;
    }
    // "releases", and any key outside the table.
    auto* releases = new SettingsListCard(
        QStringLiteral("Versions de l’application de préparation"),
        QStringLiteral("L’envoi d’un nouvel APK se fait depuis le web Webshop."),
        [settings] { return settings.mobileReleases(); },
        [settings](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
            // A release without an archive date is still offered to the terminals. This one flag
            // decides both the subtitle and whether an archive button exists, so an archived
            // release cannot be archived again from here.
            const bool offered = json::at(item, "archived_at").is_null();
            QString title = json::text(item, "version_name") + QStringLiteral(" (") + json::text(item, "version_code") +
                            QStringLiteral(")");
            // With a version name of 1.4.0 and a code of 27, a mandatory release reads "1.4.0 (27)
            // · obligatoire".
            if (json::isTrue(item, "mandatory"))
                title += QStringLiteral(" · obligatoire");
            QList<QWidget*> trailing;
            const QString key = QStringLiteral("webshop-release-") + webshopIdOf(item);
            if (offered) {
                QPushButton* archive = settingsButton(QStringLiteral("Archiver"), QStringLiteral("webshop-release-archive"),
                                                      QStringLiteral("text"), nullptr);
                // Captured by value together with the service, since the item is not kept after
                // the row has been built.
                const QString releaseId = webshopIdOf(item);
                onPressRun(archive, archive, [settings, releaseId, reload, context](WriteHandle write) {
                    return webshopWrittenThenReload(context, settings.archiveMobileRelease(write, releaseId),
                                                QStringLiteral("Version archivée."), reload);
                }, {.unknown = AfterUnknown::reloadStarted(reload)});
                trailing.append(archive);
            }
            return webshopRow({}, title, offered ? QStringLiteral("Proposée aux terminaux") : QStringLiteral("Archivée"), trailing,
                              key, context);
        },
        {}, {}, QStringLiteral("Aucun élément."));
    releases->setObjectName(QStringLiteral("webshop-releases"));
    return releases;
}

// ---------------------------------------------------------------- mappings

WebshopStatusMappings::WebshopStatusMappings(std::shared_ptr<const BusinessSettingsService> service, qint64 id,
                                             QList<Json> statuses, Json labels, bool shopify, std::function<void()> reload,
                                             QWidget* parent)
    : QWidget(parent),
      _service(service ? WebshopSettingsService(*service) : WebshopSettingsService()),
      _id(id),
      _mappings(Json::object()),
      _reload(std::move(reload))
{
    setObjectName(QStringLiteral("webshop-mappings"));
    // Fills the mappings for every status before any combo is drawn, so that saving sends all of
    // them, the untouched ones included. They are keyed by the status's "id", unlike the options
    // of _choices, which use "external_id". A null stands for the automatic choice.
    for (const Json& status : statuses) {
        const Json& logistics = json::at(status, "logistics_status");
        _mappings[json::str(json::text(status, "id"))] = logistics.is_null() ? Json() : Json(json::str(json::textOf(logistics)));
    }
    QList<QWidget*> children{settingsTitleLabel(QStringLiteral("Correspondances des statuts")),
                             webshopText(shopify ? QStringLiteral("Sans choix, Webshop applique la règle Shopify par défaut (payée → "
                                                                  "à préparer, expédiée → expédiée, annulée → annulée). Les commandes "
                                                                  "concernées sont réinterprétées.")
                                                 : QStringLiteral("Sans choix, Webshop devine le statut logistique à partir du nom. "
                                                                  "Les commandes concernées sont réinterprétées."),
                                         QStringLiteral("secondary"), nullptr, QStringLiteral("webshop-mappings-text"))};
    std::set<QString> drawn;
    for (const Json& status : statuses) {
        const QString statusId = json::text(status, "id");
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("webshop-mapping-") + statusId);
        // Carries an invalid QVariant instead of a key, which is how the change handler tells the
        // automatic choice from a real status. Being the first item, it is also index 0, used
        // below when nothing is chosen.
        combo->addItem(QStringLiteral("Automatique"), QVariant());
        for (auto item = labels.begin(); item != labels.end(); ++item)
            combo->addItem(json::textOf(item.value()), json::qstr(item.key()));
        // Only a text counts as a choice. A null leaves shownKey empty, and the combo stays on
        // "Automatique".
        const Json& chosen = _mappings[json::str(statusId)];
        QString shownKey;
        if (chosen.is_string()) {
            shownKey = json::qstr(chosen.get<std::string>());
            // A key the platform does not list is still shown, as it is.
            if (combo->findData(shownKey) < 0)
                combo->addItem(shownKey, shownKey);
        }
        // findData succeeds for any non-empty key at this point, because a key missing from the
        // labels was added just above.
        combo->setCurrentIndex(shownKey.isEmpty() ? 0 : combo->findData(shownKey));
        // Connected after the initial index is set, so filling the combo does not count as a
        // change. A selection alters the mappings in memory and nothing is sent until
        // "Enregistrer" is pressed.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, statusId](int) {
            const QVariant data = combo->currentData();
            _mappings[json::str(statusId)] = data.isValid() ? Json(json::str(data.toString())) : Json();
        });
        QString label = json::text(status, "name");
        // An inactive status keeps its combo and is merely marked, so its mapping remains visible
        // and is sent with the others.
        if (!json::isTrue(status, "active"))
            label += QStringLiteral(" (inactif)");
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(webshopText(label, QStringLiteral("label"), holder));
        column->addWidget(combo);
        children.append(holder);
    }
    auto* line = new QWidget;
    auto* buttons = new QHBoxLayout(line);
    buttons->setContentsMargins(0, 0, 0, 0);
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), line);
    _saveButton->setObjectName(QStringLiteral("webshop-mappings-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    _saveButton->setIcon(materialIcon(QStringLiteral("save"), 18, TiskrelTheme::colors(this).onPrimary));
    buttons->addWidget(_saveButton);
    buttons->addStretch(1);
    children.append(line);
    // After an unknown outcome the shop is read again, and its mappings drawn
    // as recorded, before "Enregistrer" is offered.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::reloadStarted([this] {
                    if (_reload)
                        _reload();
                }),
                .key = QStringLiteral("save")});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The labels and holders collected so far receive their parent here, as webshopCard puts them
    // into its column.
    column->addWidget(new SettingsAppearance(webshopCard(children)));
}

// Sends the complete set of mappings, not just the changed ones, with null for each status left on
// automatic. After a success nothing is reloaded, since the combos already show what was sent.
QCoro::Task<void> WebshopStatusMappings::_save(WriteHandle write)
{
    Json body = Json::object();
    body["mappings"] = _mappings;
    // An exception leaves here before the success text. The call goes through guarded with this
    // because the next line uses the widget.
    co_await guarded(this, _service.saveStatusMappings(write, _id, std::move(body)));
    showSnackBar(this, QStringLiteral("Correspondances enregistrées."));
}

// The key must be the same "save" that the constructor gives to onPressRun for this widget, or the
// running save would not be found.
bool WebshopStatusMappings::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }
