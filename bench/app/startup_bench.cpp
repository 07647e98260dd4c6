// Start-up time of the workbench: from starting the program to its first shown window (the
// program quits at once when started with --quit-when-shown), with fresh settings and data
// folders so the bundled example is copied and opened, as on a first start. Runs offscreen
// unless DISPLAY is set.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

void BM_StartToFirstWindow(benchmark::State& state) {
    char config[] = "/tmp/gorva-bench-XXXXXX";
    if (!mkdtemp(config)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_CONFIG_HOME", config, 1);
    setenv("XDG_DATA_HOME", config, 1);  // the first start's copy of the example goes there
    if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char exe[] = GORVA_EXE;
    char flag[] = "--quit-when-shown";
    char* argv[] = {exe, flag, nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start gorva");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("gorva failed");
            break;
        }
    }
    std::system((std::string("rm -rf ") + config).c_str());
}
BENCHMARK(BM_StartToFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
