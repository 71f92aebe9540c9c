#pragma once

#include <string>
#include <string_view>

// Text from peers (a service's error message, a desktop id from the
// environment) on its way to a terminal or a script: characters that would
// act instead of show are written as escapes, so that a reason line cannot
// move the cursor, recolour the terminal or reorder what the user reads.
namespace TerminalText {

// ASCII controls and DEL as \xNN (as the framework's log does), C1 controls
// and the Unicode bidirectional controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) as \uNNNN; everything else as it is.
std::string escaped(std::string_view text);

// `text` cut at a few hundred bytes, on a UTF-8 character boundary, with the
// number of bytes left out: a service's error text comes in whole, of any
// length, and a reason line stays readable.
std::string shortened(const std::string &text);

} // namespace TerminalText
