#pragma once

// The crawl's reading of the texts a screen draws: what a French screen
// never shows its user (an ISO date or time, a decimal point in a figure,
// null / NaN / undefined / Exception / [object, raw JSON, HTML tags or
// entities, an English status word or a snake_case code left as it came
// from the server). E-mail addresses, web addresses, file names,
// version-like texts and the sample data's own names are let through.

#include <QStringList>

// One short description per offending text (each distinct text once), in
// the order given; empty when every text reads as French.
QStringList crawlWordFindings(const QStringList& texts);
