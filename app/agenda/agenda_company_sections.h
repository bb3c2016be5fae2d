#pragma once

// The agenda's company-settings sections past the appointment types:
// resources, the calendar feed, travel, client messages and working hours.

#include "agenda/agenda_company_settings.h"
#include "core/ui/theme.h"

#include <QHash>
#include <QMap>

class QComboBox;
class QGridLayout;

// The form of one resource (none: a new one).
class _ResourceForm : public _AgendaCatalogForm {
    Q_OBJECT
public:
    _ResourceForm(std::optional<AgendaSettingsResource> resource, QStringList palette, AgendaSettingsLabels categories, Save save,
                  Remove remove, QWidget* parent = nullptr);

    // "name", "category", "color", "description", "active", in that order.
    Json _body() const;
    const QString& category() const { return _category; }
    const QString& color() const { return _color; }
    QCoro::Task<void> _submit(WriteHandle write) override;

    static constexpr int kNameLength = 80;
    static constexpr int kDescriptionLength = 160;

private:
    std::optional<AgendaSettingsResource> _resource;
    QLineEdit* _name;
    QLineEdit* _description;
    QLabel* _nameError;
    QString _category;
    QString _color;
    SettingsSwitch* _active;
    _ColorChoice* _colors;
};

// The company's planning resources.
class AgendaResourcesSection : public AgendaCatalogSection {
    Q_OBJECT
public:
    AgendaResourcesSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service, std::function<void()> reload,
                           QWidget* parent = nullptr);

    QList<AgendaSettingsResource> shownResources() const;
    QCoro::Task<void> _delete(WriteHandle write, AgendaSettingsResource resource);
    // The list glyph of a category key.
    static QString _glyph(const QString& category);

private:
    QWidget* _newCard() override { return _resourceCard(std::nullopt); }
    QList<QWidget*> _matchingCards() override;
    QWidget* _resourceCard(const std::optional<AgendaSettingsResource>& resource);
};

// The signed-in user's read-only calendar feed and its password.
class AgendaCalendarsSection : public QWidget {
    Q_OBJECT
public:
    AgendaCalendarsSection(std::shared_ptr<const AgendaSettingsData> data, AgendaSettingsService service, std::function<void()> reload,
                           QWidget* parent = nullptr);

    // "Jeton actif, jamais utilisé.", "… utilisé le dd/MM/yyyy." or "Aucun mot de passe CalDAV.".
    static QString _statusLine(const AgendaCalDavStatus& status);
    // Asks for a new password and shows it once; the password lives only in the dialog.
    QCoro::Task<void> _issue(WriteHandle write);

private:
    std::shared_ptr<const AgendaSettingsData> _data;
    AgendaSettingsService _service;
    std::function<void()> _reload;
};

namespace agenda_settings {
// A wrapped label in the muted colour.
QLabel* muted(const QString& text, QWidget* parent, TiskrelTextStyle style = TiskrelTextStyle::bodySmall);
// An icon (may be none), a semi-bold title and a muted subtitle (null: none).
QWidget* titledRow(QWidget* icon, const QString& title, const QString& subtitle, QWidget* parent);
// A glyph at 22 px in color.
QLabel* glyph(const QString& glyph, const QColor& color, QWidget* parent);
QPushButton* button(const QString& text, const QString& key, const char* variant, QWidget* parent);
// One entry per label, standing for its value.
QComboBox* combo(const QString& key, const AgendaSettingsLabels& entries, QWidget* parent);
// A rounded box, label above value, with a copy button at its right.
QWidget* _connectionLine(QWidget* context, const QString& label, const QString& value);
} // namespace agenda_settings

// How travel times start: the previous appointment, then the office.
class AgendaTravelSection : public QWidget {
    Q_OBJECT
public:
    AgendaTravelSection(std::optional<QString> origin, std::function<void()> openOffice, QWidget* parent = nullptr);
};

// The automatic client messages: the values live here, so a card closed and
// reopened keeps its edits; all of it is saved in one request.
class AgendaMessagesSection : public QWidget {
    Q_OBJECT
public:
    AgendaMessagesSection(const AgendaMessagesData& data, AgendaSettingsService service, std::function<void()> reload,
                          QWidget* parent = nullptr);

    // The data's channels, else "both", "email", "sms".
    static AgendaSettingsLabels _channels(const AgendaMessagesData& data);
    // An "H:MM" text read as an hour and a minute (fallbacks: hour, 0).
    static QTime _read(const QString& text, int fallbackHour);
    Json _body() const;
    QCoro::Task<void> _pick(bool start);
    QCoro::Task<void> _save(WriteHandle write);
    const QString& quietStart() const { return _quietStart; }
    const QString& quietEnd() const { return _quietEnd; }

    static constexpr int kSubjectLength = 160;

private:
    QWidget* _eventBody(const QString& key);
    void _redrawQuiet();

    AgendaMessagesData _data;
    AgendaSettingsService _service;
    std::function<void()> _reload;
    AgendaSettingsLabels _choices;
    QStringList _keys; // each event key once, in the data's order
    QHash<QString, QString> _labels;
    QHash<QString, bool> _enabled;
    QHash<QString, QString> _channel;
    QHash<QString, QString> _subject;
    QHash<QString, QString> _text;
    qint64 _reminder;
    QString _quietStart;
    QString _quietEnd;
    // What was loaded, or last saved: the section differs from it while unsaved.
    Json _savedBody;
    QPushButton* _startButton;
    QPushButton* _endButton;
    QPushButton* _saveButton;
};

// Seven day rows, Monday to Sunday, and their save button.
class _HoursGrid : public QWidget {
    Q_OBJECT
public:
    using Day = std::pair<std::optional<QString>, std::optional<QString>>;
    using Save = WriteStep<QCoro::Task<bool>(Json days)>;
    _HoursGrid(const QList<AgendaDayHours>& days, QString saveText, Save save, QWidget* parent = nullptr);

    const QMap<int, Day>& days() const { return _days; }
    // The first day whose end does not follow its start, 0 when none.
    int _firstRefused() const;
    // "1" to "7", each {"start", "end"}, "" for none.
    Json _daysBody() const;
    QCoro::Task<void> _pick(int weekday, bool start);
    QCoro::Task<void> _save(WriteHandle write);
    // True when end follows start: as minutes for H:MM texts, else as texts.
    static bool _follows(const QString& start, const QString& end);

    static const QStringList& dayNames();

private:
    void _redrawDay(int weekday);

    QMap<int, Day> _days;
    Save _saveAction;
    QHash<int, QPushButton*> _starts;
    QHash<int, QPushButton*> _ends;
    QHash<int, QWidget*> _closers;
    QPushButton* _saveButton;
};

// The company's week and each worker's own.
class AgendaHoursSection : public QWidget {
    Q_OBJECT
public:
    AgendaHoursSection(const AgendaHoursData& data, AgendaSettingsService service, std::function<void()> reload,
                       QWidget* parent = nullptr);
};
