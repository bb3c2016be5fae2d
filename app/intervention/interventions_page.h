#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "intervention/intervention_detail_page.h"
#include "intervention/services/interventions_service.h"
#include "intervention/services/prestation_pdf_service.h"
#include "intervention/widgets/intervention_history_views.h"
#include "settings/services/settings_service.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

// Pushes the detail page of the intervention over context; true when that
// page changed the intervention (split or archived), false when left.
QCoro::Task<bool> showInterventionDetail(QWidget* context, qint64 interventionId, InterventionDetailOptions options);
// The detail alone, as the after-sales cards open it; the result is not read.
QCoro::Task<void> openInterventionDetailAlone(QWidget* context, qint64 interventionId);

// The office's history of the company's interventions: one week, Monday to
// Sunday, with each day's count, and the selected day (or the week) as a
// list, an agenda or cards; filters, the detail, the PDFs and merging.
class InterventionsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit InterventionsPage(QWidget* parent = nullptr);
    ~InterventionsPage() override;

    QDate selectedDay() const { return _selected; }
    InterventionView view() const { return _view; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QMap<QString, QList<Json>>& interventionsByDay() const { return _byDay; }
    const QList<Json>& dayList() const { return _dayList; }
    const QList<Json>& companyUsers() const { return _users; }
    QString technicianFilter() const { return _technicianFilter; }
    QString statusFilter() const { return _statusFilter; }
    bool filtersShown() const { return _filtersShown; }
    bool mergeMode() const { return _mergeMode; }
    const QSet<qint64>& selection() const { return _selection; }
    // True while a merge runs (the kit's press), its reload after an
    // unknown outcome included.
    bool isMerging() const;

    // The Monday of the selected day and the seven days from it.
    QDate weekStart() const;
    QList<QDate> days() const;

    // The date picker's bounds.
    static QDate firstPickableDate();
    static QDate lastPickableDate();
    // "prenom nom", else the e-mail, else "Utilisateur".
    static QString userName(const Json& user);
    // "id" as a whole number; 0 when missing or not a number.
    static qint64 itemId(const Json& intervention);

    static const QString kLoadFailure;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _load();
    void _selectDate(QDate day);
    QCoro::Task<void> _pickDate();
    void _setView(InterventionView view);
    void _switchMergeMode();
    void _toggle(const Json& intervention);
    QCoro::Task<void> _merge(WriteHandle write, QList<qint64> ids);
    // After a merge whose answer never came: the list read again, the ticks dropped.
    QCoro::Task<void> _afterUnknownMerge();
    QCoro::Task<void> _openDetail(Json intervention);
    QCoro::Task<void> _openDocuments(Json intervention);
    void _start(QCoro::Task<void> task);

    void _redraw();
    QWidget* _toolbar(int width);
    QWidget* _filters(int width);
    QWidget* _mergeBar();
    QWidget* _results(int width);
    QWidget* _agenda(int width);
    QWidget* _list();
    QWidget* _cards(int width);
    // The width classes the drawing depends on; a resize across one redraws.
    int _widthClass(int width) const;

    InterventionsService _service;
    SettingsService _settingsService;
    PrestationPdfService _pdfService;

    QDate _selected;
    InterventionView _view = InterventionView::list;
    bool _filtersShown = false;
    QMap<QString, QList<Json>> _byDay;
    QList<Json> _dayList;
    QString _technicianFilter;
    QString _statusFilter;
    bool _loading = true;
    std::optional<QString> _error;
    QList<Json> _users;
    bool _mergeMode = false;
    QSet<qint64> _selection;
    quint64 _loadCounter = 0;

    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    int _drawnClass = -1;
};
