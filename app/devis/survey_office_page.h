#pragma once

#include "core/http/backend_frame.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/workspace_form.h"
#include "devis/services/survey_office_service.h"
#include "gestion/services/workspace_service.h"

#include <QList>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class PvDesignPage;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QHBoxLayout;

// The office's workbench for one survey: its information, answers and
// photos ("Relevé"), its rooms, works and equipment ("Préparation"), the
// pricing of each work ("Chiffrage") and, for a photovoltaic survey, the
// design wizard. Every request goes through the one workspace client it is
// given; the server decides every value, the page shows and sends.
class SurveyOfficePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SurveyOfficePage(QString surveyId, WorkspaceService api, QWidget* parent = nullptr);
    ~SurveyOfficePage() override;

    const QString& surveyId() const { return _surveyId; }
    const std::optional<Json>& survey() const { return _survey; }
    const Json& capabilities() const { return _capabilities; }
    const Json& totals() const { return _totals; }
    const std::optional<Json>& preparation() const { return _preparation; }
    const std::optional<Json>& references() const { return _references; }
    const std::optional<QString>& error() const { return _error; }
    // A deletion being written.
    bool isBusy() const;
    // The tabs, "survey-office-tab-0" onwards: "Relevé", "Préparation",
    // "Chiffrage", and "Photovoltaïque" for a photovoltaic survey.
    int tabCount() const;
    QString tabText(int index) const;
    int currentTab() const { return _tab; }
    void setTab(int index);
    PvDesignPage* pvDesign() const;

    bool editable() const;
    bool pricingAllowed() const;
    bool photovoltaic() const;
    // The objects of a list; anything else is skipped, a missing list is empty.
    static QList<Json> maps(const Json& value);

    // The workspace, then the preparation while editable, taken in one step
    // when this load is still the latest started.
    QCoro::Task<void> load();
    // "Actualiser": the references forgotten, a load started.
    void refresh();
    // The office save: {"title": current title} with the change over it; a
    // reload on success; the decoded answer.
    QCoro::Task<Json> office(WriteHandle write, Json change);
    // A deletion, then a reload; a refusal as a toast, a lost answer the
    // press's (which reads the page again before any deletion is offered).
    QCoro::Task<void> mutate(WriteHandle write, WriteStep<QCoro::Task<Json>()> deletion);
    // The generic form, then a reload however it closed.
    QCoro::Task<std::optional<Json>> form(WorkspaceFormLayout layout, WorkspaceFormSave save = {});
    void toast(const std::exception& failure);
    void toast(const QString& text);

    // "Relevé".
    QCoro::Task<void> answer(Json answer);
    QCoro::Task<void> photo(WriteHandle write);
    QCoro::Task<void> showPhoto(Json photo);
    QCoro::Task<void> caption(Json photo);
    QCoro::Task<void> notes();
    QCoro::Task<void> finalize();
    QCoro::Task<void> pdf();

    // "Préparation".
    QCoro::Task<void> room(std::optional<Json> existing);
    QCoro::Task<void> work(Json room, std::optional<Json> existing);
    QCoro::Task<void> equipment(Json room);
    QCoro::Task<void> brand();

    // "Chiffrage".
    QCoro::Task<Json> refs();
    QCoro::Task<void> material(Json work, std::optional<Json> line, bool search);
    QCoro::Task<void> labour(Json work);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The workspace read's failure text, when it failed.
    QCoro::Task<std::optional<QString>> _loadTask();
    QCoro::Task<void> _officeSave(WriteHandle write, Json change);
    // A write of a form, started here with the form's handle (an id the
    // address refuses fails it); its answer is left to the reload.
    QCoro::Task<void> _send(WriteHandle write, WriteStep<QCoro::Task<Json>()> step);
    QCoro::Task<void> _finalizeSave(WriteHandle write);
    QCoro::Task<void> _brandSave(WriteHandle write, Json values);
    QCoro::Task<void> _materialFromSearch(Json work);
    QCoro::Task<void> _lineForm(WriteStep<QCoro::Task<Json>(Json)> write, Json start, bool isNew);
    void _showErrorPage(const QString& text);

    void _draw();
    // The bar, the labelled buttons and "Actualiser" as the deletions stand.
    void _drawBusy();
    // The deletions: one action, never two at once.
    static QString _writeKey() { return QStringLiteral("survey-office-write"); }
    // A row's delete control, a press of the deletions' action.
    void _wireDeletion(QPushButton* remove, WriteStep<QCoro::Task<Json>()> deletion);
    // The labelled button of the tabs: outlined, an icon, off while a
    // deletion runs. It opens a form or a dialog, whose save is the kit's.
    QPushButton* button(const QString& label, std::function<QCoro::Task<void>()> open, const QString& icon = QStringLiteral("edit"),
                        const QString& key = {});
    // The same for a control that writes itself: the kit's press.
    QPushButton* button(const QString& label, PressWrite write, const QString& icon, const QString& key);
    // A row's control that opens a form or a dialog.
    void _opens(QPushButton* control, std::function<QCoro::Task<void>()> open);
    QWidget* _releveTab();
    QWidget* _preparationTab();
    QWidget* _pricingTab();
    QScrollArea* _scrolling(QWidget* column, int index);

    QString _surveyId;
    WorkspaceService _api;
    SurveyOfficeService _office;
    std::optional<Json> _survey;
    Json _capabilities = Json::object();
    Json _totals = Json::object();
    std::optional<Json> _preparation;
    std::optional<Json> _references;
    std::optional<QString> _error;
    bool _started = false;
    int _loadsStarted = 0;

    QStackedLayout* _stack = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _failure = nullptr;
    QWidget* _content = nullptr;
    QProgressBar* _busyBar = nullptr;
    QLabel* _errorLine = nullptr;
    QWidget* _tabRow = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QList<QPushButton*> _tabButtons;
    int _tab = 0;
    QStackedWidget* _pages = nullptr;
    QPointer<PvDesignPage> _pv;
    QList<int> _scrollAt;
    QList<QPointer<QPushButton>> _labelled;
};
