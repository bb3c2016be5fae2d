/*
 * Checks the state behind the photovoltaic design wizard, and the service that carries it to the
 * server. The form tests apply a JSON document to a form, change its fields, faces and product
 * choices by key, then read back field texts, refusals or the body that would be sent, so they
 * follow a value from the data received to the text posted. Python serves as a second reader of
 * numbers and JSON, so the form is not judged by its own code. The service tests run against a
 * fake backend, whose address goes into the configuration before each test, and compare the exact
 * targets and bodies it recorded.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "devis/pv_design_form.h"
#include "devis/services/pv_design_service.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What Python's own json reader makes of a body: each member with the kind
// of its value, objects in the order read, nested ones in braces.
QString pvPythonReads(const QByteArray& body)
{
    // The pairs hook turns each object into a list of tuples, which keeps the order of its
    // members. The script tells an object from an array by its first element being a tuple, so an
    // empty object has nothing to show it and prints as [].
    QProcess python;
    // The system interpreter is taken by its full path when it exists; otherwise the name is
    // looked up in the PATH.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"),
                               QStringLiteral("import json, sys\n"
                                              "def kind(v):\n"
                                              "    if isinstance(v, list) and v and isinstance(v[0], tuple): return '{' + ' '.join(k + ':' + kind(x) for k, x in v) + '}'\n"
                                              "    if isinstance(v, list): return '[' + ','.join(kind(x) for x in v) + ']'\n"
                                              "    if v is None: return 'null'\n"
                                              "    return type(v).__name__ + '=' + repr(v)\n"
                                              "print(kind(json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)))\n")});
    // The script reads its input to the end, so the channel must be closed after the body is
    // written. Left open, Python would go on waiting and the call would run into the 30 second
    // limit.
    python.write(body);
    python.closeWriteChannel();
    // A failed start, a timeout or an exit code other than 0 becomes a text beginning with "python
    // failed", which matches no expected description. The comparison then fails with Python's own
    // error in view.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    // print ends its line with a newline, which the trim removes before the text is compared.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The double's shortest decimal written out in full, as Python's Decimal
// writes it, with the French decimal comma.
QString pythonFrench(const QString& expression)
{
    // The expression is pasted into the script and worked out by Python itself, so "0.1 + 0.2" is
    // added there and yields 0.30000000000000004. The 'f' format writes exponents out: 1e-07
    // becomes 0,0000001. The argument must therefore be a valid Python expression.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import decimal; print(format(decimal.Decimal(repr(%1)), 'f').replace('.', ','))").arg(expression)});
    // If Python cannot run, the output is empty, and no figure compared with it is.
    python.waitForFinished(30000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Two faces (the second without measures), one module, two inverters.
const char* kPvData = R"({
  "survey":{"document_number":"REL-2026-0301"},
  "faces":[{"name":"Sud","orientation":"sud","width_m":"8,5","length_on_slope_m":5,"slope_deg":35,"photo_count":2},{"name":" ","width_m":null}],
  "groups":{"modules":[{"uuid":"m1","name":"Module 400","purchase_price":"95.5","attributes":[{"code":"pv_puissance_wc","value_number":400},
      {"code":"pv_largeur_mm","value_text":"1134"},{"code":"pv_longueur_mm","value_number":1722.5}]}],
    "inverters":[{"id":"i1","name":"Onduleur 5 kW","attributes":[{"code":"pv_vdc_max","value_number":600},{"code":"pv_n_mppt","value_number":2}]},
      {"uuid":"i2","name":"Onduleur 8 kW","attributes":[{"code":"pv_n_mppt","value_text":"3"},{"code":"pv_kw_ac","value_number":8.0}]}]},
  "inverter_defaults":{"n_mppt":1,"kw_ac":5,"vdc_max":1000},
  "tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"},{"uuid":"tva-6","name":"TVA 6 %"}]})";

// Gives a form in the state it has after a load, without a service or a request: the text is
// parsed and handed straight to _applyData. Each call builds a new form, so a test can type into
// its own without touching another. Passing "{}" gives a form made of defaults alone.
PvDesignForm loadedForm(const char* data = kPvData)
{
    PvDesignForm form;
    form._applyData(json::parse(data));
    return form;
}

// Goes both ways for each double: the text shown must equal the one Python writes, and reading
// that text back must give the identical double, not merely a close one.
TEST(PvDesignFormTest, TextValueIsTheShortestDecimalAsAFrenchFigure)
{
    // A field shows "0,3", never the machine's "0.3", and its reader takes it back unchanged.
    for (const char* expression : {"0.3", "5.8", "1234.5", "0.1 + 0.2", "1e-07", "123456789.125"}) {
        // std::stod stops at the first character it cannot use, so "0.1 + 0.2" would be read as
        // 0.1. The sum is therefore added here, as doubles, just as Python adds it.
        const double value = QString::fromLatin1(expression).contains(u'+') ? 0.1 + 0.2 : std::stod(expression);
        const QString shown = PvDesignForm::_textValue(Json(value));
        EXPECT_EQ(shown, pythonFrench(QString::fromLatin1(expression))) << expression;
        // Eighteen decimals are allowed because 0.30000000000000004 has seventeen of them; the
        // limits of two or three that real fields use would refuse it.
        EXPECT_EQ(typed::read(shown, QStringLiteral("x"), {.decimals = 18}).toDouble(), value) << expression;
    }
    // The defaults are field texts, already written with a comma. PayloadMembersInOrder shows the
    // same three leaving as the numbers 0.2, 5.8 and 1.2.
    EXPECT_EQ(PvDesignForm::layoutDefault(QStringLiteral("edge_margin_m")), QStringLiteral("0,2"));
    EXPECT_EQ(PvDesignForm::layoutDefault(QStringLiteral("rail_length_m")), QStringLiteral("5,8"));
    EXPECT_EQ(PvDesignForm::layoutDefault(QStringLiteral("fixation_spacing_m")), QStringLiteral("1,2"));
    // Whole numbers lose their point; Python would write 12.0.
    const struct {
        Json value;
        const char* text;
    } cases[] = {{12.0, "12"}, {-3.0, "-3"}, {7, "7"}, {Json("0,30"), "0,30"}, {nullptr, ""}, {true, "true"},
                 // Too long written out: the shortest form, never a cut buffer.
                 {1e63, "1000000000000000057857959942726969827393378689175040438172647424"},
                 {1e64, "1e+64"}, {-1e300, "-1e+300"}};
    // 1e63 needs 64 digits and is still written in full, as the exact value of the double; 1e64
    // would need 65 and falls back to the exponent form. A text passes through untouched, so
    // "0,30" keeps its last zero, and null becomes an empty field.
    for (const auto& c : cases)
        EXPECT_EQ(PvDesignForm::_textValue(c.value), QString::fromUtf8(c.text)) << c.value.dump();
}

// Results are compared as JSON text because that tells an integer from a double: "6" must come out
// as 6 and "1e3" as 1000.0, a difference that comparing the values would hide.
TEST(PvDesignFormTest, ReceivedNumbersReadFromTexts)
{
    // Received values only (a product's price, a loaded face): servers write
    // exponents. Typed text goes through the kit's reader (TypedFieldsAsSent).
    const struct {
        const char* text;
        const char* read; // the JSON the payload would carry; "" for none
    } cases[] = {{"12,9", "12.9"}, {"6", "6"}, {" -3 ", "-3"}, {"0,20", "0.2"}, {"0.20", "0.2"}, {".5", "0.5"}, {"1e3", "1000.0"},
                 {"", ""}, {"abc", ""}, {"1,2,3", ""}, {"12 kW", ""}, {"+4", "4"}};
    for (const auto& c : cases) {
        const std::optional<Json> number = PvDesignForm::_numberValue(Json(c.text));
        // A text that gives no number becomes an empty QString here, which equals the "" of the
        // table. "12 kW" is such a text: a unit after the figure makes the whole text unreadable
        // rather than being cut off.
        EXPECT_EQ(number ? QString::fromStdString(number->dump()) : QString(), QString::fromLatin1(c.read)) << c.text;
    }
    EXPECT_EQ(PvDesignForm::_numberValue(Json(2.5))->dump(), "2.5");
    EXPECT_FALSE(PvDesignForm::_numberValue(Json(nullptr)));
    // The decimals are cut toward zero, not rounded down: 12.9 gives 12, and -3.7 gives -3 where
    // rounding down would give -4.
    EXPECT_EQ(PvDesignForm::_integer(Json(12.9)), 12);
    EXPECT_EQ(PvDesignForm::_integer(Json(-3.7)), -3);
    // Cutting 0.5 leaves 0, and 0 counts as no value, while 4.9 leaves 4. The same rule shows in
    // TypedFieldsAsSent, where a typed 0 for modules_per_string goes as null.
    EXPECT_FALSE(PvDesignForm::_integerOrNull(Json(0.5)));
    EXPECT_EQ(PvDesignForm::_integerOrNull(Json(4.9)), 4);
}

// Fixes the whole body, so a member that is renamed, moved or sent with another type shows at
// once. The values come from several sources: product attributes, typed texts, received faces and
// layout defaults. A member without a value is still present, as null.
TEST(PvDesignFormTest, PayloadMembersInOrder)
{
    PvDesignForm form = loadedForm();
    // The choice copies the product's attributes into the fields, whatever their form: the number
    // 400, the text "1134" and 1722.5 all leave as numbers.
    form._selectModule(QStringLiteral("m1"));
    // Choosing i1 replaces the electrical values that the defaults had set. It has vdc_max 600 and
    // n_mppt 2 but no kw_ac, so kw_ac goes as null although the default is 5.
    form._selectInverter(QStringLiteral("i1"));
    // The rail is kept by its id alone: the data has no group of rails, and the body carries "r1"
    // all the same.
    form.setChoice(PvDesignForm::rail, QStringLiteral("r1"));
    form.setFieldText(QStringLiteral("module_count"), QStringLiteral("12"));
    // Replaces the received "8,5" of the first face; the body then carries the integer 6.
    form.setFaceFieldText(0, QStringLiteral("width_m"), QStringLiteral("6"));
    // An empty refusal means that the form has no text it cannot read, the condition under which a
    // body is meant to be sent.
    EXPECT_EQ(form.refusal(), QString());
    // The second face was received with a blank name and leaves as "Versant 2", after its
    // position. The photo_count of the first face is received but not sent back.
    const QByteArray body = json::dump(form._payload());
    EXPECT_EQ(body.toStdString(),
              R"({"module_product_uuid":"m1","inverter_product_uuid":"i1","battery_product_uuid":null,"battery_quantity":1,)"
              R"("rail_product_uuid":"r1","hook_product_uuid":null,"end_clamp_product_uuid":null,"mid_clamp_product_uuid":null,)"
              R"("module_count":12,"modules_per_string":null,"max_strings_per_mppt":null,"module_wp":400,"module_width_mm":1134,)"
              R"("module_length_mm":1722.5,"module_v_system_v":null,"faces":[{"name":"Sud","orientation":"sud","width_m":6,)"
              R"("length_on_slope_m":5,"slope_deg":35},{"name":"Versant 2","orientation":null,"width_m":null,"length_on_slope_m":null,)"
              R"("slope_deg":null}],"layout":{"orientation":"portrait","edge_margin_m":0.2,"module_gap_m":0.02,"row_gap_m":0.02,)"
              R"("rail_length_m":5.8,"fixation_spacing_m":1.2},"inverter":{"vdc_max":600,"v_mppt_min":null,"v_mppt_max":null,)"
              R"("v_demarrage":null,"imp_max_a":null,"isc_max_a":null,"n_mppt":2,"w_pv_max":null,"kw_ac":null,"verified":0}})");
    // An independent reader sees the same members, in order, integers as integers.
    EXPECT_EQ(pvPythonReads(body),
              QStringLiteral("{module_product_uuid:str='m1' inverter_product_uuid:str='i1' battery_product_uuid:null battery_quantity:int=1 "
                             "rail_product_uuid:str='r1' hook_product_uuid:null end_clamp_product_uuid:null mid_clamp_product_uuid:null "
                             "module_count:int=12 modules_per_string:null max_strings_per_mppt:null module_wp:int=400 module_width_mm:int=1134 "
                             "module_length_mm:float=1722.5 module_v_system_v:null faces:[{name:str='Sud' orientation:str='sud' width_m:int=6 "
                             "length_on_slope_m:int=5 slope_deg:int=35},{name:str='Versant 2' orientation:null width_m:null "
                             "length_on_slope_m:null slope_deg:null}] layout:{orientation:str='portrait' edge_margin_m:float=0.2 "
                             "module_gap_m:float=0.02 row_gap_m:float=0.02 rail_length_m:float=5.8 fixation_spacing_m:float=1.2} "
                             "inverter:{vdc_max:int=600 v_mppt_min:null v_mppt_max:null v_demarrage:null imp_max_a:null isc_max_a:null "
                             "n_mppt:int=2 w_pv_max:null kw_ac:null verified:int=0}}"));
}

// Each row types one text into a freshly loaded form, then checks the refusal and, where there is
// none, the member sent. The texts are what a person may type, so the rules are stricter than for
// received values: "1e3" is refused here but read in ReceivedNumbersReadFromTexts.
TEST(PvDesignFormTest, TypedFieldsAsSent)
{
    // Each field by the kit's reader: "douze" used to go as null, "12,9" as
    // 12 and "1e3" as 1000. A refusal names the field and nothing is sent.
    const struct {
        // A key with a dot belongs to a nested object of the body: "layout.edge_margin_m" is sent
        // as edge_margin_m inside layout.
        const char* key;
        const char* typed;
        const char* group; // "" for the top level
        const char* member;
        const char* sent;  // null: refused
        // Accepted rows leave this out and so expect an empty refusal.
        const char* refusal = "";
    } cases[] = {
        {"module_count", "12", "", "module_count", "12"},
        {"module_count", "1 200", "", "module_count", "1200"},
        {"module_count", "", "", "module_count", "null"},
        {"module_count", "12,9", "", "module_count", nullptr, "Nombre de modules : nombre entier attendu."},
        {"module_count", "-3", "", "module_count", nullptr, "Nombre de modules : nombre positif attendu."},
        {"module_count", "douze", "", "module_count", nullptr, "Nombre de modules : nombre attendu."},
        {"module_count", "1e3", "", "module_count", nullptr, "Nombre de modules : nombre attendu."},
        {"module_count", "abc", "", "module_count", nullptr, "Nombre de modules : nombre attendu."},
        {"module_count", "1.234,5", "", "module_count", nullptr, "Nombre de modules : nombre attendu."},
        {"module_count", "12345678901234567890", "", "module_count", nullptr, "Nombre de modules : nombre attendu."},
        {"modules_per_string", "0", "", "modules_per_string", "null"},
        {"modules_per_string", "-1", "", "modules_per_string", nullptr, "Modules par chaîne : nombre positif attendu."},
        {"modules_per_string", "9,7", "", "modules_per_string", nullptr, "Modules par chaîne : nombre entier attendu."},
        {"max_strings_per_mppt", "2", "", "max_strings_per_mppt", "2"},
        {"battery_quantity", "2", "", "battery_quantity", "2"},
        {"battery_quantity", "1,5", "", "battery_quantity", nullptr, "Quantité de batteries : nombre entier attendu."},
        {"module_v_system_v", "1000", "", "module_v_system_v", "1000"},
        {"module_wp", "400,004", "", "module_wp", nullptr, "Puissance (Wc) : au plus 2 décimales."},
        {"layout.edge_margin_m", "0,20", "layout", "edge_margin_m", "0.2"},
        {"layout.edge_margin_m", "0.20", "layout", "edge_margin_m", "0.2"},
        {"layout.edge_margin_m", "0,0004", "layout", "edge_margin_m", nullptr, "Marge de rive (m) : au plus 3 décimales."},
        // An emptied field is null, not its default.
        {"layout.rail_length_m", "", "layout", "rail_length_m", "null"},
        {"inverter.kw_ac", "5,5", "inverter", "kw_ac", "5.5"},
        {"inverter.kw_ac", "5,5 kW", "inverter", "kw_ac", nullptr, "Puissance AC (kW) : nombre attendu."},
        {"inverter.n_mppt", "2,5", "inverter", "n_mppt", nullptr, "Nombre de MPPT : nombre entier attendu."},
        // Sent as the decimal read; one with more digits than a JSON number
        // carries back is refused (it went as 1234567890123456.8).
        {"layout.edge_margin_m", "12,345", "layout", "edge_margin_m", "12.345"},
        {"inverter.kw_ac", "0,3", "inverter", "kw_ac", "0.3"},
        {"module_wp", "1 234 567 890,12", "", "module_wp", "1234567890.12"},
        {"module_wp", "1234567890123456,78", "", "module_wp", nullptr, "Puissance (Wc) : nombre attendu."},
    };
    // Some rows mark the edges of a rule. "1 200" is read as 1200, the space being a group mark,
    // while "1.234,5" is refused. Both "0,20" and "0.20" leave as 0.2. "1 234 567 890,12" has
    // twelve digits and passes; "1234567890123456,78" has eighteen, more than a double can hold
    // exactly, and is refused.
    for (const auto& c : cases) {
        // A new form for each row, so that a refused text of one row cannot be reported in the
        // next.
        PvDesignForm form = loadedForm();
        form.setFieldText(QString::fromLatin1(c.key), QString::fromUtf8(c.typed));
        EXPECT_EQ(form.refusal(), QString::fromUtf8(c.refusal)) << c.key << " = \"" << c.typed << '"';
        // A refused row has no body to compare; its message was checked just above.
        if (!c.sent)
            continue;
        const Json payload = form._payload();
        // An empty group name starts with the terminating zero, which counts as false, so the
        // member is then looked up in the body itself.
        const Json& holder = *c.group ? payload.at(c.group) : payload;
        // Compared as text, so a whole number must be sent without a point and a decimal exactly
        // as read, for example 12 and 0.2.
        EXPECT_EQ(holder.at(c.member).dump(), c.sent) << c.key << " = \"" << c.typed << '"';
    }
    // A face's measure names its face.
    PvDesignForm faced = loadedForm();
    // A unit after the figure makes the text unreadable, as it does for the other number fields.
    faced.setFaceFieldText(1, QStringLiteral("width_m"), QStringLiteral("6 m"));
    EXPECT_EQ(faced.refusal(), QStringLiteral("Versant 2 · Largeur (m) : nombre attendu."));
    // The second face is put right first, so that the slope of the first is the one thing left to
    // refuse: 120 is above its limit of 90.
    faced.setFaceFieldText(1, QStringLiteral("width_m"), QStringLiteral("6"));
    faced.setFaceFieldText(0, QStringLiteral("slope_deg"), QStringLiteral("120"));
    // The message uses the position of the face, "Versant 1", although this face has the name
    // "Sud".
    EXPECT_EQ(faced.refusal(), QStringLiteral("Versant 1 · Pente (°) : au plus 90."));
    PvDesignForm form = loadedForm();
    // The switch is a boolean in the form but leaves as the integer 1, or 0 when it is off.
    form.setVerified(true);
    EXPECT_EQ(form._payload()["inverter"]["verified"].dump(), "1");
    // Three spaces count as no name, so the name made from the position is sent.
    form.setFaceFieldText(1, QStringLiteral("name"), QStringLiteral("   "));
    form.setFaceFieldText(1, QStringLiteral("orientation"), QStringLiteral("nord-est"));
    EXPECT_EQ(form._payload()["faces"][1]["name"], "Versant 2");
    // An orientation outside the six goes as it is.
    EXPECT_EQ(form._payload()["faces"][1]["orientation"], "nord-est");

    // A face is complete with a width and a length above 0, as typed.
    const struct {
        const char* width;
        const char* length;
        bool complete;
    } measures[] = {{"6", "4,5", true}, {"0", "4", false}, {"six", "4", false}, {"6", "-1", false}, {"0,1", "0.1", true}, {"", "4", false}};
    // Both measures must read and be above 0: "0" reads but does not count, "six" does not read at
    // all, and "0,1" beside "0.1" passes because comma and point are both accepted.
    for (const auto& m : measures) {
        form.setFaceFieldText(1, QStringLiteral("width_m"), QString::fromLatin1(m.width));
        form.setFaceFieldText(1, QStringLiteral("length_on_slope_m"), QString::fromLatin1(m.length));
        EXPECT_EQ(form.faceComplete(1), m.complete) << m.width << " × " << m.length;
    }
    // The loaded faces: the first measured ("8,5" and 5), the second not.
    EXPECT_TRUE(form.loadedFaceComplete(0));
    // Judged on the measures received, a null width and no length, and not on the texts typed
    // above.
    EXPECT_FALSE(form.loadedFaceComplete(1));

    // No faces in the survey: one face, named for position 1, without measures.
    PvDesignForm bare = loadedForm("{}");
    // The lines below look into this face, so the test stops here if it is absent.
    ASSERT_EQ(bare.faces().size(), 1);
    EXPECT_EQ(bare._payload()["faces"].dump(), R"([{"name":"Versant 1","orientation":null,"width_m":null,"length_on_slope_m":null,"slope_deg":null}])");
    // With nothing received the count starts at 12, the same default as in the fresh form of
    // AppliedDataStartsTheFields.
    EXPECT_EQ(bare._payload()["module_count"], 12);
    EXPECT_EQ(bare._payload()["inverter"]["verified"], 0);
}

// Shows where each field gets its first text when several sources could give one, then applies
// changed documents to the same form to see the next source take over. Nothing typed or chosen
// before may survive such a reload.
TEST(PvDesignFormTest, AppliedDataStartsTheFields)
{
    const char* stored = R"({"design":{"input":{"module_count":8,"margin_rate":0.25,"module_product_uuid":" m1 ","inverter_product_uuid":"i1",
        "layout":{"orientation":"landscape","row_gap_m":0.05},"inverter":{"n_mppt":4,"verified_at":"2025-03-01"}},"result":{}},
      "groups":{"inverters":[{"id":"i1","attributes":[{"code":"pv_n_mppt","value_number":2},{"code":"pv_kw_ac","value_text":"6"}]}]},
      "inverter_defaults":{"n_mppt":1,"kw_ac":5,"vdc_max":1000},"existing_quote":{"uuid":"q1"},"tax_rules":[{"uuid":"t1"}]})";
    PvDesignForm form = loadedForm(stored);
    EXPECT_EQ(form.field(QStringLiteral("module_count")), QStringLiteral("8"));
    EXPECT_EQ(form.field(QStringLiteral("margin_rate")), QStringLiteral("0,25"));
    // The markup is read from the text of its field, so the stored 0.25 goes out as "0,25" and
    // comes back as the same number.
    EXPECT_EQ(form.marginRate().toDouble(), 0.25);
    // The id is stored with spaces around it, which are dropped. The choice stands although the
    // data has no group of modules to find it in.
    EXPECT_EQ(form.choice(PvDesignForm::module), QStringLiteral("m1"));
    // The stored inverter has a verified_at date and no verified member; the date alone turns the
    // switch on.
    EXPECT_TRUE(form.verified());
    EXPECT_EQ(form.orientation(), QStringLiteral("landscape"));
    EXPECT_EQ(form.field(QStringLiteral("layout.row_gap_m")), QStringLiteral("0,05"));
    // The stored layout is laid over the defaults field by field: it gives row_gap_m but not
    // module_gap_m, which keeps 0,02.
    EXPECT_EQ(form.field(QStringLiteral("layout.module_gap_m")), QStringLiteral("0,02"));
    // The stored result is an empty object here and the form opens on the last step. The fresh
    // form further down has an empty list in its place and opens on the first.
    EXPECT_EQ(form.step(), 3);
    EXPECT_TRUE(form.resultEmpty());
    EXPECT_TRUE(form.existingQuote());
    // The first rule of the list is chosen from the start.
    EXPECT_EQ(form.taxRule(), QStringLiteral("t1"));
    // The MPPT count: the stored input, else the chosen inverter's attribute, else the defaults.
    EXPECT_EQ(form.field(QStringLiteral("inverter.n_mppt")), QStringLiteral("4"));
    // The inverter's own attribute, received as the text "6", goes before the default of 5.
    EXPECT_EQ(form.field(QStringLiteral("inverter.kw_ac")), QStringLiteral("6"));
    // Neither the stored input nor the inverter has this value, so the default fills it. That
    // happens when data is applied; choosing another inverter by hand leaves such a field empty.
    EXPECT_EQ(form.field(QStringLiteral("inverter.vdc_max")), QStringLiteral("1000"));

    // A reload discards what was typed.
    form.setFieldText(QStringLiteral("module_count"), QStringLiteral("99"));
    form.setFieldText(QStringLiteral("inverter.n_mppt"), QStringLiteral("7"));
    Json withoutInput = json::parse(stored);
    // With the stored count gone, the next source must show: the 2 from the attributes of i1, and
    // not the 7 typed just above.
    withoutInput["design"]["input"]["inverter"].erase("n_mppt");
    form._applyData(withoutInput);
    EXPECT_EQ(form.field(QStringLiteral("module_count")), QStringLiteral("8"));
    EXPECT_EQ(form.field(QStringLiteral("inverter.n_mppt")), QStringLiteral("2"));
    // Without a chosen inverter there are no attributes to take, which leaves the default of 1.
    withoutInput["design"]["input"].erase("inverter_product_uuid");
    form._applyData(withoutInput);
    EXPECT_EQ(form.field(QStringLiteral("inverter.n_mppt")), QStringLiteral("1"));
    // The earlier choice of i1 is cleared by the reload rather than kept from the previous
    // document.
    EXPECT_FALSE(form.choice(PvDesignForm::inverter));

    // Without a stored design: the first step, the defaults, no quote.
    PvDesignForm fresh = loadedForm(R"({"design":{"result":[]},"existing_quote":[],"tax_rules":["x"]})");
    EXPECT_EQ(fresh.step(), 0);
    EXPECT_EQ(fresh.field(QStringLiteral("module_count")), QStringLiteral("12"));
    EXPECT_EQ(fresh.field(QStringLiteral("margin_rate")), QStringLiteral("0,3"));
    EXPECT_FALSE(fresh.verified());
    EXPECT_EQ(fresh.orientation(), QStringLiteral("portrait"));
    // An empty list in the place of the quote counts as no quote.
    EXPECT_FALSE(fresh.existingQuote());
    // The one entry of tax_rules is a plain text without a uuid, so no rule is chosen.
    EXPECT_EQ(fresh.taxRule(), QString());
    // The markup is a share of the cost: empty is the default, a typo or
    // "30" meant as 30 % is refused rather than sent as 0,3 or 3 000 %.
    const struct {
        const char* typed;
        std::optional<double> rate;
        const char* refusal;
    } margins[] = {
        {"", 0.3, ""},
        {"0,30", 0.3, ""},
        {"0.45", 0.45, ""},
        {"1", 1.0, ""},
        {"0", 0.0, ""},
        {"abc", std::nullopt, "Majoration : nombre attendu."},
        {"30", std::nullopt, "Majoration : au plus 1."},
        {"1,01", std::nullopt, "Majoration : au plus 1."},
        {"-0,1", std::nullopt, "Majoration : nombre positif attendu."},
        {"3e-1", std::nullopt, "Majoration : nombre attendu."},
    };
    // The same form is used throughout; each text replaces the one before it.
    for (const auto& c : margins) {
        fresh.setFieldText(QStringLiteral("margin_rate"), QString::fromLatin1(c.typed));
        const typed::Reading reading = fresh.marginRate();
        // A reading holds either a number or a refusal, so a refused text must give no rate at
        // all. "1" is the highest rate accepted, and "1,01" is already too much.
        EXPECT_EQ(reading.toDouble(), c.rate) << c.typed;
        EXPECT_EQ(reading.refusal(), QString::fromUtf8(c.refusal)) << c.typed;
    }
}

// Choosing a product writes its attributes into the fields, and dropping or changing the choice
// clears what the earlier one had written. The test also shows which texts a choice leaves alone.
TEST(PvDesignFormTest, ChoosingProductsSetsTheirFields)
{
    PvDesignForm form = loadedForm();
    form._selectModule(QStringLiteral("m1"));
    EXPECT_EQ(form.field(QStringLiteral("module_wp")), QStringLiteral("400"));
    EXPECT_EQ(form.field(QStringLiteral("module_length_mm")), QStringLiteral("1722,5"));
    // None of the module's attributes gives this voltage. Typed by hand, it must outlive the
    // module's removal while the three measures are emptied.
    form.setFieldText(QStringLiteral("module_v_system_v"), QStringLiteral("1000"));
    form._selectModule(std::nullopt);
    for (const char* key : {"module_wp", "module_width_mm", "module_length_mm"})
        EXPECT_EQ(form.field(QString::fromLatin1(key)), QString()) << key;
    EXPECT_EQ(form.field(QStringLiteral("module_v_system_v")), QStringLiteral("1000"));

    form._selectInverter(QStringLiteral("i1"));
    // The confirmation applies to the values of one inverter, so the choice of another must take
    // it back.
    form.setVerified(true);
    // Every field gets a 1 first, so that any field the next choice fails to replace would still
    // show it.
    for (const QString& key : PvDesignForm::inverterKeys())
        form.setFieldText(QStringLiteral("inverter.") + key, QStringLiteral("1"));
    form._selectInverter(QStringLiteral("i2"));
    EXPECT_FALSE(form.verified());
    QStringList texts;
    for (const QString& key : PvDesignForm::inverterKeys())
        texts << form.field(QStringLiteral("inverter.") + key);
    // Only the new inverter's own attributes; the defaults are not brought back.
    EXPECT_EQ(texts.join(u'|'), QStringLiteral("||||||3||8"));
    // A choice no longer in its group gives no product.
    form._selectInverter(QStringLiteral("gone"));
    // The id is kept as chosen, while the fields that depended on the product are emptied.
    EXPECT_EQ(form.choice(PvDesignForm::inverter), QStringLiteral("gone"));
    EXPECT_EQ(form.field(QStringLiteral("inverter.n_mppt")), QString());
}

// ---- the service

class PvDesignServiceTest : public ::testing::Test {
protected:
    // The configured address ends with a slash here, and the targets expected below still have a
    // single one, as in /g/surveys. The page tests configure it without the slash.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // A request still under way would outlast the configuration and the backend it talks to,
        // so all must have ended before either goes.
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }
    FakeBackend backend;
    TestSession session;
};

// Sends the three calls for one survey and checks both what they return and what reached the
// server. An object under "data" is taken out of its envelope; a list there, or no data at all,
// gives an empty object instead of a failure.
TEST_F(PvDesignServiceTest, ThreeRequestsAndTheirData)
{
    // The fake reads paths decoded: the targets below show what was sent.
    backend.on("GET", "/g/*", 200, R"({"data":{"faces":[{"name":"Sud"}]}})");
    backend.on("POST", "/g/*", [](const RecordedRequest& request) {
        // One handler serves both posts and tells them apart by the end of the target.
        return request.target.endsWith(QStringLiteral("/calculate")) ? FakeResponse::json(200, R"({"data":[1,2]})")
                                                                      : FakeResponse::json(200, R"({"message":"ok"})");
    });
    const PvDesignService service;
    const QString id = QStringLiteral("a/b");
    EXPECT_EQ(kit::await(service.load(id)).dump(), R"({"faces":[{"name":"Sud"}]})");
    EXPECT_EQ(kit::await(service.calculate(testWrite(), id, json::parse(R"({"module_count":12,"layout":{"edge_margin_m":0.2}})"))).dump(), "{}");
    // The decimal is built from the digits 3 and one decimal place, which is 0.3 in the body
    // checked below.
    EXPECT_EQ(kit::await(service.quote(testWrite(), id, QStringLiteral("tva-21"), exact::Decimal::of(3, 1))).dump(), "{}");

    // This is a copy, so clearing the backend's requests further down leaves it whole for the
    // header check at the end.
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 3);
    // The survey id stays one segment of the path.
    EXPECT_EQ(sent[0].target, QStringLiteral("/g/surveys/a%2Fb/pv-design"));
    EXPECT_EQ(sent[1].target, QStringLiteral("/g/surveys/a%2Fb/pv-design/calculate"));
    EXPECT_EQ(sent[1].body, QByteArray(R"({"module_count":12,"layout":{"edge_margin_m":0.2}})"));
    EXPECT_EQ(sent[2].target, QStringLiteral("/g/surveys/a%2Fb/pv-design/quote"));
    EXPECT_EQ(sent[2].body, QByteArray(R"({"tax_rule_uuid":"tva-21","margin_rate":0.3})"));
    // The rate goes as the exact decimal: typed with three decimals, or a sum of exact parts.
    backend.clearRequests();
    // Added as doubles, 0.1 and 0.2 would be sent as 0.30000000000000004; the exact parts give
    // 0.3.
    for (const auto& [rate, body] : {std::pair{*typed::number(u"0,155"), R"({"tax_rule_uuid":"tva-21","margin_rate":0.155})"},
                                     std::pair{exact::Decimal::of(1, 1) + exact::Decimal::of(2, 1), R"({"tax_rule_uuid":"tva-21","margin_rate":0.3})"}}) {
        kit::await(service.quote(testWrite(), id, QStringLiteral("tva-21"), rate));
        EXPECT_EQ(backend.requests().last().body, QByteArray(body));
    }
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.header(QStringLiteral("accept")), QStringLiteral("application/json")) << request.target.toStdString();
}

// Follows a refused calculation to the text a user gets. A 422 gives one line for each field
// error, whether it came as a list or as a single text; a 409 gives its message; a 500 with an
// empty body falls back to a general text with the status.
TEST_F(PvDesignServiceTest, FailuresCarryTheServersText)
{
    // The answers are given out in this order, one for each call, so the position in the list of
    // texts tells which status it came from.
    backend.onSequence("POST", "/g/surveys/7/pv-design/calculate",
                       {FakeResponse::json(422, R"({"errors":{"faces":["Versant 1 : largeur manquante."],"module":"Module inconnu."}})"),
                        FakeResponse::json(409, R"({"message":"Conception verrouillée."})"), FakeResponse::json(500, "{}")});
    const PvDesignService service;
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        try {
            kit::await(service.calculate(testWrite(), QStringLiteral("7"), Json::object()));
            // A call that unexpectedly succeeds leaves this mark, so the list still has three
            // entries and shows which one went wrong.
            texts << QStringLiteral("(no failure)");
        } catch (const std::exception& failure) {
            texts << settingsError(failure);
        }
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("Versant 1 : largeur manquante.\nModule inconnu."), QStringLiteral("Conception verrouillée."),
                                  QStringLiteral("Erreur Gestion (500).")}));
}

} // namespace
