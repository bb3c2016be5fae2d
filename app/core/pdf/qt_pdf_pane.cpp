#include "core/widgets/pdf_pane.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QScroller>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class QtPdfPane final : public PdfPane {
public:
    explicit QtPdfPane(QWidget* parent)
    {
#if defined(__SANITIZE_ADDRESS__)
        // The toolkit never frees the page renderer's thread nor the flick
        // gesture's scroller that a view makes: not leaks of ours, made with
        // the leak check looking away.
        __lsan::ScopedDisabler toolkitKeepsThese;
#endif
        _view = new QPdfView(parent);
        _view->setObjectName(QStringLiteral("pdf-view"));
        _view->setPageMode(QPdfView::PageMode::MultiPage);
        _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        _view->setMaximumWidth(900);
        _view->setDocument(&_document);
        QObject::connect(&_document, &QPdfDocument::statusChanged, &_document, [this] {
            if (onStatusChanged)
                onStatusChanged();
        });
    }
    ~QtPdfPane() override
    {
        // The view lets go of the document before it goes, and of the flick
        // gesture it grabbed.
        if (_view) {
            _view->setDocument(nullptr);
            QScroller::ungrabGesture(_view->viewport());
        }
    }

    QWidget* widget() const override { return _view; }
    void load(QByteArray bytes) override
    {
        _document.close();
        _buffer.close();
        _bytes = std::move(bytes);
        _buffer.setBuffer(&_bytes);
        _buffer.open(QIODevice::ReadOnly);
        _document.load(&_buffer);
    }
    Status status() const override
    {
        switch (_document.status()) {
        case QPdfDocument::Status::Ready:
            return Status::ready;
        case QPdfDocument::Status::Error:
            return Status::error;
        default:
            return Status::loading;
        }
    }
    int pageCount() const override { return _document.pageCount(); }

private:
    QByteArray _bytes;
    QBuffer _buffer;
    QPdfDocument _document;
    QPointer<QPdfView> _view;
};

} // namespace

extern "C" Q_DECL_EXPORT PdfPane* tiskrel_make_pdf_pane(QWidget* parent) { return new QtPdfPane(parent); }
