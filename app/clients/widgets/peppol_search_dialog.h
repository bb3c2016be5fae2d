#pragma once

#include "clients/services/client_lookups.h"
#include "clients/services/clients_service.h"

#include <QList>
#include <QWidget>

#include <optional>

class FocusRoute;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// "Annuaire Peppol": looks a company up in the Peppol directory by name and
// country, and closes with the match the user picks. A failed search keeps
// the results of the one before.
class PeppolSearchDialog : public QWidget {
    Q_OBJECT
public:
    PeppolSearchDialog(FocusRoute* route, ClientsService service, const QString& companyName,
                       const QString& country = QStringLiteral("BE"), QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _name; }
    QLineEdit* countryField() const { return _country; }
    const QList<PeppolDirectoryMatch>& results() const { return _results; }
    bool isSearching() const;
    bool hasSearched() const { return _searched; }
    const std::optional<QString>& message() const { return _message; }
    QList<QWidget*> actions() const;

    void _search();
    void _choose(const PeppolDirectoryMatch& match);

    static constexpr int kWidth = 640;

private:
    QCoro::Task<void> _searchTask(WriteHandle write, QString country, QString name);
    void _redraw();

    FocusRoute* _route;
    ClientsService _service;
    QList<PeppolDirectoryMatch> _results;
    std::optional<QString> _message;
    bool _searched = false;

    QLineEdit* _name;
    QLineEdit* _country;
    QPushButton* _searchButton;
    QWidget* _ring;
    QLabel* _messageLabel;
    QVBoxLayout* _rows;
    QPushButton* _cancel;
};

// Opens the directory search over context, starting from companyName; the
// chosen match, or none when it was cancelled or dismissed.
QCoro::Task<std::optional<PeppolDirectoryMatch>> showPeppolSearchDialog(QWidget* context, QString companyName,
                                                                        ClientsService service);
