#pragma once

#include "core/ui/host_slots.h"

#include <QFrame>
#include <QPointer>

class QBoxLayout;
class QHBoxLayout;
class QToolButton;
class TiskrelElidedLabel;
class TiskrelIconLabel;

// The introduction block of a page: an icon tile (or a leading control), the
// eyebrow, title and subtitle, and a trailing element. Compact under 440
// pixels of width: a smaller tile and title, the trailing element squeezed to
// the right. The header card is made of it; pages also put it atop their panels.
class TiskrelPageIntro : public QFrame {
    Q_OBJECT
public:
    TiskrelPageIntro(const QString& eyebrow, const QString& title, const QString& subtitle, const QString& icon,
                     QWidget* leading = nullptr, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setEyebrow(const QString& eyebrow);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(const QString& icon);
    // The intro takes the widget (null removes the current one).
    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);

    bool isCompact() const { return _compact; }
    QWidget* leading() const { return _leading; }
    QWidget* trailing() const { return _trailing; }
    QWidget* iconTile() const { return _tile; }
    TiskrelElidedLabel* eyebrowLabel() const { return _eyebrow; }
    TiskrelElidedLabel* titleLabel() const { return _title; }
    TiskrelElidedLabel* subtitleLabel() const { return _subtitle; }

    static constexpr int kCompactBelow = 440;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyCompact(bool compact);
    void _updateLeft();
    void _squeezeTrailing();

    bool _compact = false;
    QHBoxLayout* _row;
    QFrame* _tile;
    TiskrelIconLabel* _tileIcon;
    QWidget* _leadingBox;
    QPointer<QWidget> _leading;
    TiskrelElidedLabel* _eyebrow;
    TiskrelElidedLabel* _title;
    TiskrelElidedLabel* _subtitle;
    QWidget* _trailingBox;
    QPointer<QWidget> _trailing;
};

// The header card of a page shown outside the shell, 104 pixels high, keyed
// "tiskrel-window-header-card". Without a leading control it offers a back
// button ("tiskrel-header-back") when its navigator can pop.
class TiskrelCompactHeader : public TiskrelPageIntro {
    Q_OBJECT
public:
    TiskrelCompactHeader(const QString& eyebrow, const QString& title, const QString& icon, const QString& subtitle,
                         QWidget* leading, const QList<TiskrelHeaderAction>& actions, QWidget* parent = nullptr);

    // Shows the given leading control, else the back button when the
    // navigator above can pop, else nothing.
    void setLeadingControl(QWidget* leading);
    void setActions(const QList<TiskrelHeaderAction>& actions);
    // Re-reads whether the navigator can pop.
    void refreshBackButton();

    QToolButton* backButton() const { return _back; }

    static constexpr int kHeight = 104;

private:
    QPointer<QWidget> _given;
    QToolButton* _back = nullptr;
};
