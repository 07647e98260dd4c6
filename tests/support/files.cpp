/*
 * Whole-file binary reads and writes for tests, plus TempFolder. Its constructor builds a folder
 * name from the running test and the process id, empties and creates that folder, and its
 * destructor removes it again.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace gorva_test {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempFolder::TempFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "gorva_";
    // Outside a running test current_test_info is null, so the name is just "gorva_" and the
    // process id.
    if (test) name += std::string(test->test_suite_name()) + "_" + test->name() + "_";
    name += std::to_string(::getpid());
    // Parameterised tests carry '/' in their names.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
    // Removing first means the folder starts empty even when one of that name is still there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dir_ = dir.string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace gorva_test
