#pragma once

#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

// A page pushed as a route of its own that may close with a value (the
// record it created or saved): pushed on the navigator of `from`, or shown
// as a window of its own when there is none. Completes once the page is
// gone, with the value it was closed with; an invalid QVariant when it was
// left any other way (the back button, its space closed).
QCoro::Task<QVariant> pushPageForResult(QWidget* from, QWidget* page);

// Closes the route `page` stands on with `result`: pops it from its
// navigator, or closes its window.
void closePageWithResult(QWidget* page, QVariant result = {});

// The value the route of `page` gives when it is left any other way (the
// back button...): a page that always answers (a changed flag) sets it and
// keeps it current.
void setPageRouteResult(QWidget* page, QVariant result);
