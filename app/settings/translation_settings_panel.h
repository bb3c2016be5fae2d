#pragma once

#include "settings/services/gestion_settings_service.h"
#include "settings/translation_settings_data.h"
#include "settings/user_profiles_parts.h"
#include "core/widgets/after_unknown.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The editor of one key in one language ("translation-key", "-source",
// "-context", "-locale", "-value"). "Enregistrer" does nothing while the
// key, the source or the translation is empty; otherwise the dialog's save
// step runs and the dialog closes only once it succeeded, else it shows the
// failure; one whose answer never came runs the given step first.
class TranslationEditor : public QWidget {
    Q_OBJECT
public:
    // Writes the five members; a failure escapes to the dialog's save step.
    using Save = WriteStep<QCoro::Task<void>(Json result)>;

    // locale is the panel's language filter, if any.
    TranslationEditor(std::optional<TranslationItem> item, std::optional<QString> locale, Save save, AfterUnknown unknown,
                      QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    const QString& locale() const { return _locale; }
    QString errorText() const;

    // The language the editor opens on: the filter, else the key's first
    // language, else Dutch; one that cannot be edited gives Dutch.
    static QString _initialLocale(const std::optional<TranslationItem>& item, const std::optional<QString>& filter);
    // The five members, or none while a required text is empty.
    std::optional<Json> _result() const;
    void _submit();
    void _chooseLocale(const QString& locale);

    static constexpr int kWidth = 620;

private:
    void _redraw();

    std::optional<TranslationItem> _item;
    Save _save;
    AfterUnknown _unknown;
    QString _locale;

    QLineEdit* _key;
    QPlainTextEdit* _source;
    QLineEdit* _context;
    QComboBox* _language;
    QPlainTextEdit* _value;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// The translations tab of the company settings: the management backend's
// keys a page at a time, filtered by search, language and status, with
// their editor, validation and deletion. Keys "translation-create",
// "translation-search", "translation-filter-locale-" / "-status-" + the
// filter, "translation-" + key for each card.
class TranslationSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TranslationSettingsPanel(QWidget* parent = nullptr);

    enum class PageState { loading, failed, loaded };
    PageState pageState() const { return _pageState; }
    const std::optional<TranslationPageData>& page() const { return _page; }
    const TranslationQuery& query() const { return _query; }
    // While a row's write runs (approve and delete are one action).
    bool isBusy() const;

    // A new fetch of the current filters and page; the latest one started is shown.
    void _fetch();
    void _reload() { _fetch(); }
    void _goToPage(int page);
    // With reset, that filter goes; else a given value replaces it. Back to page 1.
    void _filter(std::optional<QString> locale, bool resetLocale, std::optional<QString> status, bool resetStatus);
    // A write's success: told, and the page read again.
    void _written(const QString& successText);
    QCoro::Task<void> _openEditor(std::optional<TranslationItem> item);
    QCoro::Task<void> _approve(WriteHandle write, TranslationItem item, QString locale);
    QCoro::Task<void> _delete(WriteHandle write, TranslationItem item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> _fetchInto(QPointer<TranslationSettingsPanel> panel, quint64 number, QCoro::Task<Json> request);
    static QCoro::Task<void> _writeFor(WriteHandle write, QPointer<TranslationSettingsPanel> panel, std::optional<QString> id, Json result);
    GestionSettingsService& _ensureService();
    QWidget* _itemCard(const TranslationItem& item);
    QWidget* _translationRow(const TranslationItem& item, const TranslationValue& value);
    void _redrawPage();
    void _redrawFilters();

    std::optional<GestionSettingsService> _service;
    TranslationQuery _query;
    PageState _pageState = PageState::loading;
    std::optional<TranslationPageData> _page;
    QString _pageError;
    quint64 _fetchNumber = 0;
    bool _started = false;

    QPushButton* _create;
    QLineEdit* _search;
    QComboBox* _localeFilter;
    QComboBox* _statusFilter;
    QWidget* _pageArea;
    QVBoxLayout* _pageLayout;
};
