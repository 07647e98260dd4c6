#include "report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/output_file.h"
#include "output_target.h"
#include "runtime/run_recorder.h"

namespace gorva_run {

namespace {

struct Notes {
    korvel::RunResult result = korvel::RunResult::kSuccess;
    int row = 0, column = 0;
    bool haveProblem = false;
    std::string problem;
    long long bytesOut = -1;
};

thread_local Notes tNotes;

long long FileSize(const std::string& path) {
    struct stat sb;
    if (path == "-") return fstat(0, &sb) == 0 && S_ISREG(sb.st_mode) ? sb.st_size : -1;
    return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) ? sb.st_size : -1;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The problem line without the name (and position) it starts with: the report carries those in
// their own members.
std::string WithoutPrefix(const std::string& line, const InputRecord& r) {
    std::string prefixes[] = {r.input + ": ", r.output + ": "};
    if (r.row > 0)
        prefixes[0] = r.input + ":" + std::to_string(r.row) + ":" + std::to_string(r.column) + ": ";
    for (const std::string& p : prefixes)
        if (StartsWith(line, p)) return line.substr(p.size());
    return line;
}

std::string NumberOrNull(long long n) { return n < 0 ? "null" : std::to_string(n); }

}  // namespace

void NoteProblem(const std::string& line) {
    if (tNotes.haveProblem) return;  // the first problem is the one that ended the input
    tNotes.haveProblem = true;
    tNotes.problem = line.substr(0, line.find('\n'));  // an explanation follows on its own lines
}

void NotePosition(int row, int column) {
    tNotes.row = row;
    tNotes.column = column;
}

void NoteRunResult(korvel::RunResult result) { tNotes.result = result; }

void NoteBytesOut(long long bytes) { tNotes.bytesOut = bytes; }

const char* ResultName(korvel::RunResult result) {
    switch (result) {
        case korvel::RunResult::kSuccess:
            return "success";
        case korvel::RunResult::kFailed:
            return "failed";
        case korvel::RunResult::kOverflow:
            return "overflow";
        case korvel::RunResult::kNodeOverflow:
            return "node-overflow";
        case korvel::RunResult::kCancelled:
            return "cancelled";
    }
    return "failed";
}

std::string ReportLine(const InputRecord& r) {
    using korvel::parserprocess::JsonString;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", r.ms);
    const bool position = r.row > 0;
    return "{\"input\":" + JsonString(r.input) + ",\"output\":" + JsonString(r.output) +
           ",\"result\":" + JsonString(r.result) +
           ",\"row\":" + (position ? std::to_string(r.row) : "null") +
           ",\"column\":" + (position ? std::to_string(r.column) : "null") +
           ",\"message\":" + JsonString(r.message) + ",\"bytes_in\":" + NumberOrNull(r.bytesIn) +
           ",\"bytes_out\":" + NumberOrNull(r.bytesOut) + ",\"ms\":" + ms + "}\n";
}

ReportFile::~ReportFile() {
    if (fd_ >= 0) close(fd_);
}

bool ReportFile::Open(const std::string& path, std::string& error) {
    struct stat st;
    fd_ = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)
              ? korvel::OutputFile::OpenFifo(path)
              : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error = WriteErrorText(errno);
    return fd_ >= 0;
}

int ReportFile::Convert(const std::string& input, const std::string& output,
                        const std::function<int()>& convert) {
    tNotes = Notes{};
    const auto start = std::chrono::steady_clock::now();
    const int status = convert();
    if (fd_ < 0) return status;
    InputRecord r;
    r.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.input = input;
    r.output = output.empty() ? "-" : output;
    // Status 1 is a run that failed (the engine says how), or a run that succeeded but whose
    // document was refused or ended early; status 2 is trouble around the run.
    if (status == 0)
        r.result = "success";
    else if (status == 1)
        r.result =
            tNotes.result != korvel::RunResult::kSuccess ? ResultName(tNotes.result) : "failed";
    else
        r.result = "error";
    if (tNotes.haveProblem && status != 0) {
        r.row = tNotes.row;
        r.column = tNotes.column;
    }
    r.message = status != 0 && tNotes.haveProblem ? WithoutPrefix(tNotes.problem, r) : "";
    r.bytesIn = FileSize(input);
    if (status != 0)
        r.bytesOut = 0;
    else
        r.bytesOut = output.empty() ? tNotes.bytesOut : FileSize(output);
    Write(r);
    return status;
}

void ReportFile::NotStarted(const std::string& input, const std::string& output) {
    if (fd_ < 0) return;
    InputRecord r;
    r.input = input;
    r.output = output.empty() ? "-" : output;
    r.result = "cancelled";
    r.message = "not converted: an earlier input failed (--fail-fast)";
    r.bytesIn = FileSize(input);
    r.bytesOut = 0;
    Write(r);
}

void ReportFile::Write(const InputRecord& record) {
    const std::string line = ReportLine(record);
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failed write the report is known incomplete (the command exits 2 saying so);
    // nothing more is added, so it never skips a line in the middle either.
    if (!ok_) return;
    // One write per line, no user-space buffer: the line is in the file before the next input
    // ends, and a killed run leaves whole lines only, up to the last input it finished. A line
    // the disk could take only in part is cut off again, so the report ends with whole lines.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing written";
            ok_ = false;
            if (done > 0 && ftruncate(fd_, whole_) == 0) lseek(fd_, whole_, SEEK_SET);
            return;
        }
        done += static_cast<size_t>(n);
    }
    whole_ += static_cast<off_t>(line.size());
}

}  // namespace gorva_run
