#pragma once

#include <qcoro/qcorotask.h>

// Whether the signed-in user may only read the catalogue. When the rights
// cannot be read, false: the pages stay editable.
QCoro::Task<bool> productsReadOnlyRight();
