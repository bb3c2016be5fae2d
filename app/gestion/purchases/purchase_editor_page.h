#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/services/workspace_service.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;
class TiskrelNotice;
class TiskrelSaveBar;

// Creates a supplier purchase order or edits one: supplier and references,
// order and delivery, billing mode and the ordered articles (each may be
// linked to a catalogue product). Closes with the saved order.
class PurchaseEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    PurchaseEditorPage(std::optional<Json> order, WorkspaceService workspace, QWidget* parent = nullptr);
    ~PurchaseEditorPage() override;

    // The header fields' keys, in display order.
    static const QList<QPair<const char*, QString>>& headerFields();

    QLineEdit* headerField(const QString& key) const;
    int lineCount() const { return int(_lines.size()); }
    QLineEdit* lineField(int line, const QString& key) const;
    QString mode() const { return _mode; }
    void setMode(const QString& mode);
    void addLine();
    void removeLine(int line);
    bool isSaving() const;
    const std::optional<QString>& error() const { return _error; }

    // Shows every field's message; true when all pass.
    bool validate();
    // What a save sends.
    Json body() const;
    QString summary() const;
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Line;

    PressOptions _saveOptions();
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _pickDate(QString key);
    QCoro::Task<void> _pickProduct(Line* line);
    void _buildLine(Line* line);
    void _renumber();
    void _refresh();

    std::optional<Json> _order;
    WorkspaceService _workspace;
    QString _mode;
    std::optional<QString> _error;

    QHash<QString, QLineEdit*> _header;
    // The two dates as the server reads them (ISO), while their fields show them in French.
    QHash<QString, QString> _isoDates;
    QHash<QLineEdit*, TiskrelDecoratedField*> _decorated;
    QList<std::shared_ptr<Line>> _lines;
    QComboBox* _modeBox;
    QWidget* _regieNotice;
    QProgressBar* _busy;
    TiskrelNotice* _notice = nullptr;
    QVBoxLayout* _noticeBox;
    QVBoxLayout* _linesBox;
    QPushButton* _addLine;
    TiskrelSaveBar* _saveBar;
};
