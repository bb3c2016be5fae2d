#pragma once

#include "core/ui/host_slots.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;

// Group headings of a section list: a heading applies from the index that is
// its key up to the next key.
using SettingsGroups = QMap<int, QString>;

// The compact section drop-down, "Rubrique des paramètres" (key
// "settings-section-picker"): each group heading as an entry that cannot be
// chosen, then the sections. Choosing another section than the selected one
// calls onSelected; the selection itself only changes from outside.
class SettingsSectionPicker : public QWidget {
    Q_OBJECT
public:
    SettingsSectionPicker(SettingsGroups groups, QList<TiskrelSectionTab> tabs, int selectedIndex,
                          std::function<void(int)> onSelected, QWidget* parent = nullptr);

    void setSections(SettingsGroups groups, QList<TiskrelSectionTab> tabs);
    void setSelectedIndex(int index);
    void setOnSelected(std::function<void(int)> onSelected) { _onSelected = std::move(onSelected); }

    int selectedIndex() const { return _selected; }
    QComboBox* comboBox() const { return _combo; }
    // The entries as shown, headings included ("# " before a heading), for tests.
    QStringList entries() const;

    // Picks the entry at that row as the user would.
    void _choose(int row);

private:
    void _fill();

    SettingsGroups _groups;
    QList<TiskrelSectionTab> _tabs;
    int _selected;
    std::function<void(int)> _onSelected;
    QComboBox* _combo;
};
