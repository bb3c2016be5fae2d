#pragma once

// The billing cards of the task panel: the values (times, rate, km), the
// work text, the material and its price, and the summary. Private to the
// panel's files.

#include "intervention/widgets/prestation_billing_values.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace prestation {

inline constexpr const char* kChangedInk = "#F44336";

struct ComparisonRowInputs {
    QString label;
    QString realValue;
    QString realCaption = QStringLiteral("Valeur réelle");
    QString encodedCaption = QStringLiteral("Valeur encodée");
    std::optional<QString> encodedValue; // shown as text when there is no editor
    bool changed = false;
    bool readOnly = false;
    bool multiline = false;
    bool reserveActionSpace = false;
    std::function<void()> onAction;
    QString actionIcon = QStringLiteral("delete_outline");
};

// The technician's value beside the value to encode: one line from 600 px
// (text scale up to 1.4, not multi-line), else the two parts with captions.
class PrestationComparisonRow : public QWidget {
    Q_OBJECT
public:
    // editor: the field of the encoded value (a QLineEdit or QPlainTextEdit), or null for a text.
    PrestationComparisonRow(ComparisonRowInputs inputs, QWidget* editor, QWidget* parent = nullptr);

    void setChanged(bool changed);
    const ComparisonRowInputs& inputs() const { return _inputs; }
    bool isOneLine() const { return _oneLine; }
    QWidget* editor() const { return _editor; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange(bool force);
    void _paintEncoded();

    ComparisonRowInputs _inputs;
    QWidget* _editor;
    QLabel* _label;
    QLabel* _real;
    QLabel* _realCaption;
    QLabel* _encodedCaption;
    QToolButton* _action = nullptr;
    QWidget* _reserved = nullptr;
    bool _oneLine = false;
    bool _sideBySide = false;
    bool _arranged = false;
};

// Whether a row of that width stands on one line at the current text scale.
bool _rowIsWide(int width);

// The billing values card: seven fields bound to a BillingValues.
class EditableValuesBlock : public QFrame {
    Q_OBJECT
public:
    using Field = BillingValues::Field;
    EditableValuesBlock(const PrestationDetailData& task, double tarifHoraireParDefaut, bool ratesEditable,
                        std::function<void(const EditableValuesSnapshot&)> onChanged, QWidget* parent = nullptr);

    // A new proposed rate from the panel's redraw; nothing when unchanged.
    void setProposed(double tarifHoraireParDefaut, bool ratesEditable);
    const BillingValues& values() const { return _values; }
    QLineEdit* field(Field field) const;
    QAbstractButton* pauseSwitch() const { return _pauseSwitch; }
    // The first shown field whose text does not read, as its French refusal; empty when all read.
    QString refusal() const;

private:
    void _typed(Field field, const QString& text);
    // Rewrites every field but skip, reports the snapshot, repaints the flags.
    void _refresh(std::optional<Field> skip = std::nullopt);

    BillingValues _values;
    std::function<void(const EditableValuesSnapshot&)> _onChanged;
    QLineEdit* _fields[7] = {};
    PrestationComparisonRow* _rows[7] = {};
    QAbstractButton* _pauseSwitch = nullptr;
    QLabel* _refusal = nullptr;
    bool _writing = false;
};

// "TRAVAIL REALISE": the technician's text beside the encoded one.
class WorkBlock : public QFrame {
    Q_OBJECT
public:
    WorkBlock(const QString& travailRealise, const QString& encoded, std::function<void(const QString&)> onEdited,
              QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return _editor; }

private:
    QString _original;
    QPlainTextEdit* _editor;
    PrestationComparisonRow* _row;
};

// "MATERIEL UTILISE DU STOCK": the list, and the price unless the work is internal.
class MaterialBlock : public QFrame {
    Q_OBJECT
public:
    using Field = MaterialValues::Field;
    MaterialBlock(const PrestationDetailData& task, const QString& pricingMode, const QString& encoded,
                  std::function<void(const QString&)> onTextEdited, std::function<void(const MaterialValuesSnapshot&)> onChanged,
                  QWidget* parent = nullptr);

    void setPricingMode(const QString& mode);
    void setPrixACalculer(bool pending);
    const MaterialValues& values() const { return _values; }
    QLineEdit* field(Field field) const;
    QPlainTextEdit* editor() const { return _editor; }
    // The first shown price whose text does not read, as its French refusal; empty when all read.
    QString refusal() const;

private:
    void _typed(Field field, const QString& text);
    void _setControllers(bool updatePa = true, bool updateCoefficient = true, bool updatePv = true);
    void _showMode();

    MaterialValues _values;
    QString _pricingMode;
    QString _originalText;
    std::function<void(const MaterialValuesSnapshot&)> _onChanged;
    QPlainTextEdit* _editor;
    QLineEdit* _fields[3] = {};
    QWidget* _priceSection;
    QWidget* _notice;
    QWidget* _priceRows;
    QWidget* _coefficientRow;
    QWidget* _pvRow;
    QPushButton* _now;
    QPushButton* _later;
    QLabel* _refusal = nullptr;
    bool _writing = false;
};

struct BillingSummaryInputs {
    QString pricingMode = QStringLiteral("normal");
    double pa = 0;
    double travailMinutes = 0;
    double deplacementMinutes = 0;
    double totalMinutes = 0;
    double tarifHoraire = 0;
    double kms = 0;
    double prixKm = 0;
    double montantMainOeuvre = 0;
    double montantKms = 0;
    double pv = 0;
    bool prixACalculer = false;
};
// The summary's inputs from the panel's last snapshots; the work shown is the billed time less travel.
BillingSummaryInputs summaryInputsOf(const QString& pricingMode, const EditableValuesSnapshot& values,
                                     const std::optional<MaterialValuesSnapshot>& material);

// "RÉCAPITULATIF": tiles on one line from 420 px, then the price lines and the total.
class BillingSummary : public QFrame {
    Q_OBJECT
public:
    explicit BillingSummary(const BillingSummaryInputs& inputs, QWidget* parent = nullptr);
    bool tilesInOneLine() const { return _oneLine; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _tiles;
    bool _oneLine = true;
};

// "À calculer à l’encodage" in a small orange pill.
QWidget* _pricePendingBadge(QWidget* parent);

} // namespace prestation
