/*
 * Runs gorva-run through the shell in the test's folder, sends its two output streams to files
 * there and reads them back.
 */
#include "tests/support/gorva_run_fixture.h"

#include <sys/wait.h>

#include <cstdlib>

namespace gorva_test {

int GorvaRunFixture::Run(const std::string& args, const std::string& stdinFile) {
    const std::string cmd = "cd '" + folder_.Dir() + "' && '" GORVA_RUN_PATH "' " + args + " > '" +
                            Path("stdout") + "' 2> '" + Path("stderr") + "'" +
                            (stdinFile.empty() ? " < /dev/null" : " < '" + stdinFile + "'");
    const int status = std::system(cmd.c_str());
    out = Slurp(Path("stdout"));
    err = Slurp(Path("stderr"));
    // A status that is not a normal exit answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace gorva_test
