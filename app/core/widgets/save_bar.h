#pragma once

#include <QFrame>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QColor;
class QPixmap;
class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

// True when an on-screen keyboard is up and leaves under 640 pixels of window height.
bool tiskrelKeyboardCrowds(const QSizeF& windowSize, qreal keyboardInset);

// The child, or an empty box while the on-screen keyboard crowds the window.
// Follows the window's size and the input method's keyboard rectangle.
class TiskrelHideWhileTyping : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelHideWhileTyping(QWidget* child, QWidget* parent = nullptr);
    ~TiskrelHideWhileTyping() override;

    bool crowded() const { return _crowded; }
    QWidget* child() const { return _child; }

    // Tests stand in for the on-screen keyboard (nullopt: the real one
    // again). A test hook, defined in the test kit only.
    static void setKeyboardInsetForTesting(std::optional<qreal> inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _watchWindow();
    void _recompute();
    static qreal _keyboardInset();
    static std::optional<qreal>& _insetStandIn();
    static void _recomputeAll();

    QPointer<QWidget> _child;
    QPointer<QWidget> _window;
    bool _crowded = false;
};

// The kit's small progress ring, turning on a button in place of its icon
// for as long as the button lives (screens that rebuild at each redraw make
// a new button when the work ends). The button carries "tkRing" true.
void tiskrelButtonRing(QAbstractButton* button, int size = 18);
// One frame (step 0 to 11) of that ring.
QPixmap tiskrelRingFrame(int size, const QColor& color, int step);

// The bottom bar of editors: a hint and the save button ("Enregistrement…"
// with a progress ring while saving, then not pressable). From 560 pixels the
// hint fills the row beside the button; narrower the hint in small type sits
// above a full-width button. Hidden while the phone keyboard crowds the window.
class TiskrelSaveBar : public QWidget {
    Q_OBJECT
public:
    TiskrelSaveBar(const QString& label, std::function<void()> action, bool saving, const QString& hintText, const QString& icon,
                   const QString& buttonKey, QWidget* parent = nullptr);

    void setSaving(bool saving);
    void setLabel(const QString& label);
    bool isSaving() const { return _saving; }
    QPushButton* button() const { return _button; }
    QLabel* hint() const { return _hint; }
    bool isWide() const { return _wide; }
    TiskrelHideWhileTyping* hider() const { return _hider; }

    static constexpr int kWideFrom = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyWidth(int width);
    void _refreshButton();

    QString _label;
    QString _icon;
    std::function<void()> _action;
    bool _saving = false;
    bool _wide = true;
    bool _laidOut = false;
    TiskrelHideWhileTyping* _hider;
    QFrame* _bar;
    QBoxLayout* _row;
    QLabel* _hint;
    QPushButton* _button;
    QTimer* _spin;
    int _spinStep = 0;
};
