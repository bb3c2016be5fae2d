#pragma once

#include "emplacement/models/emplacement_models.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// One chip: its colour filled in when chosen, outlined otherwise.
class EmplacementChip : public QAbstractButton {
    Q_OBJECT
public:
    EmplacementChip(const QString& label, const QColor& color, bool chosen, QWidget* parent = nullptr);

    bool isChosen() const { return _chosen; }
    void setChosen(bool chosen);
    QColor color() const { return _color; }
    QSize sizeHint() const override;

    static constexpr int kRadius = 16;
    static constexpr int kChangeMs = 180;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    bool _chosen;
    double _fill; // 0 unchosen .. 1 chosen, moved by the animation
    QVariantAnimation* _change;
};

// "Tous" then one chip per technician; a tap calls back with the chip's
// technician (none for "Tous"), the chosen chip too.
class EmplacementUserSelector : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(std::optional<int>)>;
    EmplacementUserSelector(QList<EmplacementUser> users, std::optional<int> selectedId, Choose onSelect, QWidget* parent = nullptr);

    void setSelectedId(std::optional<int> id);
    std::optional<int> selectedId() const { return _selectedId; }

private:
    EmplacementChip* _chip(const QString& label, const QColor& color, std::optional<int> id);

    QList<EmplacementUser> _users;
    std::optional<int> _selectedId;
    Choose _onSelect;
    QList<QPair<std::optional<int>, EmplacementChip*>> _chips;
};
