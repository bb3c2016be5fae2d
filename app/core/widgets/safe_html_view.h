#pragma once

#include "core/utils/email_html.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <memory>

class LargeTextView;
class QProgressBar;
class QTextDocument;
class QThreadPool;

// A message made ready on a worker: what is shown, and the document that
// shows it, built and laid out there and handed to the view's thread.
struct LaidOutEmail {
    PreparedEmail prepared;
    std::shared_ptr<QTextDocument> document;
    // Its layout at the width it was made for: how long it took, how tall.
    qint64 layoutNs = 0;
    qreal height = 0;
    // A text too long to be laid out whole: it scrolls in a box of its own
    // (no document is made for it here).
    bool scrolls = false;
};

namespace emailhtml {
// How long the layout of a message may take: one made on a worker that
// takes longer is simplified (tables as blocks, no box sizes), then shown
// as text; the view's own layouts (at each width) cost about as much.
inline Tunable kLayoutBudget{std::chrono::milliseconds(25)};
// The tallest message laid out whole in the page; a taller text scrolls
// inside a box of kScrollingHeight.
inline constexpr qreal kMaxLaidOutHeight = 200000;
inline constexpr int kScrollingHeight = 600;
// The width a message is laid out at on the worker when the view has none yet.
inline constexpr int kAssumedWidth = 640;
} // namespace emailhtml

// The viewer of received HTML: what sanitizeEmailHtml kept, in a white
// rounded box with dark text, as tall as its text (the page around it
// scrolls). It never navigates and never loads anything: the only
// resources it serves are the pictures the sanitiser decoded, and a tapped
// link opens outside the program only when safeEmailLink accepts it.
// A received message is prepared on a worker (prepareEmail) while a busy
// bar shows; past emailhtml::kPrepareLimit its plain text is shown instead.
class SafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeHtmlView(QWidget* parent = nullptr);

    // Sanitises html on a worker and shows what is left once it is ready.
    void setEmailHtml(const QString& html);
    // Shows what was already sanitised, at once.
    void setSafeHtml(SafeEmailHtml safe);
    void setPrepared(PreparedEmail prepared);
    // Builds the document that shows html at width, on the calling thread
    // (a worker), within emailhtml::kLayoutBudget and kMaxLaidOutHeight:
    // the sender's layout, a simpler one, or the text.
    static LaidOutEmail layOut(const QString& html, int width, const QFont& font);
    // Whether the text shown scrolls in a box of its own (too long to be
    // laid out whole in the page).
    bool scrolls() const { return _scrolls; }
    // Between setEmailHtml and the message on screen.
    bool isPreparing() const;
    // What the view shows as text: its document's, and the scrolling text's.
    QString shownText() const;
    // The French notice above a message shown as plain text, or empty.
    const QString& notice() const { return _notice; }
    // The workers that prepare messages, two at most.
    static QThreadPool* preparationPool();
    const SafeEmailHtml& safeHtml() const { return _safe; }
    // The box's corners (12 unless told).
    void setCornerRadius(int radius);
    int cornerRadius() const { return _radius; }

    QVariant loadResource(int type, const QUrl& name) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr const char* kBodyStyle = "body{color:#1F2937;line-height:145%}";
    static constexpr int kPadding = 14;

signals:
    // A link that passed the filter, as it was handed to the launcher.
    void linkOpened(const QUrl& url);
    // What setEmailHtml asked for is on screen.
    void shown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _activated(const QUrl& url);
    void _fitHeight();
    void _ready(int index);
    void _show(int index);
    void _timedOut();
    void _stopPreparing();
    void _placeBusy();

    SafeEmailHtml _safe;
    QString _notice;
    void _adopt(LaidOutEmail laidOut);
    void _ownDocument();
    void _placeLarge();

    QPointer<QFutureWatcher<LaidOutEmail>> _watcher;
    QTimer _limit;
    QElapsedTimer _started;
    QProgressBar* _busy = nullptr;
    bool _preparing = false;
    bool _late = false;
    bool _scrolls = false;
    // The document made on a worker that the view shows, if any.
    std::shared_ptr<QTextDocument> _document;
    LargeTextView* _large = nullptr;
    int _fittedWidth = -1;
    int _radius = 12;
};
