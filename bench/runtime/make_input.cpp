// Writes a generated benchmark text: make_input csv|log MEGABYTES FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_inputs.h"
#include "runtime/parser_file.h"

// Takes two forms. With three arguments it writes the generated text to FILE; with two it saves
// the chosen converter as a parser file. Any format other than csv selects log. It exits with 0 on
// success, 1 when saving or writing fails, and 2 on a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 3) {
        std::fprintf(stderr,
                     "usage: make_input csv|log MEGABYTES FILE | make_input csv|log FILE.gvp\n");
        return 2;
    }
    const std::string format = argv[1];
    if (argc == 3) {  // the converter
        gorva_test::Engine g =
            format == "csv" ? gorva_bench::CsvConverter() : gorva_bench::LogConverter();
        const korvel::string path = korvel::FromUtf8(argv[2]);
        return korvel::SaveParserFile(path.c_str(), {u"table", u"UTF-8", u"", u"", u""}, *g) ? 0
                                                                                             : 1;
    }
    // MEGABYTES is shifted left by 20, so 2 asks for at least 2,097,152 bytes.
    const size_t mb = std::strtoul(argv[2], nullptr, 10);
    const std::string text =
        format == "csv" ? gorva_bench::CsvText(mb << 20) : gorva_bench::LogText(mb << 20);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
