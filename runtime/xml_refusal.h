// Where a refused document went wrong. The writers only know that the records do not form a
// document (a character XML cannot hold, a tag that is no name, a PopTag too many); a user
// needs the character, the element and the place in the input. The streaming writers keep no
// records, and a run is deterministic, so the refused run is made once more with each record's
// origin tracked and the records checked as they leave the run: the cost falls only on a
// refusal, and memory stays as small as the run's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/xml_writer.h"

namespace korvel {

// Runs `engine` again through `run` (which runs it over the refused text and answers the
// result) with a drain that finds the first refusal and where it came from. The engine's
// record drain and run observer are replaced for that run and left unset after it.
XmlRefusal LocateXmlRefusal(XmlParserProcess& engine, const DocumentSettings& settings,
                            const std::function<RunResult()>& run);

// The refusal as a message, and its place in `text` (the refused run's text in UTF-16) when it
// has one: the refused character's first position within the span of the record it came from,
// or the span's start. Row and column are 1-based; 0 when there is no place.
struct RefusalMessage {
    std::string text;  // "XML generation failed: WHY"
    size_t row = 0, column = 0;
};
RefusalMessage XmlRefusalMessage(const XmlRefusal& why, std::u16string_view text);

}  // namespace korvel
