/*
 * Builds the page of a module's settings: a workspace with one tab per section and, in it, the
 * shown section inside a centred frame. _index is the state the methods share: _build reads it to
 * pick the section, so it has to be set first. The constructor and setSections hand a new
 * workspace its first frame; later changes go through setChild, whose callback moves _index, the
 * selected tab and the content together. An empty list gives an empty body and a null workspace.
 */
#include "core/settings_kit/settings_hub.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/leave_guard.h"
#include "core/widgets/column_scroll.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

QWidget* settingsCentredFrame(QWidget* section, bool scrollable, int maxWidth)
{
    section->setMaximumWidth(maxWidth);
    auto* centred = new QWidget();
    auto* row = new QHBoxLayout(centred);
    row->setSpacing(0);
    // Both stretches have factor 0, so they take width only once the section has reached maxWidth:
    // a frame 1500 wide leaves 1460 inside the margins, 1100 for the section and 180 on each side.
    row->addStretch(0);
    row->addWidget(section, 1);
    row->addStretch(0);
    if (!scrollable) {
        centred->setObjectName(QStringLiteral("settings-section-frame"));
        row->setContentsMargins(20, 12, 20, 20);
        return centred;
    }
    row->setContentsMargins(20, 12, 20, 28);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(centred);
    // Takes the spare height, so a short section stays at the top.
    column->addStretch(1);
    auto* scroll = tiskrelColumnScroll(inner, QStringLiteral("settings-section-frame"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea#settings-section-frame { background: transparent; }"));
    return scroll;
}

SettingsHubPage::SettingsHubPage(QString hubTitle, QList<SettingsHubSection> sections, int initialIndex, SettingsGroups groups,
                                 QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Paramètres"), nullptr, parent),
      _hubTitle(std::move(hubTitle)),
      _sections(std::move(sections)),
      _groups(std::move(groups))
{
    setObjectName(QStringLiteral("settings-hub"));
    setEyebrow(_hubTitle);
    setIcon(QStringLiteral("settings"));
    if (_sections.isEmpty()) {
        auto* empty = new QWidget();
        empty->setObjectName(QStringLiteral("settings-hub-empty"));
        setBody(empty);
        return;
    }
    // std::clamp needs a lower bound not above the upper one, hence the return above for an empty
    // list. With three sections, 7 gives 2 and -1 gives 0.
    _index = std::clamp(initialIndex, 0, int(_sections.size()) - 1);
    QList<TiskrelSectionTab> tabs;
    for (const SettingsHubSection& section : _sections)
        tabs.append({section.label, section.icon, {}});
    _workspace = new SettingsWorkspace(_hubTitle, _groups, tabs, _index, [this](int index) { _select(index); }, _build());
    setBody(_workspace);
}

void SettingsHubPage::_select(int index)
{
    if (!_workspace || index < 0 || index >= _sections.size() || index == _index)
        return;
    // Whoever asks for another section, the one shown agrees first: the
    // workspace asks it before it swaps.
    QPointer<SettingsHubPage> self(this);
    _workspace->setChild([self, index]() -> QWidget* {
        self->_index = index;
        self->_workspace->setSelectedIndex(index);
        return self->_build();
    });
}

void SettingsHubPage::setSections(QList<SettingsHubSection> sections)
{
    _sections = std::move(sections);
    if (_sections.isEmpty()) {
        _index = 0;
        // A null workspace makes _select return at once and sends a later non-empty list to the
        // branch that creates a new one.
        _workspace = nullptr;
        auto* empty = new QWidget();
        empty->setObjectName(QStringLiteral("settings-hub-empty"));
        setBody(empty);
        return;
    }
    QList<TiskrelSectionTab> tabs;
    for (const SettingsHubSection& section : _sections)
        tabs.append({section.label, section.icon, {}});
    if (!_workspace) {
        _index = 0;
        _workspace = new SettingsWorkspace(_hubTitle, _groups, tabs, _index, [this](int index) { _select(index); }, _build());
        setBody(_workspace);
        return;
    }
    // Compared by position: with two sections left, _index 1 keeps its content and no builder
    // runs, while _index 3 is gone.
    const bool gone = _index >= _sections.size();
    _workspace->setSections(_groups, tabs);
    if (!gone)
        return;
    // The section shown is no longer offered: the first one takes its
    // place, once what it holds agreed to go.
    QPointer<SettingsHubPage> self(this);
    _workspace->setChild([self]() -> QWidget* {
        self->_index = 0;
        self->_workspace->setSelectedIndex(0);
        return self->_build();
    });
}

QWidget* SettingsHubPage::_build()
{
    const SettingsHubSection& section = _sections[_index];
    QWidget* built = section.builder ? section.builder() : nullptr;
    // A missing builder or a null result still leaves the frame a widget to hold.
    if (!built)
        built = new QWidget();
    _content = built;
    _frame = settingsCentredFrame(new SettingsAppearance(built), section.scrollable);
    return _frame;
}
