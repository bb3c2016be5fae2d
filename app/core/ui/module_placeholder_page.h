#pragma once

#include <QWidget>

// The page of a module whose screens are not part of this version yet.
class ModulePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    static const QString kMessage;

    explicit ModulePlaceholderPage(const QString& moduleName, QWidget* parent = nullptr);

    QString moduleName() const { return _moduleName; }

private:
    QString _moduleName;
};
