// The --report file of gorva-run: one JSON object per line for each input, written and flushed
// as the input ends, so a batch that is killed leaves a valid report of every input it finished.
//
// The conversion code reports its problems as lines on standard error and answers an exit
// status; it does not build a record. Instead the thread converting an input takes notes as it
// goes (the run's result, the position of a failure, the problem line, the bytes written to
// standard output), and `ReportFile::Convert`, wrapped around the conversion of one input,
// turns the notes and the status into the report's line. Notes are per thread, so inputs
// converted in parallel never see each other's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>

#include "runtime/parser_iface.h"

namespace gorva_run {

// One line of the report.
struct InputRecord {
    std::string input;
    std::string output;  // "-" for standard output
    // success, failed, overflow, node-overflow, cancelled or error (trouble: an unreadable input
    // or output)
    std::string result;
    int row = 0, column = 0;  // 1-based; 0 when the outcome has no position (null in the line)
    std::string message;      // the problem without its "FILE:ROW:COLUMN: " prefix; "" on success
    long long bytesIn = -1;   // -1 when not known (null in the line)
    long long bytesOut = -1;
    double ms = 0;
};

// The record as a JSON object and a line feed: input, output, result, row, column, message,
// bytes_in, bytes_out, ms.
std::string ReportLine(const InputRecord& r);

// Notes of the thread converting an input (see above); each is cheap and harmless when no
// report is written.
void NoteProblem(const std::string& line);
void NotePosition(int row, int column);
void NoteRunResult(korvel::RunResult result);
void NoteBytesOut(long long bytes);

// The report's name for a result of the engine: success, failed, overflow, node-overflow,
// cancelled.
const char* ResultName(korvel::RunResult result);

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Creates (or truncates) the report; false with `error` set when it cannot.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const noexcept { return fd_ >= 0; }

    // Runs `convert` for one input (it answers gorva-run's exit status: 0 converted, 1 the run
    // failed or its XML was refused, 2 trouble) and, when the report is open, writes the line of
    // its outcome. Answers the status. Safe to call from several threads.
    int Convert(const std::string& input, const std::string& output,
                const std::function<int()>& convert);

    // Writes the line of an input that was never started (--fail-fast stopped the batch).
    void NotStarted(const std::string& input, const std::string& output);

    // False once a line could not be written; `error` says why.
    bool ok() const noexcept { return ok_; }
    const std::string& error() const noexcept { return error_; }

private:
    void Write(const InputRecord& record);

    int fd_ = -1;
    std::mutex mutex_;
    bool ok_ = true;
    std::string error_;
    off_t whole_ = 0;  // the bytes of the lines written whole
};

}  // namespace gorva_run
