#pragma once

// Registers the payments list, the payment detail and the recurring
// invoice templates with the page registry.
void registerPaymentsPages();
