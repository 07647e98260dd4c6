// File names as messages show them. A name that holds a control character (a line feed, an
// escape sequence) would otherwise reach the terminal raw: it could break a line of output in
// two or drive the terminal. Such a name is quoted as `ls` quotes it on a terminal, in the
// shell's own syntax, so that the message can still be pasted back into a command:
// 'a'$'\n''b'. Every other name is shown as it is.
#pragma once

#include <string>
#include <string_view>

namespace gorva_run {

std::string QuoteName(std::string_view name);

}  // namespace gorva_run
