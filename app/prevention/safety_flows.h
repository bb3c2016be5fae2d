#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/after_unknown.h"
#include "prevention/safety_place.h"
#include "prevention/services/safety_service.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SafetyChoice;

// A text field of the safety screens: grows from minLines to maxLines, then scrolls.
class SafetyTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    SafetyTextArea(int minLines, int maxLines, QWidget* parent = nullptr);
    QString text() const { return toPlainText(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void _fit();

    int _minLines;
    int _maxLines;
};

// A labelled text area (the label above, as the kit's fields have it).
QWidget* safetyLabelledArea(const QString& label, SafetyTextArea* area);

// An ordered set of ids: a tick goes last, an untick leaves.
void safetyToggle(QStringList& ticked, const QString& id);

// An id as the flows compare and send it: a number as its decimal text.
QString safetyIdText(const Json& value);

// The pieces of a step: its title in large bold text with an optional line
// under it, a column of items 8 pixels apart, the step's own column, and a
// card on a tone at an opacity.
QWidget* safetyFlowHeading(const QString& title, const QString& line = {});
QVBoxLayout* safetyFlowList();
QWidget* safetyFlowStep(QVBoxLayout*& column);
QFrame* safetyTintCard(const QColor& tone, qreal alpha, const char* key);

// The action of a flow's final request.
inline const QString kSafetyFlowSend = QStringLiteral("safety-flow-send");

// The frame of the guided flows: the step strip, an optional banner, the
// current step scrolling, then the bottom bar (the error box, an optional
// extra button, "Retour" and the main button), which hides while the
// on-screen keyboard crowds the window.
class SafetyFlowFrame : public QWidget {
    Q_OBJECT
public:
    SafetyFlowFrame(QStringList steps, QWidget* parent = nullptr);

    // The steps' contents, in order; the frame takes them.
    void addStep(QWidget* content);
    void setStep(int step);
    int step() const { return _step; }
    // Null: none. The frame takes it.
    void setBanner(QWidget* banner);
    void setExtraButton(QWidget* button);
    void setError(const std::optional<QString>& message);
    // The main button: its label, whether it has an action, busy (a ring, not pressable).
    void setButtons(const QString& mainLabel, bool hasMain, bool hasBack, bool busy);

    QPushButton* mainButton() const { return _main; }
    QPushButton* backButton() const { return _back; }
    QWidget* content(int step) const;

    std::function<void()> onMain;
    std::function<void()> onBack;

private:
    void _drawStrip();

    QStringList _steps;
    int _step = 0;
    QList<QWidget*> _bars;
    QList<QLabel*> _labels;
    QVBoxLayout* _bannerSlot;
    QPointer<QWidget> _banner;
    QStackedWidget* _stack;
    QFrame* _errorBox;
    QLabel* _errorText;
    QVBoxLayout* _extraSlot;
    QPointer<QWidget> _extra;
    QHBoxLayout* _row;
    QPushButton* _back;
    QPushButton* _main;
};

// What the three flows share: the reference lists loaded once when first
// shown (a progress page with the short name, the error pane with
// "Réessayer"), the frame, the step checks of _next and the final request.
// The page closes with the saved record as JSON text.
class SafetyFlowPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    enum class Display { loading, failed, frame };

    ~SafetyFlowPage() override;

    Display display() const { return _display; }
    int step() const { return _step; }
    const std::optional<QString>& errorMessage() const { return _error; }
    // While the final request runs (the kit's press on the main button).
    bool isBusy() const;
    const Json& lists() const { return _lists; }
    SafetyFlowFrame* frame() const { return _frame; }
    // The last failure of the lists, while they show it.
    QString failure() const { return _failure; }

    void _next();
    void _back();

protected:
    SafetyFlowPage(std::shared_ptr<SafetyService> service, QString title, QString shortName, QStringList steps,
                   QString finalLabel, QWidget* parent);

    // Once the lists are there: one content per step.
    virtual QList<QWidget*> _buildSteps() = 0;
    virtual std::optional<QString> _check(int step) const = 0;
    // The final request; it must not touch the page after its first wait.
    virtual QCoro::Task<Json> _send(WriteHandle write) = 0;
    // What an unknown outcome of the final request does: by default the
    // send is not offered again.
    virtual AfterUnknown _unknownSend() const;
    virtual bool _hasMainAction() const { return true; }
    // Before the steps are built (the analysis's prefill).
    virtual void _listsArrived() {}
    // Brings the steps' tiles and parts up to date.
    virtual void _sync() {}
    // What stands in the flow's place once saved when it is the first page
    // of its space; none: it closes as usual.
    virtual QWidget* _followingRoot() { return nullptr; }

    // Frame, buttons, error and the steps' state.
    void _redraw();
    // A send of this page may have been recorded without its answer coming back.
    bool _sendMayBeRecorded() const { return _sendUnseen; }
    void showEvent(QShowEvent* event) override;

    std::shared_ptr<SafetyService> _service;
    Json _lists;

private:
    QCoro::Task<void> _loadLists();
    QCoro::Task<void> _finish(WriteHandle write);
    void _showLoading();

    QString _title;
    QString _shortName;
    QStringList _steps;
    QString _finalLabel;
    Display _display = Display::loading;
    bool _requested = false;
    int _step = 0;
    std::optional<QString> _error;
    bool _sendUnseen = false;
    QString _failure;
    SafetyFlowFrame* _frame = nullptr;
};

// A new site analysis, or one to complete: place, building type,
// structural risks, specific constraints.
class SafetyAnalysisFlowPage : public SafetyFlowPage {
    Q_OBJECT
public:
    // analysis: null for a new one.
    SafetyAnalysisFlowPage(std::shared_ptr<SafetyService> service, Json analysis, SafetyPlaceForm::PositionSource locate,
                           QWidget* parent = nullptr);
    ~SafetyAnalysisFlowPage() override;

    SafetyPlaceController* place() const { return _place; }
    std::optional<QString> buildingType() const { return _building; }
    const QStringList& risks() const { return _risks; }
    const QStringList& constraints() const { return _constraints; }
    // The body saveAnalysis sends.
    Json body() const;

protected:
    QList<QWidget*> _buildSteps() override;
    std::optional<QString> _check(int step) const override;
    QCoro::Task<Json> _send(WriteHandle write) override;
    AfterUnknown _unknownSend() const override;
    void _listsArrived() override;
    void _sync() override;

private:
    void _prefill();

    Json _analysis;
    SafetyPlaceForm::PositionSource _locate;
    SafetyPlaceController* _place;
    SafetyTextArea* _customRisk;
    SafetyTextArea* _customConstraint;
    std::optional<QString> _building;
    QStringList _risks;
    QStringList _constraints;
    bool _prefilled = false;
    QHash<QString, SafetyChoice*> _tiles;
};

// The flow pages, put into the page registry by class name.
void registerSafetyFlowPages();
