/*
 * Keeps one process-wide reader of the resellers and awaits it on request, so callers need not
 * know who supplies it.
 */
#include "core/company/company_resellers.h"

#include "core/utils/exceptions.h"

namespace {

CompanyResellersReader& companyResellersReader()
{
    static CompanyResellersReader reader;
    return reader;
}

} // namespace

void setCompanyResellersReader(CompanyResellersReader reader) { companyResellersReader() = std::move(reader); }

bool hasCompanyResellersReader() { return bool(companyResellersReader()); }

QCoro::Task<CompanyResellers> readCompanyResellers()
{
    // A copy: the table may change while the answer is awaited.
    const CompanyResellersReader reader = companyResellersReader();
    // Calling an empty function would throw std::bad_function_call instead of a message fit for
    // the user.
    if (!reader)
        throw Exception(QStringLiteral("Revendeurs indisponibles."));
    co_return co_await reader();
}
