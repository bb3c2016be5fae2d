/*
 * Stands in for the SQLite C library at link time: it defines API functions under their usual
 * names and hands each call to the function of the same name in a library loaded at run time. One
 * macro list names these functions for the lazy loader, and the forwarders reach them through
 * libsqlite. requireSqliteLibrary() lets a caller ask for the library up front, so that a missing
 * one shows there as an exception. The forwarders keep no state: handles, statements and result
 * codes pass through unchanged.
 */
#include "caisse/services/storage/sqlite_library.h"

#include "core/utils/lazy_library.h"

#include <cstdarg>

#include <sqlite3.h>

// The till's database library opens when a till first opens its database,
// not with the program: no other screen reads it, and every start would load
// and relocate it before the first frame. The database wrapper calls the
// functions below, defined here in the library's place, each calling the
// library's own.
#define TISKREL_SQLITE_FUNCTIONS(X)                                                                                    \
    X(sqlite3_backup_finish) X(sqlite3_backup_init) X(sqlite3_backup_pagecount) X(sqlite3_backup_remaining)             \
    X(sqlite3_backup_step) X(sqlite3_bind_blob) X(sqlite3_bind_double) X(sqlite3_bind_int) X(sqlite3_bind_int64)        \
    X(sqlite3_bind_null) X(sqlite3_bind_parameter_count) X(sqlite3_bind_parameter_index) X(sqlite3_bind_text)           \
    X(sqlite3_busy_timeout) X(sqlite3_changes) X(sqlite3_clear_bindings) X(sqlite3_close) X(sqlite3_column_blob)        \
    X(sqlite3_column_bytes) X(sqlite3_column_count) X(sqlite3_column_decltype) X(sqlite3_column_double)                 \
    X(sqlite3_column_int) X(sqlite3_column_int64) X(sqlite3_column_name) X(sqlite3_column_origin_name)                  \
    X(sqlite3_column_text) X(sqlite3_column_type) X(sqlite3_create_function_v2) X(sqlite3_db_config)                   \
    X(sqlite3_errcode) X(sqlite3_errmsg) X(sqlite3_errstr) X(sqlite3_exec) X(sqlite3_expanded_sql)                     \
    X(sqlite3_extended_errcode) X(sqlite3_finalize) X(sqlite3_free) X(sqlite3_last_insert_rowid)                        \
    X(sqlite3_libversion) X(sqlite3_libversion_number) X(sqlite3_load_extension) X(sqlite3_open_v2)                     \
    X(sqlite3_prepare_v2) X(sqlite3_reset) X(sqlite3_step) X(sqlite3_total_changes)
// The versioned name is the one a runtime package installs; the bare libsqlite3.so usually comes
// only with development files. A forwarder added below needs its name in the list above too, since
// libsqlite:: offers the functions given here.
TISKREL_LAZY_LIBRARY(libsqlite, "libsqlite3.so.0", TISKREL_SQLITE_FUNCTIONS)
#undef TISKREL_SQLITE_FUNCTIONS

void requireSqliteLibrary() { libsqlite::library().require(); }

extern "C" {

// The libsqlite:: prefix is what reaches the loaded library: without it, this call would name the
// function being defined and recurse without end. C linkage gives each definition the plain symbol
// name that callers compiled against sqlite3.h look for.
TISKREL_LAZY_FORWARD int sqlite3_backup_finish(sqlite3_backup* p) { return libsqlite::sqlite3_backup_finish(p); }
TISKREL_LAZY_FORWARD sqlite3_backup* sqlite3_backup_init(sqlite3* destination, const char* destinationName, sqlite3* source,
                                    const char* sourceName)
{
    return libsqlite::sqlite3_backup_init(destination, destinationName, source, sourceName);
}
TISKREL_LAZY_FORWARD int sqlite3_backup_pagecount(sqlite3_backup* p) { return libsqlite::sqlite3_backup_pagecount(p); }
TISKREL_LAZY_FORWARD int sqlite3_backup_remaining(sqlite3_backup* p) { return libsqlite::sqlite3_backup_remaining(p); }
TISKREL_LAZY_FORWARD int sqlite3_backup_step(sqlite3_backup* p, int pages) { return libsqlite::sqlite3_backup_step(p, pages); }

// The destructor travels unchanged because it may be SQLITE_STATIC or SQLITE_TRANSIENT, marker
// values and not real functions; a forwarder must never call it.
TISKREL_LAZY_FORWARD int sqlite3_bind_blob(sqlite3_stmt* s, int i, const void* value, int n, void (*destructor)(void*))
{
    return libsqlite::sqlite3_bind_blob(s, i, value, n, destructor);
}
TISKREL_LAZY_FORWARD int sqlite3_bind_double(sqlite3_stmt* s, int i, double value) { return libsqlite::sqlite3_bind_double(s, i, value); }
TISKREL_LAZY_FORWARD int sqlite3_bind_int(sqlite3_stmt* s, int i, int value) { return libsqlite::sqlite3_bind_int(s, i, value); }
TISKREL_LAZY_FORWARD int sqlite3_bind_int64(sqlite3_stmt* s, int i, sqlite3_int64 value) { return libsqlite::sqlite3_bind_int64(s, i, value); }
TISKREL_LAZY_FORWARD int sqlite3_bind_null(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_bind_null(s, i); }
TISKREL_LAZY_FORWARD int sqlite3_bind_parameter_count(sqlite3_stmt* s) { return libsqlite::sqlite3_bind_parameter_count(s); }
// Gives 0 for an unknown name, which is no valid index: parameters count from 1, while the columns
// below count from 0.
TISKREL_LAZY_FORWARD int sqlite3_bind_parameter_index(sqlite3_stmt* s, const char* name) { return libsqlite::sqlite3_bind_parameter_index(s, name); }
TISKREL_LAZY_FORWARD int sqlite3_bind_text(sqlite3_stmt* s, int i, const char* value, int n, void (*destructor)(void*))
{
    return libsqlite::sqlite3_bind_text(s, i, value, n, destructor);
}

TISKREL_LAZY_FORWARD int sqlite3_busy_timeout(sqlite3* db, int ms) { return libsqlite::sqlite3_busy_timeout(db, ms); }
TISKREL_LAZY_FORWARD int sqlite3_changes(sqlite3* db) { return libsqlite::sqlite3_changes(db); }
TISKREL_LAZY_FORWARD int sqlite3_clear_bindings(sqlite3_stmt* s) { return libsqlite::sqlite3_clear_bindings(s); }
// Refuses with SQLITE_BUSY while statements or backups are still open on the connection, which
// then stays open and still has to be closed.
TISKREL_LAZY_FORWARD int sqlite3_close(sqlite3* db) { return libsqlite::sqlite3_close(db); }

// The memory belongs to the statement and lasts until the next step, reset, finalize or type
// conversion of the column; the forwarder copies nothing.
TISKREL_LAZY_FORWARD const void* sqlite3_column_blob(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_blob(s, i); }
TISKREL_LAZY_FORWARD int sqlite3_column_bytes(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_bytes(s, i); }
TISKREL_LAZY_FORWARD int sqlite3_column_count(sqlite3_stmt* s) { return libsqlite::sqlite3_column_count(s); }
TISKREL_LAZY_FORWARD const char* sqlite3_column_decltype(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_decltype(s, i); }
TISKREL_LAZY_FORWARD double sqlite3_column_double(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_double(s, i); }
TISKREL_LAZY_FORWARD int sqlite3_column_int(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_int(s, i); }
TISKREL_LAZY_FORWARD sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_int64(s, i); }
TISKREL_LAZY_FORWARD const char* sqlite3_column_name(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_name(s, i); }
// Exists only in libraries built with SQLITE_ENABLE_COLUMN_METADATA, so the loaded library must
// have that option.
TISKREL_LAZY_FORWARD const char* sqlite3_column_origin_name(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_origin_name(s, i); }
TISKREL_LAZY_FORWARD const unsigned char* sqlite3_column_text(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_text(s, i); }
TISKREL_LAZY_FORWARD int sqlite3_column_type(sqlite3_stmt* s, int i) { return libsqlite::sqlite3_column_type(s, i); }

// destroy is handed over with application: the library calls it when the function is replaced or
// the connection closes, and also when this registration fails, so a caller who gives one must not
// free application itself.
TISKREL_LAZY_FORWARD int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int encoding, void* application,
                               void (*function)(sqlite3_context*, int, sqlite3_value**),
                               void (*step)(sqlite3_context*, int, sqlite3_value**), void (*final)(sqlite3_context*),
                               void (*destroy)(void*))
{
    return libsqlite::sqlite3_create_function_v2(db, name, arguments, encoding, application, function, step, final,
                                                 destroy);
}

// Its arguments depend on the option, as the library reads them.
TISKREL_LAZY_FORWARD int sqlite3_db_config(sqlite3* db, int option, ...)
{
    // A variadic call cannot be passed on as it stands, so the arguments are read back with the
    // types the option implies and given again. Reading one with the wrong type would be undefined
    // behaviour.
    va_list arguments;
    va_start(arguments, option);
    int result;
    if (option == SQLITE_DBCONFIG_MAINDBNAME) {
        const char* name = va_arg(arguments, const char*);
        result = libsqlite::sqlite3_db_config(db, option, name);
    } else if (option == SQLITE_DBCONFIG_LOOKASIDE) {
        // One statement for each argument keeps their order; inside the call's parentheses the
        // compiler could evaluate the three va_arg in any order and swap size and count.
        void* buffer = va_arg(arguments, void*);
        const int size = va_arg(arguments, int);
        const int count = va_arg(arguments, int);
        result = libsqlite::sqlite3_db_config(db, option, buffer, size, count);
    } else {
        // Every other option: a value to set (or a negative one to leave it) and where to write it back.
        const int value = va_arg(arguments, int);
        int* written = va_arg(arguments, int*);
        result = libsqlite::sqlite3_db_config(db, option, value, written);
    }
    va_end(arguments);
    return result;
}

TISKREL_LAZY_FORWARD int sqlite3_errcode(sqlite3* db) { return libsqlite::sqlite3_errcode(db); }
TISKREL_LAZY_FORWARD const char* sqlite3_errmsg(sqlite3* db) { return libsqlite::sqlite3_errmsg(db); }
TISKREL_LAZY_FORWARD const char* sqlite3_errstr(int code) { return libsqlite::sqlite3_errstr(code); }
// A message put in error is allocated by the library and has to go back through sqlite3_free()
// below.
TISKREL_LAZY_FORWARD int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                 char** error)
{
    return libsqlite::sqlite3_exec(db, sql, callback, argument, error);
}
TISKREL_LAZY_FORWARD char* sqlite3_expanded_sql(sqlite3_stmt* s) { return libsqlite::sqlite3_expanded_sql(s); }
TISKREL_LAZY_FORWARD int sqlite3_extended_errcode(sqlite3* db) { return libsqlite::sqlite3_extended_errcode(db); }
TISKREL_LAZY_FORWARD int sqlite3_finalize(sqlite3_stmt* s) { return libsqlite::sqlite3_finalize(s); }
// Forwarded like the rest so that memory goes back to the allocator of the library that gave it;
// plain free() is no substitute.
TISKREL_LAZY_FORWARD void sqlite3_free(void* memory) { libsqlite::sqlite3_free(memory); }
TISKREL_LAZY_FORWARD sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) { return libsqlite::sqlite3_last_insert_rowid(db); }
// Tells the version of the library found on this computer, which may differ from the
// SQLITE_VERSION of the header used at build time.
TISKREL_LAZY_FORWARD const char* sqlite3_libversion(void) { return libsqlite::sqlite3_libversion(); }
TISKREL_LAZY_FORWARD int sqlite3_libversion_number(void) { return libsqlite::sqlite3_libversion_number(); }
TISKREL_LAZY_FORWARD int sqlite3_load_extension(sqlite3* db, const char* file, const char* entry, char** error)
{
    return libsqlite::sqlite3_load_extension(db, file, entry, error);
}
TISKREL_LAZY_FORWARD int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs)
{
    return libsqlite::sqlite3_open_v2(filename, db, flags, vfs);
}
// statement comes back null, with SQLITE_OK, for an empty text or a lone comment. tail points into
// sql, so sql must outlive its use.
TISKREL_LAZY_FORWARD int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail)
{
    return libsqlite::sqlite3_prepare_v2(db, sql, bytes, statement, tail);
}
TISKREL_LAZY_FORWARD int sqlite3_reset(sqlite3_stmt* s) { return libsqlite::sqlite3_reset(s); }
TISKREL_LAZY_FORWARD int sqlite3_step(sqlite3_stmt* s) { return libsqlite::sqlite3_step(s); }
TISKREL_LAZY_FORWARD int sqlite3_total_changes(sqlite3* db) { return libsqlite::sqlite3_total_changes(db); }

} // extern "C"

