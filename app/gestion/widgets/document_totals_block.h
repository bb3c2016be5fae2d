#pragma once

#include "gestion/document_line_draft.h"

#include <QLabel>
#include <QWidget>

// The editor's totals: "Total HT", "TVA" and "Total TVAC" (bold, larger),
// amounts right-aligned in a 130 px column. setTotals() updates the amounts in
// place, so typing elsewhere keeps its focus.
class DocumentTotalsBlock : public QWidget {
    Q_OBJECT
public:
    explicit DocumentTotalsBlock(QWidget* parent = nullptr);
    void setTotals(const docedit::Totals& totals);

    QString exclText() const { return _excl->text(); }
    QString vatText() const { return _vat->text(); }
    QString inclText() const { return _incl->text(); }

private:
    QLabel* row(const QString& label, const char* key, bool strong);
    QLabel* _excl;
    QLabel* _vat;
    QLabel* _incl;
};
