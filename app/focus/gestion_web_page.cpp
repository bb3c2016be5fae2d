/*
 * Builds back-office addresses by passing the path to the shared configuration helper.
 */
#include "focus/gestion_web_page.h"

#include "core/config/gestion_web_address.h"

QUrl GestionWebPage::urlFor(const QString& path) { return gestionWebUrl(path); }
