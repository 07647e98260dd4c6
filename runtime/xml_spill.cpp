// The record spill (xml_writer.h, RecordSpill): records the run can no longer take back go to
// an unlinked temporary file in a compact form, and after a successful run they are read back
// twice, once to judge the document and once to write it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/output_file.h"
#include "runtime/parser_cmd.h"
#include "runtime/xml_writer.h"
#include "runtime/xml_writer_parts.h"

namespace korvel {

using namespace xercesc_3_2;
using namespace xml_detail;

namespace {

// Spill file records: a 16-bit kind, then counted UTF-16 strings (uint32 count, units). Every
// field has an even size, so in a read buffer that starts aligned every string is aligned and
// can be handed to the sink where it lies. Both directions go through a buffer of their own:
// stdio's per-call locking would otherwise cost more than the run itself.
class SpillWriter final : public IXmlRecordSink {
public:
    explicit SpillWriter(std::FILE* f) : f_(f), buf_(new char[kBuffer]) {}
    bool PushTag(std::u16string_view n) override { return Kind('P') && Str(n); }
    bool PopTag() override { return Kind('p'); }
    bool SetAttr(std::u16string_view n, std::u16string_view v) override {
        return Kind('A') && Str(n) && Str(v);
    }
    bool SetText(std::u16string_view t) override { return Kind('T') && Str(t); }
    // Writes out what is buffered; false when the file refused it.
    bool Flush() {
        Drain();
        if (!failed_ && std::fflush(f_) != 0) Fail();
        return !failed_;
    }
    bool failed() const noexcept { return failed_; }
    int error() const noexcept { return error_; }  // errno of the first failure

private:
    static constexpr size_t kBuffer = 1 << 20;
    bool Kind(char k) {
        const uint16_t v = static_cast<unsigned char>(k);
        Put(&v, 2);
        return true;
    }
    bool Str(std::u16string_view s) {
        const auto n = static_cast<uint32_t>(s.size());
        Put(&n, 4);
        Put(s.data(), 2 * s.size());
        return true;
    }
    void Put(const void* p, size_t n) {
        if (used_ + n > kBuffer) {
            Drain();
            if (n > kBuffer) {
                if (std::fwrite(p, 1, n, f_) != n) Fail();
                return;
            }
        }
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
    }
    void Drain() {
        if (used_ && std::fwrite(buf_.get(), 1, used_, f_) != used_) Fail();
        used_ = 0;
    }
    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    bool failed_ = false;
    int error_ = 0;
    void Fail() {
        if (!failed_) error_ = errno ? errno : EIO;
        failed_ = true;
    }
};

class SpillReader {
public:
    explicit SpillReader(std::FILE* f) : f_(f) { std::rewind(f_); }
    // Next kind, or -1 at the end.
    int Kind() {
        if (!Fill(2)) return -1;
        uint16_t k;
        std::memcpy(&k, buf_.data() + pos_, 2);
        pos_ += 2;
        return k;
    }
    // The next string, where it lies in the buffer: valid until the next read.
    bool Str(std::u16string_view& s) {
        uint32_t n;
        if (!Fill(4)) return false;
        std::memcpy(&n, buf_.data() + pos_, 4);
        pos_ += 4;
        const size_t bytes = 2 * size_t{n};
        if (!Fill(bytes)) return false;
        s = std::u16string_view(reinterpret_cast<const char16_t*>(buf_.data() + pos_), n);
        pos_ += bytes;
        return true;
    }
    bool failed() const { return std::ferror(f_) != 0; }

private:
    // Makes at least `need` bytes available from pos_ (which stays even, as the buffer start
    // is aligned); false at the end of the file.
    bool Fill(size_t need) { return end_ - pos_ >= need || Refill(need); }
    [[gnu::noinline]] bool Refill(size_t need) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        // Grown once to a chunk, and beyond only for a string longer than that; never
        // zero-filled again.
        if (buf_.size() < std::max(kChunk, need)) buf_.resize(std::max(kChunk, need));
        while (end_ < need) {
            const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
            if (got == 0) return false;
            end_ += got;
        }
        return true;
    }
    static constexpr size_t kChunk = 1 << 20;
    std::FILE* f_;
    std::string buf_;
    size_t pos_ = 0, end_ = 0;
};

bool ReplaySpill(std::FILE* f, IXmlRecordSink& sink) {
    SpillReader r(f);
    string name;  // an attribute name, copied: reading the value may move the buffer
    std::u16string_view a, b;
    for (int k; (k = r.Kind()) >= 0;) {
        bool ok;
        switch (k) {
            case 'P':
                ok = r.Str(a) && sink.PushTag(a);
                break;
            case 'p':
                ok = sink.PopTag();
                break;
            case 'A':
                ok = r.Str(a);
                if (ok) name.assign(a);
                ok = ok && r.Str(b) && sink.SetAttr(name, b);
                break;
            case 'T':
                ok = r.Str(a) && sink.SetText(a);
                break;
            default:
                ok = false;
        }
        if (!ok) return false;
    }
    return !r.failed();
}

}  // namespace

// ---- spilling writer

struct RecordSpill::Impl {
    DocumentSettings settings;
    string encoding;
    std::unique_ptr<Representable> rep;
    std::unique_ptr<RecordCheckPass> check;
    std::FILE* file = nullptr;
    std::unique_ptr<SpillWriter> writer;
    bool ok = true;
    long long spilled = 0;
    int ioError = 0;  // errno of the temporary file's first failure
    bool outOfMemory = false;
    void Failed(int error) {
        if (ok && error) ioError = error;
        ok = false;
    }
    void Caught() {
        NoteXmlFailure();
        if (XmlOutOfMemory()) outOfMemory = true;
        ok = false;
    }
};

RecordSpill::RecordSpill(const DocumentSettings& settings) : d_(new Impl) {
    d_->settings = settings;
    d_->encoding = OutputEncoding(settings.encoding);
    try {
        d_->rep = std::make_unique<Representable>(d_->encoding);
        d_->ok = HeaderAccepted(settings, *d_->rep);
        d_->check = std::make_unique<RecordCheckPass>(*d_->rep);
    } catch (...) {
        d_->ok = false;
    }
}

RecordSpill::~RecordSpill() {
    if (d_->file) std::fclose(d_->file);
}

long long RecordSpill::SpilledRecords() const noexcept { return d_->spilled; }

int RecordSpill::IoError() const noexcept { return d_->ioError; }

void RecordSpill::Drain(RecordLog& records) {
    if (!d_->ok) return;  // refused already: the rest is discarded
    try {
        if (!d_->file) {
            d_->file = TemporaryFile();  // nameless; gone with the process
            if (!d_->file) {
                d_->Failed(errno ? errno : EIO);
                return;
            }
            d_->writer = std::make_unique<SpillWriter>(d_->file);
        }
        for (int i = 0, n = records.depth(); i < n && d_->ok; ++i) {
            const RecordView r = records.At(static_cast<size_t>(i));
            if (!EmitRecord(r, *d_->check)) d_->ok = false;
            EmitRecord(r, *d_->writer);
            ++d_->spilled;
        }
        if (d_->writer->failed()) d_->Failed(d_->writer->error());
    } catch (...) {
        d_->Caught();
    }
}

bool RecordSpill::Finish(XmlParserProcess& engine, XMLFormatTarget& target) {
    NoteXmlFailure();
    if (!d_->ok) {
        SetOutOfMemory(d_->outOfMemory);
        return false;
    }
    try {
        if (!engine.Replay(*d_->check) || !d_->check->Finish()) return false;
        if (d_->writer && !d_->writer->Flush()) {
            d_->Failed(d_->writer->error());
            return false;
        }
        bool replayed = true;
        WriteDocument(d_->settings, d_->encoding, target, d_->check->late, [&](IXmlRecordSink& w) {
            if (d_->file) replayed = ReplaySpill(d_->file, w);
            engine.Replay(w);
        });
        if (!replayed) d_->Failed(std::ferror(d_->file) ? EIO : 0);
        return replayed;
    } catch (...) {
        d_->Caught();
        return false;
    }
}

}  // namespace korvel
