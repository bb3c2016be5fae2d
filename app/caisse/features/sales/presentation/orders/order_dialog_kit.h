#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class FocusRoute;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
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
// The column of an order dialog's surface, with its margins and gaps.
QVBoxLayout* orderDialogColumn(QWidget* surface);
// The scrolling body of an order dialog, between the two heights; body is
// its column, without margins.
QScrollArea* orderDialogScroll(QVBoxLayout** body, int minimumHeight, int maximumHeight, int spacing);
// The row of "Fermer" (a text button keyed key) that closes route.
QLayout* orderDialogCloseRow(const QString& key, FocusRoute* route);

// A button of a small till dialog; press runs while its route is open.
struct OrderPromptButton {
    QString text;
    QString key{};
    std::function<void(FocusRoute*)> press{};
};
// A small till dialog on route, width wide: the title, the parts, then the
// text button `no` and the filled button `yes` at the right.
QWidget* orderDialogPrompt(FocusRoute* route, int width, const QString& title, const QList<QWidget*>& parts, OrderPromptButton no,
                           OrderPromptButton yes);

// A till dialog with a title, a text and two buttons: true for `yes`, false
// for `no` or a tap outside.
QCoro::Task<bool> orderDialogAsk(QWidget* context, QString title, QString text, QString no, QString yes);
// What a till dialog shows for a failure that is not a refusal of the server.
inline const QString kOrderDialogOfflineText = QStringLiteral("Connexion indisponible.");
// What a till dialog tells of a failure: the server's refusal, else offline.
QString orderDialogFailure(std::exception_ptr failure, const QString& offline = kOrderDialogOfflineText);
