#pragma once

#include "core/utils/write_handle.h"

// A service's test writes as a kit piece would: the handle every write of
// the program is sent with, outside any press or dialog.
struct WriteHandleForTests {
    static WriteHandle make() { return WriteHandle(); }
};

inline WriteHandle testWrite() { return WriteHandleForTests::make(); }
