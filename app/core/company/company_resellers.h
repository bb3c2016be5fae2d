#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

// The company's resellers (id in decimal, display name). They are client
// records: the clients area registers its reader here at start-up, so that
// the areas below it (the orders' filter) can list them.
using CompanyResellers = QList<std::pair<QString, QString>>;
using CompanyResellersReader = std::function<QCoro::Task<CompanyResellers>()>;

// Registers the reader (an empty one removes it).
void setCompanyResellersReader(CompanyResellersReader reader);
bool hasCompanyResellersReader();
// The reader's answer; fails while no reader is registered.
QCoro::Task<CompanyResellers> readCompanyResellers();
