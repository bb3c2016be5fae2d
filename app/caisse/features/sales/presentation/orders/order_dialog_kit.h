#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QWidget;

// Small pieces the till's order dialogs share.

// Deletes every item of the layout (widgets later), nested layouts included.
void orderDialogClear(QLayout* layout);
// An error line in the theme's error colour (key "caisse-error").
QLabel* orderDialogError(const QString& text, const QWidget* context);
// A busy bar without end.
QProgressBar* orderDialogRing();
// A secondary line of text, shown as it is.
QLabel* orderDialogMuted(const QString& text);
// A till dialog with a title, a text and two buttons: true for `yes`, false
// for `no` or a tap outside.
QCoro::Task<bool> orderDialogAsk(QWidget* context, QString title, QString text, QString no, QString yes);
// What a till dialog shows for a failure that is not a refusal of the server.
inline const QString kOrderDialogOfflineText = QStringLiteral("Connexion indisponible.");
