/*
 * Shows sections and their group headings in one drop-down whose selection belongs to the owner.
 * The stored groups, tabs and selected index are the source, and _fill rebuilds the whole model
 * from them after each change. A user's pick reaches _choose, which puts the old entry back and
 * then reports the new index; the display moves only when the owner calls setSelectedIndex.
 */
#include "core/widgets/settings_section_picker.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Set on heading rows only, whereas the index role below is set on section rows only, so a row's
// kind shows in which role holds a value.
constexpr int kSettingsHeadingRole = Qt::UserRole + 1;
constexpr int kSettingsIndexRole = Qt::UserRole + 2;

} // namespace

SettingsSectionPicker::SettingsSectionPicker(SettingsGroups groups, QList<TiskrelSectionTab> tabs, int selectedIndex,
                                             std::function<void(int)> onSelected, QWidget* parent)
    : QWidget(parent), _groups(std::move(groups)), _tabs(std::move(tabs)), _selected(selectedIndex), _onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("settings-section-picker-box"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Rubrique des paramètres"), this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    column->addWidget(label);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new TiskrelIconLabel(QStringLiteral("tune"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    _combo = new QComboBox(this);
    _combo->setObjectName(QStringLiteral("settings-section-picker"));
    _combo->setAccessibleName(QStringLiteral("Rubrique des paramètres"));
    _combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The other methods cast the combo's model to QStandardItemModel unchecked, so it must stay of
    // this type and be in place before _fill can run.
    _combo->setModel(new QStandardItemModel(_combo));
    row->addWidget(_combo, 1);
    column->addLayout(row);

    // The activated signal comes from a user's choice, not from setCurrentIndex, so _fill cannot
    // trigger _choose.
    connect(_combo, qOverload<int>(&QComboBox::activated), this, [this](int row) { _choose(row); });
    TiskrelTheme::keepFresh(this, [this] { _fill(); });
}

void SettingsSectionPicker::setSections(SettingsGroups groups, QList<TiskrelSectionTab> tabs)
{
    _groups = std::move(groups);
    _tabs = std::move(tabs);
    _fill();
}

void SettingsSectionPicker::setSelectedIndex(int index)
{
    // The index is not checked against the tabs: one that matches no section leaves the combo with
    // no current entry.
    _selected = index;
    _fill();
}

void SettingsSectionPicker::_fill()
{
    auto* model = static_cast<QStandardItemModel*>(_combo->model());
    // Clearing and refilling moves the combo's current row; blocked, its listeners hear none of
    // these passing changes.
    const QSignalBlocker blocker(_combo);
    model->clear();
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QColor secondary = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
    int selectedRow = -1;
    for (int i = 0; i < _tabs.size(); ++i) {
        // Headings shift the rows, so a row is not a section index. With headings at 0 and 2 and
        // three tabs, the rows are heading, tab 0, tab 1, heading, tab 2: section 2 sits at row 4.
        const auto heading = _groups.constFind(i);
        if (heading != _groups.constEnd()) {
            auto* item = new QStandardItem(heading.value());
            item->setFlags(Qt::NoItemFlags);
            QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700);
            item->setFont(font);
            item->setForeground(secondary);
            item->setData(true, kSettingsHeadingRole);
            model->appendRow(item);
        }
        auto* item = new QStandardItem(_tabs[i].label);
        item->setData(i, kSettingsIndexRole);
        if (!_tabs[i].icon.isEmpty())
            item->setIcon(materialIcon(_tabs[i].icon, 18, c.onSurfaceVariant));
        model->appendRow(item);
        if (i == _selected)
            selectedRow = model->rowCount() - 1;
    }
    _combo->setCurrentIndex(selectedRow);
}

QStringList SettingsSectionPicker::entries() const
{
    QStringList texts;
    auto* model = static_cast<QStandardItemModel*>(_combo->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* item = model->item(row);
        texts.append(item->data(kSettingsHeadingRole).toBool() ? QStringLiteral("# ") + item->text() : item->text());
    }
    return texts;
}

void SettingsSectionPicker::_choose(int row)
{
    auto* model = static_cast<QStandardItemModel*>(_combo->model());
    const QStandardItem* item = model->item(row);
    const QVariant index = item ? item->data(kSettingsIndexRole) : QVariant();
    // A heading carries no index and a row out of range has no item; both end here, and the refill
    // shows the selected section again.
    if (!index.isValid()) {
        _fill();
        return;
    }
    if (index.toInt() == _selected)
        return;
    // The shown entry stays the selected one until the owner says otherwise.
    const int chosen = index.toInt();
    // The refill deletes the item read above, so it must not be used from here on. The callback
    // comes last, so that a setSelectedIndex made inside it is not undone by this refill.
    _fill();
    if (_onSelected)
        _onSelected(chosen);
}
