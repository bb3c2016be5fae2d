#pragma once

#include "core/utils/json.h"
#include "settings/business_settings_service.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QPushButton;

// A flat button holding a two-line row, as tall as its lines: the theme's
// button height would clip them. The row's key must be set first.
void gestionSettingsRowHeight(QPushButton* row);

// The VAT rates with the legal mention printed for each (no add button).
class TaxRatesPanel : public QWidget {
    Q_OBJECT
public:
    explicit TaxRatesPanel(BusinessSettingsService service, QWidget* parent = nullptr);

    static QString _subtitle(const Json& rule);
    static Json _mentionBody(const QString& text);
    static constexpr int kMentionLength = 2000;
};

// The quote types, with their order and active flag.
class QuoteTypesPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuoteTypesPanel(BusinessSettingsService service, QWidget* parent = nullptr);

    // The body of a write; none when the name is blank.
    static std::optional<Json> _body(const Json& values);
};
