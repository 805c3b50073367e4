// A fresh editor object over a started particle library for each test. The test ends by
// cleaning the editor up and checking that the library's leak report lists nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../glimmora/files_test_support.h"
#include "editor/editor.h"

inline constexpr uint64_t kEditorTestMemorySize = 16ull << 20;

class EditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<gmr_editor::Editor> editor;

    void SetUp() override
    {
        ASSERT_TRUE(gmr_Initialise(1, kEditorTestMemorySize));
        editor = std::make_unique<gmr_editor::Editor>();
    }

    void TearDown() override
    {
        editor->Cleanup();
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(report, GMR_SHUTDOWN_SUCCESS_MESSAGE) << "the editor left library memory behind";
    }
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};
