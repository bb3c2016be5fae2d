#pragma once

#include "communication/services/communication_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CommunicationSectionLoader;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelChoiceChip;
class TiskrelDecoratedField;

// The subtitle of a template card: the default, or the customised versions.
QString communicationTemplateSubtitle(const Json& item);
// The WhatsApp variables as typed: split at ",", trimmed, empty pieces dropped.
QStringList communicationTemplateParameters(const QString& text);

// "Modèles": one card per server template; a tap opens its editor, and the
// list reads again however the editor closes.
class CommunicationTemplatesTab : public QWidget {
    Q_OBJECT
public:
    explicit CommunicationTemplatesTab(CommunicationService service, QWidget* parent = nullptr);

    CommunicationSectionLoader* loader() const { return _loader; }
    QCoro::Task<void> _open(QString key);

private:
    QWidget* _draw(const Json& answer);

    CommunicationService _service;
    CommunicationSectionLoader* _loader;
};

// The company's version of one template for one channel and one locale:
// saved, previewed by the server, tested on a typed recipient, or reset to
// the default. Every action is one press of the page; the selectors stay usable
// meanwhile, an action keeping the choice it started with.
class TemplateEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    TemplateEditorPage(CommunicationService service, QString key, QWidget* parent = nullptr);

    static const QList<QPair<QString, QString>>& channels();
    static const QList<QPair<QString, QString>>& locales();

    void _choose(const QString& channel, const QString& locale);
    QCoro::Task<void> _load();
    void _fill();
    // A press of the form: its failure told under the form too.
    QCoro::Task<void> _toldUnderForm(WriteHandle write, WriteStep<QCoro::Task<void>()> action);
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _showPreview(WriteHandle write);
    QCoro::Task<void> _test();
    QCoro::Task<void> _reset(WriteHandle write);

    Json currentVersion() const;
    QString channel() const { return _channel; }
    QString locale() const { return _locale; }
    bool isBusy() const;
    static constexpr const char* kWriteAction = "template-write";
    QString errorText() const { return _error; }
    const std::optional<Json>& preview() const { return _preview; }

private:
    void _redraw();
    QWidget* _buildForm();
    void _drawPreview();

    CommunicationService _service;
    QString _key;
    std::optional<Json> _template;
    std::optional<Json> _preview;
    QString _previewChannel;
    QString _channel = QStringLiteral("email");
    QString _locale = QStringLiteral("fr");
    QString _error;
    bool _loadFailed = false;

    QWidget* _progress;
    QLabel* _centredError;
    QWidget* _form;
    QList<QPair<QString, TiskrelChoiceChip*>> _channelChips;
    QList<QPair<QString, TiskrelChoiceChip*>> _localeChips;
    QLabel* _heading = nullptr;
    QLabel* _variables = nullptr;
    QLineEdit* _subject = nullptr;
    QPlainTextEdit* _text = nullptr;
    QLineEdit* _whatsappName = nullptr;
    QLineEdit* _whatsappParameters = nullptr;
    TiskrelDecoratedField* _subjectBox = nullptr;
    TiskrelDecoratedField* _textBox = nullptr;
    TiskrelDecoratedField* _whatsappNameBox = nullptr;
    TiskrelDecoratedField* _whatsappParametersBox = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _previewButton = nullptr;
    QPushButton* _testButton = nullptr;
    QPushButton* _resetButton = nullptr;
    QWidget* _previewBox = nullptr;
    QVBoxLayout* _previewColumn = nullptr;
};
