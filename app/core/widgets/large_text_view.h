#pragma once

#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

class QTextDocument;

// A received plain text of any length (a mail body, a preview) shown read-only
// and selectable. A short text is as tall as its lines, in the page around
// it; a long one scrolls in a box of kScrollingHeight, and only the lines in
// sight are laid out. A long text is made into a document on a worker and
// its lines are cut into blocks of kMaxBlock characters at most, so that no
// layout, first or after a resize, holds the window up.
class LargeTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LargeTextView(QWidget* parent = nullptr);
    ~LargeTextView() override;

    void setLargeText(const QString& text);
    // Takes the room its layout gives it and scrolls within it, whatever
    // the text's length (a sheet's preview), instead of fitting its lines.
    void setFillsSpace(bool fills);
    // The text as it is shown (a cut block's end as a line end).
    QString shownText() const;
    bool isPreparing() const { return !_watcher.isNull(); }
    bool scrolls() const { return _scrolls; }

    // Up to this many characters, the text is laid out whole in the page.
    static constexpr qsizetype kFitChars = 20000;
    static constexpr qsizetype kMaxBlock = 2000;
    static constexpr int kScrollingHeight = 600;

    // text with each line longer than kMaxBlock cut into lines of at most
    // that many characters, at a blank where there is one.
    static QString blocksOf(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // What setLargeText asked for is on screen.
    void shown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _adopt(std::shared_ptr<QTextDocument> document, bool scrolls);
    void _fitHeight();

    QPointer<QFutureWatcher<std::shared_ptr<QTextDocument>>> _watcher;
    std::shared_ptr<QTextDocument> _document;
    bool _scrolls = false;
    bool _fills = false;
    int _fittedWidth = -1;
};
