#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/settings_kit/settings_field.h"
#include "core/settings_kit/settings_form.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "settings/peppol_readiness_card.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>


class QComboBox;
class QVBoxLayout;

struct GestionSettingsSection {
    QString key;
    QString label;
};

// The company's business settings kept by the management backend, one
// section at a time: a picker over the ten sections, or one fixed section.
class GestionSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit GestionSettingsPanel(std::shared_ptr<const BusinessSettingsService> service = {},
                                  std::optional<QString> section = std::nullopt, QWidget* parent = nullptr);

    static const QList<GestionSettingsSection>& sections();

    const QString& section() const { return _section; }
    void setSection(const QString& key);
    QWidget* content() const { return _content; }
    SettingsForm* identityForm() const { return _identityForm; }
    PeppolReadinessCard* readinessCard() const { return _card; }
    int companyVersion() const { return _companyVersion; }

    const BusinessSettingsService& _service();

    // The loads and saves the forms are given.
    static QCoro::Task<Json> _general(BusinessSettingsService service);
    static QCoro::Task<Json> _commercial(BusinessSettingsService service);
    static QCoro::Task<Json> _generalWithOptions(BusinessSettingsService service);
    static QCoro::Task<Json> _lateFees(BusinessSettingsService service);
    static QCoro::Task<void> _saveGeneral(WriteHandle write, BusinessSettingsService service, Json values);
    static QCoro::Task<void> _saveGeneralClean(WriteHandle write, BusinessSettingsService service, Json values);
    static QCoro::Task<void> _saveLateFees(WriteHandle write, BusinessSettingsService service, Json values);

    // The late-fee body, refused with a French text when a rate or fee is not a number.
    static Json _lateFeesBody(const Json& values);
    static Json _paymentPayload(const Json& values);

    // The typed rate as the JSON number sent, written as typed ("8" is 8,
    // "8,5" is 8.5, "" gives 0); none when refused.
    static std::optional<Json> _lateFeeNumber(const QString& text);
    // The typed fee in cents, two decimals at most ("" gives 0); none when refused.
    static std::optional<qint64> _lateFeeCents(const QString& text);

    PressOptions _fillOptions();
    QCoro::Task<void> _fillAddressFromVat(WriteHandle write);
    void _fixPeppolCheck(const QString& key);
    // The company details in a page of their own, on the same service; the
    // readiness card reloads once it is closed.
    QCoro::Task<void> _pushCompanyPage();

    static QList<SettingsField> journalNewFields();
    static QList<SettingsField> journalEditFields();
    static QList<SettingsField> paymentMethodFields();
    static QList<SettingsField> reminderLevelFields();

private:
    void _redraw();
    QWidget* _build(const QString& key);
    QWidget* _journals();
    QWidget* _payments();
    QWidget* _reminders();

    // Given, or made on first use and kept for the panel's life.
    std::shared_ptr<const BusinessSettingsService> _given;
    bool _fixed;
    QString _section;
    int _companyVersion = 0;
    QComboBox* _picker = nullptr;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    QPointer<SettingsForm> _identityForm;
    QPointer<PeppolReadinessCard> _card;
    QPointer<QWidget> _companyHost;
};
