#pragma once

#include "communication/services/mail_service.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// How long the record search waits after the last change of its field.
inline Tunable kLinkedPickerDelay{std::chrono::milliseconds(300)};

// The records an e-mail can be linked to, searched through the management
// backend and ticked one or more at a time. The ticks outlive new searches;
// only the latest lookup may change the screen. Sends nothing but searches.
class LinkedEmailPicker : public QWidget {
    Q_OBJECT
public:
    explicit LinkedEmailPicker(MailService service, QWidget* parent = nullptr);
    ~LinkedEmailPicker() override;

    // Opens the picker as a modal dialog; the picked link targets in the
    // order they were ticked, or none when cancelled.
    static QCoro::Task<std::optional<QList<Json>>> pick(QWidget* context, MailService service);

    // The group keys in the order shown, with their headings.
    static const QList<QPair<const char*, QString>>& groups();
    // "2 fiches sélectionnées".
    static QString countText(qsizetype count);
    // "type:id" of a record.
    static QString keyOf(const Json& record);

    QList<Json> selection() const;
    bool isLoading() const { return _loading; }
    int requestCount() const { return _counter; }
    QLineEdit* field() const { return _field; }
    QPushButton* linkButton() const { return _link; }
    void setLinkButton(QPushButton* button);
    // Closes with no further answer applied (the dialog is gone).
    void detach();

    static constexpr int kWidth = 540;
    static constexpr int kHeight = 380;

private:
    void _schedule();
    QCoro::Task<void> _lookup(QString text);
    void _toggle(const Json& record);
    void _draw();
    void _drawCount();

    MailService _service;
    QLineEdit* _field = nullptr;
    QWidget* _results = nullptr;
    QVBoxLayout* _resultsLayout = nullptr;
    QLabel* _count = nullptr;
    QPushButton* _link = nullptr;
    QTimer _delay;
    QList<QPair<QString, Json>> _selected;
    std::optional<Json> _result;
    std::optional<QString> _failure;
    bool _loading = false;
    bool _closed = false;
    int _counter = 0;
};
