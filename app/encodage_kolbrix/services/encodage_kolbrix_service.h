#pragma once

#include "core/http/backend_frame.h"
#include "encodage_kolbrix/models/encodage_kolbrix_models.h"

#include <qcoro/qcorotask.h>

// The queue of validated daily services waiting to be encoded. Every call
// takes a signed id and sends its absolute value with the encoding mode
// its sign gives: "chantier" below 0, else "invoice".
class EncodageKolbrixService {
public:
    explicit EncodageKolbrixService(AuthenticatedHttpClient client = {});

    QCoro::Task<EncodageKolbrixListResponse> loadList() const;
    QCoro::Task<EncodageKolbrixDetail> loadDetail(qint64 signedId) const;

private:
    BackendFrame _backend;
};

// Marks one validated service as processed once it has been encoded.
class EncodageKolbrixValidationService {
public:
    explicit EncodageKolbrixValidationService(AuthenticatedHttpClient client = {});

    QCoro::Task<void> validerEncodage(const WriteHandle& write, qint64 signedId) const;

private:
    BackendFrame _backend;
};

// "chantier" below 0, else "invoice".
QString encodageMode(qint64 signedId);
