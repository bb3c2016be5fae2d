#pragma once

#include "core/settings_kit/business_settings_service.h"

#include <QList>
#include <QString>

#include <optional>

// The management backend's settings, one operation each: the general
// settings, the document designer, the numbering journals, the payment
// methods, the reminder levels, the VAT rates, the quote types, the modules,
// the translations and the Peppol account. It stands on the hub's business
// settings client, so every answer is read as that client reads it.
// Identifiers go into their path inside the operation: one that is refused
// fails that operation when it is awaited, like any other failure.
class GestionSettingsService {
public:
    explicit GestionSettingsService(BusinessSettingsService settings = BusinessSettingsService());

    // GET "/settings/general": the whole answer ("data" and its options).
    QCoro::Task<Json> generalSettings() const;
    // PUT "/settings/general".
    QCoro::Task<Json> saveGeneralSettings(WriteHandle write, Json values) const;
    // POST "/settings/address-from-vat", no body.
    QCoro::Task<Json> addressFromVat(WriteHandle write) const;
    // GET "/settings/modules": the modules of "data".
    QCoro::Task<QList<Json>> modules() const;

    // The document designer: GET "/settings/documents", its preview PDF and its save.
    QCoro::Task<Json> documentsSettings() const;
    QCoro::Task<QByteArray> documentsPreview(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo, QString logoFileName) const;
    QCoro::Task<Json> saveDocumentsSettings(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo, QString logoFileName) const;

    // "/settings/journals".
    QCoro::Task<QList<Json>> journals() const;
    QCoro::Task<Json> createJournal(WriteHandle write, Json values) const;
    QCoro::Task<Json> updateJournal(WriteHandle write, QString id, Json values) const;

    // "/settings/payment-methods".
    QCoro::Task<QList<Json>> paymentMethods() const;
    QCoro::Task<Json> createPaymentMethod(WriteHandle write, Json values) const;
    QCoro::Task<Json> updatePaymentMethod(WriteHandle write, QString id, Json values) const;

    // "/settings/reminder-levels": the whole answer (the levels in "data", "late_fees").
    QCoro::Task<Json> reminderLevels() const;
    QCoro::Task<Json> createReminderLevel(WriteHandle write, Json values) const;
    QCoro::Task<Json> updateReminderLevel(WriteHandle write, QString id, Json values) const;
    QCoro::Task<Json> deleteReminderLevel(WriteHandle write, QString id) const;

    // The VAT rates are read from "/tax-rules", their mention written under "/settings/tax-rules".
    QCoro::Task<QList<Json>> taxRules() const;
    QCoro::Task<Json> saveTaxRuleMention(WriteHandle write, QString id, Json body) const;

    // "/quote-types".
    QCoro::Task<QList<Json>> quoteTypes() const;
    QCoro::Task<Json> createQuoteType(WriteHandle write, Json body) const;
    QCoro::Task<Json> updateQuoteType(WriteHandle write, QString id, Json body) const;
    QCoro::Task<Json> deleteQuoteType(WriteHandle write, QString id) const;

    // "/settings/translations".
    QCoro::Task<Json> translations(ApiQuery query) const;
    QCoro::Task<Json> createTranslation(WriteHandle write, Json body) const;
    // PUT ".../<id>/<locale>".
    QCoro::Task<Json> saveTranslation(WriteHandle write, QString id, QString locale, Json body) const;
    // PUT ".../<id>/<locale>/review", no body.
    QCoro::Task<Json> approveTranslation(WriteHandle write, QString id, QString locale) const;
    // DELETE ".../<id>": the key and all its languages.
    QCoro::Task<Json> deleteTranslationKey(WriteHandle write, QString id) const;

    // The Peppol readiness, GET "/settings/peppol".
    QCoro::Task<Json> peppol() const;
    // The Peppol account replaced, PUT "/settings/peppol/account".
    QCoro::Task<Json> savePeppolAccount(WriteHandle write, Json account) const;

private:
    BusinessSettingsService _settings;
};
