#pragma once

#include <QLabel>

// A one-line plain-text label that cuts its text with an ellipsis instead of
// widening its parent.
class TiskrelElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TiskrelElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
