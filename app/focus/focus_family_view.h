#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class FocusHomePage;
class TiskrelIconLabel;

// A tile of the phone grids: icon (26) above a label of at most two lines.
// Without a tap action it is unavailable (" · À venir").
class FocusPhoneTile : public QAbstractButton {
    Q_OBJECT
public:
    FocusPhoneTile(const QString& icon, const QString& label, bool available, bool active = false,
                   std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    bool isAvailable() const { return _available; }
    bool isActive() const { return _active; }
    QLabel* label() const { return _label; }

    QSize sizeHint() const override { return {80, 92}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _available;
    bool _active;
    TiskrelIconLabel* _icon;
    QLabel* _label;
};

// Tiles flowing in rows: 4 a row from 320 pixels of width, else 3; each tile
// exactly that fraction of the width; no spacing.
class FocusPhoneGrid : public QWidget {
    Q_OBJECT
public:
    explicit FocusPhoneGrid(const QList<QWidget*>& tiles, QWidget* parent = nullptr);
    static int columnsFor(int width) { return width >= 320 ? 4 : 3; }
};

// The view of one module family: its icon and label on the desktop (the dock
// offers its modules), a grid of its module tiles in the compact form.
class FocusFamilyView : public QWidget {
    Q_OBJECT
public:
    explicit FocusFamilyView(FocusHomePage* shell, QWidget* parent = nullptr);

    // Draws the shell's current family again.
    void refresh();

private:
    QPointer<FocusHomePage> _shell;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    QString _drawn;
};
