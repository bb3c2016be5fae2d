#pragma once

#include "core/ui/screen_scaffold.h"
#include "gestion/document_editor_form.h"
#include "gestion/services/gestion_service.h"
#include "products/services/products_service.h"

#include <QList>
#include <QPointer>

#include <optional>

class CommercialReorderableLines;
class DocumentLineCard;
class DocumentTotalsBlock;
class GestionClientField;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelSaveBar;

// The one editor of commercial documents: creates a document of `kind`, or
// updates `document`, then closes with the saved document object
// (pushPageForResult's value, a Json in a QVariant). Typing updates the
// amounts in place; line cards are only rebuilt by their own type change.
class DocumentEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    DocumentEditorPage(GestionNewDocument kind, std::optional<Json> document = std::nullopt,
                       std::optional<GestionService> service = std::nullopt, QWidget* parent = nullptr);
    ~DocumentEditorPage() override;

    const DocumentEditorForm& form() const { return _form; }
    bool isSaving() const;
    TiskrelSaveBar* saveBar() const { return _saveBar; }
    const QList<DocumentLineCard*>& cards() const { return _cards; }

    void _addLine(const QString& description = {}, std::optional<double> price = std::nullopt,
                  std::optional<QString> productUuid = std::nullopt);
    QCoro::Task<void> _addProduct();
    // "title", "subtotal" or "page_break".
    void _addLayout(const QString& type);
    void _removeLine(int index);
    void _removeSection(int index);
    void _moveSection(int index, int step);
    QCoro::Task<void> _pickDate(bool second);
    bool _dirty() const { return _form.dirty(); }
    QCoro::Task<bool> _confirmLeave();
    QCoro::Task<void> _save(WriteHandle write);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _loadTaxRules();
    QCoro::Task<void> _loadQuoteTypes();
    QCoro::Task<void> _askLeave();
    bool _mayLeave();
    void _reorder(int oldIndex, int newIndex);
    DocumentLineCard* _makeCard();

    // What typing changes: the line amounts, subtotals, totals and the save bar's text
    // (of the changed card alone, besides the subtotals, when one is named).
    void _refreshFigures(DocumentLineCard* changed = nullptr);
    // What a line, section or client change touches as well: the cards' rules,
    // sections and removal, the list's order.
    void _refreshLines();
    void _refreshSections();
    void _refreshDates();
    void _refreshQuoteTypes();

    QWidget* _clientCard();
    QWidget* _linesCard();
    QWidget* _summaryCard();
    QWidget* _textsCard();

    DocumentEditorForm _form;
    GestionService _service;
    std::optional<ProductsService> _products;
    bool _asking = false;
    bool _leaving = false;

    TiskrelSaveBar* _saveBar = nullptr;
    GestionClientField* _clientField = nullptr;
    QPushButton* _dateButton = nullptr;
    QPushButton* _dueButton = nullptr;
    QComboBox* _quoteType = nullptr;
    QWidget* _sectionRows = nullptr;
    QVBoxLayout* _sectionColumn = nullptr;
    CommercialReorderableLines* _lineList = nullptr;
    QList<DocumentLineCard*> _cards;
    DocumentTotalsBlock* _totals = nullptr;
};
