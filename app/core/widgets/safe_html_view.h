#pragma once

#include "core/utils/email_html.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVariant>

// The viewer of received HTML: what sanitizeEmailHtml kept, in a white
// rounded box with dark text, as tall as its text (the page around it
// scrolls). It never navigates and never loads anything: the only
// resources it serves are the pictures the sanitiser decoded, and a tapped
// link opens outside the program only when safeEmailLink accepts it.
class SafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeHtmlView(QWidget* parent = nullptr);

    // Sanitises html and shows what is left.
    void setEmailHtml(const QString& html);
    void setSafeHtml(SafeEmailHtml safe);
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _activated(const QUrl& url);
    void _fitHeight();

    SafeEmailHtml _safe;
    int _fittedWidth = -1;
    int _radius = 12;
};
