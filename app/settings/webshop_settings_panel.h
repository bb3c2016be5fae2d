#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/settings_kit/settings_field.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"
#include "webshop/services/webshop_settings_service.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TiskrelChoiceChip;

// How often a followed synchronisation is asked for its state.
inline Tunable kWebshopSyncPoll{std::chrono::milliseconds(2000)};

struct WebshopSettingsSection {
    QString key;
    QString label;
    QString icon;
};

// The shop being edited, shared by every panel of the process so that the
// hub's tabs keep the same shop.
class WebshopSelectedShop : public QObject {
    Q_OBJECT
public:
    static WebshopSelectedShop& instance();
    std::optional<qint64> value() const { return _value; }
    void set(std::optional<qint64> value);

signals:
    void changed();

private:
    std::optional<qint64> _value;
};

// The webshop integrations of the company: which shop is edited, its
// sections, and the addition of a shop. With a section it shows that one
// only; without, a picker over the sections, starting on "general".
class WebshopSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit WebshopSettingsPanel(std::shared_ptr<const BusinessSettingsService> service = {},
                                  std::optional<QString> section = std::nullopt, QWidget* parent = nullptr);

    static const QList<WebshopSettingsSection>& sections();

    const QString& section() const { return _section; }
    bool isLoading() const { return !_answer && !_failure; }
    const std::optional<Json>& answer() const { return _answer; }
    // The shop shown and the section shown ("general" for a Shopify shop's "sav").
    std::optional<Json> shownShop() const;
    QString shownSection() const;
    QWidget* content() const { return _content; }

    // The request of the integration list, again.
    void _reload();
    QCoro::Task<void> _addIntegration();
    void _choose(const QString& section);

    // The shop's colour: six hex digits, with or without one leading "#".
    static QColor _shopColor(const Json& integration, const QColor& fallback);
    static QString _platform(const Json& integration);
    static bool _isShopify(const Json& integration);
    static bool _paymentConfigured(const Json& integration, const char* provider);

    // The values of one integration for a form, and its save.
    static QCoro::Task<Json> _shopValues(std::shared_ptr<const BusinessSettingsService> service, qint64 id);
    static Json _packed(Json values);
    static QCoro::Task<void> _patch(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, qint64 id, Json values);
    // The new shop's values as sent: the other platform's keys removed.
    static Json _newIntegration(Json values);

    static QList<SettingsField> _generalFields(const Json& answer, const Json& integration);
    static QString _generalDescription(const Json& integration);
    static QList<SettingsField> _workflowFields(const Json& integration);
    static QList<SettingsField> _savFields(const Json& integration);
    static QList<SettingsField> _addFields();
    static SettingsOptions _choices(const Json& list);

private:
    QCoro::Task<void> _load();
    void _redraw();
    QWidget* _build(const Json& integration, const QString& section);
    QWidget* _form(const QString& title, const QString& description, QList<SettingsField> fields, qint64 id,
                   QList<QWidget*> actions);
    QPushButton* _testButton(const QString& text, const QString& key, std::function<QCoro::Task<Json>(const WriteHandle&)> test,
                             QString success);

    std::shared_ptr<const BusinessSettingsService> _service;
    bool _fixed;
    QString _section;
    quint64 _generation = 0;
    std::optional<Json> _answer;
    std::optional<QString> _failure;
    QVBoxLayout* _column;
    QWidget* _header = nullptr;
    QPointer<QWidget> _content;
    QString _contentKey;
};

// The "sync" section: scopes, start, the followed run and the latest runs.
class WebshopSyncSection : public QWidget {
    Q_OBJECT
public:
    explicit WebshopSyncSection(Json integration, QWidget* parent = nullptr);
    ~WebshopSyncSection() override;

    static const QList<QPair<QString, QString>>& scopes();
    const QStringList& chosen() const { return _chosen; }
    const std::optional<Json>& current() const { return _current; }
    bool isFollowing() const;
    bool isPolling() const;
    // Scope labels joined, a key outside the table as it is.
    static QString _scopesText(const Json& run);
    static QString _when(const Json& run);

    void _toggle(const QString& key);
    QCoro::Task<void> _start(WriteHandle write);
    void _watch(qint64 runId);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _poll(qint64 runId, quint64 watch);
    void _redraw();
    void _redrawRuns();

    Json _integration;
    qint64 _id;
    std::shared_ptr<WebshopService> _webshop;
    QStringList _chosen;
    std::optional<Json> _current;
    QTimer* _timer;
    quint64 _watchGeneration = 0;
    bool _inFlight = false;
    quint64 _loadGeneration = 0;
    std::optional<Json> _runs;
    std::optional<QString> _runsFailure;
    QList<TiskrelChoiceChip*> _chips;
    QProgressBar* _bar;
    QLabel* _line;
    QPushButton* _startButton;
    QVBoxLayout* _runsColumn;
};

// The "printing" section: agents, printers and rules; a new agent's
// configuration is shown once and kept nowhere.
class WebshopPrintingSection : public QWidget {
    Q_OBJECT
public:
    explicit WebshopPrintingSection(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent = nullptr);

    bool isLoading() const { return !_data && !_failure; }
    static QString _ruleTitle(const Json& rule);
    static QString _ruleSubtitle(const Json& rule);
    static QString _configuration(const Json& data);

    void _reload();
    QCoro::Task<void> _createAgent();

private:
    QCoro::Task<void> _load();
    void _redraw();
    QCoro::Task<void> _deleteRule(WriteHandle write, WebshopSettingsService service, QString id);

    WebshopSettingsService _service;
    quint64 _generation = 0;
    std::optional<Json> _data;
    std::optional<QString> _failure;
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
};

// The "mappings" section: a logistics status, or "Automatique", per platform
// status. reload reads the shop again, which draws the section anew.
class WebshopStatusMappings : public QWidget {
    Q_OBJECT
public:
    WebshopStatusMappings(std::shared_ptr<const BusinessSettingsService> service, qint64 id, QList<Json> statuses, Json labels,
                          bool shopify, std::function<void()> reload, QWidget* parent = nullptr);

    const Json& mappings() const { return _mappings; }
    bool isSaving() const;
    QCoro::Task<void> _save(WriteHandle write);

private:
    WebshopSettingsService _service;
    qint64 _id;
    Json _mappings;
    std::function<void()> _reload;
    QPushButton* _saveButton;
};
