#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "devis/services/devis_service.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>

#include <functional>
#include <optional>

class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// One site survey: its summary, notes and rooms, and the actions that move
// it on (the office preparation, duplication, the quote once it is ready for
// pricing, the photovoltaic design of a photovoltaic survey).
class ReleveDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit ReleveDetailPage(QString surveyId, std::optional<DevisService> service = std::nullopt,
                              std::optional<GestionService> gestion = std::nullopt, QWidget* parent = nullptr);

    const QString& surveyId() const { return _surveyId; }
    // True while a quote, a copy or the design runs from its button.
    bool isBusy() const;
    const Json& survey() const { return _survey; }

    // The rule a quote is made under: the first whose rate reads exactly 21,
    // else the first; none for an empty list.
    static std::optional<Json> chooseTaxRule(const QList<Json>& rules);
    // "3 équipements · Options".
    static QString roomSubtitle(const Json& room);
    static QString roomTitle(const Json& room);

    void _reload();
    QCoro::Task<void> _openOffice();
    QCoro::Task<void> _openPvDesign();
    QCoro::Task<void> _duplicate(WriteHandle write);
    QCoro::Task<void> _createQuote(WriteHandle write);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _showQuote(QString number);
    void _draw();
    QWidget* _summary();
    QWidget* _room(const Json& room);
    void _replaceBy(QWidget* copy);

    QString _surveyId;
    DevisService _service;
    GestionService _gestion;
    Json _survey = Json::object();
    bool _started = false;
    int _request = 0;

    QStackedLayout* _stack = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _error = nullptr;
    QWidget* _content = nullptr;
};
