#pragma once

#include "clients/models/client_models.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class TiskrelColumnsLayout;

// One card of the summary: icon, label, value ("Non renseigné" when blank)
// and, when it has an action, the whole card opens it.
class ClientSummaryCard : public QFrame {
    Q_OBJECT
public:
    ClientSummaryCard(const QString& icon, const QString& label, const QString& value, const QString& actionIcon = {},
                      std::function<void()> action = {}, QWidget* parent = nullptr);
    QString label() const { return _label; }
    QString value() const { return _value; }
    bool isClickable() const { return bool(_action); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _label;
    QString _value;
    std::function<void()> _action;
};

// The "Résumé" section: a grid of cards (two a row from 680 pixels) and the notes.
class ClientSummarySection : public QWidget {
    Q_OBJECT
public:
    // screen: the record screen, for the links the cards open.
    ClientSummarySection(const ClientItem& client, QWidget* screen, QWidget* parent = nullptr);
    QList<ClientSummaryCard*> cards() const;
    int columnsAt(int gridWidth) const;

    // "Rue Haute 12 · 1000 Bruxelles · Belgique", or "Aucune adresse renseignée".
    static QString _address(const ClientItem& client);
    static QString _viesText(const ClientBilling& billing);
    static QString _languageLabel(const QString& language);

    static constexpr int kTwoColumnsFrom = 680;

private:
    TiskrelColumnsLayout* _grid;
};
