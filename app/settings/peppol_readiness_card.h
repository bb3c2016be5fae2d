#pragma once

#include "settings/services/gestion_settings_service.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

// How long a scroll into view runs.
inline Tunable kSettingsScrollDuration{std::chrono::milliseconds(300)};

// Scrolls the nearest scroll area above target until target shows, animated
// over kSettingsScrollDuration; nothing without a scroll area.
void settingsScrollIntoView(QWidget* target);

// The two webhook addresses of the Peppol access point, each with "Copier".
class PeppolWebhooksView : public QWidget {
    Q_OBJECT
public:
    explicit PeppolWebhooksView(Json webhooks, QWidget* parent = nullptr);
    const Json& webhooks() const { return _webhooks; }

private:
    Json _webhooks;
};

// Whether the company can exchange invoices over Peppol, check by check,
// and its account at the access point. Keys: "peppol-loading",
// "peppol-failure", "peppol-checks", "peppol-check-fix", "peppol-check-fill",
// "peppol-account", "peppol-environment", "peppol-api-key", "peppol-active",
// "peppol-account-save", "peppol-account-error", "peppol-license-bar".
class PeppolReadinessCard : public QWidget {
    Q_OBJECT
public:
    using FixHandler = std::function<void(QString key)>;
    using FillHandler = std::function<void()>;

    PeppolReadinessCard(BusinessSettingsService service, FixHandler onFix, FillHandler onFill, QWidget* parent = nullptr);

    // Reloads the readiness; never fails its caller (the card shows a failure).
    QCoro::Task<void> refresh();
    // Brings the account part into view; nothing while it is not built.
    void showAccount();
    QCoro::Task<void> _saveAccount(WriteHandle write, Json account);

    static QCoro::Task<Json> _load(GestionSettingsService service);
    // The account write: the choices made, else the account's, else the defaults.
    static Json _accountBody(const Json& account, const std::optional<QString>& environment, std::optional<bool> active,
                             const QString& key);
    // The label of a check: by its key, else its own.
    static QString _checkLabel(const Json& check);

    bool isLoading() const { return _pending; }
    bool isSaving() const;
    const std::optional<QString>& error() const { return _error; }
    const Json& readiness() const { return _readiness; }
    QLineEdit* keyField() const { return _key; }
    QWidget* accountPart() const { return _account; }

    static constexpr int kGap = 12;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _start();
    void _redraw();
    QWidget* _checks();
    QWidget* _accountView();
    QWidget* _licenseView(const Json& license);

    GestionSettingsService _service;
    FixHandler _onFix;
    FillHandler _onFill;

    bool _started = false;
    bool _pending = true;
    quint64 _generation = 0;
    Json _readiness = Json::object();
    std::optional<QString> _failure;
    std::optional<QString> _environment;
    std::optional<bool> _active;
    std::optional<QString> _error;

    QLineEdit* _key;
    QVBoxLayout* _column;
    QPointer<QWidget> _body;
    QPointer<QWidget> _account;
};
