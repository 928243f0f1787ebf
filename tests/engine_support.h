// Shared fixture of the engine tests.
#ifndef ENGINE_SUPPORT_H
#define ENGINE_SUPPORT_H

#include <gtest/gtest.h>

#include "host/TestHooks.h"

// A test that also demands that no consistency check was reported: reports
// are recorded quietly while it runs and each one fails the test at the end.
class NoReportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestHook_QuietAsserts(true);
        TestHook_ClearAsserts();
    }
    void TearDown() override
    {
        for (const GAssertRecord &r : TestHook_Asserts())
            ADD_FAILURE() << "reported: " << r.Test << " " << r.File << ":" << r.Line;
        TestHook_ClearAsserts();
        TestHook_QuietAsserts(false);
    }
};

#endif
