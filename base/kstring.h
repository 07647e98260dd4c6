// Text of the model, runtime and files: UTF-16 code units (`korvel::string`). Paths are UTF-16
// in interfaces and UTF-8 at the file system; these helpers convert between the two.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

using string = std::u16string;

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16. Each malformed byte becomes U+FFFD.
string FromUtf8(std::string_view s);

}  // namespace korvel
