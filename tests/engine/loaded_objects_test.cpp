// A loaded object is found by part of its path, an absent one is not.
#include "engine/loaded_objects.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(LoadedObjectsTest, ALoadedObjectIsFoundByPartOfItsPathAndAnAbsentOneIsNot)
{
    EXPECT_TRUE(engine::awaitLoadedObject("libc.so", std::chrono::microseconds(0)));
    EXPECT_TRUE(engine::awaitLoadedObject("libtiskrel_engine", std::chrono::microseconds(0)));
    EXPECT_FALSE(engine::awaitLoadedObject("/no-such-folder/", std::chrono::microseconds(0)));
}

} // namespace
