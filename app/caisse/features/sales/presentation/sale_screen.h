#pragma once

#include "caisse/core/vortan/register_context.h"
#include "core/ui/screen_scaffold.h"

#include <qcoro/qcorotask.h>

class CaisseProviders;

// The sale screen ("/vente") of the open till. For now it names the till
// and locks the seller ("Verrouiller le poste").
class SaleScreen : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SaleScreen(CaisseProviders& providers, RegisterContext context, QWidget* parent = nullptr);

    const RegisterContext& context() const { return _context; }

private:
    QCoro::Task<void> _lock();

    CaisseProviders& _providers;
    RegisterContext _context;
};
