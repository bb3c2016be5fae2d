#pragma once

#include <QFrame>
#include <QPointer>

class TiskrelHostSlots;

// Base of the elements that publish into their space's slots (the scaffold
// and the section tabs). build() decides what the element draws from where it
// stands and schedules its publication; it runs again whenever the element's
// place or route may have changed.
class TiskrelPublisher : public QFrame {
    Q_OBJECT
public:
    explicit TiskrelPublisher(QWidget* parent = nullptr);

    quint64 ownerId() const { return _ownerId; }
    // The slots found at the last build (null outside the shell or when nested).
    TiskrelHostSlots* foundSlots() const { return _slots; }

    void rebuild();
    // One build after the current event, however often asked.
    void requestRebuild();

    // Rebuilds every publisher at or below root.
    static void rebuildAllBelow(QWidget* root);

protected:
    virtual void build() = 0;
    bool event(QEvent* event) override;

    QPointer<TiskrelHostSlots> _slots;

private:
    quint64 _ownerId;
    bool _rebuildQueued = false;
};
