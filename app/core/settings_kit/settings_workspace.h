#pragma once

#include "core/ui/host_slots.h"
#include "core/widgets/settings_section_picker.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class TiskrelContentSlot;
class TiskrelSectionTabs;

// One section of the sidebar: its icon and label, tinted when selected.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(const TiskrelSectionTab& tab, bool selected, QWidget* parent = nullptr);
    bool isSelectedRow() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TiskrelSectionTab _tab;
    bool _selected;
};

// The section navigation of a settings page. With no sections it is the
// child alone. Otherwise its section tabs publish the sections to the shell
// (drawn nowhere on the page itself) and, from kWideFrom wide, a 250-wide
// sidebar ("settings-sidebar": title, search, grouped sections) stands beside
// the child; narrower, the section picker stands above it. It never changes
// the selection itself: it calls onSelected and its owner sets it.
class SettingsWorkspace : public QWidget {
    Q_OBJECT
public:
    SettingsWorkspace(QString title, SettingsGroups groups, QList<TiskrelSectionTab> sections, int selectedIndex,
                      std::function<void(int)> onSelected, QWidget* child, QWidget* parent = nullptr);

    void setSections(SettingsGroups groups, QList<TiskrelSectionTab> sections);
    void setSelectedIndex(int index);
    // What `make` builds takes the place of the child shown, which goes,
    // once that child agreed to go (a kit container never drops typed work
    // without asking): `make` runs only then, now or when the user chose
    // "Abandonner", and `then` after the change. False while refused.
    bool setChild(std::function<QWidget*()> make, std::function<void()> then = {});

    QWidget* child() const;
    int selectedIndex() const { return _selected; }
    const QList<TiskrelSectionTab>& sections() const { return _sections; }
    const QString& query() const { return _query; }
    // The indexes the sidebar lists for the query, in order.
    QList<int> matchingSections() const;
    bool isWide() const { return _wide; }
    TiskrelSectionTabs* sectionTabs() const { return _tabs; }
    SettingsSectionPicker* picker() const { return _picker; }
    QWidget* sidebar() const;
    QLineEdit* searchField() const { return _search; }

    // Lower case and trimmed, without the accents of à â ä é è ê ë î ï ô ö ù û ü ç.
    static QString _normalize(const QString& text);
    // The heading over that index: the greatest key from 0 up to it.
    static std::optional<QString> _group(const SettingsGroups& groups, int index);

    static constexpr int kWideFrom = 850;
    static constexpr int kSidebarWidth = 250;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setQuery(const QString& text);
    void _redrawList();
    void _applyWidth(int width);
    void _select(int index);

    QString _title;
    SettingsGroups _groups;
    QList<TiskrelSectionTab> _sections;
    int _selected;
    std::function<void(int)> _onSelected;
    QString _query;
    bool _wide = false;

    QGridLayout* _grid;
    TiskrelSectionTabs* _tabs;
    QWidget* _sidebarHolder;
    QFrame* _sidebar;
    QLineEdit* _search;
    QToolButton* _clear;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QWidget* _pickerHolder;
    SettingsSectionPicker* _picker;
    TiskrelContentSlot* _slot;
};
