#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "rh/services/my_space_service.h"

#include <QDate>
#include <QFrame>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// One section card of the employee's space: its heading (and the header
// control of its result), then a progress indicator, the rows of its result
// or its failure's text; a refused (403) or missing (404) section hides the
// whole card.
class _Part : public QFrame {
    Q_OBJECT
public:
    _Part(const QString& key, const QString& title, const QString& icon, QWidget* parent = nullptr);

    void showLoading();
    void showFailure(const QString& text);
    void showRows(QWidget* header, const QList<QWidget*>& rows);

private:
    void _clearBody();

    QWidget* _header = nullptr;
    QVBoxLayout* _headerSlot;
    QVBoxLayout* _body;
};

// A label (140 wide, muted) and its value (semi-bold) on one row; none when
// the value is blank.
QWidget* _Line(const QString& label, const QString& value);
// One muted sentence.
QWidget* _Empty(const QString& text);

// The leave request dialog ("Demande d’absence") over the absence types:
// "Envoyer" sends the request object through send while the dialog stays
// open; gives it once sent, none when cancelled.
QCoro::Task<std::optional<Json>> _LeaveRequestDialog(QWidget* context, QList<Json> types, WriteStep<QCoro::Task<void>(Json)> send);

// The signed-in employee's own HR space ("Mon espace"): profile, leave
// balances and requests, documents, contracts and qualifications, each
// section from its own request.
class MySpacePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit MySpacePage(QWidget* parent = nullptr);

    // Balances and weekly hours: whole numbers without decimals, any other
    // to the nearest tenth with a comma, half up on the decimal text.
    static QString numberText(const Json& value);
    // A date-only text as dd/MM/yyyy; "" when it cannot be read.
    static QString dateText(const Json& value);
    // The name and type a download is opened under.
    static std::pair<QString, QString> documentFile(const Json& document);
    static std::pair<QString, QString> contractFile(const Json& contract);

    void reload();

private:
    enum Section { profileSection, leaveSection, documentsSection, contractsSection, qualificationsSection, sectionCount };

    QCoro::Task<void> _loadSection(int section);
    QList<QWidget*> _rows(int section, const Json& result, QWidget** header);
    QCoro::Task<void> _operate(QCoro::Task<void> sending, QString success);
    QCoro::Task<void> _requestLeave(QList<Json> types);
    QCoro::Task<void> _open(bool contract, Json record);

    MySpaceService _service;
    _Part* _parts[sectionCount];
    int _loads[sectionCount] = {};
};
