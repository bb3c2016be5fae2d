#pragma once

// Registers the payments list, the payment detail, the recurring invoice
// templates and the standing orders with the page registry.
void registerPaymentsPages();
