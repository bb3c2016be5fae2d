#pragma once

#include "core/ui/host_slots.h"
#include "core/ui/publisher.h"

#include <QPushButton>

class QHBoxLayout;
class QScrollArea;
class TiskrelSidewaysScroll;

// The tabs of a page divided into sections. Inside a space of the shell it
// draws nothing and publishes its tabs (the shell's dock shows them); outside
// it draws its own bar. The page owns the selection: a tap only reports the
// chosen index through onSelected, once the content it replaces agreed to
// go (TiskrelLeaveGuard::mayReplace: by default all that stands beside the
// tabs in their parent).
class TiskrelSectionTabs : public TiskrelPublisher {
    Q_OBJECT
public:
    TiskrelSectionTabs(const QList<TiskrelSectionTab>& tabs, int selectedIndex, std::function<void(int)> onSelected,
                       QWidget* parent = nullptr);
    ~TiskrelSectionTabs() override;

    void setTabs(const QList<TiskrelSectionTab>& tabs);
    void setSelectedIndex(int index);
    void setOnSelected(std::function<void(int)> onSelected);
    // The content a choice replaces, asked before onSelected is called.
    void setContent(QWidget* content) { _content = content; }

    QList<TiskrelSectionTab> tabs() const { return _tabs; }
    int selectedIndex() const { return _selected; }
    // The own bar (null or hidden inside a space).
    QWidget* bar() const { return _bar; }
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void build() override;

private:
    void _rebuildButtons();
    void _refreshSelection();
    std::shared_ptr<const TiskrelSectionsSlot> _value() const;
    void _choose(int index);

    QList<TiskrelSectionTab> _tabs;
    int _selected;
    std::function<void(int)> _onSelected;
    QPointer<QWidget> _content;

    QWidget* _bar;
    QScrollArea* _scroll;
    TiskrelSidewaysScroll* _sideways;
    QWidget* _row;
    QHBoxLayout* _rowLayout;
    QList<QPushButton*> _buttons;
};

// A tab button: checked when selected, but a tap never changes that by itself.
class TiskrelSectionTabButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void nextCheckState() override {}
};
