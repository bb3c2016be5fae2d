#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QPointer>

#include <utility>

class QPropertyAnimation;
class RhLoadArea;
class TiskrelSectionTabs;

// How long a change of section slides.
inline Tunable kRhSectionSlide{std::chrono::milliseconds(220)};

// Sections side by side: one shown, a change slides the next in from its
// side, and a horizontal drag moves to a neighbour (told through onDrag).
class RhSlidingSections : public QWidget {
    Q_OBJECT
public:
    explicit RhSlidingSections(QList<QWidget*> sections, int current, std::function<void(int)> onDrag, QWidget* parent = nullptr);

    int current() const { return _current; }
    QWidget* section(int index) const { return _sections.value(index); }
    void setCurrent(int index);

    static constexpr int kDragDistance = 60;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();

    QList<QWidget*> _sections;
    int _current;
    std::function<void(int)> _onDrag;
    std::optional<QPoint> _pressedAt;
    QPointer<QPropertyAnimation> _in;
    QPointer<QPropertyAnimation> _out;
};

// The HR file of one worker: published documents, training path,
// certificates and skills, each a section behind one row of tabs. Every
// successful change reloads both lists; a failed one says why and keeps
// what was typed.
class WorkerHrFilePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerHrFilePage(Json worker, RhService service, QWidget* parent = nullptr);

    static constexpr int kSectionCount = 4;

    QString workerId() const;
    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    TiskrelSectionTabs* tabs() const { return _tabs; }
    int selectedSection() const { return _selected; }
    void _select(int index);
    // The sections now shown, null while loading or failed.
    RhSlidingSections* sections() const;

    static QString documentSubtitle(const Json& document);
    static QString _trainingPathSubtitle(const Json& entry);
    // The feminine label of a participation status, the code when unknown.
    static QString statusLabel(const QString& code);
    static QList<std::pair<QString, QString>> statuses();

    QCoro::Task<void> publishDocument();
    QCoro::Task<void> withdrawDocument(WriteHandle write, Json document);
    QCoro::Task<void> addTraining();
    QCoro::Task<void> editTraining(Json entry);
    QCoro::Task<void> downloadSessionDocument(Json entry);
    QCoro::Task<void> addCertificate();
    QCoro::Task<void> downloadCertificate(Json certificate);
    QCoro::Task<void> addSkill();

private:
    QWidget* _content(const QList<Json>& documents, const Json& qualifications);
    QCoro::Task<RhWrite> _reported(QCoro::Task<Json> write);
    QCoro::Task<RhWrite> _publish(WriteHandle write, RhPublication publication);
    QCoro::Task<RhWrite> _assign(WriteHandle write, std::shared_ptr<struct RhTrainingForm> form);
    QCoro::Task<RhWrite> _update(WriteHandle write, QString participantId, Json body);
    QCoro::Task<RhWrite> _certify(WriteHandle write, Json body);
    void _reloadSoon();

    Json _worker;
    RhService _service;
    int _selected = 0;
    TiskrelSectionTabs* _tabs;
    RhLoadArea* _area;
    QPointer<RhSlidingSections> _sections;
};
