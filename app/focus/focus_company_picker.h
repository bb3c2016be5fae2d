#pragma once

#include "core/company/company_access_service.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// "Changer de société": one row per company ("focus-company-" + slug);
// completes with the chosen company, or none.
QCoro::Task<std::optional<CompanyChoice>> showFocusCompanyPicker(QWidget* context, CompanyChoice current,
                                                                 QList<CompanyChoice> companies);
