/*
 * Decodes the server's configuration document into one flat CaisseConfig. The sections are fetched
 * first, an absent one becoming an empty object, and the fields are then read from them with their
 * fallbacks. Most members go through the strict json_fields readers, where a wrong kind throws;
 * two flags are read leniently instead. The result is returned only once the whole document has
 * been read, so a failure leaves no half-filled configuration behind.
 */
#include "caisse/services/config/caisse_config.h"

#include "caisse/services/json_fields.h"

using namespace caisse_json;

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const CaisseConfig& CaisseConfig::builtInDefault()
{
    static const CaisseConfig defaults;
    return defaults;
}

CaisseConfig CaisseConfig::fromJson(const Json& document)
{
    requireObject(document, "data");
    // An absent or null section comes back as {}, so the reads below find nothing in it and fall
    // back without a check for each section.
    const Json settings = optionalObject(document, "settings");
    const Json printer = optionalObject(settings, "printer");
    const Json payments = optionalObject(settings, "payments");
    const Json discounts = optionalObject(settings, "discounts");
    const Json shift = optionalObject(settings, "shift");
    const Json display = optionalObject(settings, "display");
    const Json orders = optionalObject(settings, "orders");
    const Json labels = optionalObject(settings, "labels");
    const Json loyalty = optionalObject(settings, "loyalty");
    const Json giftCards = optionalObject(settings, "gift_cards");
    const Json quickOrder = optionalObject(settings, "quick_order");
    const Json limits = optionalObject(document, "limits");

    // The fallbacks below overwrite the initializers of CaisseConfig, so a default changed in only
    // one of the two places would make decoded and built-in configurations differ.
    CaisseConfig read;
    QStringList methods;
    for (const Json& method : optionalList(payments, "methods")) {
        if (!method.is_string())
            wrongKind("methods");
        methods.append(json::qstr(method.get<std::string>()));
    }
    // An empty list counts like a missing one: the built-in cash, bancontact and card stay. The
    // version read next is thrown away; the call only makes a version that is not text fail the
    // document.
    if (!methods.isEmpty())
        read.allowedPaymentMethods = methods;
    (void)optionalText(document, "version");

    // Lenient on purpose of the test below: a value such as "yes" or 1 means no printer and does
    // not throw.
    const Json* enabled = member(printer, "enabled");
    read.receiptPrinter.kind = enabled && enabled->is_boolean() && enabled->get<bool>() ? PrinterKind::networkEscpos : PrinterKind::none;
    read.receiptPrinter.host = optionalText(printer, "host").value_or(QString());
    read.receiptPrinter.port = optionalTruncated(printer, "port").value_or(9100);
    read.receiptPrinter.paperMm = optionalTruncated(printer, "paper_mm").value_or(80);
    read.receiptPrinter.openDrawerOnCash = optionalBool(printer, "open_drawer_on_cash").value_or(true);
    read.receiptPrinter.labels = LabelPrinterConfig::fromJson(labels);
    read.autoPrintTickets = optionalBool(printer, "auto_print").value_or(true);

    // The limits section wins over the discounts section, even with 0: limits 15 and seller 20
    // give 15, and without limits the result is 20. With neither it is 10.
    const std::optional<double> limit = optionalNumber(limits, "discount_max_percent");
    read.maxDiscountPercent = limit ? *limit : optionalNumber(discounts, "seller_max_percent").value_or(10);

    read.openingFundDefaultMinor = optionalTruncated(shift, "default_opening_fund_minor").value_or(0);
    read.varianceNoteRequired = optionalBool(shift, "require_variance_note").value_or(false);

    // The presence of the object is what counts: {} already means there is a terminal, only
    // without a name.
    if (const Json* terminal = member(document, "payment_terminal")) {
        if (!terminal->is_object())
            wrongKind("payment_terminal");
        read.hasPaymentTerminal = true;
        read.paymentTerminalName = optionalText(*terminal, "name");
    }
    // Likewise {} fills cashdroSettings, with empty credentials, so a user of it still has to ask
    // configured().
    if (const Json* machine = member(document, "cash_machine")) {
        if (!machine->is_object())
            wrongKind("cash_machine");
        read.cashdroSettings = CashdroConfig::fromJson(*machine);
        read.cashMachineName = optionalText(*machine, "name");
    }

    read.giftCardsEnabled = true;
    read.giftCardValidityMonths = optionalTruncated(giftCards, "validity_months").value_or(12);
    // Only the exact text "ht" turns this off; an absent mode or any other text keeps prices
    // VAT-inclusive.
    read.pricesIncludeVat = optionalText(display, "price_mode") != QStringLiteral("ht");
    read.showProductReference = optionalBool(display, "show_reference").value_or(true);
    read.bestSellersFirst = optionalBool(display, "sort_by_best_sellers").value_or(true);
    read.useCatalogOrder = optionalBool(display, "product_order").value_or(false);
    read.stockReservationHours = optionalTruncated(orders, "reservation_hours").value_or(48);
    read.depositsAllowed = optionalBool(orders, "allow_deposits").value_or(true);
    read.minimumDepositPercent = optionalTruncated(orders, "min_deposit_percent").value_or(0);
    read.loyaltyEnabled = optionalBool(loyalty, "enabled").value_or(false);
    read.quickOrderTicketCopies = optionalTruncated(quickOrder, "ticket_copies").value_or(1);
    // Only a literal false hides the prices. Unlike with optionalBool, 0 or "no" is ignored and
    // leaves them shown.
    const Json* showPrices = member(quickOrder, "show_prices");
    read.quickOrderShowPrices = !(showPrices && showPrices->is_boolean() && !showPrices->get<bool>());
    return read;
}
