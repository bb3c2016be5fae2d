#pragma once

#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "core/widgets/picture_import.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TiskrelIconLabel;

// A company's logo in a box of the given height: a new picture, the picture
// at an address (fetched without the session's token, http or https only,
// size-capped), or the company icon when there is none or it fails.
class SettingsLogoBox : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLogoBox(int height, QWidget* parent = nullptr);

    void showIcon();
    void showBytes(const QByteArray& bytes);
    void showAddress(const QString& address);
    // The picture shown, or none while the icon shows.
    bool showsPicture() const { return !_picture.isNull(); }

    static constexpr qint64 kMaxFetchedBytes = 8 * 1024 * 1024;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _fetch(QString address, quint64 request);

    QPixmap _picture;
    quint64 _request = 0;
};

// The company section: "Société active" (key "settings-company-select",
// only with more than one company) and the identity row with the logo and
// "Modifier" ("settings-company-edit", enabled when the user may manage the
// company and nothing is being saved). The drop-down stays enabled while busy.
class SettingsCompanySection : public QWidget {
    Q_OBJECT
public:
    SettingsCompanySection(std::function<void(QString slug)> onSelectCompany, std::function<void(Json company)> onEdit,
                           QWidget* parent = nullptr);

    void setData(const Json& company, const QList<Json>& companies, bool canManage, bool busy);

    QComboBox* companySelect() const { return _select; }
    QPushButton* editButton() const { return _edit; }
    SettingsLogoBox* logo() const { return _logo; }

private:
    std::function<void(QString)> _onSelectCompany;
    std::function<void(Json)> _onEdit;
    Json _company = Json::object();
    QList<Json> _companies;
    QString _shownLogo;
    QWidget* _selectBox;
    QComboBox* _select;
    SettingsLogoBox* _logo;
    QPushButton* _edit;
};

// A logo picked from a local file, made through the kit's import (upright,
// bounded, re-encoded, bare; a PNG where it has transparent pixels): the
// picture with its name, or the French text of why it was refused. A file
// over 2 Mo is refused by its size, unread.
struct SettingsLogoFile {
    std::optional<GalleryImage> picture;
    QString refusal;
};
inline constexpr qint64 kSettingsLogoMaxBytes = 2 * 1024 * 1024;
// How a logo is made: printed a few centimetres wide on a document, so a
// thousand pixels is plenty, and a PNG that size stays within the cap.
inline constexpr PictureImport kSettingsLogoImport{.longestSide = 1000,
                                                   .quality = 90,
                                                   .keepTransparency = true,
                                                   .maxFileBytes = kSettingsLogoMaxBytes,
                                                   .maxSentBytes = kSettingsLogoMaxBytes};
// Decoded and encoded on the kit's picture workers, so that a large file,
// a slow disk or a pipe picked by mistake never holds the window.
QCoro::Task<SettingsLogoFile> importSettingsLogo(QString path);

// Writes the company; a failure keeps the dialog open with what was typed.
using SettingsCompanySave = WriteStep<QCoro::Task<void>(Json body)>;

// The body of the company dialog: the logo block and the eight fields
// ("settings-company-field-<key>"), "Annuler" and "Enregistrer". It stays
// open, disabled, while the save runs, and closes with true once it succeeded.
class SettingsCompanyEditor : public QWidget {
    Q_OBJECT
public:
    SettingsCompanyEditor(const Json& company, SettingsCompanySave save, QWidget* parent = nullptr);

    // The keys, in the order they are sent, with their labels.
    static const QList<std::pair<const char*, QString>>& fields();
    static constexpr qint64 kMaxLogoBytes = kSettingsLogoMaxBytes;
    static constexpr int kDialogWidth = 620;

    QList<QWidget*> actions() const { return {_cancel, _ok}; }
    QLineEdit* field(const QString& key) const;
    SettingsLogoBox* logo() const { return _logo; }
    QPushButton* removeButton() const { return _remove; }
    bool isBusy() const;

    // What "Enregistrer" sends: the eight trimmed texts, then the new logo
    // ("logo_base64", "logo_filename") or "remove_logo".
    Json _body() const;
    // A chosen file made the new logo; false (and the snack bar) when refused.
    QCoro::Task<bool> _takeLogo(QString path);
    void _removeLogo();
    QCoro::Task<void> _chooseLogo();

private:
    QCoro::Task<void> _saveThenClose(Json body);
    void _redraw();

    SettingsCompanySave _save;
    QList<QLineEdit*> _fields;
    std::optional<QByteArray> _newLogo;
    QString _newLogoName;
    bool _removeMark = false;
    QString _currentLogo;

    SettingsLogoBox* _logo;
    QPushButton* _choose;
    QPushButton* _remove;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// Opens the company dialog ("settings-company-dialog"); true once saved,
// false when cancelled or dismissed.
QCoro::Task<bool> showSettingsCompanyDialog(QWidget* context, Json company, SettingsCompanySave save);
