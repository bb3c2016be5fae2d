#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/interventions_service.h"
#include "intervention/services/prestation_pdf_service.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// What the history hands a detail page: its own client, the users' names by
// keycloak id, and the documents of that intervention. All may be absent.
struct InterventionDetailOptions {
    std::optional<InterventionsService> service;
    QMap<QString, QString> userNames;
    std::function<void()> onDocuments;
};

// One travel segment as the page shows it.
struct InterventionTravelLine {
    QString label;
    QString value;
};

// What the page shows of a loaded detail, read once when the load ends, so
// that a value of the wrong kind fails the load instead of the drawing.
struct InterventionDetailView {
    PrestationDetailData task;
    std::optional<qint64> detailId; // "detail_id" when it is a number
    QString statusCode;
    qint64 plannedMinutes = 0; // "schedule"."duration_minutes", whole part
    bool ended = false;        // "schedule"."ended_at" is not empty
    QList<Json> presentations;
    QList<InterventionTravelLine> travel;
    std::optional<QString> validatedAt; // shown as "Validée le"
    std::optional<QString> validator;   // shown as "Auteur de la validation"
};

namespace intervention_detail {

// The value written as text and read as a number; 0 when it does not read.
double _number(const Json& value);
// Whole minutes (halves away from zero) as "1 h 05 min".
QString _minutes(const Json& value);
// The fallback when null or blank, "Oui"/"Non" for a boolean, else the text.
QString _value(const Json& value, const QString& fallback = QStringLiteral("—"));
// "14/03/2025 à 09:05" in local time, else _value of it.
QString _dateTime(const Json& value);
Json _map(const Json& value);
QList<Json> _maps(const Json& value);

// The detail as the page shows it; throws on a value of the wrong kind.
InterventionDetailView readDetail(const Json& detail, const QMap<QString, QString>& userNames);
// No action at all on an archived, merged or split intervention.
bool hasActions(const InterventionDetailView& view);
// Not completed, ended, and planned for 2 minutes or more.
bool canSplit(const InterventionDetailView& view);

// A part of the split as typed: its trimmed text as a whole number; 0 when
// it is not one or is too large for one.
qint64 splitPart(const QString& text);
// Every part above 0 and their sum the duration.
bool splitValid(const QList<qint64>& parts, qint64 duration);

} // namespace intervention_detail

// One intervention, one task at a time: the task read only, its travel and
// its validation; the task sheet, the review screen, the documents, and the
// split and archive actions, which close the page with true.
class InterventionDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit InterventionDetailPage(qint64 interventionId, InterventionDetailOptions options = {}, QWidget* parent = nullptr);
    ~InterventionDetailPage() override;

    qint64 interventionId() const { return _interventionId; }
    qint64 taskIndex() const { return _taskIndex; }
    bool isLoading() const { return _loading; }
    // None while a load runs or after a failed one.
    const std::optional<InterventionDetailView>& detail() const { return _detail; }
    const QList<Json>& tasks() const { return _tasks; }
    bool isOpeningPdf() const { return _pdfBusy; }
    bool isWide() const { return _wide; }

    void _selectTask(qint64 index);

    static constexpr int kWideFrom = 1200;
    static constexpr int kCardsFrom = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _load(qint64 index);
    QCoro::Task<void> _pdf();
    QCoro::Task<void> _archive();
    QCoro::Task<void> _split(qint64 duration);
    void _start(QCoro::Task<void> task);
    void _openPrestation();

    void _layout();
    void _redrawBar();
    void _redrawPicker();
    void _redrawSections();
    QWidget* _taskPicker(bool vertical, int width);
    QWidget* _section(const QString& key, const QString& title, const QList<QWidget*>& children);

    qint64 _interventionId;
    InterventionDetailOptions _options;
    InterventionsService _service;
    PrestationPdfService _pdfService;
    qint64 _taskIndex = 0;
    bool _loading = true;
    std::optional<InterventionDetailView> _detail;
    QList<Json> _tasks;
    bool _pdfBusy = false;
    quint64 _loadCounter = 0;
    bool _wide = false;
    bool _pickerCards = false;

    QWidget* _root = nullptr;
    QWidget* _side = nullptr;
    QScrollArea* _main = nullptr;
    QVBoxLayout* _mainColumn = nullptr;
    QPointer<QWidget> _bar;
    QPointer<QWidget> _picker;
    QPointer<QWidget> _sections;
    QPointer<QWidget> _sidePicker;
};

// The body of the split dialog: two parts to begin with, up to ten, each
// above 0 and together the planned duration. "Scinder" sends the minutes
// through send and closes its route with them once sent. Its buttons go to
// the dialog's action row.
class _SplitDialog : public QWidget {
    Q_OBJECT
public:
    using Send = WriteStep<QCoro::Task<void>(QList<qint64> minutes)>;
    explicit _SplitDialog(qint64 duration, Send send = {}, QWidget* parent = nullptr);
    ~_SplitDialog() override;

    QList<qint64> parts() const;
    bool isValid() const;
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* confirmButton() const { return _confirm; }

    // Opens the dialog; the minutes of the parts, or none when cancelled.
    static QCoro::Task<std::optional<QList<qint64>>> ask(QWidget* context, qint64 duration, Send send);

private:
    void _rebuild();
    void _refreshTotal();

    qint64 _duration;
    Send _send;
    QStringList _texts;
    QWidget* _rowsHolder = nullptr;
    QLabel* _total = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _confirm = nullptr;
};

// The body of the archive dialog: the optional reason. "Archiver" sends the
// reason as typed through send and closes its route with it once sent.
class _ArchiveDialog : public QWidget {
    Q_OBJECT
public:
    using Send = WriteStep<QCoro::Task<void>(QString reason)>;
    explicit _ArchiveDialog(Send send = {}, QWidget* parent = nullptr);
    ~_ArchiveDialog() override;

    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* confirmButton() const { return _confirm; }

    static QCoro::Task<std::optional<QString>> ask(QWidget* context, Send send);

private:
    Send _send;
    QLineEdit* _reason;
    QPushButton* _cancel;
    QPushButton* _confirm;
};
