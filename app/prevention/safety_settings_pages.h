#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class LoadPane;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The page argument that tells the sub-pages opened through the registry
// whether the user may change the settings (bool).
inline const QString kSafetyCanManageArg = QStringLiteral("safetyCanManage");

// A trimmed whole number above 0, else none.
std::optional<qint64> safetyPositiveWhole(const QString& text);

// The settings tab of the prevention module: the three base numbers, the
// contacts, reminders and resources, then the reference lists and the
// incident types. Read-only unless the answer's "meta"."can_manage" is true.
class SafetySettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SafetySettingsPanel(std::shared_ptr<SafetyService> service, QWidget* parent = nullptr);

    const Json& record() const { return _record; }
    bool canManage() const { return _canManage; }
    LoadPane* pane() const { return _pane; }

    QCoro::Task<void> _load();
    void _reload();
    // The number dialog of one key; a saved value reloads the panel.
    QCoro::Task<void> _editNumber(QString key, QString title, QString unit);
    // A sub-page full screen; the panel reloads when it closes, whatever it gives.
    QCoro::Task<void> _openPage(QWidget* page);

    // The settings record of an answer: "data" when it is an object, else empty.
    static Json _recordOf(const Json& answer);
    // Only the JSON true of "meta"."can_manage" grants the right.
    static bool _canManageOf(const Json& answer);
    static QString _countLabel(qsizetype count, qsizetype active);
    static QString _countLabelOf(const Json& list);
    // The icon of a reference kind, "list_alt" for any other.
    static QString _referenceIcon(const QString& kind);

    static constexpr qint64 kDefaultGps = 250;
    static constexpr qint64 kDefaultAnalysisDays = 90;
    static constexpr qint64 kDefaultLmraDays = 30;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build();

    std::shared_ptr<SafetyService> _service;
    Json _record = Json::object();
    bool _canManage = false;
    bool _started = false;
    LoadPane* _pane;
};

// The number dialog: the field holds current (empty when the key is
// missing), the unit beside it; "Enregistrer" or Return accepts a whole
// number above 0 and runs write while the dialog stays open; anything else
// keeps it open. Gives the number once written, none when cancelled.
QCoro::Task<std::optional<qint64>> safetyNumberDialog(QWidget* context, QString title, QString unit, QString current,
                                                      WriteStep<QCoro::Task<bool>(qint64)> write);

// The alert address, the contact and procedure texts and the alert e-mail
// templates: nine texts of the settings record, saved together.
class SafetyContactsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SafetyContactsPage(std::shared_ptr<SafetyService> service, Json record, bool canManage, QWidget* parent = nullptr);

    // The nine keys, in the page's order.
    static const QList<const char*>& keys();
    QWidget* field(const QString& key) const { return _fields.value(key); }
    QString text(const QString& key) const;
    bool isSaving() const;
    // A text differs from what the page opened with (and is not saved yet).
    bool _isEdited() const;

    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _testEmail(WriteHandle write);

private:
    void _updateActions();

    std::shared_ptr<SafetyService> _service;
    bool _canManage;
    QMap<QString, QWidget*> _fields;
};
