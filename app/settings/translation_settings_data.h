#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The languages of the management texts, French first (the source), and
// the review statuses, each as code and label, in their order.
const QList<QPair<QString, QString>>& translationLanguages();
const QList<QPair<QString, QString>>& translationStatuses();
// The label of a language or status code; the code itself when unknown.
QString translationLanguageName(const QString& code);
QString translationStatusLabel(const QString& status);
// The languages a translation can be edited in: nl, en, es.
bool isEditableTranslationLanguage(const QString& code);

// One language of a key.
struct TranslationValue {
    QString locale;
    QString value;
    QString status = QStringLiteral("draft");

    static TranslationValue fromJson(const Json& object);
};

// One key: its French source, an optional context and its languages in the
// server's order. A member of "translations" that is not an object fails
// the whole page (FormatException).
struct TranslationItem {
    QString id;
    QString key;
    QString sourceText;
    std::optional<QString> context;
    QList<QPair<QString, TranslationValue>> translations;

    static TranslationItem fromJson(const Json& object);
    // The value of a language, if the key has it.
    const TranslationValue* value(const QString& locale) const;
};

// One page of keys; the page numbers read from "meta", 1 when they do not.
struct TranslationPageData {
    QList<TranslationItem> items;
    int currentPage = 1;
    int lastPage = 1;

    static TranslationPageData fromJson(const Json& answer);
};

// The filters of a fetch.
struct TranslationQuery {
    QString search;
    std::optional<QString> locale;
    std::optional<QString> status;
    int page = 1;

    static constexpr int kPerPage = 50;

    // The query of "/settings/translations": q (trimmed, when not empty),
    // locale, status, page and per_page, in that order.
    ApiQuery query() const;
};
