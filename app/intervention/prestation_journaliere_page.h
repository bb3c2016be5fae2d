#pragma once

#include "clients/services/client_picker_item.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/prestation_archive_service.h"
#include "intervention/services/prestation_journaliere_service.h"
#include "intervention/services/prestation_pdf_service.h"
#include "intervention/services/prestation_validation_service.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ErrorView;
class FocusRoute;
class PrestationLeftPanel;
class PrestationRightPanel;
class QLabel;
class QStackedWidget;
class QTimer;

// One tick of the archive countdown.
inline Tunable kArchiveCountdownTick{std::chrono::seconds(1)};

// The archive confirmation: 3, 2, 1, then yes on its own. "Annuler" and a
// tap outside answer no.
class ValidateCountdownDialog : public QWidget {
    Q_OBJECT
public:
    explicit ValidateCountdownDialog(FocusRoute* route, QWidget* parent = nullptr);

    int count() const { return _count; }
    QList<QWidget*> actions() const { return _actions; }
    // Yes once the count has run out; none when dismissed.
    static QCoro::Task<bool> ask(QWidget* context);

    void _tick();
    void _close(bool answer);

private:
    QPointer<FocusRoute> _route;
    QTimer* _timer;
    QLabel* _figure;
    QList<QWidget*> _actions;
    int _count = 3;
    bool _closed = false;
};

// The office screen on which the technicians' service sheets are reviewed
// and validated: their days on the left, one task on the right.
class PrestationJournalierePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit PrestationJournalierePage(std::optional<qint64> initialDetailId = std::nullopt, QWidget* parent = nullptr);
    ~PrestationJournalierePage() override;

    // The state, for the panels and for tests.
    const QList<TechnicianDayData>& technicians() const { return _technicians; }
    bool loadingTechnicians() const { return _loadingTechnicians; }
    const std::optional<QString>& techniciansError() const { return _techniciansError; }
    int selectedTechIndex() const { return _selectedTechIndex; }
    bool detailLoading() const { return _detailLoading; }
    const std::optional<QString>& detailError() const { return _detailError; }
    const std::optional<PrestationDetailData>& detail() const { return _detail; }
    const std::optional<qint64>& selectedDetailId() const { return _selectedDetailId; }
    const std::optional<ClientPickerItem>& chosenClient() const { return _chosenClient; }
    const std::optional<InterventionValidationData>& validationData() const { return _validationData; }
    const std::optional<qint64>& initialDetailId() const { return _initialDetailId; }
    // The selected day; none when there are no days.
    const TechnicianDayData* selectedTech();
    const QString& subtitle() const { return _subtitle; }
    PrestationLeftPanel* leftPanel() const { return _left; }
    PrestationRightPanel* rightPanel() const { return _right; }

    QCoro::Task<void> _loadTechnicians();
    // The refresh the user asks for: the task shown is asked about first.
    QCoro::Task<void> _refreshAsked();
    QCoro::Task<void> _applyInitialSelection();
    QCoro::Task<void> _autoLoadFirstDetail();
    QCoro::Task<void> _loadDetail(qint64 taskId);
    void _selectTech(int index);
    QCoro::Task<void> _retrySelectedDetail();
    QCoro::Task<void> _validateSelectedIntervention(WriteHandle write);
    QCoro::Task<void> _archiveSelectedIntervention(WriteHandle write);
    QCoro::Task<void> _shareSelectedPdf();

private:
    void _redraw();
    void _clearDetail();

    PrestationJournaliereService _journaliere;
    PrestationDetailService _details;
    PrestationArchiveService _archive;
    PrestationValidationService _validation;
    PrestationPdfService _pdf;
    std::optional<qint64> _initialDetailId;
    std::optional<ClientPickerItem> _chosenClient;
    std::optional<InterventionValidationData> _validationData;
    QList<TechnicianDayData> _technicians;
    bool _loadingTechnicians = true;
    std::optional<QString> _techniciansError;
    int _selectedTechIndex = 0;
    bool _detailLoading = false;
    std::optional<QString> _detailError;
    std::optional<PrestationDetailData> _detail;
    std::optional<qint64> _selectedDetailId;
    // Loads overlap: only the answer of the latest one counts.
    quint64 _techniciansSerial = 0;
    quint64 _detailSerial = 0;
    QString _subtitle;

    QStackedWidget* _stack;
    QWidget* _loadingPane;
    ErrorView* _errorPane;
    QWidget* _emptyPane;
    QWidget* _row;
    PrestationLeftPanel* _left;
    PrestationRightPanel* _right;
};
