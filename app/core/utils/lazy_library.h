#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>
#include <vector>

// A C library opened at its first use rather than with the program, so that
// neither it nor what it needs in turn loads before a screen calls it. Made
// once, by whichever thread comes first; every name used of it is found at
// that moment, once. When the library or one of its names is missing, each
// use throws a French failure instead of crashing.
class LazyLibrary {
public:
    // soname: the file the dynamic loader looks for ("libzip.so.4").
    LazyLibrary(const char* soname, std::initializer_list<const char*> names);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // What is missing, in French; empty when the library and its names are found.
    const QString& failure() const { return _failure; }
    // Throws the failure when the library or one of its names is missing.
    void require() const
    {
        if (!_failure.isEmpty())
            fail();
    }
    // The address of the index-th name.
    void* address(std::size_t index) const
    {
        require();
        return _addresses[index];
    }

private:
    [[noreturn]] void fail() const;

    std::vector<void*> _addresses;
    QString _failure;
};

namespace lazy_library_detail {

template <LazyLibrary& (*Library)(), std::size_t Index, typename Function>
struct Call;

// Called with the exact parameter types of the C declaration, so that the
// usual conversions (0 for a pointer, an enum for an int) apply.
template <LazyLibrary& (*Library)(), std::size_t Index, typename Result, typename... Parameters>
struct Call<Library, Index, Result (*)(Parameters...)> {
    Result operator()(Parameters... parameters) const
    {
        return reinterpret_cast<Result (*)(Parameters...)>(Library().address(Index))(parameters...);
    }
};

// A variable of the library: called, it gives the library's own.
template <LazyLibrary& (*Library)(), std::size_t Index, typename Value>
struct Call<Library, Index, Value*> {
    Value& operator()() const { return *static_cast<Value*>(Library().address(Index)); }
};

// A C function of a variable number of arguments: the fixed ones as declared,
// the others as the caller passes them (the C promotions apply to them).
template <LazyLibrary& (*Library)(), std::size_t Index, typename Result, typename... Parameters>
struct Call<Library, Index, Result (*)(Parameters..., ...)> {
    template <typename... Others>
    Result operator()(Parameters... parameters, Others... others) const
    {
        return reinterpret_cast<Result (*)(Parameters..., ...)>(Library().address(Index))(parameters..., others...);
    }
};

} // namespace lazy_library_detail

// On a function of the library defined in the application in its place,
// calling the library's own (for code that calls the library by its names,
// such as a wrapper linked in): hidden, so never in place of the library's
// own for another caller.
#define TISKREL_LAZY_FORWARD __attribute__((visibility("hidden")))

#define TISKREL_LAZY_INDEX(name) name##_index,
#define TISKREL_LAZY_NAME(name) #name,
#define TISKREL_LAZY_CALL(name)                                                                                       \
    inline constexpr lazy_library_detail::Call<&library, name##_index, decltype(&::name)> name{};

// Declares, in namespace space, space::library() (the library, made at its
// first call) and one callable per function or variable named by FUNCTIONS
// (an X-macro of the names, whose C declarations must be in scope):
// space::zip_close(a) calls the library's zip_close, space::kOptions() gives
// its variable kOptions. The names are looked up in no other way, so
// that the program links nothing of it. Put it in the one file that uses the
// library; a test reaches the library through a declaration of
// space::library().
#define TISKREL_LAZY_LIBRARY(space, soname, FUNCTIONS)                                                                 \
    namespace space {                                                                                                  \
    LazyLibrary& library();                                                                                            \
    enum : std::size_t { FUNCTIONS(TISKREL_LAZY_INDEX) };                                                              \
    FUNCTIONS(TISKREL_LAZY_CALL)                                                                                       \
    LazyLibrary& library()                                                                                             \
    {                                                                                                                  \
        static LazyLibrary found(soname, {FUNCTIONS(TISKREL_LAZY_NAME)});                                              \
        return found;                                                                                                  \
    }                                                                                                                  \
    }
