#pragma once

#include "core/ui/host_slots.h"
#include "core/ui/publisher.h"

#include <QColor>
#include <QPointer>

class QVBoxLayout;
class TiskrelCompactHeader;

// The frame of every back-office page. Inside a space of the home shell it
// publishes its title, icon and actions into the space's `header` slot and
// leaves a 12-pixel gap above its body; elsewhere it draws its own header
// card; inside another scaffold's body it draws neither and publishes nothing.
// Changing an input re-runs the same decision and publication.
class TiskrelScreenScaffold : public TiskrelPublisher {
    Q_OBJECT
public:
    TiskrelScreenScaffold(const QString& title, QWidget* body, QWidget* parent = nullptr);
    ~TiskrelScreenScaffold() override;

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setEyebrow(const QString& eyebrow);
    void setIcon(const QString& icon);
    void setActions(const QList<TiskrelHeaderAction>& actions);
    // Own header only: replaces the icon tile (a close button...). The scaffold takes it.
    void setLeading(QWidget* leading);
    // Invalid: the theme's lowest surface-container colour.
    void setBackgroundColor(const QColor& color);
    void setFloatingActionButton(QWidget* button);
    void setBottomBar(QWidget* bar);
    void setBody(QWidget* body);

    QString title() const { return _title; }
    QWidget* body() const { return _body; }
    // Null while the header card is not shown.
    TiskrelCompactHeader* ownHeader() const;
    bool isNested() const { return _nested; }

    static constexpr int kHostGap = 12;

protected:
    void build() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _placeFab();
    std::shared_ptr<const TiskrelHeaderSlot> _headerValue() const;

    QString _title;
    QString _subtitle;
    QString _eyebrow = QStringLiteral("TIskreL");
    QString _icon;
    QList<TiskrelHeaderAction> _actions;
    bool _actionsChanged = false;
    QColor _background;
    QPointer<QWidget> _leading;
    QPointer<QWidget> _body;
    QPointer<QWidget> _fab;
    QPointer<QWidget> _bottomBar;
    bool _nested = false;

    QVBoxLayout* _column;
    TiskrelCompactHeader* _header = nullptr;
    QWidget* _gap;
};
