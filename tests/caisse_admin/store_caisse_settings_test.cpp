/*
 * Runs the store settings page, then two quick-order list cards, against the scripted backend of
 * their fixture. A test stages the answer for one path, shows the widget, waits until its load has
 * ended, acts through widgets found by key, and compares the PUT body with what is drawn
 * afterwards. Two layers run through it: what the store sets itself, and the company's values it
 * falls back on, shown as "Hériter". A save sends the store's whole own settings, so a field going
 * back to the company is a key missing from the body. Pinned clocks must be set before a date form
 * opens.
 */
#include "caisse/store_caisse_settings.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_form.h"
#include "core/utils/clock.h"

#include "caisse_admin_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Written without the /api/v1 prefix, as on(), count() and bodyOf() take it. The s-1 segment must
// stay the id that open() gives the page, or the staged answer no longer matches the request.
const char* const kPath = "/caisse/stores/s-1/settings";

// The company's values and methods the store inherits from.
Json companyRest(const char* inherited = R"({"printer":{"enabled":true,"host":"192.168.1.50","port":9100,"paper_mm":80,
    "auto_print":true},"ticket":{"auto_send_mode":"legacy"},"display":{"price_mode":"ht"},
    "quick_order":{"date_shortcuts":[{"label":"Noël","date":"2026-12-25"}]}})")
{
    Json rest = Json::object();
    // The default values leave out printer.open_drawer_on_cash, quick_order.quantity_rules and
    // quick_order.ticket_copies, so a test can also see the bare "Hériter" that a field shows when
    // the company has no value for it.
    rest["inherited_settings"] = json::parse(inherited);
    // Method 7 is inactive, so it is offered only where a setting still points to it; method 3 is
    // the ordinary active choice.
    rest["sending_methods"] = json::parse(R"([{"id":3,"name":"SMS","channel":"sms","active":true},
        {"id":7,"name":"Ancien","channel":"email","active":false}])");
    return rest;
}

class StoreSettingsTest : public CaisseAdminTest {
protected:
    // Returns the page once its form is filled. The checks here are EXPECT because ASSERT returns
    // without a value and does not compile in a function that returns a pointer; after a timeout
    // the page still comes back, perhaps without a form.
    StoreCaisseSettingsPage* open()
    {
        auto* page = show(new StoreCaisseSettingsPage(std::make_shared<const BusinessSettingsService>(), QStringLiteral("s-1"),
                                                      QStringLiteral("Boutique Centre")));
        // The form is null until a first load succeeds, so the pointer has to be tested before
        // isLoading() is called on it.
        EXPECT_TRUE(kit::waitUntil([&] { return page->form() && !page->form()->isLoading(); }));
        return page;
    }
    // The key must name a drop-down field: for another kind of input the cast gives null, and the
    // callers use the result without checking it.
    static QComboBox* combo(StoreCaisseSettingsPage* page, const char* key)
    {
        return qobject_cast<QComboBox*>(page->form()->editor(QString::fromLatin1(key))->input());
    }
    // Picks an entry by its full label, as a user would. An ASSERT that fails in here leaves only
    // this helper, and the calling test goes on.
    static void choose(StoreCaisseSettingsPage* page, const char* key, const QString& text)
    {
        QComboBox* box = combo(page, key);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << key << " " << text.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        emit box->activated(index);
    }
    // Takes the store's settings out of their {"settings": ...} envelope. With several saves,
    // bodyOf() gives the latest one.
    Json savedSettings() { return bodyOf("PUT", QString::fromLatin1(kPath))["settings"]; }
};

} // namespace

TEST_F(StoreSettingsTest, AStoreWithoutItsOwnSettingsInheritsEveryField)
{
    storeSettings(kPath, Json::object(), companyRest());
    StoreCaisseSettingsPage* page = open();
    ASSERT_TRUE(page->form());
    // Goes through the page's own field list, so a field added later is checked too. In a
    // drop-down, inheriting is the first entry and reads as an empty selection; in a text field it
    // is an empty text.
    for (const SettingsField& field : page->_fields()) {
        SettingsFieldEditor* editor = page->form()->editor(field.key);
        if (field.type == SettingsFieldType::select) {
            EXPECT_EQ(editor->selection(), QString()) << field.key.toStdString();
            EXPECT_TRUE(editor->choices().first().second.startsWith(QStringLiteral("Hériter"))) << field.key.toStdString();
        } else {
            EXPECT_EQ(editor->text(), QString()) << field.key.toStdString();
        }
    }
    // The value in brackets is the company's, worded as the field's own choices are: true gives
    // "oui", 80 gives "80 mm", "ht" gives "HT". The two keys companyRest() does not hold give
    // "Hériter" alone.
    const std::pair<const char*, const char*> labels[] = {
        {"printer.enabled", "Hériter (oui)"},        {"printer.auto_print", "Hériter (oui)"},
        {"printer.paper_mm", "Hériter (80 mm)"},     {"printer.open_drawer_on_cash", "Hériter"},
        {"ticket.auto_send_mode", "Hériter (réglage SMS historique)"}, {"display.price_mode", "Hériter (HT)"},
        {"quick_order.quantity_rules", "Hériter"},
    };
    for (const auto& [key, label] : labels)
        EXPECT_EQ(combo(page, key)->currentText(), QString::fromUtf8(label)) << key;
    // A text field has no inherit entry to carry the company's value, so its hint does. For
    // ticket_copies the allowed range comes first, and no brackets follow since the company sets
    // no number.
    EXPECT_EQ(page->form()->editor("printer.host")->field().hint, QStringLiteral("Vide = hériter (192.168.1.50)"));
    EXPECT_EQ(page->form()->editor("printer.port")->field().hint, QStringLiteral("Vide = hériter (9100)"));
    EXPECT_EQ(page->form()->editor("quick_order.ticket_copies")->field().hint,
              QStringLiteral("0 à 5 ; 0 = aucun ticket automatique. Vide = hériter"));
    // The page's load serves the form; each card reads on its own.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kPath) == 3; }));
    // A request would have left by now: once none is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    // The wait above is satisfied by the third read; only this second look, once the requests have
    // ended, would catch a fourth.
    EXPECT_EQ(count("GET", kPath), 3);
}

TEST_F(StoreSettingsTest, YesAndNoAreSentAsBooleansAndTheInheritChoiceIsLeftOut)
{
    // Own values of three kinds: true, a number and false. False is a real choice here and must
    // show as "Non", not fall back to inheriting.
    storeSettings(kPath, json::parse(R"({"printer":{"auto_print":true,"paper_mm":58},"display":{"show_reference":false}})"),
                  companyRest());
    StoreCaisseSettingsPage* page = open();
    EXPECT_EQ(combo(page, "printer.auto_print")->currentText(), QStringLiteral("Oui"));
    EXPECT_EQ(combo(page, "display.show_reference")->currentText(), QStringLiteral("Non"));
    EXPECT_EQ(combo(page, "printer.paper_mm")->currentText(), QStringLiteral("58 mm"));
    // The three choices cover the three moves: from inheriting to a value, from a value back to
    // inheriting, and from one value to another.
    choose(page, "printer.enabled", QStringLiteral("Non"));
    // The label has to include the company's value, since choose() compares the whole text.
    choose(page, "printer.auto_print", QStringLiteral("Hériter (oui)"));
    choose(page, "printer.paper_mm", QStringLiteral("80 mm"));
    page->form()->editor("printer.port")->setText(QStringLiteral("9101"));
    kit::click(kit::byKey(page, QStringLiteral("settings-form-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Boutique Centre : enregistré."); }));
    // auto_print is gone because it inherits again, while show_reference is sent although nobody
    // touched it: a save that left it out would lose it. The typed "9101" and the "80 mm" entry
    // arrive as the numbers 9101 and 80.
    EXPECT_EQ(savedSettings(), json::parse(R"({"printer":{"enabled":false,"port":9101,"paper_mm":80},"display":{"show_reference":false}})"));
    // The form loads again: the saved values come back.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kPath) == 4 && !page->form()->isSaving(); }));
    // "Non" was chosen before the save as well, so this counts only after the fourth read: three
    // on opening, then the form's reload.
    EXPECT_EQ(combo(page, "printer.enabled")->currentText(), QStringLiteral("Non"));
}

TEST_F(StoreSettingsTest, TheHintsFollowTheCompanysValuesAfterASave)
{
    storeSettings(kPath, Json::object(), companyRest());
    StoreCaisseSettingsPage* page = open();
    // Reads the label drawn under the field. The field().hint used elsewhere is the form's
    // description of the field, and one could be renewed without the other.
    const auto shown = [&](const char* key) {
        return kit::byKey<QLabel>(page, QStringLiteral("settings-field-message-") + QString::fromLatin1(key))->text();
    };
    EXPECT_EQ(shown("printer.host"), QStringLiteral("Vide = hériter (192.168.1.50)"));
    EXPECT_EQ(shown("printer.port"), QStringLiteral("Vide = hériter (9100)"));
    // The company moved its printer meanwhile: the reload after the save
    // brings the new inherit labels, in the drop-downs and in the hints.
    storeSettings(kPath, Json::object(),
                  companyRest(R"({"printer":{"host":"10.0.0.9","port":9101,"paper_mm":58},"quick_order":{"ticket_copies":2}})"));
    page->form()->editor("printer.host")->setText(QStringLiteral("192.168.1.77"));
    kit::click(kit::byKey(page, QStringLiteral("settings-form-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Boutique Centre : enregistré."); }));
    // The snack does not prove that the reload has been drawn, so the wait is on a label only the
    // new answer can give: 80 mm becomes 58 mm. Entry 0 is the inherit choice, whatever is
    // selected.
    ASSERT_TRUE(kit::waitUntil([&] { return combo(page, "printer.paper_mm")->itemText(0) == QStringLiteral("Hériter (58 mm)"); }));
    EXPECT_EQ(shown("printer.host"), QStringLiteral("Vide = hériter (10.0.0.9)"));
    EXPECT_EQ(shown("printer.port"), QStringLiteral("Vide = hériter (9101)"));
    // The company had no number of copies on opening, so this hint gains its brackets instead of
    // changing their content.
    EXPECT_EQ(shown("quick_order.ticket_copies"), QStringLiteral("0 à 5 ; 0 = aucun ticket automatique. Vide = hériter (2)"));
    // The label and the form's own description must agree after the reload.
    EXPECT_EQ(page->form()->editor("printer.port")->field().hint, QStringLiteral("Vide = hériter (9101)"));
    EXPECT_EQ(page->form()->editor("printer.host")->text(), QStringLiteral("192.168.1.77"));
}

TEST_F(StoreSettingsTest, AnInheritedMethodNoLongerActiveIsNamedAndOffered)
{
    // The company's settings point to method 7, which companyRest() marks as inactive. It must
    // stay recognisable by its number and not vanish from the field.
    storeSettings(kPath, Json::object(),
                  companyRest(R"({"ticket":{"auto_send_mode":"selected","auto_send_method_id":7}})"));
    StoreCaisseSettingsPage* page = open();
    QComboBox* method = combo(page, "ticket.auto_send_method_id");
    // The inherit entry, the one active method, and an entry for 7. The count is asserted first
    // because itemText() gives an empty text for an index out of range, which would hide the cause
    // of a failure.
    ASSERT_EQ(method->count(), 3);
    EXPECT_EQ(method->itemText(0), QStringLiteral("Hériter (méthode indisponible · 7)"));
    EXPECT_EQ(method->itemText(1), QStringLiteral("SMS · sms"));
    EXPECT_EQ(method->itemText(2), QStringLiteral("Méthode sélectionnée indisponible · 7"));
    EXPECT_EQ(combo(page, "ticket.auto_send_mode")->currentText(), QStringLiteral("Hériter (méthode choisie)"));
}

TEST_F(StoreSettingsTest, AnEmptyPortInheritsAndLettersBlockTheSave)
{
    storeSettings(kPath, json::parse(R"({"printer":{"port":9100}})"), companyRest());
    StoreCaisseSettingsPage* page = open();
    SettingsFieldEditor* port = page->form()->editor("printer.port");
    EXPECT_EQ(port->text(), QStringLiteral("9100"));
    // The field takes the letters as typed; they are refused at the save, not while typing.
    port->setText(QStringLiteral("91a"));
    kit::click(kit::byKey(page, QStringLiteral("settings-form-save")));
    // Read straight after the click, without a wait: the refusal comes from the form itself and
    // needs no answer from the backend.
    EXPECT_EQ(port->errorText(), QStringLiteral("Port de l’imprimante : nombre attendu."));
    // A request would have left by now: once none is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(count("PUT", kPath), 0);
    // Emptying the field is the way back to the company's port, so it must pass where "91a" was
    // stopped.
    port->setText(QString());
    kit::click(kit::byKey(page, QStringLiteral("settings-form-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return count("PUT", kPath) == 1; }));
    // The port was the only printer setting, so the whole printer group goes with it: the body
    // holds {} and not {"printer":{}}.
    EXPECT_EQ(savedSettings(), Json::object());
}

TEST_F(StoreSettingsTest, AFailedFirstLoadShowsItsErrorInPlaceOfTheForm)
{
    // The answer carries both a message and a permission. The text shown is built from the
    // permission, and the "Non" of the message does not appear.
    on("GET", kPath, 403, R"({"message":"Non","permission":"gestion.tills.manage"})");
    auto* page = show(new StoreCaisseSettingsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Boutique Centre")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->loadError().has_value(); }));
    EXPECT_EQ(*page->loadError(), QStringLiteral("Accès refusé (permission gestion.tills.manage)."));
    // After a failed first load no form exists at all, so a caller has to test the pointer before
    // using it.
    EXPECT_EQ(page->form(), nullptr);
    // The list cards are still there and read for themselves, so they meet the same 403 and show
    // an error of their own.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("quick-order-list-load-error"), true) != nullptr; }));
}

TEST_F(StoreSettingsTest, TheStoreIdIsOneSegmentOfThePath)
{
    // The slashes become %2F, which keeps the id in one segment; left as they are, the ".." would
    // be a segment of its own and climb to the parent path. The path can be read without showing
    // the page.
    StoreCaisseSettingsPage page(nullptr, QStringLiteral("a/../b"), QStringLiteral("X"));
    EXPECT_EQ(page.path().text(), QStringLiteral("/caisse/stores/a%2F..%2Fb/settings"));
}

TEST_F(StoreSettingsTest, AStoreWithoutAnIdShowsTheRefusalAndOffersNoCard)
{
    // Both ids are refused because encoding cannot help them: an empty id leaves no segment, and
    // dots are not escaped, so ".." would stay as it is. The id a/../b of the test before is fine
    // once its slashes are encoded.
    for (const char* id : {"", ".."}) {
        SCOPED_TRACE(id);
        // The page lives on the stack and is shown directly, so it is gone before the next id is
        // tried.
        StoreCaisseSettingsPage page(nullptr, QString::fromUtf8(id), QStringLiteral("X"));
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.loadError().has_value(); }));
        EXPECT_EQ(*page.loadError(), QStringLiteral("Identifiant invalide."));
        EXPECT_EQ(page.form(), nullptr);
        // Unlike after a refused load, no list card is created: it would have no path to read.
        EXPECT_EQ(page.findChild<QuickOrderListSettings*>(), nullptr);
    }
    // Checked after both ids, so neither of them may have sent even a read.
    EXPECT_TRUE(backend.requests().isEmpty());
}

// The list cards.

namespace {

class ListCardsTest : public CaisseAdminTest {
protected:
    // A template, so that the caller keeps the card's concrete type and can reach the methods of
    // that kind of card.
    template <typename Card>
    Card* loaded(Card* card)
    {
        show(card);
        // Loading and saving are two states, and a card is at rest only when both are over.
        EXPECT_TRUE(kit::waitUntil([&] { return !card->isLoading() && !card->isBusy(); }));
        // The rows of the load are shown.
        kit::deliverPosted();
        return card;
    }
    // The rows share one object name per column, so a key such as date-shortcut-name gives one
    // text for each visible row.
    QStringList texts(QWidget* card, const char* key)
    {
        // Rows redrawn into a shown card are shown by the events their drawing queued.
        kit::deliverPosted();
        QStringList found;
        // findChildren() also returns hidden labels; isVisibleTo() leaves those out and, unlike
        // isVisible(), does not ask whether the window itself is on screen.
        for (QLabel* label : card->findChildren<QLabel*>(QString::fromLatin1(key)))
            if (label->isVisibleTo(window.get()))
                found.append(label->text());
        return found;
    }
};

} // namespace

TEST_F(ListCardsTest, DeletingTheLastOwnDateKeepsAnEmptyOwnListUntilTheCompanyDatesAreTakenBack)
{
    // The printer group has nothing to do with dates. It is there to show that the card sends back
    // the settings it does not edit.
    const Json settings = json::parse(R"({"printer":{"host":"10.0.0.2"},"quick_order":{"date_shortcuts":[{"label":"Pâques","date":"2026-04-05"}]}})");
    storeSettings(kPath, settings, companyRest());
    auto* card = loaded(new QuickOrderDateShortcutsSettings(nullptr, QString::fromLatin1(kPath), QStringLiteral("Dates raccourcies"),
                                                            Json::object(), true));
    EXPECT_TRUE(card->hasOwnList());
    EXPECT_EQ(texts(card, "date-shortcut-name"), QStringList{QStringLiteral("Pâques")});
    EXPECT_EQ(texts(card, "date-shortcut-date"), QStringList{QStringLiteral("5 avril 2026")});

    // The number ending the key is the row's position. Deleting saves at once, so there is no
    // separate save to click.
    kit::click(kit::byKey(card, QStringLiteral("date-shortcut-delete-0")));
    // While the save runs, the company's dates cannot be taken back.
    EXPECT_FALSE(kit::byKey<QPushButton>(card, QStringLiteral("date-shortcuts-inherit"))->isEnabled());
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Dates raccourcies enregistrées."); }));
    // The snack can come before the card is at rest again, so its texts are read only after this
    // wait.
    ASSERT_TRUE(kit::waitUntil([&] { return !card->isLoading() && !card->isBusy(); }));
    kit::deliverPosted();
    Json expected = settings;
    // An own list that is empty is not the same as no list: the key stays with [], and the store
    // shows no dates instead of the company's.
    expected["quick_order"]["date_shortcuts"] = Json::array();
    EXPECT_EQ(bodyOf("PUT", kPath), Json({{"settings", expected}}));
    EXPECT_TRUE(card->hasOwnList());
    EXPECT_EQ(texts(card, "quick-order-list-empty"), QStringList{QStringLiteral("Aucune date raccourcie.")});
    EXPECT_TRUE(texts(card, "date-shortcut-name").isEmpty());
    ASSERT_TRUE(kit::byKey(card, QStringLiteral("date-shortcuts-inherit"), true));

    kit::click(kit::byKey(card, QStringLiteral("date-shortcuts-inherit")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Le magasin reprend les dates de la société."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return count("PUT", kPath) == 2 && !card->isLoading() && !card->isBusy(); }));
    kit::deliverPosted();
    // Taking the company's dates back removes the key itself. The quick_order group has nothing
    // left in it and goes too, while the printer group stays.
    EXPECT_EQ(bodyOf("PUT", kPath), json::parse(R"({"settings":{"printer":{"host":"10.0.0.2"}}})"));
    EXPECT_FALSE(card->hasOwnList());
    EXPECT_EQ(texts(card, "date-shortcut-name"), QStringList{QStringLiteral("Noël")});
    // With no own list left there is nothing to give up, so the button is gone.
    EXPECT_EQ(kit::byKey(card, QStringLiteral("date-shortcuts-inherit"), true), nullptr);
}

TEST_F(ListCardsTest, AChangeWhileInheritingSavesTheCompanyDatesWithItAsTheStoresOwn)
{
    storeSettings(kPath, json::parse(R"({"quick_order":{"ticket_copies":2}})"), companyRest());
    auto* card = loaded(new QuickOrderDateShortcutsSettings(nullptr, QString::fromLatin1(kPath), QStringLiteral("Dates raccourcies"),
                                                            Json::object(), true));
    EXPECT_FALSE(card->hasOwnList());
    // Pinned before the form opens, because the form takes its starting date from the clock.
    Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime));
    kit::click(kit::byKey(card, QStringLiteral("date-shortcut-add")));
    QuickOrderDateShortcutForm* form = nullptr;
    // The single = is meant: the lambda stores what it finds, and the wait ends as soon as that is
    // not null.
    ASSERT_TRUE(kit::waitUntil([&] { return (form = kit::byKey<QuickOrderDateShortcutForm>(window.get(), QStringLiteral("date-shortcut-form"), true)); }));
    EXPECT_EQ(form->date(), QDate(2026, 3, 10));
    EXPECT_EQ(form->dateButton()->text(), QStringLiteral("Date : 10 mars 2026"));
    // With today in 2026, the last date offered is the end of the fifth year after it.
    EXPECT_EQ(QuickOrderDateShortcutForm::lastDate(), QDate(2031, 12, 31));
    // A blank name does nothing.
    kit::click(kit::byKey(window.get(), QStringLiteral("date-shortcut-save"), true));
    kit::deliverPosted();
    // The form must still be open, or the name typed below would go into a form that has closed.
    ASSERT_NE(kit::byKey(window.get(), QStringLiteral("date-shortcut-form"), true), nullptr);
    form->label()->setText(QStringLiteral("  Fête des mères "));
    kit::click(kit::byKey(window.get(), QStringLiteral("date-shortcut-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return count("PUT", kPath) == 1 && !card->isBusy(); }));
    Clock::setForTesting(std::nullopt);
    // The new date is added to the list that was on screen, so Noël is copied into the store's own
    // list ahead of it. The name has lost its outer spaces, and ticket_copies is kept.
    EXPECT_EQ(bodyOf("PUT", kPath), json::parse(R"({"settings":{"quick_order":{"ticket_copies":2,"date_shortcuts":[
        {"label":"Noël","date":"2026-12-25"},{"label":"Fête des mères","date":"2026-03-10"}]}}})"));
}

TEST_F(ListCardsTest, AShortcutWithoutADateIsToBeSetAndItsPickerStartsOnToday)
{
    // The second entry is not an object and gives no row; the first has no date and must still be
    // drawn, so that it can be completed.
    storeSettings(kPath, json::parse(R"({"quick_order":{"date_shortcuts":[{"label":"Braderie"},"not an object"]}})"), companyRest());
    auto* card = loaded(new QuickOrderDateShortcutsSettings(nullptr, QString::fromLatin1(kPath), QStringLiteral("Dates raccourcies"),
                                                            Json::object(), true));
    EXPECT_EQ(texts(card, "date-shortcut-date"), QStringList{QStringLiteral("Date à préciser")});
    Clock::setForTesting(QDateTime(QDate(2026, 6, 2), QTime(9, 0), Qt::LocalTime));
    kit::click(kit::byKey(card, QStringLiteral("date-shortcut-edit-0")));
    QuickOrderDateShortcutForm* form = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (form = kit::byKey<QuickOrderDateShortcutForm>(window.get(), QStringLiteral("date-shortcut-form"), true)); }));
    // The clock can be released as soon as the form exists: the date checked next was taken on
    // opening and stays 2 June.
    Clock::setForTesting(std::nullopt);
    EXPECT_EQ(form->date(), QDate(2026, 6, 2));
    EXPECT_EQ(form->label()->text(), QStringLiteral("Braderie"));
    EXPECT_EQ(form->label()->maxLength(), 40);
    kit::click(kit::byKey(window.get(), QStringLiteral("date-shortcut-cancel"), true));
    // The form closes through the event loop, so its absence is waited for and not read at once.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(window.get(), QStringLiteral("date-shortcut-form"), true) == nullptr; }));
    // A request would have left by now: once none is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(count("PUT", kPath), 0);
}

TEST_F(ListCardsTest, ADeliveryPointWithABlankAddressHasNoAddress)
{
    storeSettings(kPath, json::parse(R"({"quick_order":{"delivery_points":[{"label":"Marché","address":"Place du Jeu de Balle"}]}})"),
                  companyRest());
    auto* card = loaded(new QuickOrderDeliveryPointsSettings(nullptr, QString::fromLatin1(kPath), QStringLiteral("Points de livraison"),
                                                             Json::object()));
    EXPECT_EQ(texts(card, "delivery-point-place"), QStringList{QStringLiteral("Place du Jeu de Balle")});
    kit::click(kit::byKey(card, QStringLiteral("delivery-point-add")));
    QLineEdit* label = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(window.get(), QStringLiteral("delivery-point-label"), true)); }));
    auto* address = kit::byKey<QLineEdit>(window.get(), QStringLiteral("delivery-point-address"), true);
    EXPECT_EQ(label->maxLength(), 60);
    EXPECT_EQ(address->maxLength(), 255);
    label->setText(QStringLiteral(" Gare "));
    // Spaces alone count as no address: the key is left out of the saved point, not sent as an
    // empty text. The label, " Gare ", is trimmed to "Gare".
    address->setText(QStringLiteral("   "));
    kit::click(kit::byKey(window.get(), QStringLiteral("delivery-point-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Points de livraison enregistrés."); }));
    // The whole list is sent, with the point already there first and the new one at its end.
    EXPECT_EQ(bodyOf("PUT", kPath), json::parse(R"({"settings":{"quick_order":{"delivery_points":[
        {"label":"Marché","address":"Place du Jeu de Balle"},{"label":"Gare"}]}}})"));
    // The second row appears only once the card has drawn its list again, hence the wait.
    ASSERT_TRUE(kit::waitUntil([&] { return texts(card, "delivery-point-name").size() == 2; }));
}

TEST_F(ListCardsTest, AFailedListSaveKeepsTheListAndShowsTheError)
{
    // Staged with on(), not storeSettings(), so that the PUT can have a refusal of its own.
    on("GET", kPath, 200, R"({"data":{"settings":{"quick_order":{"delivery_points":[{"label":"Marché"}]}}}})");
    on("PUT", kPath, 422, R"({"errors":{"settings":["Liste refusée."]}})");
    auto* card = loaded(new QuickOrderDeliveryPointsSettings(nullptr, QString::fromLatin1(kPath), QStringLiteral("Points de livraison"),
                                                             Json::object()));
    kit::click(kit::byKey(card, QStringLiteral("delivery-point-delete-0")));
    // saveError() is set apart from any load error, and the wait also covers the end of the save,
    // after which the rows are final.
    ASSERT_TRUE(kit::waitUntil([&] { return card->saveError().has_value() && !card->isBusy(); }));
    EXPECT_EQ(*card->saveError(), QStringLiteral("Liste refusée."));
    EXPECT_EQ(texts(card, "quick-order-list-error"), QStringList{QStringLiteral("Liste refusée.")});
    // The deleted row is still shown: a deletion holds only once the backend has taken it.
    EXPECT_EQ(texts(card, "delivery-point-name"), QStringList{QStringLiteral("Marché")});
}
