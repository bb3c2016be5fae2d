#pragma once

#include "clients/models/client_models.h"
#include "clients/services/client_picker_item.h"
#include "intervention/services/complement_follow_up_service.h"
#include "intervention/widgets/prestation_evidence_blocks.h"
#include "intervention/widgets/prestation_right_panel.h"

#include "core/widgets/after_unknown.h"
#include "core/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace prestation {
class EditableValuesBlock;
class MaterialBlock;
class PhotoLoader;
struct PhotoDeletionScope;
} // namespace prestation

// How long the panel takes to scroll to what blocks a validation.
inline Tunable kValidationGateScroll{std::chrono::milliseconds(300)};

// The three buttons at the foot of the task: archive, sheet, validate.
// The three actions as one press of the kit: a press waits for its action,
// a press meanwhile does nothing, and after an unknown outcome readAgain
// runs before any of them is offered again.
class BottomButtons : public QWidget {
    Q_OBJECT
public:
    using Action = WriteStep<QCoro::Task<void>()>;
    BottomButtons(Action onArchive, Action onSharePdf, Action onValidate, AfterUnknown readAgain, QWidget* parent = nullptr);

    bool isBusy() const;
};

// The editable content of the task panel, and its state: the choices the
// office makes, the client, the texts and the billing values of one task.
class RightPanelContent : public QScrollArea {
    Q_OBJECT
public:
    RightPanelContent(PrestationDetailData detail, PrestationPanelActions actions, QWidget* parent = nullptr);
    ~RightPanelContent() override;

    // Another task (another idDetail) sets the state up again; the same one changes nothing.
    void setDetail(const PrestationDetailData& detail);
    void setActions(PrestationPanelActions actions) { _actions = std::move(actions); }

    const PrestationDetailData& detail() const { return _detail; }
    qint64 selectedMetierId() const { return _selectedMetierId; }
    qint64 selectedTypeTravailId() const { return _selectedTypeTravailId; }
    qint64 selectedEncoderDansId() const { return _selectedEncoderDansId; }
    bool savInvoice() const { return _savInvoice; }
    bool savChantier() const { return _savChantier; }
    const std::optional<ClientPickerItem>& pickedClient() const { return _pickedClient; }
    const QString& selectedClientName() const { return _selectedClientName; }
    const QString& selectedClientAddress() const { return _selectedClientAddress; }
    const QString& travailRealise() const { return _travailRealise; }
    const QString& materiel() const { return _materiel; }
    const std::optional<EditableValuesSnapshot>& valuesSnapshot() const { return _valuesSnapshot; }
    const std::optional<MaterialValuesSnapshot>& materialSnapshot() const { return _materialSnapshot; }
    const QSet<QString>& deletedPhotoPaths() const { return _deletedPhotoPaths; }
    int valuesVersion() const { return _valuesVersion; }
    // How many times the column was built again (the billing values' keystrokes never do).
    int columnBuilds() const { return _columnBuilds; }
    QString pricingMode() const;
    bool ratesEditable() const;
    double currentTarifHoraire() const;
    prestation::EditableValuesBlock* valuesBlock() const { return _valuesBlock; }
    prestation::MaterialBlock* materialBlock() const { return _materialBlock; }
    prestation::PhotoLoader* photoLoader() const { return _loader; }

    // The choices of the selection block; each redraws, then emits.
    void setSelectedMetierId(qint64 id);
    void setSelectedTypeTravailId(qint64 id);
    void setSelectedEncoderDansId(qint64 id);
    void setSavInvoice(bool on);
    void setSavChantier(bool on);
    // The encoded texts of the work done and of the material used.
    void setTravailRealise(const QString& text);
    void setMateriel(const QString& text);

    void _initFromDetail();
    QCoro::Task<void> _pickClient();
    QCoro::Task<void> _createClient();
    void _applyClient(const ClientPickerItem& item);
    QCoro::Task<void> _openClientSheet();
    QCoro::Task<void> _validate(WriteHandle write);
    void _emitValidationData();
    // Asks, then deletes the photo for good and hides every path the server removed.
    QCoro::Task<void> _askDeletePhoto(DetailPhoto photo);
    QCoro::Task<void> _deletePhoto(WriteHandle write, DetailPhoto photo);
    // The subjects that need a follow-up before validating, and those still without one.
    QStringList _followUpSubjects() const;
    QStringList _missingSubjects() const;
    bool _followUpsPending() const { return !_missingSubjects().isEmpty(); }
    bool _complementsPending() const { return _missingSubjects().contains(QStringLiteral("complements")); }
    // Follow-ups of the shown intervention: none while not loaded; the error of a failed load.
    const std::optional<QList<ComplementFollowUp>>& followUps() const { return _followUps; }
    const std::optional<QString>& followUpsError() const { return _followUpsError; }
    QCoro::Task<void> _loadFollowUps();
    QCoro::Task<void> _openComplementActions();
    QCoro::Task<void> _openAnswerActions(DetailAssistantAnswer answer);

    // The address a re-read client is applied with: one of two or more is asked for.
    static QCoro::Task<std::optional<ClientAddress>> _chooseAddress(QWidget* context, QList<ClientAddress> addresses,
                                                                    std::optional<qint64> chosenId);

private:
    void _redraw();
    void _replace(QPointer<QWidget>& slot, QWidget* fresh, bool visible = true);
    void _scrollToBlock(QWidget* block);
    void _onValues(const EditableValuesSnapshot& snapshot);
    void _onMaterial(const MaterialValuesSnapshot& snapshot);
    void _redrawSummary();
    void _redrawPhotos();
    void _redrawFollowUps();
    ComplementFollowUpService& _complementService();
    prestation::PhotoDeletionScope _scope();

    PrestationDetailData _detail;
    PrestationPanelActions _actions;
    qint64 _selectedMetierId = 0;
    qint64 _selectedTypeTravailId = 0;
    qint64 _selectedEncoderDansId = 0;
    bool _savInvoice = false;
    bool _savChantier = false;
    std::optional<ClientPickerItem> _pickedClient;
    QString _selectedClientName;
    QString _selectedClientAddress;
    QString _travailRealise;
    QString _materiel;
    std::optional<EditableValuesSnapshot> _valuesSnapshot;
    std::optional<MaterialValuesSnapshot> _materialSnapshot;
    QSet<QString> _deletedPhotoPaths;
    int _valuesVersion = 0;
    int _columnBuilds = 0;
    bool _building = false;
    std::optional<QList<ComplementFollowUp>> _followUps;
    std::optional<QString> _followUpsError;
    int _followUpLoads = 0;
    std::optional<ComplementFollowUpService> _complements;

    QVBoxLayout* _column;
    QPointer<QWidget> _clientSlot;
    QPointer<QWidget> _greySlot;
    QPointer<QWidget> _mergeSlot;
    QPointer<QWidget> _dropdownSlot;
    QPointer<QWidget> _valuesSlot;
    QPointer<QWidget> _workSlot;
    QPointer<QWidget> _materialSlot;
    QPointer<QWidget> _jobSheetSlot;
    QPointer<QWidget> _answersSlot;
    QPointer<QWidget> _complementsSlot;
    QPointer<QWidget> _photosSlot;
    QPointer<QWidget> _supplementarySlot;
    QPointer<QWidget> _summarySlot;
    QPointer<prestation::EditableValuesBlock> _valuesBlock;
    QPointer<prestation::MaterialBlock> _materialBlock;
    QPointer<prestation::PhotoLoader> _loader;
    QPointer<QWidget> _complementsBlock;
    QPointer<QWidget> _answersBlock;
    BottomButtons* _bottom;
};
