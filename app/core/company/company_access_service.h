#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// One company the signed-in account may open.
struct CompanyChoice {
    QString slug;
    QString nom;
    QString numeroTva;

    Json toJson() const;
    // "slug" (else "societe_slug"), "nom" (else "name", else the slug),
    // "numero_tva" (else "vat_number"), each as text and trimmed.
    static CompanyChoice fromJson(const Json& map);

    bool operator==(const CompanyChoice&) const = default;
};

// The company and rights platform: which companies this account reaches in
// this application.
class CompanyAccessService {
public:
    explicit CompanyAccessService(AuthenticatedHttpClient client = AuthenticatedHttpClient());

    // In the order of the answer, without entries lacking a slug.
    QCoro::Task<QList<CompanyChoice>> accessibleCompanies() const;
    // Asks for the signed-in user while the company gate that will ask is
    // being built, from a thread of its own that waits there for the TLS
    // library (set up on another meanwhile): the next accessibleCompanies()
    // for that user takes this answer instead of asking again.
    static void askAhead();
    // Whether an answer asked ahead waits for the signed-in user.
    static bool askedAhead();

    // The companies of a 200 answer, in order; another status throws its
    // "message", else "Impossible de charger les sociétés (HTTP N)."; a list
    // that is not a list, or a body that is not JSON, throws FormatException.
    static QList<CompanyChoice> _decode(const HttpResponse& response);

private:
    BackendFrame _backend;
};
