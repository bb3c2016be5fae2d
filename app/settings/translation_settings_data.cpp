/*
 * Turns the server's JSON about translations into typed values, and the chosen filters into query
 * parameters. TranslationPageData::fromJson reads the answer's "data" and "meta", hands each key
 * to TranslationItem::fromJson, and that hands each language to TranslationValue::fromJson. The
 * two code-and-label tables feed both the label lookups and the choices a form offers.
 */
#include "settings/translation_settings_data.h"

#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

namespace {

QString translationLabelIn(const QList<QPair<QString, QString>>& table, const QString& code)
{
    for (const auto& [entry, label] : table)
        if (entry == code)
            return label;
    return code;
}

// A member's text form parsed as an integer; 1 when it does not read.
int translationPageNumber(const Json& meta, const char* key)
{
    bool ok = false;
    // toInt() gives 0 on failure, so `ok` decides: "3" reads as 3, while "abc" falls back to 1
    // rather than to a page 0.
    const int number = json::textOf(json::at(meta, key)).toInt(&ok);
    return ok ? number : 1;
}

} // namespace

const QList<QPair<QString, QString>>& translationLanguages()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid for callers that loop over it.
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("nl"), QStringLiteral("Néerlandais")},
        {QStringLiteral("en"), QStringLiteral("Anglais")},
        {QStringLiteral("es"), QStringLiteral("Espagnol")},
    };
    return table;
}

const QList<QPair<QString, QString>>& translationStatuses()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("draft"), QStringLiteral("Brouillon")},
        {QStringLiteral("review"), QStringLiteral("À relire")},
        {QStringLiteral("approved"), QStringLiteral("Validé")},
    };
    return table;
}

QString translationLanguageName(const QString& code) { return translationLabelIn(translationLanguages(), code); }

QString translationStatusLabel(const QString& status) { return translationLabelIn(translationStatuses(), status); }

bool isEditableTranslationLanguage(const QString& code)
{
    // Kept apart from translationLanguages(): a language added to that table is not editable until
    // it is named here too.
    return code == u"nl" || code == u"en" || code == u"es";
}

TranslationValue TranslationValue::fromJson(const Json& object)
{
    TranslationValue value;
    value.locale = json::text(object, "locale");
    value.value = json::text(object, "value");
    value.status = json::text(object, "status", QStringLiteral("draft"));
    return value;
}

TranslationItem TranslationItem::fromJson(const Json& object)
{
    TranslationItem item;
    item.id = json::textOf(json::at(object, "id"));
    item.key = json::text(object, "key");
    item.sourceText = json::text(object, "source_text");
    item.context = json::optText(object, "context");
    const Json& translations = json::at(object, "translations");
    // Anything but an object here, such as an array, leaves the key without languages instead of
    // failing.
    if (translations.is_object()) {
        for (auto it = translations.begin(); it != translations.end(); ++it) {
            if (!it.value().is_object())
                throw FormatException(QStringLiteral("Réponse inattendue du serveur : une traduction est illisible."));
            item.translations.append({json::qstr(it.key()), TranslationValue::fromJson(it.value())});
        }
    }
    return item;
}

const TranslationValue* TranslationItem::value(const QString& locale) const
{
    // The pointer leads into `translations`: it holds as long as the item lives and its list is
    // unchanged.
    for (const auto& [code, value] : translations)
        if (code == locale)
            return &value;
    return nullptr;
}

TranslationPageData TranslationPageData::fromJson(const Json& answer)
{
    TranslationPageData page;
    const Json& data = json::at(answer, "data");
    // An entry that is not an object is skipped, unlike an unreadable translation inside a key,
    // which throws through this loop.
    if (data.is_array())
        for (const Json& entry : data)
            if (entry.is_object())
                page.items.append(TranslationItem::fromJson(entry));
    const Json& meta = json::at(answer, "meta");
    page.currentPage = translationPageNumber(meta, "current_page");
    page.lastPage = translationPageNumber(meta, "last_page");
    return page;
}

ApiQuery TranslationQuery::query() const
{
    ApiQuery query;
    query.addTrimmed(QStringLiteral("q"), search);
    // An unset filter is left out of the query altogether, not sent as an empty value.
    if (locale)
        query.add(QStringLiteral("locale"), *locale);
    if (status)
        query.add(QStringLiteral("status"), *status);
    query.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), kPerPage);
    return query;
}
