// A fixture that runs the gorva-run program, as a user would from a shell, in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace gorva_test {

class GorvaRunFixture : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder_.Path(name); }

    // Runs gorva-run inside the test's folder with `args` (already quoted for the shell),
    // standard input from `stdinFile` or else empty. Fills `out` and `err` with what the program
    // wrote and answers its exit code (-1 when it did not exit normally).
    int Run(const std::string& args, const std::string& stdinFile = "");

    TempFolder folder_;
    std::string out, err;
};

}  // namespace gorva_test
