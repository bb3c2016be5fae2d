#pragma once

#include "core/widgets/after_unknown.h"

#include "core/utils/json.h"
#include "products/services/products_service.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ErrorView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class TiskrelDecoratedField;

// Columns of the allergen grid at a width: floor(width / 250), 1 to 6.
int allergenGridColumns(int width);
// "<n> <word>", the word taking an "s" from 2 on.
QString allergenCounted(int count, const QString& word);

// The picture of a "data:image/…;base64," address, decoded away from the UI
// thread within a pictogram's caps (the weight a chosen one may have, a
// small side), once per address: a second ask gets the same decoding. Its
// image is null for any other address or refused data.
QFuture<QImage> allergenPictogramOf(const QString& address);

// The chosen picture as a data address, or the message that refuses it. The
// type is the picker's, else the file name's extension in any case.
struct AllergenPictureChoice {
    std::optional<QString> address;
    std::optional<QString> error;
};
AllergenPictureChoice allergenPictureAddress(const QByteArray& bytes, const QString& fileName, const std::optional<QString>& mimeType);

inline constexpr qsizetype kAllergenPictureMaxBytes = 524288;

// A pictogram held as a data address, size by size, decoded away from the
// screen (once per address); nothing (a zero-size box) until it is, and for
// any other address or undecodable data. A new address clears the frame at
// once; the picture of an address decoded before comes within the call.
class AllergenPictogram : public QWidget {
    Q_OBJECT
public:
    AllergenPictogram(const std::optional<QString>& address, int size, QWidget* parent = nullptr);
    void setAddress(const std::optional<QString>& address);
    bool hasPicture() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _show(QFuture<QImage> decoding, quint64 shown);

    int _size;
    QImage _image;
    quint64 _shown = 0;
};

// The round picture of an allergen: its pictogram (or the replacing picture)
// when it is a data address, else its initial on the primary container.
class AllergenPicto : public QWidget {
    Q_OBJECT
public:
    AllergenPicto(const std::optional<Json>& allergen, int size, std::optional<QString> replacing = std::nullopt,
                  QWidget* parent = nullptr);
    void setReplacing(std::optional<QString> replacing);
    bool showsPicture() const { return _dataAddress; }
    // The avatar's letter, empty while a picture address is shown.
    QString letter() const { return _dataAddress ? QString() : _letter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _update();
    QCoro::Task<void> _show(QFuture<QImage> decoding, quint64 shown);

    std::optional<Json> _allergen;
    int _size;
    std::optional<QString> _replacing;
    bool _dataAddress = false;
    QImage _image;
    quint64 _shown = 0;
    QString _letter;
};

// The company's register of allergens: the standards banner, the count and
// "Ajouter", a search with Tous/Actifs/Inactifs, and the tile grid.
class AllergensSettingsPanel : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, active, inactive };

    explicit AllergensSettingsPanel(ProductsService service, QWidget* parent = nullptr);

    const QList<Json>& allergens() const { return _allergens; }
    const QList<Json>& missingStandards() const { return _missing; }
    bool isLoading() const { return _loading; }
    bool isAdding() const;
    const std::optional<QString>& error() const { return _error; }
    QList<Json> visibleAllergens() const;
    int gridColumns() const;
    void setFilter(Filter filter);

    QCoro::Task<void> _load();
    QCoro::Task<void> _edit(std::optional<Json> allergen);
    QCoro::Task<void> _addStandards(WriteHandle write);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();
    QWidget* _banner(QWidget* parent);
    QWidget* _tile(const Json& allergen, QWidget* parent);

    ProductsService _service;
    QList<Json> _allergens;
    QList<Json> _missing;
    bool _loading = true;
    bool _loaded = false;
    std::optional<QString> _error;
    Filter _filter = Filter::all;
    int _loadGeneration = 0;

    QStackedLayout* _stack;
    ErrorView* _errorView;
    QScrollArea* _scroll;
    QVBoxLayout* _bannerHolder;
    QLabel* _count;
    QWidget* _tools;
    QLineEdit* _search;
    QList<QPushButton*> _filterButtons;
    QLabel* _empty;
    QWidget* _grid;
};

// The create or edit form of one allergen (key "allergen-dialog"); closes
// with true after a save or a delete.
class AllergenDialog : public QWidget {
    Q_OBJECT
public:
    using Close = std::function<void(bool)>;

    // readAgain reads the register behind again after a new allergen's save
    // whose answer never came (the save is then not offered again).
    AllergenDialog(ProductsService service, std::optional<Json> allergen, Close close, AfterUnknown::Step readAgain,
                   QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions() const;
    const std::optional<QString>& chosenPicture() const { return _chosen; }
    bool resetPicture() const { return _reset; }
    const std::optional<QString>& error() const { return _error; }
    AllergenPicto* preview() const { return _preview; }
    // The body a save sends now.
    Json _body() const;

    // Takes a picked picture as _choose does after the picker.
    void _take(const QByteArray& bytes, const QString& fileName, const std::optional<QString>& mimeType);
    QCoro::Task<void> _choose();
    QCoro::Task<void> _save();
    QCoro::Task<void> _delete();

    static constexpr int kWidth = 460;

private:
    // Saves the body, or deletes without one; closes with true once done.
    QCoro::Task<void> _submit(std::optional<Json> body);
    // What follows a save (saving) or a delete whose answer never came.
    AfterUnknown _afterUnknown(bool saving) const;
    void _redraw();
    int _productsCount() const;

    ProductsService _service;
    std::optional<Json> _allergen;
    Close _close;
    AfterUnknown::Step _readAgain;
    std::optional<QString> _chosen;
    bool _reset = false;
    std::optional<QString> _error;

    AllergenPicto* _preview;
    QPushButton* _image;
    QCheckBox* _resetBox = nullptr;
    QLineEdit* _name;
    TiskrelDecoratedField* _nameField;
    QLineEdit* _code;
    QPlainTextEdit* _description;
    QCheckBox* _active = nullptr;
    QPushButton* _deleteButton = nullptr;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};
