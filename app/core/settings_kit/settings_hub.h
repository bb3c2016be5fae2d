#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/settings_kit/settings_workspace.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// One section of a module settings hub. The builder makes the section's
// content anew each time it is shown, so leaving it drops its screen state.
struct SettingsHubSection {
    QString label;
    QString icon;
    std::function<QWidget*()> builder;
    // true: the hub puts the content in a vertical scroll view, centred and
    // at most kMaxWidth wide; false: the content scrolls by itself.
    bool scrollable = true;
};

// The page of a module's settings: a scaffold titled "Paramètres" with the
// hub title as eyebrow, around a workspace of the sections. It keeps the
// section shown while it lives (the first index clamped to the list).
class SettingsHubPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SettingsHubPage(QString hubTitle, QList<SettingsHubSection> sections, int initialIndex = 0, SettingsGroups groups = {},
                    QWidget* parent = nullptr);

    const QString& hubTitle() const { return _hubTitle; }
    const QList<SettingsHubSection>& sections() const { return _sections; }
    const SettingsGroups& groups() const { return _groups; }
    int index() const { return _index; }
    // Null for a hub without sections.
    SettingsWorkspace* workspace() const { return _workspace; }
    // What the selected section's builder made, and the frame around it.
    QWidget* content() const { return _content; }
    QWidget* frame() const { return _frame; }

    void _select(int index);
    // Replaces the sections (rights that arrive late take some away). The
    // section shown stays while its index is still there, its content kept;
    // else the first section is shown.
    void setSections(QList<SettingsHubSection> sections);

    static constexpr int kMaxWidth = 1100;

private:
    QWidget* _build();

    QString _hubTitle;
    QList<SettingsHubSection> _sections;
    SettingsGroups _groups;
    int _index = 0;
    SettingsWorkspace* _workspace = nullptr;
    QPointer<QWidget> _content;
    QPointer<QWidget> _frame;
};

// A section's content centred at most maxWidth wide: in a transparent
// vertical scroll view ("settings-section-frame") with margins 20, 12, 20
// and 28 when scrollable, else with margins 20, 12, 20 and 20 alone.
QWidget* settingsCentredFrame(QWidget* section, bool scrollable, int maxWidth = SettingsHubPage::kMaxWidth);
