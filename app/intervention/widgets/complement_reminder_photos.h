#pragma once

#include "core/utils/json.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace prestation {
class PhotoLoader;
} // namespace prestation

// The address of one complement photo: trimmed; an http or https address as
// it is; any other with a scheme (file:, data:, ...) dropped; a relative one
// resolved against base (its trailing "/" kept). Empty when dropped.
QString _absolute(const QString& address, const QString& base);

// The complement photos of one intervention, shown under the reminder task
// made for them: thumbnails that open a zoomable viewer. Nothing at all
// while they load, when there is none, or when anything fails.
class ComplementReminderPhotos : public QWidget {
    Q_OBJECT
public:
    explicit ComplementReminderPhotos(qint64 interventionId, QWidget* parent = nullptr);
    ~ComplementReminderPhotos() override;

    qint64 interventionId() const { return _interventionId; }
    // The addresses shown, once loaded.
    const QStringList& photos() const { return _photos; }
    bool isLoaded() const { return _loaded; }

    // The "url" of each object of "complements"."photos", made absolute; blanks dropped.
    static QStringList _photosOf(const Json& detail, const QString& base);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    void _show();

    qint64 _interventionId;
    bool _started = false;
    bool _loaded = false;
    QStringList _photos;
    QPointer<prestation::PhotoLoader> _loader;
};
