#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class QWidget;

// The pages of a PDF document on screen, each at most 900 wide, fitted to
// the width. Qt PDF draws them from a module of its own, "pdf_view.so"
// beside app.so (core/pdf), loaded with the first preview, so that neither
// Qt PDF nor what it loads comes with the program.
class PdfPane {
public:
    enum class Status { loading, ready, error };
    virtual ~PdfPane() = default;
    // The view, a child of the widget the pane was made over.
    virtual QWidget* widget() const = 0;
    // Shows bytes in place of what the pane showed; it keeps them.
    virtual void load(QByteArray bytes) = 0;
    virtual Status status() const = 0;
    virtual int pageCount() const = 0;
    // Called when status() changes after load() has returned.
    std::function<void()> onStatusChanged;
};

inline constexpr const char* kPdfModuleName = "pdf_view.so";
inline constexpr const char* kPdfModuleEntry = "tiskrel_make_pdf_pane";
using PdfPaneFactory = PdfPane* (*)(QWidget* parent);

// A pane over parent; null when the module cannot be loaded.
std::unique_ptr<PdfPane> makePdfPane(QWidget* parent);
