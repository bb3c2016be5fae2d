#pragma once

#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "devis/pv_design_form.h"
#include "devis/services/pv_design_service.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class TiskrelHideWhileTyping;
class TiskrelScreenScaffold;

// The photovoltaic design of one survey in four steps: the roof faces, the
// equipment, the layout, then the server's verdict and the quote. Every
// figure is the server's; the wizard gathers the inputs and shows what comes
// back. Embedded (in the office page), it draws no page frame of its own.
// Every change of state draws the page again from the form; typed texts live
// in the form, so they survive every redraw and move between steps.
class PvDesignPage : public QWidget {
    Q_OBJECT
public:
    explicit PvDesignPage(QString surveyId, std::optional<PvDesignService> service = std::nullopt, bool embedded = false,
                          QWidget* parent = nullptr);

    const QString& surveyId() const { return _surveyId; }
    bool isEmbedded() const { return _embedded; }
    // Loading, or a calculation or a quote being written.
    bool isBusy() const;
    const std::optional<QString>& error() const { return _error; }
    PvDesignForm& form() { return _form; }
    int step() const { return _form.step(); }
    bool _catalogueBlocked() const { return _form.catalogueError().has_value(); }

    void _load();
    void _calculate();
    void _selectModule(std::optional<QString> uuid);
    void _selectInverter(std::optional<QString> uuid);
    void _createQuote();
    void _openQuote(const Json& quote);
    void _goTo(int step);

    // The failure's text, trimmed.
    static QString _message(const std::exception& failure);
    // "07/03/2025 09:05" from the text as written; "—" when it does not read.
    static QString _date(const Json& value);
    // Rounded half away from zero, then " Wc"; "—" when it does not read.
    static QString _watts(const Json& value);
    // Cents as "1234,56 €" (no grouping); "montant à confirmer" when it does not read.
    static QString _moneyMinor(const Json& value);
    // "name · 1234,50 € HT", "name · prix à confirmer" or the name alone.
    static QString _productEntry(const Json& product);

private:
    QCoro::Task<void> _loadTask(int request);
    QCoro::Task<void> _calculateTask(WriteHandle write);
    QCoro::Task<void> _quoteTask(WriteHandle write);
    // What a calculation or a quote whose answer never came left: the
    // stored design and quote read again, the typed texts kept.
    QCoro::Task<void> _readBack();
    // The calculation and the quote are one action: never both at once.
    static QString _writeKey() { return QStringLiteral("pv-write"); }
    PressOptions _calculatePress();
    PressOptions _quotePress();
    void _wireCalculate(QPushButton* button);
    QCoro::Task<void> _openQuoteTask(QWidget* page);

    void _draw();
    void _drawBottomBar();
    QWidget* _body();
    QWidget* _roofStep();
    QWidget* _faceCard(int face);
    // The card's title, badge and warning from the typed texts.
    void _applyFace(QWidget* card, int face);
    void _refreshFace(int face);
    // Every field shown and the verified switch from the form.
    void _refreshFields();
    QWidget* _materialStep();
    QWidget* _layoutStep();
    QWidget* _resultStep();
    QWidget* _resultView(const Json& result);
    QWidget* _quoteSection(const Json& result);
    QWidget* _foldingCard(const QString& key, const QString& title, const QString& subtitle, QWidget* content, bool* open);
    QWidget* _field(const QString& key, const QString& label, const QString& hint = {}, bool numeric = true);
    QWidget* _faceField(int face, const QString& key, const QString& label, const QString& hint, bool numeric);
    QWidget* _productDropdown(const char* group, const QString& label, const std::optional<QString>& current, const QString& emptyLabel,
                              std::function<void(std::optional<QString>)> pick);
    QPushButton* _calculateButton(const QString& text, const QString& key);
    QPushButton* _moveButton(const QString& text, const QString& icon, int step, const QString& key);

    QString _surveyId;
    PvDesignService _service;
    bool _embedded;
    PvDesignForm _form;
    bool _loading = false;
    std::optional<QString> _error;
    int _loads = 0;
    bool _moduleOpen = true;
    bool _inverterOpen = true;

    TiskrelScreenScaffold* _scaffold = nullptr;
    QList<QPushButton*> _chips;
    QProgressBar* _busyBar = nullptr;
    QScrollArea* _scroll = nullptr;
    TiskrelHideWhileTyping* _bottom = nullptr;
    QWidget* _bar = nullptr;
    QHBoxLayout* _barRow = nullptr;
    int _drawnStep = -1;
};
