#pragma once

#include "prevention/safety_files.h"
#include "prevention/safety_flows.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QPushButton;
class QWidget;

// An incident: where, what (types, explanation, up to 10 photos), whether
// it was confirmed on the spot, and the responsible's decision or none yet.
class SafetyIncidentFlowPage : public SafetyFlowPage {
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 10;

    SafetyIncidentFlowPage(std::shared_ptr<SafetyService> service, SafetyPlaceForm::PositionSource locate,
                           QWidget* parent = nullptr);
    ~SafetyIncidentFlowPage() override;

    SafetyPlaceController* place() const { return _place; }
    const QStringList& types() const { return _types; }
    const QList<SafetyPhoto>& photos() const { return _photos; }
    std::optional<bool> confirmed() const { return _confirmed; }
    const QString& decision() const { return _decision; }
    // The body without its photos, as createIncident is given it.
    Json body() const;

    QCoro::Task<void> _addPhotos();
    // Appends picked photos, as many as keep the total at 10.
    void _appendPhotos(const QList<SafetyPhoto>& picked);
    void _removePhoto(int index);

protected:
    QList<QWidget*> _buildSteps() override;
    std::optional<QString> _check(int step) const override;
    QCoro::Task<Json> _send(WriteHandle write) override;
    AfterUnknown _unknownSend() const override;
    void _sync() override;
    // The module's incident list, where the new incident heads the list.
    QWidget* _followingRoot() override;

private:
    void _drawPhotos();

    SafetyPlaceForm::PositionSource _locate;
    SafetyPlaceController* _place;
    QStringList _types;
    SafetyTextArea* _description;
    QList<SafetyPhoto> _photos;
    // Each photo's thumbnail, made once when it is added.
    QList<QPixmap> _thumbnails;
    std::optional<bool> _confirmed;
    QString _decision;
    SafetyTextArea* _comment;
    QHash<QString, SafetyChoice*> _tiles;
    QPointer<QWidget> _photoBox;
    QPointer<QPushButton> _addButton;
};
