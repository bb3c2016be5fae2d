#pragma once

#include <QStringList>

namespace host {

// The keyring entries the application reads first at every start (its
// stored session, then its company): the host reads them ahead, while the
// toolkit and the application load.
inline QStringList storedSessionKeys()
{
    return {QStringLiteral("tiskrel.auth.session"), QStringLiteral("active_vortan_company_slug")};
}

} // namespace host
