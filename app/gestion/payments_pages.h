#pragma once

// Registers the payments list and the payment detail with the page registry.
void registerPaymentsPages();
