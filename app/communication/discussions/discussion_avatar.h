#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A disc with a person's or a discussion's initials. The seed picks the
// colour, the same on every screen; the name gives the letters; the colours
// follow the brightness of the theme around it.
class DiscussionAvatar : public QWidget {
public:
    DiscussionAvatar(QString seed, QString name, qreal radius, QWidget* parent = nullptr);

    // The hue of a seed, in degrees: h = 7, then h = h × 31 + unit over its
    // UTF-16 units, kept on 31 bits; modulo 360.
    static int hue(const QString& seed);
    static QColor discColor(const QString& seed, bool dark);
    static QColor letterColor(const QString& seed, bool dark);

    QString initials() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _seed;
    QString _name;
    qreal _radius;
};
