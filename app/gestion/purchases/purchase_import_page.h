#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/services/workspace_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TiskrelSaveBar;

// The wait between two looks at a running import job.
inline Tunable kPurchaseImportPoll{std::chrono::seconds(3)};

// Turns a supplier's order file into purchase orders: the backend previews
// the file, the user confirms, and the page follows the background job
// until it ends. At most one look at the job is armed at a time; a new file
// or closing the page cancels it.
class PurchaseImportPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit PurchaseImportPage(WorkspaceService workspace, QWidget* parent = nullptr);
    ~PurchaseImportPage() override;

    const std::optional<Json>& job() const { return _job; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& fileName() const { return _fileName; }
    bool isBusy() const;
    bool pollArmed() const;
    // 1 to 3.
    int step() const;

    void chooseFile();
    void confirm();
    void poll();

    // Section title and subtitle for a job status.
    static QPair<QString, QString> statusTexts(const QString& status);

private:
    PressOptions _previewOptions();
    PressOptions _confirmOptions();
    QCoro::Task<void> _chooseFile(WriteHandle write);
    QCoro::Task<void> _confirm(WriteHandle write);
    // A refusal told above the steps.
    std::function<void(const std::exception&)> _tellRefusal();
    QCoro::Task<void> _poll();
    QString _status() const;
    bool _running() const;
    void _redraw();
    QWidget* _steps() const;
    QWidget* _jobSection() const;
    QWidget* _previewSection() const;

    WorkspaceService _workspace;
    std::optional<Json> _job;
    std::optional<QString> _error;
    std::optional<QString> _fileName;
    QTimer* _pollTimer;
    QString _barKind;

    QVBoxLayout* _column;
    QLabel* _fileLabel;
    QPushButton* _fileButton;
    QProgressBar* _uploading;
    QPointer<QWidget> _stepsShown;
    QPointer<QWidget> _noticeShown;
    QPointer<QWidget> _jobShown;
    QPointer<QWidget> _previewShown;
    QWidget* _fileSection;
    TiskrelSaveBar* _saveBar = nullptr;
};
