#pragma once

#include "core/widgets/pdf_pane.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class TiskrelScreenScaffold;

// How far a long server export has come.
struct PdfLoadProgress {
    int percent = 0; // 0 to 100
    QString step;
};

// The observable a caller updates while its loader waits; owned by the caller.
class PdfLoadProgressNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<PdfLoadProgress>& value() const { return _value; }
    void setValue(std::optional<PdfLoadProgress> value)
    {
        _value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<PdfLoadProgress> _value;
};

// Fetches the PDF's bytes. Must not be a capturing coroutine lambda: let it
// call a service and return that task.
using PdfLoader = std::function<QCoro::Task<QByteArray>()>;

// The shared preview of server PDFs, with print and share where the platform offers them.
class PdfViewerPage : public QWidget {
    Q_OBJECT
public:
    PdfViewerPage(QString title, QString fileName, PdfLoader loader, PdfLoadProgressNotifier* progress = nullptr,
                  QWidget* parent = nullptr);
    ~PdfViewerPage() override;

    enum class State { waiting, failed, ready };
    State state() const { return _state; }
    // Null when the PDF module cannot be loaded.
    PdfPane* pane() const { return _pane.get(); }
    const QByteArray& bytes() const { return _bytes; }
    const QString& fileName() const { return _fileName; }
    TiskrelScreenScaffold* scaffold() const { return _scaffold; }

    // Calls the loader again; the failure card stays until the new result.
    void retry();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _run(int attempt);
    QCoro::Task<void> _probeActions();
    QCoro::Task<void> _print();
    QCoro::Task<void> _share();
    void _showFailure(const QString& text);
    void _showDocument(QByteArray bytes);
    void _redrawPreparing();

    QString _title;
    QString _fileName;
    PdfLoader _loader;
    QPointer<PdfLoadProgressNotifier> _progress;
    State _state = State::waiting;
    int _attempt = 0;
    bool _started = false;
    QByteArray _bytes;

    TiskrelScreenScaffold* _scaffold = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _waiting = nullptr;
    QWidget* _preparing = nullptr;
    QProgressBar* _preparingBar = nullptr;
    QLabel* _preparingText = nullptr;
    QWidget* _failure = nullptr;
    QWidget* _viewer = nullptr;
    QProgressBar* _rendering = nullptr;
    QWidget* _actionBar = nullptr;
    QPushButton* _printButton = nullptr;
    QPushButton* _shareButton = nullptr;
    std::unique_ptr<PdfPane> _pane;
};

// Pushes a viewer onto the nearest navigator of context (a window of its
// own when there is none); completes when the page is closed.
QCoro::Task<void> openPdfViewer(QWidget* context, QString fileName, PdfLoader loader, QString title,
                                PdfLoadProgressNotifier* progress = nullptr);

// Shows downloaded bytes: a PDF (by MIME type, or a name ending in ".pdf" in
// any case) in the viewer, anything else through the save dialog.
QCoro::Task<void> openDocument(QWidget* context, QByteArray bytes, QString fileName, QString mimeType);

// The share sheet takes files: a copy of bytes under the user's own cache,
// named by the sanitised file name; its path.
QString pdfSharedCopy(const QByteArray& bytes, const QString& fileName);
// "L’aperçu des PDF n’est pas disponible sur cet ordinateur.": the PDF module is missing.
QString pdfPreviewMissingMessage();

// True when bytes should open in the viewer.
bool isPdfDocument(const QString& fileName, const QString& mimeType);
