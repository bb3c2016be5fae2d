#pragma once

#include "core/http/backend_frame.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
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
    bool isBusy() const { return _busy; }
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
    QCoro::Task<Json> office(Json change);
    // A deletion, started unless one runs; then a reload. Failures as toasts.
    QCoro::Task<void> mutate(std::function<QCoro::Task<Json>()> deletion);
    // The generic form, then a reload however it closed.
    QCoro::Task<std::optional<Json>> form(WorkspaceFormLayout layout, WorkspaceFormSave save = {});
    void toast(const std::exception& failure);
    void toast(const QString& text);

    // "Relevé".
    QCoro::Task<void> answer(Json answer);
    QCoro::Task<void> photo();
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
    QCoro::Task<void> _officeSave(Json change);
    // A write of a form, started here (an id the address refuses fails it);
    // its answer is left to the reload.
    QCoro::Task<void> _send(std::function<QCoro::Task<Json>()> write);
    QCoro::Task<void> _finalizeSave();
    QCoro::Task<void> _brandSave(Json values);
    QCoro::Task<void> _uploadPhoto(QString path);
    QCoro::Task<void> _materialFromSearch(Json work);
    QCoro::Task<void> _lineForm(std::function<QCoro::Task<Json>(Json)> write, Json start, bool isNew);
    void _run(QCoro::Task<void> task);
    void _showErrorPage(const QString& text);

    void _draw();
    void _setBusy(bool busy);
    // The labelled button of the tabs: outlined, an icon, off while busy.
    QPushButton* button(const QString& label, std::function<void()> action, const QString& icon = QStringLiteral("edit"),
                        const QString& key = {});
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
    bool _busy = false;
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
