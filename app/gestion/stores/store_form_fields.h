#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QString>
#include <QTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;

// The write of the store dialogs: the creation, or the update of the store
// the form holds.
QCoro::Task<void> storeWrite(WriteHandle write, GestionService service, Json form, bool create);

// How long "Ma position" waits for a fix.
inline Tunable kStorePositionLimit{std::chrono::seconds(10)};

struct StorePosition {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const StorePosition&) const = default;
};

// The store's address (the owner's text field, up to two lines) and, when it
// is required, the device position: typing after a position was taken hands
// an empty position to the owner, so that the backend places the typed address.
class StoreAddressField : public QWidget {
    Q_OBJECT
public:
    using OnPosition = std::function<void(std::optional<StorePosition>)>;

    StoreAddressField(QPlainTextEdit* field, bool required, std::optional<StorePosition> position, OnPosition onPosition,
                      bool located, QWidget* parent = nullptr);

    void setPosition(std::optional<StorePosition> position);
    void setLocated(bool located);
    // "Obligatoire pour un point de vente" for a required blank address, else empty.
    static QString _validate(const QString& text, bool required);
    // Shows the field's message; true when it is fine.
    bool validate();
    // The accuracy as the status text shows it: whole metres, halves away from zero.
    static QString _accuracyText(double metres);
    QString statusText() const;
    bool isLocating() const { return _locating; }
    void _locate();

private:
    QCoro::Task<void> _locateTask();
    void _redraw();

    QPlainTextEdit* _field;
    bool _required;
    std::optional<StorePosition> _position;
    OnPosition _onPosition;
    bool _located;
    std::optional<QString> _message;
    bool _locating = false;
    TiskrelDecoratedField* _decorated;
    QLabel* _status = nullptr;
    QPushButton* _locateButton = nullptr;
};

// "Clôture des commandes": the daily cut-off as HH:MM, or none.
class StoreCutoffField : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<QString>)>;
    StoreCutoffField(std::optional<QString> value, OnChanged onChanged, QWidget* parent = nullptr);
    void setValue(std::optional<QString> value);
    QString label() const;

private:
    QCoro::Task<void> _pick();

    std::optional<QString> _value;
    OnChanged _onChanged;
    QLabel* _subtitle;
    QPushButton* _clear;
};

// "Journal de vente": a new journal, an existing one, or the shared numbering.
class StoreJournalField : public QWidget {
    Q_OBJECT
public:
    using OnText = std::function<void(QString)>;
    StoreJournalField(QList<Json> journals, QString mode, QString code, OnText onMode, OnText onCode, QWidget* parent = nullptr);
    void setState(QList<Json> journals, QString mode, QString code);
    // "Choisissez un journal" for an existing journal left unchosen, else empty.
    static QString _validate(const QString& mode, const QString& code);

private:
    void _redraw();

    QList<Json> _journals;
    QString _mode;
    QString _code;
    OnText _onMode;
    OnText _onCode;
    QVBoxLayout* _column;
};

// "Commandes types du magasin": the client whose standing orders feed the store's global order.
class StoreRecurringClientField : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<qint64>)>;
    StoreRecurringClientField(QList<Json> clients, std::optional<qint64> chosen, OnChanged onChanged, QWidget* parent = nullptr);
    void setState(QList<Json> clients, std::optional<qint64> chosen);
    QComboBox* box() const { return _box; }

private:
    QList<Json> _clients;
    OnChanged _onChanged;
    QComboBox* _box;
};

// The reseller store's automatic daily delivery note: the switch, the sending
// time and the recipient's e-mail (the owner's text field).
class StoreDeliveryNoteFields : public QWidget {
    Q_OBJECT
public:
    using OnFlag = std::function<void(bool)>;
    using OnTime = std::function<void(QString)>;
    StoreDeliveryNoteFields(bool automatic, std::optional<QString> time, QLineEdit* email, OnFlag onFlag, OnTime onTime,
                            QWidget* parent = nullptr);
    void setState(bool automatic, std::optional<QString> time);
    QString timeLabel() const;

private:
    QCoro::Task<void> _pick();
    void _redraw();

    bool _automatic;
    std::optional<QString> _time;
    OnFlag _onFlag;
    OnTime _onTime;
    QCheckBox* _switch;
    QWidget* _details;
    QLabel* _timeLabel;
};
