#pragma once

// What the agenda's company-settings sections share, and the section of
// appointment types.

#include "agenda/services/agenda_settings_service.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsSwitch;

namespace agenda_settings {

// Sends action; the snack bar's window is taken first, so its message shows
// even when context has been rebuilt meanwhile. Success: text for 4 seconds,
// reload started without waiting, true. A failure throws, for the press
// that runs it to tell.
QCoro::Task<bool> _send(QWidget* context, QCoro::Task<Json> action, QString text, std::function<void()> reload);
// An outlined card with rounded corners and no shadow, a small gap below.
QWidget* _card(QWidget* content, QWidget* parent = nullptr);
// A 42 square tile filled with color at 12 %, the glyph in color (22).
QWidget* _catalogIcon(const QString& glyph, const QColor& color, QWidget* parent = nullptr);
// "Actif" in the primary colours or "Inactif" in neutral ones.
QWidget* _statusBadge(bool active, QWidget* parent = nullptr);
// Light when (L + 0.05)² > 0.15, L the WCAG relative luminance on sRGB.
bool _isLight(const QColor& color);
// A small error line in the theme's error colour, hidden at first.
QLabel* fieldError(QWidget* parent);
// The label at the left, the switch at the right.
QWidget* switchLine(const QString& label, SettingsSwitch* toggle, QWidget* parent);

} // namespace agenda_settings

// An expandable card: the header toggles it; the body is made when it opens
// and goes when it closes, so a reopened form starts afresh.
class AgendaExpandable : public QFrame {
public:
    AgendaExpandable(const QString& key, QWidget* header, std::function<QWidget*()> makeBody, bool highlighted, QWidget* parent);
    void toggle();
    bool isOpen() const { return _body != nullptr; }
    // Told after each opening or closing (the header may redraw itself).
    void onToggle(std::function<void(bool)> told) { _onToggle = std::move(told); }

private:
    void _drawChevron();

    std::function<QWidget*()> _makeBody;
    std::function<void(bool)> _onToggle;
    QVBoxLayout* _column;
    QLabel* _chevron;
    QPointer<QWidget> _body;
};

// One round swatch of a colour choice ("Couleur #…").
class AgendaColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    AgendaColorSwatch(QString choice, bool selected, QWidget* parent = nullptr);
    const QString& choice() const { return _choice; }
    bool isSelectedSwatch() const { return _selected; }
    // The check mark's colour on this swatch.
    QColor markColor() const;
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _choice;
    bool _selected;
};

// The colours offered: the given ones upper-cased, de-duplicated, then the
// current value when missing; a tap calls onChange with the upper-cased text.
class _ColorChoice : public QWidget {
    Q_OBJECT
public:
    _ColorChoice(QStringList colors, QString value, std::function<void(QString)> onChange, QWidget* parent = nullptr);
    static QStringList _choices(const QStringList& colors, const QString& value);
    QList<AgendaColorSwatch*> swatches() const { return _swatches; }
    void setValue(const QString& value);

private:
    void _redraw();

    QStringList _colors;
    QString _value;
    std::function<void(QString)> _onChange;
    QList<AgendaColorSwatch*> _swatches;
};

// What the forms of a catalog entry share: save gets the body and gives the
// success flag; remove, only for an existing entry, is "Supprimer": both are
// presses of one action, so neither starts while the other runs.
class _AgendaCatalogForm : public QWidget {
    Q_OBJECT
public:
    using Save = WriteStep<QCoro::Task<bool>(Json body)>;
    using Remove = WriteStep<QCoro::Task<void>()>;
    bool isSaving() const;
    // Reads the section again after a save whose outcome is unknown.
    void setReload(std::function<void()> reload) { _reloadSection = std::move(reload); }
    // Checks the fields, then saves.
    virtual QCoro::Task<void> _submit(WriteHandle write) = 0;

protected:
    _AgendaCatalogForm(Save save, QWidget* parent);
    // "Supprimer" (when remove is given) and "Enregistrer" for an existing
    // entry, else "Créer"; keys are prefix + "-delete" and prefix + "-submit".
    void _addButtons(QBoxLayout* column, const QString& prefix, bool existing, Remove remove);
    // Saves body; true when it was saved.
    QCoro::Task<bool> _send(WriteHandle write, Json body);

    Save _save;
    std::function<void()> _reloadSection;
    QPushButton* _delete = nullptr;
    QPushButton* _submitButton = nullptr;
};

// The delete of an entry, run by its form's press while its section lives.
template <typename Section, typename Entry>
QCoro::Task<void> agendaDeleteIn(QPointer<Section> section, WriteHandle write, Entry entry)
{
    if (section)
        co_await section->_delete(write, std::move(entry));
}

// A catalog section of the company: count, search, the card of a new entry
// and one card per entry whose lower-cased name holds the search text.
class AgendaCatalogSection : public QWidget {
    Q_OBJECT
public:
    const QString& search() const { return _search; }

protected:
    AgendaCatalogSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service, std::function<void()> reload,
                         QWidget* parent);
    // Built by the section once it can give its cards: name makes the keys
    // ("agenda-<name>-section", "-count", "-none", "agenda-settings-<name>-search").
    void _build(const QString& name, const QString& count, QLabel* countLabel);
    bool _matches(const QString& name) const { return name.toLower().contains(_search); }
    virtual QWidget* _newCard() = 0;
    virtual QList<QWidget*> _matchingCards() = 0;
    void _redrawList();

    std::shared_ptr<const AgendaSettingsData> _data;
    AgendaSettingsService _service;
    std::function<void()> _reload;
    QString _search;
    QString _name;
    QVBoxLayout* _list = nullptr;
};

// The form of one type (none: a new one).
class _TypeForm : public _AgendaCatalogForm {
    Q_OBJECT
public:
    _TypeForm(std::optional<AgendaSettingsType> type, QStringList palette, Save save, Remove remove,
              QWidget* parent = nullptr);

    // The request body as the fields stand.
    Json _body() const;
    // The typed default duration, when it reads as 5 to 1440 whole minutes.
    std::optional<qint64> _durationMinutes() const;
    const QString& color() const { return _color; }
    const QString& icon() const { return _icon; }
    // The name and work type clear after a created type.
    QCoro::Task<void> _submit(WriteHandle write) override;

    static constexpr int kNameLength = 80;

private:
    void _redrawIcons();

    std::optional<AgendaSettingsType> _type;
    QLineEdit* _name;
    QLineEdit* _duration;
    QLineEdit* _workType;
    QLabel* _nameError;
    QLabel* _durationError;
    QString _color;
    QString _icon;
    SettingsSwitch* _withClient;
    SettingsSwitch* _notify;
    SettingsSwitch* _active;
    QWidget* _icons;
    _ColorChoice* _colors;
};

// The appointment types of the company, each card opening its form.
class AgendaTypesSection : public AgendaCatalogSection {
    Q_OBJECT
public:
    AgendaTypesSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service, std::function<void()> reload,
                       QWidget* parent = nullptr);

    // The types whose lower-cased name holds the search text, in order.
    QList<AgendaSettingsType> shownTypes() const;
    QCoro::Task<void> _delete(WriteHandle write, AgendaSettingsType type);

private:
    QWidget* _newCard() override { return _typeCard(std::nullopt); }
    QList<QWidget*> _matchingCards() override;
    QWidget* _typeCard(const std::optional<AgendaSettingsType>& type);
};
