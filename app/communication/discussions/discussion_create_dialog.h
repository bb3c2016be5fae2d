#pragma once

#include "communication/services/discussions_service.h"
#include "core/utils/clock.h"
#include "core/widgets/dialog_save.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// How long the colleague and object searches wait after the last keystroke.
inline Tunable kDiscussionPickerDelay{std::chrono::milliseconds(300)};

// The chosen colleagues, in the order chosen: user reference, display name.
using DiscussionPeople = QList<QPair<QString, QString>>;

// What a creation gives back to the list: the new id ("" when the answer
// named none) and the title, trimmed.
struct DiscussionCreated {
    QString id;
    QString title;
};

// "Nouvelle discussion": a title (at most 180 characters, with its counter),
// who may see it, an optional business object and the colleagues. Holds its
// route while the creation runs; a failure keeps everything typed.
class DiscussionCreateDialog : public QWidget {
    Q_OBJECT
public:
    using PickPeople = std::function<QCoro::Task<DiscussionPeople>(DiscussionPeople)>;
    using PickSubject = std::function<QCoro::Task<std::optional<Json>>(QString type)>;

    DiscussionCreateDialog(DiscussionsService service, PickPeople pickPeople, PickSubject pickSubject, QWidget* parent = nullptr);

    // Opens the dialog; the created discussion, or none when it closed otherwise.
    static QCoro::Task<std::optional<DiscussionCreated>> open(QWidget* context, DiscussionsService service, PickPeople pickPeople,
                                                             PickSubject pickSubject);

    // The subject types in the drop-down's order, with their labels.
    static const QList<QPair<QString, QString>>& subjectTypes();
    static QString subjectTypeLabel(const QString& type);

    QLineEdit* titleField() const { return _title; }
    QString visibility() const { return _visibility; }
    const std::optional<QString>& subjectType() const { return _subjectType; }
    const std::optional<Json>& subject() const { return _subject; }
    const DiscussionPeople& participants() const { return _people; }
    bool isBusy() const { return isDialogSaving(this); }
    QString errorText() const;
    void setCreateButton(QPushButton* create, QPushButton* cancel);

    void chooseVisibility(const QString& visibility);
    void chooseSubjectType(const std::optional<QString>& type);
    void setParticipants(DiscussionPeople people);
    QCoro::Task<void> create();

    static constexpr int kWidth = 460;
    static constexpr int kTitleLimit = 180;

private:
    QCoro::Task<void> _chooseSubject();
    QCoro::Task<void> _choosePeople();
    void _drawVisibility();
    void _drawSubject();
    void _drawPeople();
    void _drawError();
    void _setBusy(bool busy);

    DiscussionsService _service;
    PickPeople _pickPeople;
    PickSubject _pickSubject;
    QString _visibility = QStringLiteral("private");
    std::optional<QString> _subjectType;
    std::optional<Json> _subject;
    DiscussionPeople _people;
    std::optional<QString> _error;

    QLineEdit* _title = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _private = nullptr;
    QPushButton* _public = nullptr;
    QComboBox* _types = nullptr;
    QWidget* _subjectCard = nullptr;
    QVBoxLayout* _subjectLayout = nullptr;
    QWidget* _chips = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _createButton = nullptr;
    QPushButton* _cancelButton = nullptr;
};

// The colleague picker: a search of at least two letters, 300 ms after the
// last keystroke, with ticks. It works on a copy of the map, which it
// hands back with every change however it closes.
class DiscussionParticipantPicker : public QWidget {
    Q_OBJECT
public:
    DiscussionParticipantPicker(DiscussionsService service, std::shared_ptr<DiscussionPeople> people, QWidget* parent = nullptr);
    ~DiscussionParticipantPicker() override;

    static QCoro::Task<DiscussionPeople> pick(QWidget* context, DiscussionsService service, DiscussionPeople people);

    QLineEdit* field() const { return _field; }
    int requestCount() const { return _counter; }
    void toggle(const QString& id, const QString& name);
    void detach();

    static constexpr int kWidth = 460;
    static constexpr int kHeight = 440;

private:
    void _schedule();
    QCoro::Task<void> _lookup(QString text, int request);
    void _draw();

    DiscussionsService _service;
    std::shared_ptr<DiscussionPeople> _people;
    QLineEdit* _field = nullptr;
    QVBoxLayout* _results = nullptr;
    QTimer _delay;
    std::optional<Json> _answer;
    std::optional<QString> _failure;
    bool _loading = false;
    bool _closed = false;
    int _counter = 0;
};

// The object picker of one subject type: asks at once with an empty query,
// then 300 ms after the last keystroke; a tap gives {"id", "label", "type"}.
class DiscussionSubjectPicker : public QWidget {
    Q_OBJECT
public:
    DiscussionSubjectPicker(DiscussionsService service, QString type, std::function<void(Json)> chosen, QWidget* parent = nullptr);
    ~DiscussionSubjectPicker() override;

    static QCoro::Task<std::optional<Json>> pick(QWidget* context, DiscussionsService service, QString type);

    QLineEdit* field() const { return _field; }
    int requestCount() const { return _counter; }
    void detach();

    static constexpr int kWidth = 460;
    static constexpr int kHeight = 420;

private:
    QCoro::Task<void> _lookup(QString text, int request);
    void _draw();

    DiscussionsService _service;
    QString _type;
    std::function<void(Json)> _chosen;
    QLineEdit* _field = nullptr;
    QVBoxLayout* _results = nullptr;
    QTimer _delay;
    std::optional<Json> _answer;
    std::optional<QString> _failure;
    bool _loading = false;
    bool _closed = false;
    int _counter = 0;
};
