#pragma once

#include "core/utils/json.h"
#include "devis/services/devis_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

// The rules the survey templates share: keys, the text among languages,
// and the labels of statuses and question types.
namespace survey_templates {

// Trimmed, lower-cased (full Unicode), every run outside a-z and 0-9 made
// one "_", the outer "_" removed; may be empty.
QString _slug(const QString& text);
// An object: "fr", else "en", else "nl" (a present empty entry is returned
// empty), else fallback. A plain value: its text, fallback when empty.
QString _localized(const Json& value, const QString& fallback = {});
// "Publié" for "published", "Brouillon" for anything else.
QString _statusLabel(const QString& status);
// The nine question types, value and label, in the drop-down's order.
struct QuestionType {
    QString value;
    QString label;
};
const QList<QuestionType>& questionTypes();
// "Texte libre" for a value outside the nine.
QString _questionTypeLabel(const QString& type);
// Set for true or the number 1 only.
bool _flag(const Json& value);
// One field "Nom" under the title: its trimmed text on "Appliquer" (even
// empty), nothing on "Annuler" or a dismissal.
QCoro::Task<std::optional<QString>> _textDialog(QWidget* context, QString initial, QString title);

} // namespace survey_templates

// The company's survey templates (a section of the quotes settings): one
// card listing them, each opening the template editor.
class ReleveSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ReleveSettingsPage(QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<Json>& types() const { return _types; }
    const QList<Json>& templates() const { return _templates; }

    // Both lists together; only the latest load started applies its answers.
    QCoro::Task<void> _load();
    // None: a new template. An existing one is fetched first.
    QCoro::Task<void> _editModel(std::optional<Json> item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();
    QWidget* _card();
    QWidget* _row(const Json& item, QWidget* parent);

    DevisService _service;
    bool _started = false;
    bool _loading = true;
    std::optional<QString> _error;
    QList<Json> _types;
    QList<Json> _templates;
    int _request = 0;

    QStackedLayout* _stack = nullptr;
    QWidget* _progress = nullptr;
    QWidget* _failure = nullptr;
    QWidget* _content = nullptr;
};
