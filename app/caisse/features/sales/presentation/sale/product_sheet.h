#pragma once

#include "core/widgets/busy_action.h"

#include "core/utils/json.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A stock quantity as the panel writes it: whole without decimals, else two
// with the decimal comma ("10,50"), thousands grouped.
QString sheetQuantityText(double quantity);
// What a stock correction says: "Stock corrigé (+2).", "Le stock était déjà juste.".
QString stockCorrectionMessage(double delta);

// The allergens, sections and texts the server keeps for a product.
class ProductSheetDetails : public QWidget {
    Q_OBJECT
public:
    ProductSheetDetails(CaisseApi& api, QString productUuid, bool hideDescriptionTexts, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _load();
    void _show();

    CaisseApi& _api;
    QString _productUuid;
    bool _hideDescriptionTexts;
    std::optional<Json> _data;
    std::optional<QString> _error;
    QVBoxLayout* _column;
};

// What the store holds of a product, with the inline correction for a seller who may adjust it.
class ProductStockPanel : public QWidget {
    Q_OBJECT
public:
    ProductStockPanel(CaisseApi& api, QString productUuid, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _save(WriteHandle write);
    void _show();
    // The count's press, from its button or Enter: one action, whose
    // running the panel draws (the panel redraws as it starts and ends).
    PressOptions _saveOptions();
    static inline const QString kSaveKey = QStringLiteral("save");

    CaisseApi& _api;
    QString _productUuid;
    std::optional<Json> _data;
    std::optional<QString> _error;
    bool _editing = false;
    // "Annuler" waits for the count, not only "Enregistrer".
    QString _reason = QStringLiteral("Comptage");
    QString _count;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

// The product's sheet alone: its name, the subtitle, the details; "Ajouter"
// closes the dialog, then calls add.
QCoro::Task<void> showProductSheetDialog(QWidget* context, CaisseApi& api, QString productName, std::function<void()> add,
                                         QString subtitle, QString productUuid);
