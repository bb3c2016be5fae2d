#include "agenda/agenda_settings_page.h"

#include "agenda/agenda_company_sections.h"
#include "agenda/agenda_kit.h"
#include "agenda/services/agenda_models.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/tap_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString agendaSettingsCss(const QColor& color) { return color.name(QColor::HexArgb); }

// The personal choices as one value, to tell them from what the server holds.
QStringList agendaChoices(const QString& visibility, const QStringList& visible, const QStringList& columns)
{
    return QStringList{visibility, QString::number(visible.size())} + visible + columns;
}

// Swallows every pointer event over the page while a save runs.
class AgendaInputBlocker : public QWidget {
public:
    explicit AgendaInputBlocker(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("agenda-settings-blocker")); }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

QString agendaBlockIcon(const QString& title)
{
    if (title == u"Mon agenda")
        return QStringLiteral("calendar_month");
    if (title == u"Types de rendez-vous")
        return QStringLiteral("category");
    if (title == u"Ressources")
        return QStringLiteral("local_shipping");
    if (title == u"Synchronisation")
        return QStringLiteral("sync");
    if (title == u"Messages au client")
        return QStringLiteral("mark_email_read");
    if (title == u"Trajets")
        return QStringLiteral("route");
    return QStringLiteral("schedule");
}

// An icon in a tinted rounded square, the title in bold, the subtitle below.
QWidget* agendaBlockHeader(const QString& title, const QString& subtitle)
{
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("agenda-settings-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 8);
    row->setSpacing(12);
    const TiskrelColors& colors = TiskrelTheme::colors();
    auto* tile = new QLabel(header);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    QColor tint = colors.primary;
    tint.setAlphaF(0.12);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(agendaSettingsCss(tint)));
    tile->setPixmap(materialPixmap(agendaBlockIcon(title), 22, colors.primary, tile->devicePixelRatioF()));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(agenda::text(title, header, TiskrelTextStyle::titleMedium, QFont::Bold));
    auto* sub = agenda::text(subtitle, header, TiskrelTextStyle::bodySmall);
    sub->setWordWrap(true);
    TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    return header;
}

QWidget* agendaReservedNotice()
{
    return agendaBlockHeader(QStringLiteral("Réservé à la gestion de l’agenda"),
                             QStringLiteral("Ces réglages de société demandent le droit de gérer l’agenda."));
}

QWidget* agendaDot(const QString& color)
{
    auto* dot = new QLabel();
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(agendaSettingsCss(agenda::_color(color))));
    return dot;
}

QWidget* agendaTypesCard(const QList<AgendaSettingsType>& types)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("agenda-settings-types-card"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (types.isEmpty())
        column->addWidget(agenda::text(QStringLiteral("Aucun type de rendez-vous configuré."), content));
    for (const AgendaSettingsType& type : types) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(agendaDot(type.color));
        row->addWidget(agenda::text(type.name, content), 1);
        row->addWidget(agenda::text(QStringLiteral("%1 min").arg(type.durationMinutes), content, TiskrelTextStyle::bodySmall));
        column->addLayout(row);
    }
    return agenda_settings::_card(content);
}

QWidget* agendaResourcesCard(const QList<AgendaSettingsResource>& resources)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("agenda-settings-resources-card"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (resources.isEmpty())
        column->addWidget(agenda::text(QStringLiteral("Aucune ressource configurée."), content));
    for (const AgendaSettingsResource& resource : resources) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(agendaDot(resource.color));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(agenda::text(resource.name, content));
        auto* category = agenda::text(resource.categoryLabel, content, TiskrelTextStyle::bodySmall);
        TiskrelTheme::setTextRole(category, QStringLiteral("secondary"));
        texts->addWidget(category);
        row->addLayout(texts, 1);
        if (!resource.active)
            row->addWidget(agenda::text(QStringLiteral("désactivée"), content, TiskrelTextStyle::bodySmall));
        column->addLayout(row);
    }
    return agenda_settings::_card(content);
}

QString agendaVisibilityText(const QString& key)
{
    if (key == u"nobody")
        return QStringLiteral("Votre agenda personnel uniquement.");
    if (key == u"selected")
        return QStringLiteral("Les collaborateurs que vous choisissez.");
    return QStringLiteral("Tous les agendas autorisés.");
}

QLineEdit* agendaWorkerSearch(const char* key, const QString& kept)
{
    auto* search = new QLineEdit();
    search->setObjectName(QString::fromLatin1(key));
    search->setPlaceholderText(QStringLiteral("Rechercher un collaborateur"));
    // The kept search text stays in force across redraws, so the field shows it.
    search->setText(kept);
    return search;
}

} // namespace

AgendaSettingsPage::AgendaSettingsPage(AgendaSettingsSection section, std::function<void()> openOfficeAddress, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Paramètres d’agenda"), nullptr, parent), _section(section),
      _openOfficeAddress(std::move(openOfficeAddress))
{
    setObjectName(QStringLiteral("agenda-settings-page"));
    setEyebrow(QStringLiteral("Agenda"));
    setIcon(QStringLiteral("settings"));
    _states = new QStackedWidget();
    setBody(new SettingsAppearance(_states));

    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("agenda-settings-save-bar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 12);
    barRow->addStretch(1);
    _saveBar = new TiskrelHideWhileTyping(bar);
    setBottomBar(_saveBar);

    _blocker = new AgendaInputBlocker(this);
    _blocker->hide();
    _redraw();
    // The personal choices are tapped, not typed.
    TiskrelLeaveGuard::trackState(this, [this] { return _data && agendaChoices(_visibility, _visibleSet, _columnsSet) != _storedChoices; });
}

const AgendaSettingsService& AgendaSettingsPage::service()
{
    if (!_service)
        _service.emplace(AuthenticatedHttpClient());
    return *_service;
}

void AgendaSettingsPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (!_started) {
        _started = true;
        load();
    }
}

void AgendaSettingsPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    _blocker->setGeometry(rect());
}

void AgendaSettingsPage::showSection(AgendaSettingsSection section)
{
    if (_section == section)
        return;
    _section = section;
    _redraw();
}

void AgendaSettingsPage::load() { launch(this, _load()); }

QCoro::Task<void> AgendaSettingsPage::_load()
{
    const quint64 number = ++_loadNumber;
    _loading = true;
    _error.reset();
    _redraw();
    try {
        AgendaSettingsData data = co_await guarded(this, service().load());
        if (number != _loadNumber)
            co_return;
        _visibility = data.visibility;
        _visibleSet.clear();
        _columnsSet.clear();
        for (const QString& id : std::as_const(data.visibleWorkers))
            if (!_visibleSet.contains(id))
                _visibleSet.append(id);
        for (const QString& id : std::as_const(data.columns))
            if (!_columnsSet.contains(id))
                _columnsSet.append(id);
        _data = std::make_shared<const AgendaSettingsData>(std::move(data));
        _storedChoices = agendaChoices(_visibility, _visibleSet, _columnsSet);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (number != _loadNumber)
            co_return;
        _error = errorText(std::current_exception());
    }
    _loading = false;
    _redraw();
}

QCoro::Task<void> AgendaSettingsPage::_save(WriteHandle write)
{
    if (!_data)
        co_return;
    const TiskrelLeaveGuard::Writing writing(this);
    const QStringList sent = agendaChoices(_visibility, _visibleSet, _columnsSet);
    QStringList visible;
    for (const AgendaSettingsWorker& worker : _data->workers)
        if (_visibleSet.contains(worker.keycloakId) && !visible.contains(worker.keycloakId))
            visible.append(worker.keycloakId);
    // A failure goes on to the press: it tells a refusal, and after an
    // unknown outcome reads the page again before the save is offered again.
    co_await guarded(this, service().save(write, _columnsSet, _visibility, visible));
    _storedChoices = sent;
    showSnackBar(this, QStringLiteral("Paramètres d’agenda enregistrés."));
}

bool AgendaSettingsPage::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

void AgendaSettingsPage::_setSaving(bool saving)
{
    _blocker->setVisible(saving);
    if (saving)
        _blocker->raise();
    _redraw();
}

void AgendaSettingsPage::_redraw()
{
    // The save bar: only for the personal blocks, with data and no pending load or error.
    auto* bar = static_cast<TiskrelHideWhileTyping*>(_saveBar)->child();
    if (_saveButton)
        _saveButton->deleteLater();
    _saveButton = nullptr;
    const bool personal = _section == AgendaSettingsSection::personal || _section == AgendaSettingsSection::all;
    const bool ready = _data && !_loading && !_error;
    _saveBar->setVisible(personal && ready);
    if (personal && ready) {
        _saveButton = new QPushButton(QStringLiteral("Enregistrer"), bar);
        _saveButton->setObjectName(QStringLiteral("agenda-settings-save"));
        TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
        tiskrelSetButtonIcon(_saveButton, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        // The whole page waits for the save and its reading again, not only its button.
        onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
                   {.unknown = AfterUnknown::reloadStarted([this] { load(); }),
                    .key = QStringLiteral("save"),
                    .busy = [this](bool saving) { _setSaving(saving); }});
        bar->layout()->addWidget(_saveButton);
    }

    if (_content) {
        _states->removeWidget(_content);
        _content->deleteLater();
    }
    if (_loading) {
        _content = new QWidget();
        auto* column = new QVBoxLayout(_content);
        column->addStretch(1);
        column->addWidget(tiskrelBusyBar(_content, "agenda-settings-progress"), 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (_error) {
        _content = (new ErrorView(*_error, [this] { load(); }))
                       ->withKeys(QStringLiteral("agenda-settings-error"), QStringLiteral("agenda-settings-retry"),
                                  QStringLiteral("agenda-settings-error-text"));
    } else {
        _content = _blocks();
    }
    _states->addWidget(_content);
    _states->setCurrentWidget(_content);
}

QWidget* AgendaSettingsPage::_blocks()
{
    auto* list = new QWidget();
    auto* centre = new QHBoxLayout(list);
    centre->setContentsMargins(16, 8, 16, 16);
    auto* blocks = new QWidget(list);
    blocks->setObjectName(QStringLiteral("agenda-settings-blocks"));
    blocks->setMaximumWidth(kMaxWidth);
    centre->addStretch(0);
    centre->addWidget(blocks, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(blocks);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const AgendaSettingsData& data = *_data;
    const bool manager = data.canManage;
    const QPointer<AgendaSettingsPage> self(this);
    const std::function<void()> reload = [self] {
        if (self)
            self->load();
    };
    const auto readOnlyTypes = [&] {
        column->addSpacing(20);
        column->addWidget(agendaBlockHeader(QStringLiteral("Types de rendez-vous"), QStringLiteral("Définis par la société.")));
        column->addWidget(agendaTypesCard(data.types));
    };
    const auto readOnlyResources = [&] {
        column->addSpacing(20);
        column->addWidget(agendaBlockHeader(QStringLiteral("Ressources"), QStringLiteral("Véhicules, salles et matériel du planning.")));
        column->addWidget(agendaResourcesCard(data.resources));
    };
    switch (_section) {
    case AgendaSettingsSection::personal:
        _personalBlocks(column);
        break;
    case AgendaSettingsSection::types:
        if (manager) {
            column->addWidget(agendaBlockHeader(QStringLiteral("Types de rendez-vous"),
                                                QStringLiteral("Nom, couleur, durée par défaut, messages au client.")));
            column->addWidget(new AgendaTypesSection(_data, service(), reload));
        } else {
            readOnlyTypes();
        }
        break;
    case AgendaSettingsSection::resources:
        if (manager) {
            column->addWidget(agendaBlockHeader(QStringLiteral("Ressources"), QStringLiteral("Véhicules, salles et matériel du planning.")));
            column->addWidget(new AgendaResourcesSection(_data, service(), reload));
        } else {
            readOnlyResources();
        }
        break;
    case AgendaSettingsSection::calendars:
        column->addWidget(agendaBlockHeader(QStringLiteral("Synchronisation"), QStringLiteral("Ton agenda dans Apple Agenda, en lecture seule.")));
        column->addWidget(new AgendaCalendarsSection(_data, service(), reload));
        break;
    case AgendaSettingsSection::messages:
        if (!manager) {
            column->addWidget(agendaReservedNotice());
        } else if (data.messages) {
            column->addWidget(agendaBlockHeader(QStringLiteral("Messages au client"), QStringLiteral("Envoyés par le moteur de communication.")));
            column->addWidget(new AgendaMessagesSection(*data.messages, service(), reload));
        }
        break;
    case AgendaSettingsSection::travel:
        if (!manager) {
            column->addWidget(agendaReservedNotice());
        } else {
            column->addWidget(
                agendaBlockHeader(QStringLiteral("Trajets"), QStringLiteral("Calculés par Ruvio pour chaque rendez-vous avec adresse.")));
            column->addWidget(new AgendaTravelSection(data.travelOrigin, _openOfficeAddress));
        }
        break;
    case AgendaSettingsSection::hours:
        if (!manager) {
            column->addWidget(agendaReservedNotice());
        } else if (data.hours) {
            column->addWidget(agendaBlockHeader(QStringLiteral("Horaires de travail"), QStringLiteral("Un horaire d’ouvrier remplace celui de la société.")));
            column->addWidget(new AgendaHoursSection(*data.hours, service(), reload));
        }
        break;
    case AgendaSettingsSection::all:
        _personalBlocks(column);
        if (!data.types.isEmpty())
            readOnlyTypes();
        if (!data.resources.isEmpty())
            readOnlyResources();
        break;
    }
    column->addStretch(1);
    return tiskrelColumnScroll(list, QStringLiteral("agenda-settings-list"));
}

void AgendaSettingsPage::_personalBlocks(QVBoxLayout* column)
{
    const AgendaSettingsData& data = *_data;
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    column->addWidget(agendaBlockHeader(QStringLiteral("Mon agenda"),
                                        QStringLiteral("Ce que tu vois dans le planning, sur cet appareil comme sur le web.")));

    auto* visible = new QWidget();
    visible->setObjectName(QStringLiteral("agenda-visibility-card"));
    auto* visibleColumn = new QVBoxLayout(visible);
    visibleColumn->setContentsMargins(0, 0, 0, 0);
    visibleColumn->setSpacing(8);
    visibleColumn->addWidget(agenda::text(QStringLiteral("Agendas visibles"), visible, TiskrelTextStyle::titleSmall, QFont::DemiBold));
    for (const auto& [key, label] : data.visibilities) {
        const bool chosen = key == _visibility;
        const QString choice = key;
        auto* option = new TapFrame([this, choice] {
            _visibility = choice;
            _redraw();
        }, visible);
        option->setObjectName(QStringLiteral("agenda-visibility-") + key);
        option->setProperty("chosen", chosen);
        QColor tint = colors.primary;
        tint.setAlphaF(0.08);
        option->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 12px; background: %3; }")
                                  .arg(option->objectName(), agendaSettingsCss(chosen ? colors.primary : colors.cardOutline()),
                                       agendaSettingsCss(chosen ? tint : QColor(Qt::transparent))));
        auto* row = new QHBoxLayout(option);
        row->setContentsMargins(12, 8, 12, 8);
        auto* mark = new QLabel(option);
        mark->setPixmap(materialPixmap(chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), 20,
                                       chosen ? colors.primary : colors.onSurfaceVariant, devicePixelRatioF()));
        row->addWidget(mark);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(agenda::text(label, option, TiskrelTextStyle::bodyMedium, QFont::DemiBold));
        auto* description = agenda::text(agendaVisibilityText(key), option, TiskrelTextStyle::bodySmall);
        TiskrelTheme::setTextRole(description, QStringLiteral("secondary"));
        texts->addWidget(description);
        row->addLayout(texts, 1);
        visibleColumn->addWidget(option);
    }
    if (_visibility == u"selected") {
        auto* divider = new QFrame(visible);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(agendaSettingsCss(colors.cardOutline())));
        visibleColumn->addWidget(divider);
        visibleColumn->addWidget(_workerChecks(false));
    }
    column->addWidget(agenda_settings::_card(visible));

    auto* planning = new QWidget();
    planning->setObjectName(QStringLiteral("agenda-columns-card"));
    auto* planningColumn = new QVBoxLayout(planning);
    planningColumn->setContentsMargins(0, 0, 0, 0);
    planningColumn->setSpacing(8);
    planningColumn->addWidget(agenda::text(QStringLiteral("Colonnes du planning"), planning, TiskrelTextStyle::titleSmall, QFont::DemiBold));
    auto* help = agenda::text(QStringLiteral("Choisis les ouvriers affichés dans le planning. Ne rien cocher affiche tout le monde."), planning,
                              TiskrelTextStyle::bodySmall);
    help->setWordWrap(true);
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    planningColumn->addWidget(help);
    planningColumn->addWidget(_workerChecks(true));
    column->addWidget(agenda_settings::_card(planning));
}

QWidget* AgendaSettingsPage::_workerChecks(bool columns)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLineEdit* search = agendaWorkerSearch(columns ? "agenda-columns-search" : "agenda-visible-search", columns ? _columnsSearch : _visibleSearch);
    column->addWidget(search);
    auto* checks = new QWidget(box);
    checks->setLayout(new QVBoxLayout());
    checks->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(checks);
    connect(search, &QLineEdit::textChanged, checks, [this, checks, columns](const QString& text) {
        (columns ? _columnsSearch : _visibleSearch) = text.trimmed().toLower();
        _fillChecks(checks, columns);
    });
    _fillChecks(checks, columns);
    return box;
}

void AgendaSettingsPage::_fillChecks(QWidget* holder, bool columns)
{
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QString& search = columns ? _columnsSearch : _visibleSearch;
    for (const AgendaSettingsWorker& worker : _data->workers) {
        if (!worker.name.toLower().contains(search))
            continue;
        QStringList& set = columns ? _columnsSet : _visibleSet;
        auto* check = new QCheckBox(worker.name + (worker.isMe ? QStringLiteral(" (moi)") : QString()), holder);
        check->setObjectName((columns ? QStringLiteral("agenda-column-") : QStringLiteral("agenda-visible-")) + worker.keycloakId);
        check->setChecked(set.contains(worker.keycloakId));
        const QString id = worker.keycloakId;
        connect(check, &QCheckBox::toggled, this, [this, id, columns](bool on) {
            QStringList& ids = columns ? _columnsSet : _visibleSet;
            if (on && !ids.contains(id))
                ids.append(id);
            if (!on)
                ids.removeAll(id);
        });
        holder->layout()->addWidget(check);
    }
}

// ---------------------------------------------------------------------------

const QList<QPair<QString, QString>>& AgendaSettingsHubPage::agendaTabs()
{
    static const QList<QPair<QString, QString>> tabs = {
        {QStringLiteral("Mon agenda"), QStringLiteral("calendar_month")},
        {QStringLiteral("Types de rendez-vous"), QStringLiteral("category")},
        {QStringLiteral("Ressources"), QStringLiteral("local_shipping")},
        {QStringLiteral("Synchronisation"), QStringLiteral("sync")},
        {QStringLiteral("Messages au client"), QStringLiteral("mark_email_read")},
        {QStringLiteral("Trajets"), QStringLiteral("route")},
        {QStringLiteral("Horaires de travail"), QStringLiteral("schedule")},
    };
    return tabs;
}

AgendaSettingsHubPage::AgendaSettingsHubPage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Paramètres"), nullptr, parent)
{
    setObjectName(QStringLiteral("agenda-settings-hub"));
    setEyebrow(QStringLiteral("Agenda"));
    setIcon(QStringLiteral("settings"));
    _pages = new QStackedWidget();
    const QPointer<AgendaSettingsHubPage> self(this);
    _agenda = new AgendaSettingsPage(AgendaSettingsSection::personal, [self] {
        if (self)
            self->openOfficeAddress();
    });
    _placeholder = new QWidget();
    _pages->addWidget(_agenda);
    _pages->addWidget(_placeholder);
    _selection = new QAction(this);

    QVariantList tabs;
    for (const auto& [label, icon] : agendaTabs())
        tabs.append(QStringList{label, icon});
    const PageArgs args{
        {QStringLiteral("title"), QStringLiteral("Paramètres")},
        {QStringLiteral("tabs"), tabs},
        {QStringLiteral("fieldServiceTabs"), true},
        {QStringLiteral("groups"), QVariantMap{{QStringLiteral("0"), QStringLiteral("Agenda")},
                                               {QString::number(kFirstFieldServiceTab), QStringLiteral("Interventions")}}},
        {QStringLiteral("selected"), 0},
        {QStringLiteral("child"), QVariant::fromValue<QWidget*>(_pages)},
        {QStringLiteral("owner"), QVariant::fromValue<QObject*>(this)},
        {QStringLiteral("selection"), QVariant::fromValue<QObject*>(_selection)},
    };
    _workspace = PageRegistry::createWidget(QStringLiteral("SettingsWorkspace"), args);
    setBody(_workspace ? _workspace : _pages);
    if (!_workspace)
        _workspace = _pages;
}

void AgendaSettingsHubPage::selectTab(int index)
{
    _selected = index;
    if (index >= kFirstFieldServiceTab) {
        _fieldServiceBuilt = true;
        _fieldServiceSection = index - kFirstFieldServiceTab;
    } else {
        _agendaSection = AgendaSettingsSection(qBound(0, index, int(AgendaSettingsSection::hours)));
    }
    _show();
}

void AgendaSettingsHubPage::openOfficeAddress()
{
    _selected = kFirstFieldServiceTab + 1;
    _fieldServiceSection = 1;
    _fieldServiceBuilt = true;
    _show();
}

void AgendaSettingsHubPage::_show()
{
    _selection->setData(_selected);
    _selection->trigger();
    if (_selected < kFirstFieldServiceTab) {
        _agenda->showSection(_agendaSection);
        _pages->setCurrentWidget(_agenda);
        return;
    }
    if (!_fieldService) {
        _fieldService = PageRegistry::pageOrPlaceholder(
            QStringLiteral("SettingsPage"), {{PageArg::variant, QStringLiteral("chantiers")}, {PageArg::tab, _fieldServiceSection}},
            {QStringLiteral("Paramètres"), nullptr});
        _pages->insertWidget(1, _fieldService);
        _pages->removeWidget(_placeholder);
        _placeholder->deleteLater();
        _placeholder = nullptr;
    } else {
        QMetaObject::invokeMethod(_fieldService.data(), "showSection", Q_ARG(int, _fieldServiceSection));
    }
    _pages->setCurrentWidget(_fieldService);
}
