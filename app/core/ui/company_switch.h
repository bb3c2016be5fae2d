#pragma once

#include <QString>

#include <functional>

class QWidget;

// The one way to another company: the shell offers it to every page under
// it, with its own question ("Passer à … ?") and every page of every space
// asked before the switch. A page that offers a company choice goes through
// it, never to the session directly.
void tiskrelOfferCompanySwitch(QWidget* host, std::function<void(QString slug)> switchTo);

// Hands the switch to `slug` to the nearest host above `from`: false when
// none offers it (a page shown outside the shell switches itself).
bool tiskrelSwitchCompany(const QWidget* from, const QString& slug);
