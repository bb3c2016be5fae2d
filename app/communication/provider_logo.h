#pragma once

#include <QString>
#include <QWidget>

// The mark of a sending method's provider: Gmail's, in a 4:3 box as wide as
// the size; for any other key nothing, and no room taken.
class ProviderLogo : public QWidget {
    Q_OBJECT
public:
    explicit ProviderLogo(const QString& providerKey, qreal size = 18, QWidget* parent = nullptr);

    bool drawsMark() const { return _key == u"gmail"; }
    QSizeF box() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _key;
    qreal _size;
};
