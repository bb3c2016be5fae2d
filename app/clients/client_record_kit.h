#pragma once

#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"
#include "core/widgets/after_unknown.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QVBoxLayout;
class TiskrelColumnsLayout;

// What the sections of a client's record screen share: texts, links and the
// small display blocks they are drawn with.
namespace client_record {

// 12.5 -> "12,5 %", 10 -> "10 %", 7.25 -> "7,25 %" (two decimals at most).
QString _percent(double value);
// The text unless it is blank, else fallback.
QString ifEmpty(const QString& text, const QString& fallback);
// One hash of the values whose change restarts the identity and billing
// sections: display name, e-mail, phones, billing VAT and Peppol id, the
// numbers of addresses and contacts.
size_t updatedHash(const ClientItem& client);

QString sectionLabel(ClientSection section);
QString sectionIcon(ClientSection section);
// Every section in order; "Peppol" only for a client with a VAT number.
QList<ClientSection> offeredSections(const ClientItem& client);

// The host of the outside maps service's search page.
inline QString kMapsHost = QStringLiteral("www.google.com");

// https://<maps host>/maps/search/?api=1&query=<trimmed text>
QUrl mapsUrl(const QString& text);
// mailto: with the trimmed address as its path only (a "?" in it adds no header).
QUrl emailUrl(const QString& address);
// tel: with the digits and "+" of the number.
QUrl phoneUrl(const QString& number);

// Opens the link in an outside application; when none takes it and screen
// is still shown: "Aucune application disponible pour ouvrir ce lien.".
void _launchClientUri(QWidget* screen, QUrl url);
void _openMaps(QWidget* screen, const QString& text);
void _openEmail(QWidget* screen, const QString& address);
void _openPhone(QWidget* screen, const QString& number);

// Opens another area's page by its class and arguments (PageArg::variant,
// PageArg::id...) over the navigator that holds from, or in a window of its
// own outside one; the placeholder page, under title, while the class is not built.
void _pushPage(QWidget* from, const QString& pageClass, const QVariantMap& args, const QString& title);

// A press whose check stopped it before any write: it ends at once.
QCoro::Task<void> noWrite();

// A section's save of the client record: the update, its failure the
// press's to tell; onSaved draws the record anew once the press named
// "save" on self marked what it sent as saved. owner outlives the section
// (the record screen), which may be gone when the answer comes.
QCoro::Task<void> saveRecord(QPointer<QObject> self, QPointer<QObject> owner, WriteHandle write, ClientsService service, qint64 id,
                             Json body, std::function<void(const ClientItem&)> onSaved);

} // namespace client_record

// The frame of a record section: a scrolling column, 24 pixels of margin
// from a window 600 wide (16 below), the title and subtitle with an action
// at the right, then the content.
class ClientSectionScaffold : public QWidget {
    Q_OBJECT
public:
    ClientSectionScaffold(const QString& title, const QString& subtitle, QWidget* content, QWidget* action = nullptr,
                          QWidget* parent = nullptr);
    QWidget* content() const { return _content; }
    void setSubtitle(const QString& subtitle);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _content;
    QVBoxLayout* _column;
    QLabel* _subtitle;
};

// An extra action of a data card; muted when it proposes to add what is missing.
struct ClientCardAction {
    QString tooltip;
    QString icon;
    std::function<void()> action;
    bool muted = false;
};

// One item of a record list: icon, title, subtitle ("—" when blank), tags,
// the extra actions, then "Modifier" and "Archiver" (a press of the card's
// own: busy while it runs, its failure told over the card).
class ClientDataCard : public QFrame {
    Q_OBJECT
public:
    ClientDataCard(const QString& icon, const QString& title, const QString& subtitle, const QStringList& tags,
                   std::function<void()> onEdit, PressWrite archive, const QList<ClientCardAction>& actions = {},
                   const QColor& iconColor = {}, QWidget* parent = nullptr);
};

// A tinted pane with an icon and a bold text.
class ClientInlineEmpty : public QFrame {
    Q_OBJECT
public:
    ClientInlineEmpty(const QString& icon, const QString& text, QWidget* parent = nullptr);
};

// Fields in reading order, two columns from 720 pixels ((W − 14) / 2 each), else one; 14 apart.
class ClientResponsiveFields : public QWidget {
    Q_OBJECT
public:
    explicit ClientResponsiveFields(const QList<QWidget*>& fields, QWidget* parent = nullptr);
    int columnsAt(int width) const;

    static constexpr int kTwoColumnsFrom = 720;

private:
    TiskrelColumnsLayout* _layout;
};
