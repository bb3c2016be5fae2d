#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/utils/json.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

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
