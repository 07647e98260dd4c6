/*
 * Implements the stdio file streams: FileWriter and FileReader each own one FILE* opened from a
 * UTF-16 path, and AtomicFileWriter writes through an OutputFile. AtomicFileWriter also keeps the
 * errno of the first failed write, so Commit refuses to put partial content in place.
 * ReadFileBytes and WriteFileAtomically are whole-file helpers built on the same path handling.
 * Every path goes through StripFileUrlPrefix and then ToUtf8 before fopen. Open closes any earlier
 * file first, and calls on a stream that is not open answer false or 0.
 */
#include "base/file_stream.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvel {

namespace {

// Origin 0 maps to SEEK_SET and 1 to SEEK_CUR; every other value, not just 2, maps to SEEK_END.
int Whence(int origin) { return origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END; }

std::FILE* OpenUtf16(const char16_t* path, const char* mode) {
    if (!path) return nullptr;
    const std::string native = ToUtf8(StripFileUrlPrefix(path));
    // A path that converts to no bytes is refused here, so fopen is never called for it.
    if (native.empty()) return nullptr;
    return std::fopen(native.c_str(), mode);
}

}  // namespace

string StripFileUrlPrefix(std::u16string_view path) {
    constexpr std::u16string_view kScheme = u"file:";
    if (path.substr(0, kScheme.size()) == kScheme) {
        size_t i = kScheme.size();
        while (i < path.size() && path[i] == u'/') ++i;
        if (i > kScheme.size()) return u"/" + string(path.substr(i));
    }
    return string(path);
}

// ---- FileWriter

FileWriter::FileWriter() { scratch_.set_growth(2, 64); }

FileWriter::~FileWriter() { Close(); }

void* FileWriter::query_interface(const iid& id) noexcept {
    if (id == IFileWriter_IID::get()) return static_cast<IFileWriter*>(this);
    if (id == IFileStreamWrite_IID::get()) return static_cast<IFileStreamWrite*>(this);
    if (id == IStreamWrite_IID::get()) return static_cast<IStreamWrite*>(this);
    return object_base::query_interface(id);
}

bool FileWriter::Open(const char16_t* path) {
    Close();
    file_ = OpenUtf16(path, "wb");
    return file_ != nullptr;
}

bool FileWriter::Close() {
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool FileWriter::Flush() { return file_ && std::fflush(file_) == 0; }

bool FileWriter::Sync() { return file_ && ::fsync(::fileno(file_)) == 0; }

bool FileWriter::Write(const void* data, int elementSize, int count, bool reverseBytes) {
    if (!file_) return false;
    // A write of zero elements succeeds and leaves the file untouched.
    if (elementSize <= 0 || count <= 0) return true;
    if (!reverseBytes || elementSize == 1)
        return std::fwrite(data, static_cast<size_t>(elementSize), static_cast<size_t>(count),
                           file_) == static_cast<size_t>(count);
    // Each element is reversed into scratch_ and written on its own. A failure partway leaves the
    // earlier elements already in the file.
    scratch_.resize_keep(elementSize);
    const auto* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i, p += elementSize) {
        for (int k = 0; k < elementSize; ++k) scratch_[k] = p[elementSize - 1 - k];
        if (std::fwrite(scratch_.data(), static_cast<size_t>(elementSize), 1, file_) != 1)
            return false;
    }
    return true;
}

bool FileWriter::Seek(int64_t offset, int origin) {
    return file_ && fseeko(file_, static_cast<off_t>(offset), Whence(origin)) == 0;
}

// ---- FileReader

FileReader::~FileReader() { Close(); }

void* FileReader::query_interface(const iid& id) noexcept {
    if (id == IFileReader_IID::get()) return static_cast<IFileReader*>(this);
    if (id == IFileStreamRead_IID::get()) return static_cast<IFileStreamRead*>(this);
    if (id == IStreamRead_IID::get()) return static_cast<IStreamRead*>(this);
    return object_base::query_interface(id);
}

bool FileReader::Open(const char16_t* path) {
    Close();
    file_ = OpenUtf16(path, "rb");
    if (!file_) return false;
    struct stat st;
    // The size is taken once, when the file opens. If fstat fails, GetSize answers 0 for as long
    // as the file stays open.
    size_ = ::fstat(::fileno(file_), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

void FileReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int64_t FileReader::Tell() {
    if (!file_) return 0;
    const off_t pos = ftello(file_);
    // An ftello error is reported as position 0, the same as an unopened reader.
    return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

int FileReader::Read(void* data, int elementSize, int count, bool reverseBytes) {
    if (!file_ || elementSize <= 0 || count <= 0) return 0;
    const size_t got =
        std::fread(data, static_cast<size_t>(elementSize), static_cast<size_t>(count), file_);
    // Only the got complete elements are reversed. Bytes of a trailing partial element are left in
    // their order.
    if (reverseBytes) ReverseElements(data, elementSize, static_cast<int>(got));
    return static_cast<int>(got);
}

int64_t FileReader::GetSize() {
    // Measured once at Open: record readers ask for the bytes left at every counted string,
    // and seeking to the end each time would throw away stdio's read buffer.
    return file_ ? size_ : 0;
}

bool FileReader::Seek(int64_t offset, int origin) {
    return file_ && fseeko(file_, static_cast<off_t>(offset), Whence(origin)) == 0;
}

// ---- AtomicFileWriter

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void* AtomicFileWriter::query_interface(const iid& id) noexcept {
    if (id == IFileStreamWrite_IID::get()) return static_cast<IFileStreamWrite*>(this);
    if (id == IStreamWrite_IID::get()) return static_cast<IStreamWrite*>(this);
    return object_base::query_interface(id);
}

bool AtomicFileWriter::Open(const char16_t* path) {
    // Clearing failed_ here keeps an earlier failure from making Commit refuse the new file.
    failed_ = 0;
    const std::string target = path ? ToUtf8(StripFileUrlPrefix(path)) : std::string();
    return out_.Open(target);
}

bool AtomicFileWriter::Write(const void* data, int elementSize, int count, bool reverseBytes) {
    std::FILE* f = out_.Stream();
    if (!f) return false;
    if (elementSize <= 0 || count <= 0) return true;
    const auto* p = static_cast<const unsigned char*>(data);
    bool ok = true;
    if (!reverseBytes || elementSize == 1) {
        ok = std::fwrite(p, static_cast<size_t>(elementSize), static_cast<size_t>(count), f) ==
             static_cast<size_t>(count);
    } else {
        // Each element goes out highest address first, one byte per fputc. The loops stop at the
        // first failed byte.
        for (int i = 0; ok && i < count; ++i, p += elementSize)
            for (int k = elementSize - 1; ok && k >= 0; --k) ok = std::fputc(p[k], f) != EOF;
    }
    // Only the first failure is kept. An errno of 0 becomes EIO, so Error() is nonzero after any
    // failed write.
    if (!ok && !failed_) failed_ = errno ? errno : EIO;
    return ok;
}

bool AtomicFileWriter::Seek(int64_t offset, int origin) {
    std::FILE* f = out_.Stream();
    return f && fseeko(f, static_cast<off_t>(offset), Whence(origin)) == 0;
}

bool AtomicFileWriter::Commit() {
    // After any failed write, the temporary file is dropped instead of committed, so the target
    // keeps its old content.
    if (failed_) {
        out_.Abandon();
        return false;
    }
    return out_.Commit(true);
}

void AtomicFileWriter::Abandon() { out_.Abandon(); }

bool ReadFileBytes(const char16_t* path, std::string& bytes) {
    std::FILE* f = OpenUtf16(path, "rb");
    if (!f) return false;
    bytes.clear();
    char block[1 << 16];
    // The loop ends on end-of-file or on a read error. ferror below tells the two apart, and on
    // error bytes may hold a partial read.
    for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int WriteFileAtomically(const char16_t* path, std::string_view bytes,
                        const std::function<void()>& beforeCommit) {
    AtomicFileWriter w;
    // A failed Open or Write returns its recorded errno, or EIO when none was recorded.
    if (!w.Open(path) || !w.Write(bytes.data(), 1, static_cast<int>(bytes.size()), false))
        return w.Error() ? w.Error() : EIO;
    // beforeCommit runs only after every byte has been written and before Commit replaces the
    // file.
    if (beforeCommit) beforeCommit();
    if (!w.Commit()) return w.Error() ? w.Error() : EIO;
    return 0;
}

}  // namespace korvel
