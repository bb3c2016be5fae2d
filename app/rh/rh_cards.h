#pragma once

#include "core/widgets/detail_kit.h"
#include "rh/rh_blocks.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The pieces the HR review and payroll screens share: cards of a title, a
// subtitle and trailing controls, icon buttons, status drop-downs, section
// titles, and the press that stays disabled while its request runs.

struct RhLineCard {
    QFrame* card;
    QLabel* title;
    QLabel* subtitle;
    QHBoxLayout* trailing;
};
// A card keyed key; its title and subtitle keyed key + "-title" / "-subtitle".
// The leading icon is left out when empty.
RhLineCard rhLineCard(const QString& key, const QString& title, const QString& subtitle, const QString& icon = {},
                      DetailTone iconTone = DetailTone::primary);

enum class RhIconTone { primary, danger, success };
QToolButton* rhToneButton(const QString& key, const QString& tooltip, const QString& icon, RhIconTone tone = RhIconTone::primary);
// A filled or outlined button with an icon.
class QPushButton;
QPushButton* rhButton(const QString& key, const QString& text, const QString& icon, bool filled = false);

// A drop-down of (value, label) pairs showing current; chosen runs with the
// value picked by the user.
QComboBox* rhStatusChoice(const QString& key, const QList<std::pair<QString, QString>>& entries, const QString& current,
                          std::function<void(const QString&)> chosen);

QLabel* rhSectionTitle(const QString& text, const QString& key);

