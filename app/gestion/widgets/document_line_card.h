#pragma once

#include "gestion/document_line_draft.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The card that edits one document line. Its fields write the draft's texts
// and report through onChanged; the owner updates the amounts in place with
// refresh(), so typing keeps its focus and caret. The layout is rebuilt only
// when the line's type changes.
class DocumentLineCard : public QWidget {
    Q_OBJECT
public:
    // The line types offered, in order (value, label).
    static const QList<std::pair<QString, QString>>& types();
    // "21 %" from 21, "21.00" or "20.6"; a rate that does not read stays as written.
    static QString rateLabel(const Json& rate);
    static constexpr int wideWidth = 900;

    DocumentLineCard(docedit::LineDraft* draft, QWidget* parent = nullptr);

    std::function<void()> onChanged;
    std::function<void()> onRemove; // none disables the delete button

    // The owner's list moved: the same line lives at another address.
    void setDraft(docedit::LineDraft* draft) { _draft = draft; }
    docedit::LineDraft* draft() const { return _draft; }
    // The offered rules, the sections, the subtotal and the removal; the
    // line's total is read from the draft. Fields being typed in are left alone.
    void refresh(const QList<Json>& taxRules, const QList<Json>& sections, std::optional<qint64> subtotal, bool removable);

    // Only the amount shown (the line's total, or the subtotal given): what typing changes.
    void refreshAmount(std::optional<qint64> subtotal);

    void chooseType(const QString& type);
    void setOption(bool option);
    bool optionsOpen() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void placeFields();
    QLineEdit* numberField(QString docedit::LineDraft::*text, const QString& label, const char* key);
    void changed();

    docedit::LineDraft* _draft;
    QString _builtType;
    bool _builtLayout = false;
    QList<Json> _taxRules;
    QList<Json> _sections;
    std::optional<qint64> _subtotal;
    bool _removable = false;
    bool _wide = false;

    QWidget* _body = nullptr;
    QPlainTextEdit* _description = nullptr;
    QLineEdit* _quantity = nullptr;
    QLineEdit* _unit = nullptr;
    QLineEdit* _price = nullptr;
    QComboBox* _tax = nullptr;
    QComboBox* _type = nullptr;
    QLineEdit* _discount = nullptr;
    QCheckBox* _option = nullptr;
    QComboBox* _section = nullptr;
    QLabel* _amount = nullptr;
    QToolButton* _remove = nullptr;
    QPushButton* _optionsToggle = nullptr;
    QWidget* _options = nullptr;
    QWidget* _fields = nullptr;
    QGridLayout* _fieldGrid = nullptr;
    // The description, quantity, unit, price and VAT fields, each with its label.
    std::array<QWidget*, 5> _labelled{};
};
