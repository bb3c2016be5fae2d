#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

// The home shell's search bar, shown by the dock in place of its cells while
// the search is open. Submitting asks the shell to open the search page.
class FocusSearchField : public QWidget {
    Q_OBJECT
public:
    explicit FocusSearchField(bool compact, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    // Puts the keyboard focus into the field.
    void focusField();
    // Runs the search for the field's text: nothing for blanks; otherwise
    // the field is emptied and searchRequested is emitted with the trimmed text.
    void _search();

    // The title of the search page's content in a space.
    static QString contentTitle(const QString& text) { return QStringLiteral("Recherche · ") + text; }

signals:
    void searchRequested(const QString& text);
    // "Fermer": the field is emptied; the shell closes the search.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* _field;
};
