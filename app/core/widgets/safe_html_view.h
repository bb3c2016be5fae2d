#pragma once

#include "core/utils/email_html.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVariant>

class QProgressBar;
class QThreadPool;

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
    // Between setEmailHtml and the message on screen.
    bool isPreparing() const { return _preparing; }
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
    QPointer<QFutureWatcher<PreparedEmail>> _watcher;
    QTimer _limit;
    QElapsedTimer _started;
    QProgressBar* _busy = nullptr;
    bool _preparing = false;
    bool _late = false;
    int _fittedWidth = -1;
    int _radius = 12;
};
