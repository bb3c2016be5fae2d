#pragma once

// Registers the till's back-office pages and the sections the sales
// settings hub shows ("CaisseAdminPage", "CaisseSectionView",
// "StoreCaisseSettingsList", "PaymentAccountsPanel", "PromotionsPanel",
// "StorePaymentsPage", "QuickOrderDateShortcutsSettings",
// "QuickOrderDeliveryPointsSettings") with the page registry.
void registerCaisseAdminPages();
