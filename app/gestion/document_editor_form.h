#pragma once

#include "gestion/document_line_draft.h"
#include "gestion/gestion_new_document.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the document editor holds in memory, without its widgets: the
// client, dates, sections, lines, discounts and texts, the rules of saving
// and the request body.
class DocumentEditorForm {
public:
    // The five document texts, in the order they are sent.
    static const QStringList& textKeys();

    DocumentEditorForm(GestionNewDocument kind, std::optional<Json> document, QDateTime now);

    GestionNewDocument kind;
    std::optional<Json> document;
    QString customerNote;
    QString globalRate = QStringLiteral("0");
    QString globalFixed = QStringLiteral("0");
    QList<QString> texts; // by textKeys()
    QList<Json> sections;
    QList<docedit::LineDraft> lines;
    std::optional<Json> clientSnapshot;
    QList<Json> taxRules;
    QDateTime documentDate;
    std::optional<QDateTime> dueDate;
    QList<Json> quoteTypes;
    std::optional<QString> quoteTypeId;

    bool editing() const { return document.has_value(); }
    // Quotes and pro formas have a "valid until" date, the others a due date.
    bool validUntil() const;
    // "valid_until" or "due_date".
    const char* dueKey() const;

    void addLine(const QString& description = {}, std::optional<double> price = std::nullopt,
                 std::optional<QString> productUuid = std::nullopt);
    // "title", "subtotal" or "page_break".
    void addLayout(const QString& type);
    void removeLine(int index);
    // The list's report: the new index counts the moved line in its old place.
    void reorder(int oldIndex, int newIndex);
    void addSection();
    void moveSection(int index, int step);
    void removeSection(int index);
    // The loaded rules; new lines without stored fields nor rule take the default one.
    void setTaxRules(QList<Json> rules);

    std::optional<QString> defaultTaxRule() const { return docedit::defaultTaxRule(taxRules); }
    double rateOf(const std::optional<QString>& id) const { return docedit::rateOf(taxRules, id); }
    QList<Json> taxRulesFor(const docedit::LineDraft& line) const
    {
        return docedit::taxRulesFor(taxRules, clientSnapshot.value_or(Json()), line);
    }
    qint64 previewTotal() const { return docedit::previewTotal(lines, taxRules, globalRate, globalFixed); }
    docedit::Totals totals() const;
    QString saveBarText() const { return docedit::saveBarText(previewTotal()); }

    // Leaving would lose typed input.
    bool dirty() const;
    // The first reason the form cannot be sent, in the order the user reads them; none when it can.
    std::optional<QString> refusal() const;
    // The create or update body; only for a form without refusal.
    Json body() const;
    // The document's "id" as text, for the update.
    QString documentId() const;
};
