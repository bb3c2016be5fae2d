#pragma once

#include "core/settings_kit/business_settings_service.h"

#include <QList>
#include <QString>

// The webshop's settings (WEBSHOP_API_BASE_URL + "/settings"), one operation
// each: the shops and their tests, the carriers and their reasons, the
// mobile releases and the printing. It stands on the hub's business settings
// client, so every answer is read as that client reads it. Each write goes
// with the handle of the press or save step that runs it. Identifiers go
// into their path inside the operation: one that is refused fails that
// operation when it is awaited, like any other failure.
class WebshopSettingsService {
public:
    explicit WebshopSettingsService(BusinessSettingsService settings = BusinessSettingsService());

    // "/integrations": the whole answer (the shops in "data").
    QCoro::Task<Json> integrations() const;
    QCoro::Task<Json> createIntegration(const WriteHandle& write, Json body) const;
    QCoro::Task<Json> updateIntegration(const WriteHandle& write, qint64 id, Json body) const;
    // POST ".../<id>/test", ".../<id>/payment-providers/mollie/test", ".../paypal/test".
    QCoro::Task<Json> testIntegration(const WriteHandle& write, qint64 id) const;
    QCoro::Task<Json> testMollie(const WriteHandle& write, qint64 id) const;
    QCoro::Task<Json> testPayPal(const WriteHandle& write, qint64 id) const;
    // PUT ".../<id>/status-mappings".
    QCoro::Task<Json> saveStatusMappings(const WriteHandle& write, qint64 id, Json body) const;

    // "/internal-carriers": the carriers of "data".
    QCoro::Task<QList<Json>> internalCarriers() const;
    QCoro::Task<Json> updateInternalCarrier(const WriteHandle& write, QString id, Json body) const;

    // "/carrier-reasons".
    QCoro::Task<QList<Json>> carrierReasons() const;
    QCoro::Task<Json> createCarrierReason(const WriteHandle& write, Json body) const;
    QCoro::Task<Json> updateCarrierReason(const WriteHandle& write, QString id, Json body) const;
    QCoro::Task<Json> deleteCarrierReason(const WriteHandle& write, QString id) const;

    // "/mobile-releases": the releases of "data"; POST ".../<id>/archive".
    QCoro::Task<QList<Json>> mobileReleases() const;
    QCoro::Task<Json> archiveMobileRelease(const WriteHandle& write, QString id) const;

    // "/printing": the whole answer; its rules and agents.
    QCoro::Task<Json> printing() const;
    QCoro::Task<Json> deletePrintingRoute(const WriteHandle& write, QString id) const;
    QCoro::Task<Json> createPrintingAgent(const WriteHandle& write, Json body) const;

private:
    BusinessSettingsService _settings;
};
