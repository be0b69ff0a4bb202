// Text helpers of the command line: trimming as the parameters need it and
// conversion between the UTF-8 of Linux arguments and files and the UTF-16
// that user-facing text is built in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Removes leading and trailing blanks and control characters (every
// character up to U+0020).
std::string GleanerTrim(const std::string& text);
std::u16string GleanerTrim(const std::u16string& text);
// The same, as a view into the text (no copy).
std::u16string_view GleanerTrimmedView(std::u16string_view text);

// Number of characters (code points) of UTF-8 text; a byte that does not
// start a valid sequence counts as one character.
std::size_t GleanerCharCount(const std::string& utf8);

// UTF-8 to UTF-16: invalid bytes become U+FFFD.
std::u16string GleanerUtf8ToUtf16(const std::string& utf8);
// UTF-16 to UTF-8: unpaired surrogates become U+FFFD.
std::string GleanerUtf16ToUtf8(const std::u16string& text);

// Converts text to a 32-bit integer: an optional sign and decimal digits,
// nothing else (with `leadingBlanks`, blanks and tabs before the number are
// accepted). nullopt for anything else, or a value out of range.
std::optional<int> GleanerTryParseInteger(std::string_view text, bool leadingBlanks);

// Simple Unicode case folding of UTF-16 text (surrogate pairs folded as one
// code point), for comparisons that ignore letter case the same way
// whatever the locale.
std::u16string GleanerCaseFold(std::u16string_view text);

// ASCII upper case; other bytes unchanged.
std::string GleanerUpperAscii(std::string text);
