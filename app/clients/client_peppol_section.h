#pragma once

#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

// The public Peppol directory's site; its search page is
// <url>/public/locale-fr_FR/menuitem-search?q=…
inline const QString kPeppolDirectoryUrlKey = QStringLiteral("PEPPOL_DIRECTORY_URL");
inline const QString kPeppolDirectoryDefaultUrl = QStringLiteral("https://directory.peppol.eu");

// One invoice or credit note sent to the client over Peppol; a click opens
// its detail page.
class PeppolDocumentTile : public QFrame {
    Q_OBJECT
public:
    explicit PeppolDocumentTile(const Json& document, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    QString state() const { return _state; }
    // "credit-notes" for a credit note, else "invoices".
    QString kind() const { return _kind; }
    QString documentId() const { return _id; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _title;
    QString _subtitle;
    QString _state;
    QString _kind;
    QString _id;
};

// The "Peppol" section of a client's record: the stored check result, what
// the directory says, the check on demand, the suggested identifier and the
// documents already sent over Peppol. It follows the screen's current record
// (setClient) without starting again.
class ClientPeppolSection : public QWidget {
    Q_OBJECT
public:
    ClientPeppolSection(const ClientItem& client, ClientsService service, std::function<void(const ClientItem&)> onChanged,
                        QWidget* parent = nullptr);

    void setClient(const ClientItem& client);
    const ClientItem& client() const { return _client; }
    bool isBusy() const;
    bool isLoadingDocuments() const { return _loadingDocuments; }
    const QList<Json>& documents() const { return _documents; }
    const std::optional<QString>& documentsError() const { return _documentsError; }

    // The directory's search page for this client.
    QUrl _directoryUrl() const;
    void _verify();
    void _useSuggestion();

    // The label of a stored status ("Pas encore vérifié" outside the four known).
    static QString _statusLabel(const QString& status);
    static const QString kFailure;

private:
    QCoro::Task<void> _loadDocuments();
    static QCoro::Task<void> _check(QPointer<ClientPeppolSection> self, QPointer<QWidget> window, WriteHandle write, ClientsService service, qint64 id,
                                  std::optional<QString> suggested, std::function<void(const ClientItem&)> onChanged);
    void _start(std::optional<QString> suggested);
    void _redraw();
    void _redrawDocuments();

    ClientItem _client;
    ClientsService _service;
    std::function<void(const ClientItem&)> _onChanged;
    QString _pressKey() const;
    bool _loadingDocuments = true;
    QList<Json> _documents;
    std::optional<QString> _documentsError;

    QPushButton* _verifyButton;
    QWidget* _busyRing;
    QVBoxLayout* _recordColumn;
    QVBoxLayout* _documentsColumn;
};
