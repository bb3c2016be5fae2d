#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "prevention/safety_files.h"
#include "prevention/services/safety_service.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class LoadPane;

// How long a thumbnail must be held down to offer its deletion.
inline Tunable kSafetyLongPress{std::chrono::milliseconds(550)};

// A card tinted with tone at 8 %: the icon in the tone, a bold title and the text.
QWidget* safetyTintedCard(const QColor& tone, const QString& icon, const QString& title, const QString& text,
                          QWidget* parent = nullptr);

// "Valide jusqu’au <date>" (valid) when "valid" is true, else "Expirée" (expired).
QWidget* safetyValidity(const Json& record, QWidget* parent = nullptr);
// A field risk's lines: the description, "Action : …" when there is one, then
// the reference, the time and who reported it.
QString safetyRiskText(const Json& risk);
// A field risk as a card in the tone of its decision.
QWidget* safetyRiskCard(const Json& risk, QWidget* parent = nullptr);
// The message alone, "Annuler" and "Supprimer" (error colour, key
// "safety-confirm-delete"); only that answer says yes.
QCoro::Task<bool> safetyDetailConfirm(QWidget* context, QString message);
// The texts of a list's elements, nulls skipped.
QStringList safetyTexts(const Json& value);

// The frame of a safety record's page: the fallback title until the record
// came, then its client and reference; the page's actions once loaded. A
// reload keeps the last record (or the last failure) on screen.
class SafetyDetailShell : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SafetyDetailShell(const QString& fallbackTitle, std::shared_ptr<SafetyService> service, QString id, QWidget* parent = nullptr);

    const Json& record() const { return _record; }
    bool isLoaded() const { return _loaded; }
    // Loads that answered so far.
    int loads() const { return _loads; }
    LoadPane* pane() const { return _pane; }
    std::shared_ptr<SafetyService> service() const { return _service; }

    void _reload();

    // The delete's press: one at a time, whichever control starts it.
    static inline const QString kDeleteKey = QStringLiteral("safety-detail-delete");

protected:
    void showEvent(QShowEvent* event) override;

    virtual QCoro::Task<Json> _fetch() = 0;
    virtual QWidget* _buildBody(const Json& record) = 0;
    virtual QList<TiskrelHeaderAction> _buildActions(const Json& record) = 0;

    // The record's "pdf_url" opened outside the program.
    TiskrelHeaderAction _pdfAction();
    // A press that asks, deletes, and closes the page with true; a failure
    // shows its snack, an unknown outcome reads the record again.
    void _delete(QString what);
    virtual QCoro::Task<void> _remove(WriteHandle write) = 0;

    std::shared_ptr<SafetyService> _service;
    QString _id;

private:
    QCoro::Task<void> _load();

    QString _fallback;
    Json _record;
    bool _loaded = false;
    bool _started = false;
    int _loads = 0;
    LoadPane* _pane;
};

class SafetyAnalysisDetailPage : public SafetyDetailShell {
    Q_OBJECT
public:
    SafetyAnalysisDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent = nullptr);

    // The menu's entries for the loaded record, in order: (value, label).
    QList<QPair<QString, QString>> menuEntries() const;
    QCoro::Task<void> _menu();

protected:
    QCoro::Task<Json> _fetch() override;
    QWidget* _buildBody(const Json& record) override;
    QList<TiskrelHeaderAction> _buildActions(const Json& record) override;
    QCoro::Task<void> _remove(WriteHandle write) override;

private:
    QCoro::Task<void> _openFlow(QString pageClass, QString title);
    QCoro::Task<void> _openLmra(QString id);
};

class SafetyLmraDetailPage : public SafetyDetailShell {
    Q_OBJECT
public:
    SafetyLmraDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent = nullptr);

protected:
    QCoro::Task<Json> _fetch() override;
    QWidget* _buildBody(const Json& record) override;
    QList<TiskrelHeaderAction> _buildActions(const Json& record) override;
    QCoro::Task<void> _remove(WriteHandle write) override;
};

// A 100 × 100 photo: a tap opens it, a long press (or the context click)
// offers to delete it.
class SafetyPhotoTile : public QAbstractButton {
    Q_OBJECT
public:
    SafetyPhotoTile(const Json& photo, QWidget* parent = nullptr);

    QString url() const { return _url; }
    // The picture widget, null when the address was refused.
    QWidget* picture() const { return _picture; }
    QSize sizeHint() const override { return {100, 100}; }

signals:
    void opened();
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString _url;
    QWidget* _picture = nullptr;
    QTimer _hold;
    bool _held = false;
};

// What the decision sheet sends: the chosen code and the comment as typed.
struct SafetyDecisionChoice {
    QString code;
    QString comment;
};

class SafetyIncidentDetailPage : public SafetyDetailShell {
    Q_OBJECT
public:
    SafetyIncidentDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent = nullptr);

    // Where photos come from (the platform's pickers by default).
    void setPhotoPicker(SafetyPhotoPicker picker) { _picker = std::move(picker); }
    // While the kit's press named key runs.
    bool isBusy(const QString& key) const;

    QCoro::Task<void> _confirmReport(WriteHandle write);
    QCoro::Task<void> _decide();
    QCoro::Task<void> _addPhotos(WriteHandle write);
    QCoro::Task<void> _deletePhoto(WriteHandle write, QString photoId);

    // The key of a control that stays disabled while its action runs.
    static inline const QString kConfirmKey = QStringLiteral("safety-incident-confirm");
    static inline const QString kDecideKey = QStringLiteral("safety-incident-decide");
    static inline const QString kPhotoKey = QStringLiteral("safety-incident-add-photo");

protected:
    QCoro::Task<Json> _fetch() override;
    QWidget* _buildBody(const Json& record) override;
    QList<TiskrelHeaderAction> _buildActions(const Json& record) override;
    QCoro::Task<void> _remove(WriteHandle write) override;

private:
    // The decision as the sheet sends it: a refusal throws back into the sheet.
    QCoro::Task<void> _sendDecision(WriteHandle write, SafetyDecisionChoice choice);
    QCoro::Task<void> _menu();

    std::optional<SafetyPhotoPicker> _picker;
};

// The decision sheet: the comment (prefilled) and one button per decision,
// in order. A press sends the chosen code and the comment as typed through
// decide while the sheet stays open; it gives them once they were recorded,
// none when it is closed otherwise.
using SafetyDecide = WriteStep<QCoro::Task<void>(SafetyDecisionChoice choice)>;
QCoro::Task<std::optional<SafetyDecisionChoice>> safetyDecisionSheet(QWidget* context, QString comment,
                                                                     QList<QPair<QString, QString>> decisions, SafetyDecide decide);
