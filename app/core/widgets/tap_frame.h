#pragma once

#include <QFrame>

#include <functional>

class QMouseEvent;

// A frame that acts on a click released inside it; with no action it is a
// plain frame, without the pointing cursor.
class TapFrame : public QFrame {
public:
    TapFrame(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
};
