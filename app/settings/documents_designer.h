#pragma once

#include "settings/services/gestion_settings_service.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

// How long the preview waits after the last change.
inline Tunable kDocumentPreviewDelay{std::chrono::milliseconds(600)};

// How the management backend prints the company's documents: a template,
// two colours, a font and a logo, with a PDF preview of the unsaved
// choices. Keys: "documents-loading", "documents-error", "documents-template-<key>",
// "documents-primary", "documents-secondary", "documents-font", "documents-logo-state",
// "documents-logo-pick", "documents-logo-remove", "documents-save",
// "documents-type-<type>", "documents-preview-loading", "documents-preview-error",
// "documents-preview-pdf".
class DocumentsDesigner : public SettingsLoadPanel {
    Q_OBJECT
public:
    explicit DocumentsDesigner(BusinessSettingsService service, QWidget* parent = nullptr);

    QCoro::Task<void> _load() override;
    void _applyTemplate(const QString& key);
    // Applies a change, redraws and asks for a preview after the delay.
    void _change(const std::function<void()>& update);
    void _refreshPreview(bool immediate = false);
    void _setDocumentType(const QString& type);
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _pickLogo();
    QCoro::Task<void> _pickColor(bool primary);
    void _removeLogo();
    void _chooseFont(const QString& key);
    // The logo picked from a local file: its bytes and its name.
    void _takeLogo(QByteArray bytes, QString name);

    // The request fields, as text.
    SettingsTextFields _fields() const;
    // A colour text as an opaque colour: first "#" dropped, hexadecimal, low 24 bits; black when not hexadecimal.
    static QColor _parse(const QString& text);

    bool isLoading() const { return _loading; }
    bool isSaving() const;
    const std::optional<QString>& loadError() const { return _loadError; }
    const QString& templateKey() const { return _template; }
    const QString& primary() const { return _primary; }
    const QString& secondary() const { return _secondary; }
    const QString& font() const { return _font; }
    const QString& documentType() const { return _documentType; }
    bool hasLogo() const { return _hasLogo; }
    bool removeLogo() const { return _removeMark; }
    const std::optional<QByteArray>& newLogo() const { return _newLogo; }
    const QString& newLogoName() const { return _newLogoName; }
    const Json& profiles() const { return _profiles; }
    bool isPreviewPending() const { return _previewPending; }
    bool isPreviewScheduled() const;
    // Preview answers received, those of superseded requests included.
    int previewsAnswered() const { return _previewsAnswered; }
    const std::optional<QString>& previewError() const { return _previewError; }
    const QByteArray& previewBytes() const { return _previewBytes; }

    static constexpr int kSideBySideFrom = 900;
    static constexpr int kPreviewHeight = 720;

private:
    QCoro::Task<void> _runPreview(quint64 generation);
    void _redraw();
    void _redrawPreview();
    QWidget* _settingsColumn();

    GestionSettingsService _service;
    Json _templates = Json::object();
    Json _fonts = Json::object();
    Json _profiles = Json::object();
    QString _template;
    QString _primary = QStringLiteral("#1F3A5F");
    QString _secondary = QStringLiteral("#7A8CA5");
    QString _font;
    QString _documentType = QStringLiteral("invoice");
    bool _hasLogo = false;
    bool _removeMark = false;
    std::optional<QByteArray> _newLogo;
    QString _newLogoName = QStringLiteral("logo.png");
    bool _loading = true;
    // The choices as last loaded or saved (fields, and a new logo or not): the user's differ from them until saved.
    std::optional<std::pair<SettingsTextFields, bool>> _stored;
    std::optional<QString> _loadError;

    quint64 _previewGeneration = 0;
    int _previewsAnswered = 0;
    bool _previewPending = false;
    std::optional<QString> _previewError;
    QByteArray _previewBytes;
    QTimer* _previewTimer;

    QVBoxLayout* _settingsHost;
    QPointer<QWidget> _settings;
    QWidget* _typeSwitch;
    QStackedLayout* _previewStack;
    QLabel* _previewErrorLabel;
    QPointer<QWidget> _pdf;
};
