#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "devis/services/devis_service.h"

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelFilterPanel;

// The company's site surveys: searched by title or number and filtered by
// workflow step on "Filtrer"; a row opens the survey, and the list starts
// again from page 1 once that page closes.
class RelevesPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit RelevesPage(std::optional<DevisService> service = std::nullopt, QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    int generation() const { return _generation; }

    static QString countLabel(qint64 total);
    // The client, the type, the survey day and the number, the empty ones left out.
    static QString rowLine(const Json& survey);

    QCoro::Task<void> _open(QString surveyId);
    void _reload();

    static constexpr int kPanelBreak = 700;

protected:
    void fitToWidth() override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _row(const Json& survey, QWidget* parent);
    void _makeList();

    DevisService _service;
    QString _step;
    // What the list of this generation was asked for: typing alone changes nothing.
    QString _appliedQuery;
    QString _appliedStep;
    int _generation = 0;

    QLineEdit* _search = nullptr;
    QComboBox* _stepBox = nullptr;
    QPushButton* _apply = nullptr;
    QVBoxLayout* _column = nullptr;
    PagedList* _list = nullptr;
};
