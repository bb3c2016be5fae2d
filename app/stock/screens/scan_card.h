#pragma once

#include <QFrame>
#include <QMouseEvent>

// A card of the inventory screens that acts as one button: its layout holds
// the texts, a click anywhere on it (outside its own buttons) triggers it.
class ScanCard : public QFrame {
    Q_OBJECT
public:
    explicit ScanCard(const QString& key, QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
    }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QFrame::mouseReleaseEvent(event);
    }
};
