#include "caisse/features/sales/data/catalog_sync.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"
#include "core/utils/parallel_slices.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The products of the list, read in slices over the pool's threads; a
// failure is the one of the first product in list order that fails.
QList<Product> readCatalogProducts(const Json& list)
{
    constexpr size_t kSlice = 1024;
    const size_t count = list.size();
    QList<Product> products(qsizetype(count), Product{});
    std::vector<size_t> slices;
    for (size_t start = 0; start < count; start += kSlice)
        slices.push_back(start);
    std::vector<std::exception_ptr> failures(slices.size());
    parallel::forEach(qsizetype(slices.size()), [&](qsizetype at) {
        const size_t start = slices[size_t(at)];
        try {
            const size_t end = std::min(count, start + kSlice);
            for (size_t i = start; i < end; ++i)
                products[qsizetype(i)] = Product::fromJson(caisse_json::requireObject(list[i], "data"));
        } catch (...) {
            failures[start / kSlice] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return products;
}

// Off the user-interface thread: a catalog of tens of thousands of
// products would hold the screen still while it is read.
QCoro::Task<QList<Product>> catalogProductsIn(Json list)
{
    struct Read {
        QList<Product> products;
        std::exception_ptr failure;
    };
    QFuture<Read> reading = QtConcurrent::run([list = std::move(list)]() {
        Read read;
        try {
            read.products = readCatalogProducts(list);
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    });
    Read read = co_await std::move(reading);
    if (read.failure)
        std::rethrow_exception(read.failure);
    co_return std::move(read.products);
}

// Where the elements of the answer's last "data" list lie, found by a scan
// that only follows strings and brackets; the parser checks every byte
// afterwards. None when the text does not have that shape.
struct SnapshotLayout {
    size_t listOpen = 0;  // the '[' of the list
    size_t listClose = 0; // its ']'
    std::vector<std::pair<size_t, size_t>> elements;
};

class SnapshotScan {
public:
    explicit SnapshotScan(const QByteArray& body) : _text(body.constData()), _size(size_t(body.size())) {}

    std::optional<SnapshotLayout> layout()
    {
        std::optional<SnapshotLayout> last;
        size_t at = blanks(0);
        if (at >= _size || _text[at] != '{')
            return std::nullopt;
        at = blanks(at + 1);
        if (at < _size && _text[at] == '}')
            return last;
        for (;;) {
            if (at >= _size || _text[at] != '"')
                return std::nullopt;
            const size_t keyStart = at;
            at = afterString(at);
            if (at == kNone)
                return std::nullopt;
            const bool isData = keyIsData(keyStart, at);
            at = blanks(at);
            if (at >= _size || _text[at] != ':')
                return std::nullopt;
            at = blanks(at + 1);
            if (isData && at < _size && _text[at] == '[') {
                SnapshotLayout list;
                list.listOpen = at;
                at = blanks(at + 1);
                if (at < _size && _text[at] != ']') {
                    for (;;) {
                        const size_t start = at;
                        at = afterValue(at);
                        if (at == kNone)
                            return std::nullopt;
                        list.elements.emplace_back(start, at);
                        at = blanks(at);
                        if (at < _size && _text[at] == ',') {
                            at = blanks(at + 1);
                            continue;
                        }
                        break;
                    }
                }
                if (at >= _size || _text[at] != ']')
                    return std::nullopt;
                list.listClose = at;
                last = std::move(list);
                ++at;
            } else {
                if (isData)
                    last.reset();
                at = afterValue(at);
                if (at == kNone)
                    return std::nullopt;
            }
            at = blanks(at);
            if (at < _size && _text[at] == ',') {
                at = blanks(at + 1);
                continue;
            }
            if (at < _size && _text[at] == '}')
                return last;
            return std::nullopt;
        }
    }

private:
    static constexpr size_t kNone = size_t(-1);

    size_t blanks(size_t at) const
    {
        while (at < _size && (_text[at] == ' ' || _text[at] == '\t' || _text[at] == '\n' || _text[at] == '\r'))
            ++at;
        return at;
    }
    size_t afterString(size_t at) const
    {
        // From quote to quote (most of the text lies in strings): a quote
        // after an odd run of backslashes is escaped.
        const size_t start = at + 1;
        for (at = start; at < _size;) {
            const void* found = std::memchr(_text + at, '"', _size - at);
            if (!found)
                return kNone;
            const size_t quote = size_t(static_cast<const char*>(found) - _text);
            size_t backslashes = 0;
            while (quote - backslashes > start && _text[quote - backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return quote + 1;
            at = quote + 1;
        }
        return kNone;
    }
    size_t afterValue(size_t at) const
    {
        if (at >= _size)
            return kNone;
        if (_text[at] == '"')
            return afterString(at);
        if (_text[at] == '{' || _text[at] == '[') {
            int depth = 0;
            while (at < _size) {
                const char c = _text[at];
                if (c == '"') {
                    at = afterString(at);
                    if (at == kNone)
                        return kNone;
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return at + 1;
                ++at;
            }
            return kNone;
        }
        const size_t start = at;
        while (at < _size && !std::strchr(",]} \t\n\r", _text[at]))
            ++at;
        return at > start ? at : kNone;
    }
    bool keyIsData(size_t start, size_t end) const
    {
        const std::string_view raw(_text + start, end - start);
        if (raw.find('\\') == std::string_view::npos)
            return raw == "\"data\"";
        // An escaped key, read as the parser reads it.
        const Json key = Json::parse(raw.begin(), raw.end(), nullptr, false);
        return key.is_string() && key.get_ref<const std::string&>() == "data";
    }

    const char* _text;
    size_t _size;
};

// A snapshot's answer read: its products and version, or word that it
// cannot be read (the pages are asked then) or that it is current. In the
// usual shape its products are not read here but where they lie, to be
// read while the database writes them.
struct SnapshotRead {
    bool unreadable = false;
    bool notModified = false;
    QList<Product> products;
    Json version;
    std::optional<SnapshotLayout> streamed;
};

// The products are read and written in slices of this many.
constexpr qsizetype kSlice = 512;

// One element of the list as the parser reads it; discarded when it is no JSON.
Json elementAt(const QByteArray& body, const SnapshotLayout& layout, size_t i)
{
    const char* text = body.constData();
    return Json::parse(text + layout.elements[i].first, text + layout.elements[i].second, nullptr, false);
}

bool elementsReadable(const QByteArray& body, const SnapshotLayout& layout)
{
    const size_t count = layout.elements.size();
    std::vector<char> unreadable(size_t((qsizetype(count) + kSlice - 1) / kSlice), 0);
    parallel::forEach(qsizetype(unreadable.size()), [&](qsizetype at) {
        const size_t end = std::min(count, size_t(at + 1) * size_t(kSlice));
        for (size_t i = size_t(at) * size_t(kSlice); i < end; ++i)
            if (elementAt(body, layout, i).is_discarded()) {
                unreadable[size_t(at)] = 1;
                return;
            }
    });
    return std::find(unreadable.begin(), unreadable.end(), 1) == unreadable.end();
}

// Read off the user-interface thread. The rest of the answer is parsed
// whole; the elements of "data" wait for the write, read in slices, unless
// the answer says it is current (then only whether each reads as JSON
// counts). A failure comes as a parse of the whole would give it: an
// element that is no JSON before a product that does not read.
SnapshotRead readSnapshot(const QByteArray& body)
{
    SnapshotRead read;
    std::optional<SnapshotLayout> layout = SnapshotScan(body).layout();
    if (!layout) {
        // Not the shape the scan follows: the whole text to the parser.
        const std::optional<Json> parsed = json::tryParse(body);
        if (!parsed || !parsed->is_object()) {
            read.unreadable = true;
            return read;
        }
        if (json::at(*parsed, "not_modified") == Json(true)) {
            read.notModified = true;
            return read;
        }
        const Json* data = caisse_json::member(*parsed, "data");
        if (!data || !data->is_array())
            caisse_json::wrongKind("data");
        read.products = readCatalogProducts(*data);
        read.version = json::at(*parsed, "version");
        return read;
    }
    std::string outline(body.constData(), layout->listOpen + 1);
    outline.append(body.constData() + layout->listClose, size_t(body.size()) - layout->listClose);
    const Json answer = Json::parse(outline, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        read.unreadable = true;
        return read;
    }
    if (json::at(answer, "not_modified") == Json(true)) {
        read.unreadable = !elementsReadable(body, *layout);
        read.notModified = !read.unreadable;
        return read;
    }
    read.version = json::at(answer, "version");
    read.streamed = std::move(layout);
    return read;
}

QCoro::Task<SnapshotRead> snapshotIn(QByteArray body)
{
    struct Outcome {
        SnapshotRead read;
        std::exception_ptr failure;
    };
    QFuture<Outcome> reading = QtConcurrent::run([body = std::move(body)]() {
        Outcome outcome;
        try {
            outcome.read = readSnapshot(body);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await std::move(reading);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(outcome.read);
}

// What the reading of the streamed products met: an element that is no
// JSON, the failure of the first product in list order that does not read,
// or another failure of the reading itself.
struct StreamedRead {
    bool unreadable = false;
    std::exception_ptr productFailure;
    std::exception_ptr failure;
};

// Over the pool's threads, each slice given to the stream as soon as it is read.
StreamedRead readInto(const QByteArray& body, const SnapshotLayout& layout, CatalogStream& stream)
{
    StreamedRead read;
    // Whatever happens here, the write waits for no slice afterwards.
    struct Ending {
        CatalogStream& stream;
        ~Ending() { stream.end(); }
    } ending{stream};
    const qsizetype slices = stream.sliceCount();
    std::vector<std::exception_ptr> failures(static_cast<size_t>(slices));
    std::vector<char> unreadable(size_t(slices), 0);
    try {
        parallel::forEach(slices, [&](qsizetype at) {
            const size_t start = size_t(stream.sliceStart(at));
            const size_t end = size_t(stream.sliceEnd(at));
            std::exception_ptr& failure = failures[size_t(at)];
            std::vector<Product> products;
            products.reserve(end - start);
            try {
                for (size_t i = start; i < end; ++i) {
                    // The usual product straight from its text; the tree for anything else.
                    const auto [first, last] = layout.elements[i];
                    std::optional<Product> plain =
                        Product::fromPlainJsonText(std::string_view(body.constData() + first, last - first));
                    if (plain) {
                        if (!failure)
                            products.push_back(std::move(*plain));
                        continue;
                    }
                    const Json element = elementAt(body, layout, i);
                    if (element.is_discarded()) {
                        unreadable[size_t(at)] = 1;
                        stream.fail(at);
                        return;
                    }
                    // After a product that does not read, only whether the others parse counts.
                    if (failure)
                        continue;
                    try {
                        products.push_back(Product::fromJson(caisse_json::requireObject(element, "data")));
                    } catch (...) {
                        failure = std::current_exception();
                        stream.fail(at);
                    }
                }
                if (!failure)
                    stream.put(at, std::move(products));
            } catch (...) {
                stream.fail(at);
                throw;
            }
        });
    } catch (...) {
        read.failure = std::current_exception();
    }
    read.unreadable = std::find(unreadable.begin(), unreadable.end(), 1) != unreadable.end();
    for (const std::exception_ptr& failure : failures)
        if (failure && !read.productFailure)
            read.productFailure = failure;
    return read;
}

// The snapshot's products read over the pool while the database writes
// them as they come, in one transaction: true once stored, false when an
// element turned out to be no JSON (nothing is written then, as for a
// snapshot that did not come). A product that does not read fails the
// refresh before a failed write does, as when all were read first.
QCoro::Task<bool> storeStreamed(AppDatabase& database, QString scope, QByteArray body, SnapshotLayout layout)
{
    auto stream = std::make_shared<CatalogStream>(qsizetype(layout.elements.size()), kSlice);
    QCoro::Task<void> writing = database.replaceCatalogFrom(scope, stream);
    QFuture<StreamedRead> reading = QtConcurrent::run([body = std::move(body), layout = std::move(layout), stream]() {
        return readInto(body, layout, *stream);
    });
    // The last of the two jobs frees the products, off this thread.
    stream.reset();
    const StreamedRead read = co_await std::move(reading);
    std::exception_ptr writeFailure;
    try {
        co_await std::move(writing);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (read.unreadable)
        co_return false;
    if (read.productFailure)
        std::rethrow_exception(read.productFailure);
    if (read.failure)
        std::rethrow_exception(read.failure);
    if (writeFailure)
        std::rethrow_exception(writeFailure);
    co_return true;
}

bool snapshotFailureEndsRefresh(const ApiFailure& failure)
{
    const std::optional<int> status = failure.status();
    return status && (*status == 401 || *status == 403 || *status == 409 || *status == 422);
}

QCoro::Task<QList<Product>> catalogPages(CaisseApi& api)
{
    QList<Product> products;
    for (int page = 1; page <= CatalogSync::kMaxPages; ++page) {
        QCoro::Task<TerminalCatalogPage> fetching = TerminalCatalogService(api).catalogPage(page);
        TerminalCatalogPage fetched = co_await std::move(fetching);
        QCoro::Task<QList<Product>> reading = catalogProductsIn(std::move(fetched.products));
        products.append(co_await std::move(reading));
        if (page >= fetched.lastPage)
            break;
    }
    co_return products;
}

QCoro::Task<void> storeCatalogVersion(QString key, Json given)
{
    try {
        const std::optional<QString> version = caisse_json::optionalText(Json{{"version", given}}, "version");
        // In statements of their own: g++ 12 destroys the temporaries of a
        // co_await expression inside a try block twice.
        QCoro::Task<void> storing = version ? SecureStorage::write(key, *version) : SecureStorage::remove(key);
        co_await std::move(storing);
    } catch (...) {
        // The next refresh sends the old version, or none.
    }
}

} // namespace

CatalogSync::CatalogSync(CaisseApi& api, AppDatabase& database) : _api(api), _database(database) {}

QString CatalogSync::versionKey(const QString& scope)
{
    return QStringLiteral("caisse_catalog_version_")
        + QString::fromLatin1(scope.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<bool> CatalogSync::hasLocal(QString scope) { co_return co_await _database.catalogCount(scope) > 0; }

QCoro::Task<bool> CatalogSync::refresh(QString scope)
{
    CaisseApi& api = _api;
    AppDatabase& database = _database;
    const QString key = versionKey(scope);
    std::optional<QString> version;
    const auto localCount = co_await database.catalogCount(scope);
    if (localCount > 0) {
        try {
            QCoro::Task<std::optional<QString>> reading = SecureStorage::read(key);
            version = co_await std::move(reading);
        } catch (...) {
            version.reset();
        }
    }
    TerminalCatalogSnapshot snapshot;
    bool paged = false;
    try {
        QCoro::Task<TerminalCatalogSnapshot> fetching = TerminalCatalogService(api).catalogSnapshot(version, kSnapshotTimeout.value());
        snapshot = co_await std::move(fetching);
    } catch (const ApiFailure& failure) {
        if (snapshotFailureEndsRefresh(failure))
            throw;
        paged = true;
    }
    SnapshotRead read;
    if (!paged && !snapshot.notModified) {
        QCoro::Task<SnapshotRead> reading = snapshotIn(snapshot.body);
        read = co_await std::move(reading);
        // As a snapshot that did not come.
        paged = read.unreadable;
    }
    if (!paged && read.streamed) {
        QCoro::Task<bool> storing = storeStreamed(database, scope, std::move(snapshot.body), std::move(*read.streamed));
        paged = !co_await std::move(storing);
        if (!paged) {
            co_await storeCatalogVersion(key, read.version);
            co_return true;
        }
    }
    if (paged) {
        // The stored version stays as it was: it names no snapshot we hold.
        const QList<Product> products = co_await catalogPages(api);
        co_await database.replaceCatalog(scope, products);
        co_return true;
    }
    if (snapshot.notModified || read.notModified)
        co_return false;
    co_await database.replaceCatalog(scope, std::move(read.products));
    co_await storeCatalogVersion(key, read.version);
    co_return true;
}
