#pragma once

#include <QLabel>

// A plain-text label that cuts its text with an ellipsis instead of widening
// its parent: one line by default, or up to a number of lines broken between
// words (a word too long for a line is cut on it).
class TiskrelElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TiskrelElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setMaximumLines(int lines);
    int maximumLines() const { return _maxLines; }

    // The text as drawn at the current width (lines joined with "\n").
    QString shownText() const;
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _maxLines = 1;
};
