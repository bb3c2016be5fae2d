#pragma once

#include "core/ui/page_registry.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

// Opens a page of the catalog screens over the one that asks (a route of its
// navigator, else a window of its own) and completes once it is closed. A
// page that no area provides yet opens as the placeholder page, titled.
QCoro::Task<void> productsOpenRoute(QWidget* from, QString pageClass, PageArgs args, QString title);
// The same for a page already made.
QCoro::Task<void> productsPushRoute(QWidget* from, QWidget* page);
