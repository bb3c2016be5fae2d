/*
 * Reads products from JSON and writes them back, each way by two roads that have to agree.
 * Product::fromJson takes a parsed tree; fromPlainJsonText builds the product straight from the
 * text, feeding a PlainProductReader from PlainLexer first and from the library's parser when the
 * lexer is unsure. toJson makes a tree, and jsonText writes the same members, under the same
 * conditions and in the same order, directly into a string. A field added to the product therefore
 * has its place in fromJson, the reader's tables, toJson and jsonText. The last methods derive
 * prices per kilogram and per person from the stored amounts.
 */
#include "caisse/services/sales/product.h"

#include "caisse/services/json_fields.h"
#include "core/utils/checked_number.h"
#include "core/utils/money.h"

#include <QStringEncoder>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

using namespace caisse_json;

CategoryPath CategoryPath::fromJson(const Json& object)
{
    CategoryPath read;
    // A missing integration becomes the empty text, which the category count then treats as a name
    // like another.
    read.integration = optionalText(object, "integration").value_or(QString());
    for (const Json& name : optionalList(object, "path"))
        read.path.append(elementText(name));
    return read;
}

Json CategoryPath::toJson() const
{
    Json names = Json::array();
    for (const QString& name : path)
        names.push_back(json::str(name));
    return Json{{"integration", json::str(integration)}, {"path", names}};
}

Product Product::fromJson(const Json& object)
{
    requireObject(object, "product");
    Product read;
    // The uuid, the name and the two unit prices are required; the other members have a default or
    // stay without a value. PlainProductReader repeats these rules member by member, so a change
    // here goes there too.
    read.uuid = requiredText(object, "uuid");
    read.name = requiredText(object, "name");
    read.reference = optionalText(object, "reference").value_or(QString());
    read.barcode = optionalText(object, "barcode").value_or(QString());
    read.category = optionalText(object, "category").value_or(QString());
    read.currency = optionalText(object, "currency").value_or(QStringLiteral("EUR"));
    // This default pairs with toJson and jsonText, which leave sale_mode out when it is "piece".
    // Changing it in one place would change what stored products mean.
    read.saleMode = optionalText(object, "sale_mode").value_or(QStringLiteral("piece"));
    read.imageUrl = optionalText(object, "image_url");
    read.description = optionalText(object, "description");
    read.availableQty = optionalNumber(object, "available_qty");
    read.orderMinQuantity = optionalNumber(object, "order_min_quantity");
    read.orderMultiple = optionalNumber(object, "order_multiple");
    read.weightMinKg = optionalNumber(object, "weight_min_kg");
    read.weightMaxKg = optionalNumber(object, "weight_max_kg");
    // These members are whole numbers but may arrive with a fraction, which is dropped. The prices
    // further down go through requiredInteger instead.
    read.orderLeadTimeHours = optionalTruncated(object, "order_lead_time_hours");
    read.pricePerKgMinor = optionalTruncated(object, "price_per_kg_minor");
    read.gramsPerPerson = optionalTruncated(object, "grams_per_person");
    read.personsMin = optionalTruncated(object, "persons_min");
    read.personsMax = optionalTruncated(object, "persons_max");
    read.categoryPosition = optionalTruncated(object, "category_position");
    read.displayOrder = optionalTruncated(object, "display_order");
    const Json* composable = member(object, "composable");
    // The JSON value true alone counts; 1 or the text "true" gives false, without an error.
    read.composable = composable && composable->is_boolean() && composable->get<bool>();
    for (const Json& element : optionalList(object, "category_paths"))
        if (element.is_object())
            read.categoryPaths.append(CategoryPath::fromJson(element));
    read.unitHtMinor = requiredInteger(object, "unit_ht_minor");
    read.unitTtcMinor = requiredInteger(object, "unit_ttc_minor");
    return read;
}

namespace {

// Reads the parser's events into a product, as fromJson reads the tree:
// absent and null alike, the last of two equal keys counts. Any event
// fromJson would refuse, or read in a way of its own (a non-text category
// name is printed), stops the reading: the caller then takes the tree.
class PlainProductReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The product read, once the whole object is; none without its four required members.
    std::optional<Product> take()
    {
        // The optionals tell a missing member from an empty one: an empty name passes here, an
        // absent one gives no product. Nothing is given either before the outer object has closed.
        if (!_ended || !_uuid || !_name || !_unitHtMinor || !_unitTtcMinor)
            return std::nullopt;
        // The values are moved out, so a reader serves for one product and one call.
        _read.uuid = std::move(*_uuid);
        _read.name = std::move(*_name);
        _read.unitHtMinor = *_unitHtMinor;
        _read.unitTtcMinor = *_unitTtcMinor;
        _read.reference = std::move(_reference).value_or(QString());
        _read.barcode = std::move(_barcode).value_or(QString());
        _read.category = std::move(_category).value_or(QString());
        _read.currency = std::move(_currency).value_or(QStringLiteral("EUR"));
        _read.saleMode = std::move(_saleMode).value_or(QStringLiteral("piece"));
        return std::move(_read);
    }

    bool null()
    {
        // In the list of placements a null is one more element that is no object, so it is
        // ignored, as fromJson does.
        if (_skipped || _at == At::Placements)
            return true;
        if (_at == At::Placement) {
            if (_placementField == PlacementField::Integration)
                _placement.integration.clear();
            else if (_placementField == PlacementField::Path)
                _placement.path.clear();
            return true;
        }
        if (_at != At::Product)
            return false; // a name that is null is printed
        // A null takes back what an earlier equal key gave: after "name": "a", "name": null the
        // name is absent again and take gives no product.
        if (std::optional<QString>* text = textField(_field))
            text->reset();
        else if (isReal(_field))
            real(_field).reset();
        else if (isWhole(_field))
            whole(_field).reset();
        else if (_field == Field::CategoryPaths)
            _read.categoryPaths.clear();
        else if (_field == Field::Composable)
            _read.composable = false;
        return true;
    }
    bool boolean(bool value)
    {
        // Composable is the one field that takes a boolean; otherKind settles the other places.
        if (!_skipped && _at == At::Product && _field == Field::Composable) {
            _read.composable = value;
            return true;
        }
        return otherKind();
    }
    bool number_integer(number_integer_t value) { return integer(value); }
    bool number_unsigned(number_unsigned_t value)
    {
        // Integers without a sign arrive here. Up to the largest qint64 they go the common way;
        // above it, a real field can still hold the value as a double, while a whole one refuses
        // it.
        if (value <= number_unsigned_t(std::numeric_limits<qint64>::max()))
            return integer(qint64(value));
        if (!_skipped && _at == At::Product && isReal(_field)) {
            real(_field) = double(value);
            return true;
        }
        return otherKind();
    }
    bool number_float(number_float_t value, const string_t&)
    {
        if (!_skipped && _at == At::Product) {
            if (isReal(_field)) {
                real(_field) = value;
                return true;
            }
            // A price must be a JSON integer; other whole numbers lose their fraction.
            if (isWhole(_field) && _field != Field::UnitHtMinor && _field != Field::UnitTtcMinor) {
                // For persons_min, 2.7 is read as 2. A value that cannot be truncated into a
                // qint64 stops the reading.
                const std::optional<qint64> truncated = checked::truncated(value);
                if (!truncated)
                    return false;
                whole(_field) = *truncated;
                return true;
            }
        }
        return otherKind();
    }
    bool string(string_t& value)
    {
        if (!_skipped) {
            // The place in the nesting decides what a text is: a name of a path, an integration,
            // or the product field of the last key. A text for a number field falls through to
            // otherKind and is refused.
            if (_at == At::Names) {
                _placement.path.append(json::qstr(value));
                return true;
            }
            if (_at == At::Placement && _placementField == PlacementField::Integration) {
                _placement.integration = json::qstr(value);
                return true;
            }
            if (_at == At::Product)
                if (std::optional<QString>* text = textField(_field)) {
                    *text = json::qstr(value);
                    return true;
                }
        }
        return otherKind();
    }
    // Required by the parser's event interface; JSON text has no binary values.
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        // Asked before anything else: inside a skipped container an object must add to the depth
        // and leave the reader's place alone.
        if (opensSkipped(true))
            return true;
        if (_at == At::Top) {
            _at = At::Product;
            return true;
        }
        if (_at == At::Placements) {
            _at = At::Placement;
            // The previous placement was moved into the product, so a fresh one is needed, and the
            // last key seen in it is forgotten.
            _placement = CategoryPath{};
            _placementField = PlacementField::Other;
            return true;
        }
        return false;
    }
    bool key(string_t& key)
    {
        // Keys inside a skipped container are ignored; otherwise a "uuid" nested in an unknown
        // member would pass for the product's.
        if (_skipped)
            return true;
        if (_at == At::Product)
            _field = fieldOf(key);
        else if (_at == At::Placement)
            _placementField = key == "integration" ? PlacementField::Integration
                : key == "path"                    ? PlacementField::Path
                                                   : PlacementField::Other;
        return true;
    }
    bool end_object()
    {
        // The close of a skipped container lowers the depth and changes nothing else; at 0 the
        // reader is back where the skipping began.
        if (_skipped) {
            --_skipped;
            return true;
        }
        if (_at == At::Placement) {
            _read.categoryPaths.append(std::move(_placement));
            _at = At::Placements;
            return true;
        }
        // With placements and skipped objects dealt with, what closes here is the product itself;
        // take relies on _ended for it.
        _at = At::Top;
        _ended = true;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (opensSkipped(false))
            return true;
        if (_at == At::Product && _field == Field::CategoryPaths) {
            // Emptied first so that a second "category_paths" replaces the first one instead of
            // adding to it; the path of a placement follows the same rule below.
            _read.categoryPaths.clear();
            _at = At::Placements;
            return true;
        }
        if (_at == At::Placement && _placementField == PlacementField::Path) {
            _placement.path.clear();
            _at = At::Names;
            return true;
        }
        return false;
    }
    bool end_array()
    {
        if (_skipped) {
            --_skipped;
            return true;
        }
        // Two lists are entered without being skipped: the names of a path, which lead back to
        // their placement, and the placements, which lead back to the product.
        _at = _at == At::Names ? At::Placement : At::Product;
        return true;
    }
    // Answering false makes sax_parse return false instead of throwing, so malformed text ends as
    // no product.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Where the reader stands, from the outside in: before or after the product, in it, in its
    // category_paths, in one of their objects, in that object's path.
    enum class At { Top, Product, Placements, Placement, Names };
    // The order counts: isReal and isWhole test ranges of it. A new real field goes between
    // AvailableQty and WeightMaxKg, a new truncated one between OrderLeadTimeHours and
    // DisplayOrder.
    enum class Field {
        Other, Uuid, Name, Reference, Barcode, Category, Currency, SaleMode, ImageUrl, Description,
        AvailableQty, OrderMinQuantity, OrderMultiple, WeightMinKg, WeightMaxKg,
        OrderLeadTimeHours, PricePerKgMinor, GramsPerPerson, PersonsMin, PersonsMax, CategoryPosition, DisplayOrder,
        Composable, CategoryPaths, UnitHtMinor, UnitTtcMinor,
    };
    enum class PlacementField { Other, Integration, Path };

    static Field fieldOf(const std::string& key)
    {
        // The keys are those fromJson reads. One left out here would be taken as Other and its
        // value silently passed over, so the two roads would differ.
        static const std::pair<std::string_view, Field> kFields[] = {
            {"uuid", Field::Uuid}, {"name", Field::Name}, {"reference", Field::Reference},
            {"barcode", Field::Barcode}, {"category", Field::Category}, {"currency", Field::Currency},
            {"sale_mode", Field::SaleMode}, {"image_url", Field::ImageUrl}, {"description", Field::Description},
            {"available_qty", Field::AvailableQty}, {"order_min_quantity", Field::OrderMinQuantity},
            {"order_multiple", Field::OrderMultiple}, {"weight_min_kg", Field::WeightMinKg},
            {"weight_max_kg", Field::WeightMaxKg}, {"order_lead_time_hours", Field::OrderLeadTimeHours},
            {"price_per_kg_minor", Field::PricePerKgMinor}, {"grams_per_person", Field::GramsPerPerson},
            {"persons_min", Field::PersonsMin}, {"persons_max", Field::PersonsMax},
            {"category_position", Field::CategoryPosition}, {"display_order", Field::DisplayOrder},
            {"composable", Field::Composable}, {"category_paths", Field::CategoryPaths},
            {"unit_ht_minor", Field::UnitHtMinor}, {"unit_ttc_minor", Field::UnitTtcMinor},
        };
        for (const auto& [name, field] : kFields)
            if (key == name)
                return field;
        return Field::Other;
    }
    static bool isReal(Field field) { return field >= Field::AvailableQty && field <= Field::WeightMaxKg; }
    static bool isWhole(Field field)
    {
        // The prices are whole but stand outside the range, and number_float names them apart,
        // because a price with a fraction is refused and not truncated.
        return (field >= Field::OrderLeadTimeHours && field <= Field::DisplayOrder) || field == Field::UnitHtMinor
            || field == Field::UnitTtcMinor;
    }

    std::optional<QString>* textField(Field field)
    {
        // The first seven have a plain text in the product, so they wait in optionals until take
        // applies the defaults; the image and the description are optional in the product and are
        // written directly. Another field gives a null pointer, which callers use as the test.
        switch (field) {
        case Field::Uuid: return &_uuid;
        case Field::Name: return &_name;
        case Field::Reference: return &_reference;
        case Field::Barcode: return &_barcode;
        case Field::Category: return &_category;
        case Field::Currency: return &_currency;
        case Field::SaleMode: return &_saleMode;
        case Field::ImageUrl: return &_read.imageUrl;
        case Field::Description: return &_read.description;
        default: return nullptr;
        }
    }
    std::optional<double>& real(Field field)
    {
        // To be called after isReal has said yes: any other field would land on weightMaxKg
        // through the default.
        switch (field) {
        case Field::AvailableQty: return _read.availableQty;
        case Field::OrderMinQuantity: return _read.orderMinQuantity;
        case Field::OrderMultiple: return _read.orderMultiple;
        case Field::WeightMinKg: return _read.weightMinKg;
        default: return _read.weightMaxKg;
        }
    }
    std::optional<qint64>& whole(Field field)
    {
        // The same condition with isWhole, the default being displayOrder. The prices go to the
        // reader's own optionals, so that take can tell a missing one from 0.
        switch (field) {
        case Field::OrderLeadTimeHours: return _read.orderLeadTimeHours;
        case Field::PricePerKgMinor: return _read.pricePerKgMinor;
        case Field::GramsPerPerson: return _read.gramsPerPerson;
        case Field::PersonsMin: return _read.personsMin;
        case Field::PersonsMax: return _read.personsMax;
        case Field::CategoryPosition: return _read.categoryPosition;
        case Field::UnitHtMinor: return _unitHtMinor;
        case Field::UnitTtcMinor: return _unitTtcMinor;
        default: return _read.displayOrder;
        }
    }

    // A list or object where fromJson reads nothing (another key, a
    // placement that is no object), or reads it as a composable that is
    // false: passed over, with all it holds.
    bool opensSkipped(bool object)
    {
        // Once inside a skipped container, whatever opens is skipped too, and _skipped counts the
        // depth. For an unknown key holding [{}] it goes 1, 2, then back to 1 and 0 as they close.
        bool skipped = _skipped > 0;
        if (!skipped && _at == At::Product && (_field == Field::Other || _field == Field::Composable)) {
            // A list or an object given as composable reads as false, and this also undoes a true
            // from an earlier equal key.
            _read.composable = _field == Field::Composable ? false : _read.composable;
            skipped = true;
        }
        skipped = skipped || (_at == At::Placements && !object)
            || (_at == At::Placement && _placementField == PlacementField::Other);
        if (skipped)
            ++_skipped;
        return skipped;
    }
    // A value of a kind fromJson reads at no known key where it stands:
    // passed over where fromJson reads nothing, false as a composable,
    // refused anywhere else.
    bool otherKind()
    {
        if (_skipped || _at == At::Placements)
            return true;
        // In a placement an unknown key may hold anything; an integration or a path of the wrong
        // kind is refused.
        if (_at == At::Placement)
            return _placementField == PlacementField::Other;
        // Among the names of a path, fromJson prints a number or a boolean as text; the reader
        // does not imitate that and stops. A value standing alone outside an object stops it as
        // well.
        if (_at != At::Product)
            return false;
        if (_field == Field::Composable)
            _read.composable = false;
        // A known field with a value of the wrong kind ends the reading here.
        return _field == Field::Other || _field == Field::Composable;
    }
    bool integer(qint64 value)
    {
        if (!_skipped && _at == At::Product) {
            // A real field takes an integer too: 3 and 3.0 give the same quantity.
            if (isReal(_field)) {
                real(_field) = double(value);
                return true;
            }
            if (isWhole(_field)) {
                whole(_field) = value;
                return true;
            }
        }
        return otherKind();
    }

private:
    At _at = At::Top;
    // The last key read in the product; the value events that follow are stored by it.
    Field _field = Field::Other;
    PlacementField _placementField = PlacementField::Other;
    // The number of skipped containers now open; 0 means events are being read.
    int _skipped = 0;
    bool _ended = false;
    Product _read;
    CategoryPath _placement;
    std::optional<QString> _uuid, _name, _reference, _barcode, _category, _currency, _saleMode;
    std::optional<qint64> _unitHtMinor, _unitTtcMinor;
};

// A lexer for the plainest JSON, which the catalog's texts are: strings
// without escapes, numbers that fit their kind. It gives the reader the
// events the parser gives, or stops unsure where the text leaves that
// subset (the parser then reads it again from the start).
class PlainLexer {
public:
    // Refused comes from the reader, and the parser's events would meet the same answer, so there
    // is no second try. Unsure says nothing about the text being wrong, just that this lexer does
    // not decide it.
    enum class Outcome { Read, Refused, Unsure };

    // The text is not copied: it has to live as long as the lexer.
    explicit PlainLexer(std::string_view text) : _at(text.data()), _end(text.data() + text.size()) {}

    Outcome run(PlainProductReader& reader)
    {
        // Open containers: '{' or '['. After a value, a ',' or the close
        // comes; after an opening or a ',', a value (or a key in an object).
        Opened open;
        // True when a value has to come next, false when a comma or a close has to.
        bool value = true;
        for (;;) {
            blanks();
            // The text ends while something is still expected, as in a cut-off object.
            if (_at == _end)
                return Outcome::Unsure;
            if (!value) {
                if (open.empty())
                    return Outcome::Unsure; // text after the whole value
                const char c = *_at++;
                if (c == ',') {
                    // After a comma in an object the next key is read at once, so the loop meets
                    // values alone. A comma just before the close fails here, or at the next value
                    // in a list, and ends unsure.
                    if (open.back() == '{' && !key(reader))
                        return _refused ? Outcome::Refused : Outcome::Unsure;
                    value = true;
                    continue;
                }
                // The close has to match the innermost opening: a ']' for a '{' leaves the subset.
                if (c != (open.back() == '{' ? '}' : ']'))
                    return Outcome::Unsure;
                open.pop_back();
                if (!(c == '}' ? reader.end_object() : reader.end_array()))
                    return Outcome::Refused;
                if (open.empty()) {
                    // The outermost container has closed; blanks may follow, anything else is left
                    // to the parser.
                    blanks();
                    return _at == _end ? Outcome::Read : Outcome::Unsure;
                }
                continue;
            }
            // Looked at without being consumed: texts, numbers and words are read from their first
            // character on.
            const char c = *_at;
            if (c == '{' || c == '[') {
                ++_at;
                if (!open.push(c))
                    return Outcome::Unsure;
                // The size is passed as unknown, the greatest size_t, as the library's parser does
                // for text; the reader ignores it.
                if (!(c == '{' ? reader.start_object(std::size_t(-1)) : reader.start_array(std::size_t(-1))))
                    return Outcome::Refused;
                blanks();
                // An empty container has no first value or key to read, so the next round goes
                // straight to its close. Otherwise an object's first key is read here and a list
                // waits for a value.
                if (_at != _end && *_at == (c == '{' ? '}' : ']'))
                    value = false; // empty: its close is read next
                else if (c == '{' && !key(reader))
                    return _refused ? Outcome::Refused : Outcome::Unsure;
                continue;
            }
            bool taken = false;
            if (c == '"') {
                if (!text())
                    return Outcome::Unsure;
                taken = reader.string(_text);
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                // Two answers in one: no value means the number is outside the subset, false means
                // the reader turned it down.
                const std::optional<bool> given = number(reader);
                if (!given)
                    return Outcome::Unsure;
                taken = *given;
            } else if (word("true")) {
                taken = reader.boolean(true);
            } else if (word("false")) {
                taken = reader.boolean(false);
            } else if (word("null")) {
                taken = reader.null();
            } else {
                return Outcome::Unsure;
            }
            if (!taken)
                return Outcome::Refused;
            value = false;
        }
    }

private:
    // The containers open, as deep as a product's go and some more.
    class Opened {
    public:
        // To be asked before back and pop_back, which index the array without a test of their own.
        bool empty() const { return _depth == 0; }
        char back() const { return _kinds[_depth - 1]; }
        void pop_back() { --_depth; }
        bool push(char kind)
        {
            // The seventeenth container open at once does not fit and ends unsure, so deeper
            // nesting is still read, by the parser.
            if (_depth == _kinds.size())
                return false;
            _kinds[_depth++] = kind;
            return true;
        }

    private:
        std::array<char, 16> _kinds{};
        size_t _depth = 0;
    };

    void blanks()
    {
        while (_at != _end && (*_at == ' ' || *_at == '\t' || *_at == '\n' || *_at == '\r'))
            ++_at;
    }
    bool word(std::string_view word)
    {
        // The length is compared first so that nothing past the end is read. On a mismatch the
        // position stays put, and the next word can be tried from the same place.
        if (size_t(_end - _at) < word.size() || std::string_view(_at, word.size()) != word)
            return false;
        _at += word.size();
        return true;
    }
    // A key and its ':'; false when unsure, or refused (_refused).
    bool key(PlainProductReader& reader)
    {
        blanks();
        if (_at == _end || *_at != '"' || !text())
            return false;
        // The reader gets the key before the ':' has been seen. If that is missing, the
        // half-filled reader is dropped and the parser starts with a new one, so nothing has to be
        // undone.
        if (!reader.key(_text)) {
            _refused = true;
            return false;
        }
        blanks();
        if (_at == _end || *_at != ':')
            return false;
        ++_at;
        return true;
    }
    // A string without escapes, of well-formed UTF-8 and no control
    // character, into _text; false for any other.
    bool text()
    {
        // Starts on the opening quote, which the callers have checked, and steps over it.
        const char* start = ++_at;
        while (_at != _end) {
            const auto c = static_cast<unsigned char>(*_at);
            if (c == '"') {
                // Without escapes the bytes between the quotes are the text itself, copied as they
                // stand.
                _text.assign(start, size_t(_at - start));
                ++_at;
                return true;
            }
            // A backslash is valid JSON but needs decoding, which is the parser's work; a raw
            // control character is not valid. Both stop the lexer alike.
            if (c < 0x20 || c == '\\')
                return false;
            if (c < 0x80) {
                ++_at;
                continue;
            }
            const size_t length = utf8Length(_at);
            if (length == 0)
                return false;
            _at += length;
        }
        return false;
    }
    // The length of the well-formed UTF-8 sequence at at, or 0.
    size_t utf8Length(const char* at) const
    {
        const size_t left = size_t(_end - at);
        auto byte = [at](size_t i) { return static_cast<unsigned char>(at[i]); };
        auto follows = [&](size_t i, unsigned char low, unsigned char high) {
            // The index is tested before the byte is read, so a sequence cut off by the end of the
            // text gives 0.
            return i < left && byte(i) >= low && byte(i) <= high;
        };
        const unsigned char lead = byte(0);
        // 0xC0 and 0xC1 are left out: they could only begin an overlong form of an ASCII
        // character.
        if (lead >= 0xC2 && lead <= 0xDF)
            return follows(1, 0x80, 0xBF) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            // After 0xE0 a second byte under 0xA0 would be an overlong form, and after 0xED one
            // above 0x9F would encode a surrogate; neither is well-formed UTF-8.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            // The same idea for four bytes: 0xF0 needs at least 0x90 to avoid an overlong form,
            // and 0xF4 at most 0x8F to stay within U+10FFFF.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }
    // A number of JSON's grammar that fits its kind, given to the reader:
    // its answer, or none when unsure (an integer past 64 bits, a real
    // past a double's range either way).
    std::optional<bool> number(PlainProductReader& reader)
    {
        const char* start = _at;
        const bool negative = *_at == '-';
        if (negative)
            ++_at;
        auto digits = [this] {
            const char* from = _at;
            while (_at != _end && *_at >= '0' && *_at <= '9')
                ++_at;
            return _at != from;
        };
        // JSON wants a digit first, also after the minus sign, so a lone '-' is left to the
        // parser.
        if (_at == _end || *_at < '0' || *_at > '9')
            return std::nullopt;
        // A leading zero stands alone. In 012 the number read is 0, and the 1 is then met where a
        // comma or a close has to come, which ends unsure.
        if (*_at == '0')
            ++_at;
        else
            digits();
        bool real = false;
        if (_at != _end && *_at == '.') {
            ++_at;
            if (!digits())
                return std::nullopt;
            real = true;
        }
        if (_at != _end && (*_at == 'e' || *_at == 'E')) {
            ++_at;
            if (_at != _end && (*_at == '+' || *_at == '-'))
                ++_at;
            if (!digits())
                return std::nullopt;
            // An exponent makes a real even when the value is whole: a price written 1e3 goes to
            // number_float and is refused.
            real = true;
        }
        if (real) {
            double read = 0;
            const auto [end, error] = std::from_chars(start, _at, read);
            // A value too great or too small for a double is reported as an error by from_chars,
            // and the parser then decides what becomes of it.
            if (error != std::errc() || end != _at || !std::isfinite(read))
                return std::nullopt;
            return reader.number_float(read, {}); // its text is not read
        }
        // The sign chooses the event as it does in the parser: negative integers are signed, the
        // others unsigned, which gives those the full 64 bits before number_unsigned narrows them.
        if (negative) {
            qint64 read = 0;
            const auto [end, error] = std::from_chars(start, _at, read);
            if (error != std::errc() || end != _at)
                return std::nullopt;
            return reader.number_integer(read);
        }
        quint64 read = 0;
        const auto [end, error] = std::from_chars(start, _at, read);
        if (error != std::errc() || end != _at)
            return std::nullopt;
        return reader.number_unsigned(read);
    }

    const char* _at;
    const char* _end;
    // Holds the last key or text; it is filled anew by text(), so its memory serves again from one
    // string to the next.
    std::string _text;
    bool _refused = false;
};

} // namespace

// Tries the lexer, then the parser if the lexer is unsure, each with a reader of its own because
// the first may have stopped with half a product. No product does not mean the text is wrong: it
// may be one fromJson reads in a way the reader leaves to it, such as a number among category
// names.
std::optional<Product> Product::fromPlainJsonText(std::string_view text)
{
    {
        PlainProductReader reader;
        switch (PlainLexer(text).run(reader)) {
        case PlainLexer::Outcome::Read:
            return reader.take();
        case PlainLexer::Outcome::Refused:
            return std::nullopt;
        case PlainLexer::Outcome::Unsure:
            break;
        }
    }
    PlainProductReader reader;
    if (!Json::sax_parse(text.begin(), text.end(), &reader))
        return std::nullopt;
    return reader.take();
}

namespace {

template <typename T>
void putProductField(Json& object, const char* key, const std::optional<T>& value)
{
    // A value that is absent leaves its key out and is not written as null; both read back as
    // absent.
    if (value) {
        if constexpr (std::is_same_v<T, QString>)
            object[key] = json::str(*value);
        else
            object[key] = *value;
    }
}

} // namespace

Json Product::toJson() const
{
    Json object = Json::object();
    object["uuid"] = json::str(uuid);
    object["name"] = json::str(name);
    object["reference"] = json::str(reference);
    object["barcode"] = json::str(barcode);
    object["category"] = json::str(category);
    putProductField(object, "image_url", imageUrl);
    putProductField(object, "description", description);
    putProductField(object, "available_qty", availableQty);
    // Left out when empty, as are composable when false and sale_mode when "piece": reading a
    // missing key gives those same values back. The reference, the barcode and the category are
    // written even when empty.
    if (!categoryPaths.isEmpty()) {
        Json paths = Json::array();
        for (const CategoryPath& placement : categoryPaths)
            paths.push_back(placement.toJson());
        object["category_paths"] = paths;
    }
    object["currency"] = json::str(currency);
    if (composable)
        object["composable"] = true;
    putProductField(object, "order_min_quantity", orderMinQuantity);
    putProductField(object, "order_multiple", orderMultiple);
    putProductField(object, "order_lead_time_hours", orderLeadTimeHours);
    if (saleMode != u"piece")
        object["sale_mode"] = json::str(saleMode);
    putProductField(object, "price_per_kg_minor", pricePerKgMinor);
    putProductField(object, "grams_per_person", gramsPerPerson);
    putProductField(object, "weight_min_kg", weightMinKg);
    putProductField(object, "weight_max_kg", weightMaxKg);
    putProductField(object, "persons_min", personsMin);
    putProductField(object, "persons_max", personsMax);
    putProductField(object, "category_position", categoryPosition);
    putProductField(object, "display_order", displayOrder);
    object["unit_ht_minor"] = unitHtMinor;
    object["unit_ttc_minor"] = unitTtcMinor;
    return object;
}

namespace {

// The text of a string as the JSON dump writes it (UTF-8, no ASCII
// escaping). Surrogates take toUtf8's road: it writes a lone one as '?'.
void putJsonString(std::string& out, const QString& text)
{
    out += '"';
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c == u'"' || c == u'\\' || c.isSurrogate()) {
            plain = false;
            break;
        }
    if (plain) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const size_t at = out.size();
        // The string is first stretched to the most the encoder may need, then cut back to where
        // it stopped writing, so no temporary buffer is made.
        out.resize(at + size_t(encoder.requiredSpace(text.size())));
        char* end = encoder.appendToBuffer(out.data() + at, text);
        out.resize(size_t(end - out.data()));
    } else {
        static const char* const kHex = "0123456789abcdef";
        for (const char c : text.toUtf8()) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
}

void putJsonNumber(std::string& out, qint64 value)
{
    // The longest qint64, the least one, takes 20 characters with its sign, so the conversion
    // cannot run out of room and its error is not looked at.
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), written.ptr);
}

// Shortest round-trip digits, "1.0" for one, as the dump writes a double.
void putJsonNumber(std::string& out, double value)
{
    // JSON has no form for an infinity or a NaN. The null written instead reads back as an absent
    // value.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> digits{};
    // The library's own routine, from its detail namespace, keeps the digits identical to those of
    // its dump; std::to_chars could format the same double differently, writing 1 where this gives
    // 1.0.
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), end);
}

void putJsonKey(std::string& out, const char* key)
{
    // The last character tells whether this is the first member, so an object's '{' has to be
    // written just before its first key, and out must not be empty. The key goes out unescaped: it
    // has to be plain text without quotes or backslashes.
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void putJsonField(std::string& out, const char* key, const QString& value)
{
    putJsonKey(out, key);
    putJsonString(out, value);
}

template <typename T>
void putJsonField(std::string& out, const char* key, const std::optional<T>& value)
{
    if (!value)
        return;
    putJsonKey(out, key);
    // Numbers pick their overload by type: a qint64 is written as an integer and a double with its
    // fraction, which keeps the kinds apart on reading.
    if constexpr (std::is_same_v<T, QString>)
        putJsonString(out, *value);
    else
        putJsonNumber(out, *value);
}

} // namespace

std::string Product::jsonText() const
{
    std::string out;
    out.reserve(size_t(320 + 3 * (name.size() + reference.size() + barcode.size() + category.size())
                       + (description ? 3 * description->size() : 0) + (imageUrl ? 3 * imageUrl->size() : 0)));
    out += '{';
    putJsonField(out, "uuid", uuid);
    putJsonField(out, "name", name);
    putJsonField(out, "reference", reference);
    putJsonField(out, "barcode", barcode);
    putJsonField(out, "category", category);
    putJsonField(out, "image_url", imageUrl);
    putJsonField(out, "description", description);
    putJsonField(out, "available_qty", availableQty);
    if (!categoryPaths.isEmpty()) {
        putJsonKey(out, "category_paths");
        out += '[';
        for (qsizetype i = 0; i < categoryPaths.size(); ++i) {
            // putJsonKey places the commas between members; those between the elements of a list
            // are written by hand, here and for the names below.
            if (i > 0)
                out += ',';
            out += '{';
            putJsonField(out, "integration", categoryPaths[i].integration);
            putJsonKey(out, "path");
            out += '[';
            for (qsizetype n = 0; n < categoryPaths[i].path.size(); ++n) {
                if (n > 0)
                    out += ',';
                putJsonString(out, categoryPaths[i].path[n]);
            }
            out += "]}";
        }
        out += ']';
    }
    putJsonField(out, "currency", currency);
    if (composable) {
        putJsonKey(out, "composable");
        out += "true";
    }
    putJsonField(out, "order_min_quantity", orderMinQuantity);
    putJsonField(out, "order_multiple", orderMultiple);
    putJsonField(out, "order_lead_time_hours", orderLeadTimeHours);
    if (saleMode != u"piece")
        putJsonField(out, "sale_mode", saleMode);
    putJsonField(out, "price_per_kg_minor", pricePerKgMinor);
    putJsonField(out, "grams_per_person", gramsPerPerson);
    putJsonField(out, "weight_min_kg", weightMinKg);
    putJsonField(out, "weight_max_kg", weightMaxKg);
    putJsonField(out, "persons_min", personsMin);
    putJsonField(out, "persons_max", personsMax);
    putJsonField(out, "category_position", categoryPosition);
    putJsonField(out, "display_order", displayOrder);
    // The prices are plain integers, not optionals, so the key and the number are written directly
    // and are present even at 0.
    putJsonKey(out, "unit_ht_minor");
    putJsonNumber(out, unitHtMinor);
    putJsonKey(out, "unit_ttc_minor");
    putJsonNumber(out, unitTtcMinor);
    out += '}';
    return out;
}

std::optional<qint64> Product::pricePerKgTtcMinor() const
{
    // The price with tax per kilogram follows the ratio of the two unit prices, so a unit price
    // without tax of zero or less gives no ratio and no result.
    if (!pricePerKgMinor || unitHtMinor <= 0)
        return std::nullopt;
    // With 2000 per kilogram without tax and unit prices of 1055 with tax and 1000 without, this
    // gives 2000 × 1055 / 1000 = 2110.
    return exact::share(*pricePerKgMinor, unitTtcMinor, unitHtMinor);
}

std::optional<qint64> Product::pricePerPersonTtcMinor() const
{
    const std::optional<qint64> perKg = pricePerKgTtcMinor();
    if (!perKg || !gramsPerPerson)
        return std::nullopt;
    // The weight is in grams and the price for 1000 of them: 2110 per kilogram and 200 g a person
    // give 422. The price per kilogram was already brought to a whole cent, so this starts from
    // that amount.
    return exact::share(*perKg, *gramsPerPerson, 1000);
}

Product Product::withUnitPrices(qint64 unitHt, qint64 unitTtc) const
{
    // The price per kilogram without tax is kept as it was, but pricePerKgTtcMinor on the copy
    // uses the ratio of the new prices.
    Product copy = *this;
    copy.unitHtMinor = unitHt;
    copy.unitTtcMinor = unitTtc;
    return copy;
}
