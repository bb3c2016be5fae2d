#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

// A row of two or more segments of which exactly one is chosen (the
// "Catalogue" / "Points de vente" and "HT" / "TTC" switches). A tap on another
// segment chooses it and reports its index; setting the index reports nothing.
class ProductSegments : public QWidget {
public:
    struct Segment {
        QString label;
        QString key;
        QString tooltip{};
    };

    ProductSegments(const QList<Segment>& segments, int selected, std::function<void(int)> onChanged, QWidget* parent = nullptr);

    int selectedIndex() const { return _selected; }
    void setSelectedIndex(int index);
    QPushButton* segment(int index) const { return _buttons.value(index); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();

    QList<QPushButton*> _buttons;
    int _selected;
    std::function<void(int)> _onChanged;
};
