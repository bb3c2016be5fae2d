/*
 * Loads the user's rights through a new client and reduces them to one flag, false when loading
 * throws.
 */
#include "products/products_access.h"

#include "core/session/access_service.h"

QCoro::Task<bool> productsReadOnlyRight()
{
    const AccessService access{AuthenticatedHttpClient()};
    bool readOnly = false;
    try {
        const UserAccess rights = co_await access.load();
        readOnly = rights.productsReadOnly();
    } catch (...) {
        // Unread rights leave the pages editable.
    }
    co_return readOnly;
}
