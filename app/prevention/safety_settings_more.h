#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/gallery_picker.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SettingsSwitch;
class TiskrelChoiceChip;

// The icon labels of the settings ("reminder_icons"), key and label as texts,
// in the answer's order; empty when missing.
QList<QPair<QString, QString>> safetyReminderIcons(const Json& settingsData);
// "Jamais montrée", or "Montrée N fois · lue M".
QString safetyReminderTracking(const Json& reminder);

// The company's methodology reminders: how often each was shown and read;
// with the manage right (the settings answer's "meta"), the editor and the
// handles that reorder them. Closes with true once something changed.
class SafetyRemindersPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit SafetyRemindersPage(std::shared_ptr<SafetyService> service, QWidget* parent = nullptr);

    bool canManage() const { return _canManage; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<Json>& reminders() const { return _reminders; }
    const QList<QPair<QString, QString>>& icons() const { return _icons; }

    QCoro::Task<void> _load();
    // The editor for a reminder, or a new one for a null record.
    QCoro::Task<void> _edit(Json reminder);
    // A card dropped at `to`, counted without it: the move rule, then the order.
    void _drop(qsizetype from, qsizetype to);

private:
    QCoro::Task<void> _sendOrder(WriteHandle write, QStringList ids);
    void _redraw();
    QWidget* _card(const Json& reminder, int index);
    void _changed();

    std::shared_ptr<SafetyService> _service;
    QList<Json> _reminders;
    QList<QPair<QString, QString>> _icons;
    std::optional<QString> _error;
    bool _canManage = false;
    bool _loading = true;
    int _loadNumber = 0;

    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    QList<QWidget*> _cards;
};

// The sheet of one methodology reminder: icon, colour, picture, French texts
// and their translations; "Active" for an existing one. Closes with true
// after a save or a delete.
class SafetyReminderEditor : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // The gallery through the kit's import (pickGalleryImage by default).
    using ImagePicker = std::function<QCoro::Task<std::optional<GalleryImage>>(PictureImport options)>;

    static constexpr int kImageMaxWidth = 1200;
    static constexpr int kImageQuality = 85;
    static const std::array<const char*, 8> kPalette;

    SafetyReminderEditor(std::shared_ptr<SafetyService> service, Json reminder, QList<QPair<QString, QString>> icons,
                    ImagePicker picker = {}, QWidget* parent = nullptr);

    QString icon() const { return _icon; }
    QString color() const { return _color; }
    bool isSaving() const;
    bool removesImage() const { return _removeImage; }
    std::optional<QString> newImage() const { return _newImage; }
    // The palette index ringed, none when the colour is outside the palette.
    std::optional<int> ringedColor() const;
    // Whether the preview shows a picture.
    bool hasPreview() const;

    // The record a save sends.
    Json _record() const;
    QCoro::Task<void> _pick();
    void _forgetImage();
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _delete(WriteHandle write);
    void _chooseIcon(const QString& key);
    void _chooseColor(const QString& color);

    // The picked picture's media type: its own, else by its name.
    static QString _mimeOf(const GalleryImage& image);

private:
    void _updateActions();
    void _redrawIcons();
    void _redrawColors();
    void _redrawImage();
    QString _text(const QString& key) const;

    std::shared_ptr<SafetyService> _service;
    Json _reminder;
    bool _existing;
    QList<QPair<QString, QString>> _icons;
    ImagePicker _picker;

    QString _icon;
    QString _color;
    QString _imageUrl;
    std::optional<QString> _newImage;
    bool _removeImage = false;

    QList<QPair<QString, TiskrelChoiceChip*>> _iconChips;
    QList<QWidget*> _discs;
    QWidget* _imageRow;
    QPointer<QWidget> _preview;
    QList<QPair<QString, QWidget*>> _fields;
    SettingsSwitch* _active = nullptr;
};
