#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// The tone of a status: pending ("draft", "pending", "paused"), negative
// ("cancelled", "refused", "returned"), standard for every other code.
enum class GestionStatusTone { pending, negative, standard };

GestionStatusTone gestionStatusTone(const QString& status);

struct GestionStatusColors {
    QColor background;
    QColor text;
};
// pending: the tertiary container; negative: the error container (the error
// colour when the scheme has none); standard: the primary container (the
// primary colour when the scheme has none).
GestionStatusColors gestionStatusColors(GestionStatusTone tone, const TiskrelColors& colors = TiskrelTheme::colors());

// The status pill: the label given, else the kit's label of the code
// (core/utils/status_labels.h), else the code, else "—"; its colours follow
// the status's tone.
class GestionStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit GestionStatusChip(const QString& status, std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);

    QString status() const { return _status; }
    QString text() const { return _text; }
    GestionStatusTone tone() const { return gestionStatusTone(_status); }
    GestionStatusColors colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kPaddingX = 10;
    static constexpr int kPaddingY = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _status;
    QString _text;
};
