#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QBoxLayout;
class QLabel;
class QStackedLayout;

// A settings value as text: "" for null, a text as it is, anything else in its JSON form.
QString settingsValueText(const Json& value);
// A plain-text, word-wrapped label, keyed when a key is given.
QLabel* settingsPlainText(const QString& text, QWidget* parent, const QString& key = {});
// A thin running progress bar keyed key, centred in its own holder.
QWidget* settingsProgressHolder(const QString& key, QWidget* parent);

// A settings panel that loads once when first shown, then shows its content
// or the load failure alone: a progress bar ("<prefix>-loading"), the failure
// text ("<prefix>-error") or the content, whose two columns stand side by
// side from sideBySideFrom wide and one above the other below.
class SettingsLoadPanel : public QWidget {
    Q_OBJECT
public:
    virtual QCoro::Task<void> _load() = 0;

protected:
    SettingsLoadPanel(const QString& prefix, int sideBySideFrom, QWidget* parent);

    QWidget* content() const { return _content; }
    QBoxLayout* columns() const { return _columns; }
    void showLoading();
    void showFailure(const QString& text);
    void showContent();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    bool _started = false;

private:
    void _arrange();

    int _sideBySideFrom;
    QStackedLayout* _stack;
    QLabel* _error;
    QWidget* _content;
    QBoxLayout* _columns;
};
