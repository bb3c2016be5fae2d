/*
 * Decodes the drop-down lists of the client forms from JSON, passing each list through one helper
 * that turns its objects into options.
 */
#include "clients/services/client_reference_data.h"

#include "clients/models/client_models.h"

namespace {

QList<ReferenceOption> referenceOptionsOf(const Json& list)
{
    QList<ReferenceOption> options;
    // Anything but an array gives an empty list, and entries that are not objects are skipped: an
    // object followed by the number 5 yields one option.
    if (list.is_array())
        for (const Json& entry : list)
            if (entry.is_object())
                options.append(ReferenceOption::fromJson(entry));
    return options;
}

} // namespace

ReferenceOption ReferenceOption::fromJson(const Json& object)
{
    ReferenceOption option;
    option.code = json::text(object, "code");
    option.label = json::text(object, "label");
    // The field is optional, which keeps "no number" apart from a real 0.
    option.value = client_json::nullableInt(json::at(object, "value"));
    return option;
}

ClientReferenceData ClientReferenceData::fromJson(const Json& object)
{
    ClientReferenceData data;
    data.addressTypes = referenceOptionsOf(json::at(object, "address_types"));
    data.vatRates = referenceOptionsOf(json::at(object, "vat_rates"));
    data.paymentTerms = referenceOptionsOf(json::at(object, "payment_terms"));
    return data;
}
