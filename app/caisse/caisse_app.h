#pragma once

#include "caisse/core/providers.h"
#include "core/ui/host_slots.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class CaisseRouter;

// The till application, opened by the home shell's "Lancer la caisse". It
// owns the container of the till's shared objects, shows the till's router
// in the till's look and hands the shell a back handler that pops the
// till's own pages. Closing it locks the unlocked seller, then disposes the
// container.
class CaisseApp : public CaisseProviderScope {
    Q_OBJECT
public:
    explicit CaisseApp(QWidget* parent = nullptr);
    ~CaisseApp() override;

    CaisseRouter& router() const;
    // Pops a page pushed on the till's router (true); false on a bare route.
    QCoro::Task<bool> handleBack();
    // What the till put in the shell's back-handler slot.
    const TiskrelValueSlot<TiskrelBackHandler>::Value& backHandler() const { return _backHandler; }

    // The routes of the till, as the router of a new container gets them.
    static void addRoutes(CaisseProviders& providers);

protected:
    bool event(QEvent* event) override;

private:
    void _dependenciesChanged();

    QPointer<TiskrelHostSlots> _hostSlots;
    TiskrelValueSlot<TiskrelBackHandler>::Value _backHandler;
};
