#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// A label and value row: the label in the muted colour on two fifths of the
// width, the value selectable and semi-bold on three ("—" when it is absent
// or blank). A copyable row with a value adds a copy button.
class ProductInfo : public QWidget {
public:
    ProductInfo(const QString& label, const Json& value, bool copyable = false, QWidget* parent = nullptr);
    ProductInfo(const QString& label, const std::optional<QString>& value, bool copyable = false, QWidget* parent = nullptr);

    QString shownValue() const;
    // The copy button, or null.
    QToolButton* copyButton() const { return _copy; }

private:
    void _copyValue();

    QString _label;
    QString _text;
    QLabel* _value = nullptr;
    QToolButton* _copy = nullptr;
};
