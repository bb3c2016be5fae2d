#pragma once

#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_form.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>
#include <optional>

// The owner side of a form: the document it loads, what it was asked to
// save, and the failures to give. Loads and saves end on the next turns of
// the event loop, like a request would; while held, they wait for the test
// to let them go.
struct FormOwner {
    Json document = Json::object();
    std::optional<QString> loadFailure;
    std::optional<QString> saveFailure;
    std::chrono::milliseconds wait{1};
    bool held = false;
    QList<Json> saved;
    int loads = 0;
    int ended = 0; // loads and saves that have come to their end
};

inline QCoro::Task<void> formOwnerWait(std::shared_ptr<FormOwner> owner)
{
    co_await delay(owner->wait);
    while (owner->held)
        co_await delay(std::chrono::milliseconds(1));
    ++owner->ended;
}

inline QCoro::Task<Json> formOwnerLoad(std::shared_ptr<FormOwner> owner)
{
    ++owner->loads;
    co_await formOwnerWait(owner);
    if (owner->loadFailure)
        throw Exception(*owner->loadFailure);
    // A copy: co_return of a non-const lvalue would move from it.
    Json document = owner->document;
    co_return document;
}

inline QCoro::Task<void> formOwnerSave(std::shared_ptr<FormOwner> owner, Json payload)
{
    co_await formOwnerWait(owner);
    if (owner->saveFailure)
        throw Exception(*owner->saveFailure);
    owner->saved.append(payload);
}

// Types text key by key where the test keyboard can (ASCII, one line), else sets it.
inline void typeIntoSettingsEditor(SettingsFieldEditor* editor, const QString& text)
{
    editor->setText(QString());
    bool typable = true;
    for (const QChar c : text)
        typable = typable && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (typable)
        kit::typeText(editor->input(), text);
    else
        editor->setText(text);
}

// A shown window holding one form.
class FormHarness {
public:
    FormHarness(QList<SettingsField> fields, Json document, bool notifySaved = true, int width = 900)
        : owner(std::make_shared<FormOwner>())
    {
        owner->document = std::move(document);
        auto shared = owner;
        form = new SettingsForm(
            QStringLiteral("Coordonnées"), QStringLiteral("Ce que voient les clients."), std::move(fields),
            [shared] { return formOwnerLoad(shared); },
            [shared](Json payload) { return formOwnerSave(shared, std::move(payload)); }, {}, notifySaved);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(form);
        column->addStretch(1);
        window.resize(width, 900);
        window.show();
        waitLoaded();
    }

    bool waitLoaded() { return kit::waitUntil([this] { return form && !form->isLoading() && !form->isSaving(); }); }

    SettingsFieldEditor* editor(const QString& key) const { return form->editor(key); }
    QString text(const QString& key) const { return editor(key)->text(); }
    void type(const QString& key, const QString& text)
    {
        typeIntoSettingsEditor(editor(key), text);
    }
    void choose(const QString& key, int index)
    {
        auto* combo = qobject_cast<QComboBox*>(editor(key)->input());
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Presses "Enregistrer" and waits for the save and the reload to end.
    void save()
    {
        kit::click(kit::byKey(&window, QStringLiteral("settings-form-save")));
        waitLoaded();
        kit::settle();
    }
    QString snack() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(const_cast<QWidget*>(&window), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    Json lastSaved() const { return owner->saved.isEmpty() ? Json() : owner->saved.last(); }

    std::shared_ptr<FormOwner> owner;
    QWidget window;
    QPointer<SettingsForm> form;
};
