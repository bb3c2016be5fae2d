#pragma once

#include "settings/services/gestion_settings_service.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class SettingsFieldEditor;

struct LegalMention {
    const char* key;
    QString title;
    QString hint;
    QString icon;
};

// The legal texts printed on business documents, beside a preview of the
// bottom of an invoice. Keys: "legal-loading", "legal-error",
// "settings-field-<mention key>", "legal-save", "legal-footer".
class LegalMentionsEditor : public SettingsLoadPanel {
    Q_OBJECT
public:
    explicit LegalMentionsEditor(BusinessSettingsService service, QWidget* parent = nullptr);

    static const QList<LegalMention>& mentions();

    QCoro::Task<void> _load() override;
    QCoro::Task<void> _save(WriteHandle write);
    // The invoice footer: the common mentions, payment terms, VAT and invoice mentions.
    QString _footer() const;
    // The six keys, each trimmed or null when blank.
    Json _body() const;

    bool isLoading() const { return _loading; }
    bool isSaving() const;
    const std::optional<QString>& loadError() const { return _loadError; }
    SettingsFieldEditor* field(const QString& key) const;
    const QString& paymentTermsLabel() const { return _termsLabel; }
    const QString& paymentTermsText() const { return _termsText; }

    static constexpr int kSideBySideFrom = 860;

private:
    void _redraw();

    GestionSettingsService _service;
    bool _loading = true;
    std::optional<QString> _loadError;
    QString _termsLabel;
    QString _termsText;
    // The texts as last loaded or saved: typed work differs from them.

    QList<SettingsFieldEditor*> _fields;
    QLabel* _footerLabel;
    QPushButton* _saveButton;
};
