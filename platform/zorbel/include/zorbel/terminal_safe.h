// Text from the host as a terminal may be given it.
#pragma once

#include <string>

namespace Zorbel::Format {

// Text from the host as the simple and table formatters show it: control characters (C0,
// DEL, C1) and bytes that are not UTF-8 are written as escapes (\t, \n, \r, \xNN, \u00NN),
// so that a name cannot drive the terminal.
std::string TerminalSafe(const std::string& text);
// The same for messages of several lines (errors on stderr): line breaks stay as they are,
// everything else a terminal would act on is escaped.
std::string TerminalSafeLines(const std::string& text);

}  // namespace Zorbel::Format
