// Files for the tests: whole-file reads and writes, and a fresh folder for each test.
#pragma once

#include <string>
#include <string_view>

namespace gorva_test {

// The bytes of the whole file; empty when it cannot be read.
std::string Slurp(const std::string& path);
// Makes `bytes` the whole content of the file.
void WriteFile(const std::string& path, std::string_view bytes);

// A fresh, empty folder under GoogleTest's temporary folder, named after the running test and
// the process so that tests run in parallel never share one. It goes, with everything in it,
// when the object goes. Create it while a test runs (a fixture member or a local).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Dir() const { return dir_; }
    // The path of `name` inside the folder.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

}  // namespace gorva_test
