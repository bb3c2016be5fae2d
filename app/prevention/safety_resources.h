#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "prevention/safety_files.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LoadPane;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SettingsSwitch;

// The PDF picking operation (pickSafetyPdf by default).
using SafetyPdfPicker = std::function<QCoro::Task<std::optional<SafetyPdf>>()>;

// The documents grouped by their "category" text in the order each group
// first comes, a document without one in "Autres documents".
QList<QPair<QString, QList<Json>>> safetyResourceGroups(const QList<Json>& documents);

// The resources tab: the company's documents by category, one chip per
// language file, then the methodology reminders as cards that open.
class SafetyResourcesPanel : public QWidget {
    Q_OBJECT
public:
    explicit SafetyResourcesPanel(std::shared_ptr<SafetyService> service, QWidget* parent = nullptr);

    LoadPane* pane() const { return _pane; }
    QCoro::Task<void> _reload();

private:
    QWidget* _draw(const Json& data);

    std::shared_ptr<SafetyService> _service;
    LoadPane* _pane;
};

// The library's settings: documents, the common library to import from and
// the categories. Read-only without the manage right of the settings answer.
// Closes with true once something changed.
class SafetyResourcesSettingsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SafetyResourcesSettingsPage(std::shared_ptr<SafetyService> service, SafetyPdfPicker picker = {}, QWidget* parent = nullptr);

    bool canManage() const { return _canManage; }
    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    bool isLoading() const { return _loading; }

    QCoro::Task<void> _load();
    // Imports a library document, then says so and reads the library again.
    QCoro::Task<void> _import(WriteHandle write, QString id);
    // A null category creates one.
    QCoro::Task<void> _editCategory(Json category);
    // A null document is a new one.
    QCoro::Task<void> _editResource(Json document);

private:
    void _redraw();
    QWidget* _blocks();

    std::shared_ptr<SafetyService> _service;
    SafetyPdfPicker _picker;
    std::optional<Json> _data;
    std::optional<QString> _error;
    bool _canManage = false;
    bool _loading = true;
    int _loadNumber = 0;

    QWidget* _holder;
    QPointer<QWidget> _content;
};

// One library document: name, category, description, a PDF per language and,
// for an existing one, "Visible". Closes with true after a save or a delete.
class SafetyResourceEditor : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // The languages offered, in their order: code and name.
    static const QList<QPair<QString, QString>> kLanguages;

    SafetyResourceEditor(std::shared_ptr<SafetyService> service, Json document, QList<Json> categories, SafetyPdfPicker picker = {},
                    QWidget* parent = nullptr);

    std::optional<QString> category() const { return _category; }
    bool isSaving() const;
    const QStringList& removalMarks() const { return _marks; }
    // A language row's second line.
    QString lineOf(const QString& code) const;

    QCoro::Task<void> _pick(QString code);
    void _toggleRemoval(const QString& code);
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _delete(WriteHandle write);

private:
    void _updateActions();
    void _redrawRow(const QString& code);

    std::shared_ptr<SafetyService> _service;
    Json _document;
    bool _existing;
    QList<Json> _categories;
    SafetyPdfPicker _picker;

    std::optional<QString> _category;
    QMap<QString, QString> _existingFiles;
    QMap<QString, SafetyPdf> _picked;
    QStringList _marks;

    QLineEdit* _name;
    QComboBox* _categoryBox;
    QPlainTextEdit* _description;
    QMap<QString, QLabel*> _lines;
    QMap<QString, QPushButton*> _removeButtons;
    SettingsSwitch* _active = nullptr;
};
