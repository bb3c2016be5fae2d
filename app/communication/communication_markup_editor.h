#pragma once

#include "communication/services/communication_formats.h"

#include <QColor>
#include <QFrame>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <optional>

class QPlainTextEdit;
class QTextEdit;

// The e-mail format toolbar over the composer's body: wraps the selection
// in markup or prefixes the lines it touches. A field that has not had the
// focus since it was made has no selection of its own: the markers go at
// the end of its text.
class CommunicationMarkupToolbar : public QScrollArea {
    Q_OBJECT
public:
    explicit CommunicationMarkupToolbar(QPlainTextEdit* field, QWidget* parent = nullptr);

    // The field's text and selection (none until it has had the focus).
    MarkupField fieldState() const;
    void apply(const MarkupField& state);
    bool fieldWasFocused() const { return _focused; }

    // The tooltips of the buttons, in order.
    static QStringList tooltips();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _insertLink();
    QCoro::Task<void> _chooseColour();

    QPlainTextEdit* _field;
    bool _focused = false;
};

// "Insérer un lien": the address typed, trimmed; empty when cancelled.
QCoro::Task<QString> askMarkupLink(QWidget* context);
// The six swatches; none when dismissed.
QCoro::Task<std::optional<QColor>> chooseMarkupColour(QWidget* context);

// The framed "APERÇU" of the body, hidden while the body is blank.
class CommunicationMarkupPreview : public QFrame {
    Q_OBJECT
public:
    explicit CommunicationMarkupPreview(QWidget* parent = nullptr);

    void setBody(const QString& body);
    QTextEdit* view() const { return _view; }

private:
    void _redraw();

    QString _body;
    QTextEdit* _view;
};
