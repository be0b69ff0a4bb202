// Reading back an output file of the text function in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

// The decoded text of an output file's bytes: the UTF-16LE mark and the
// final CR LF are checked and dropped.
inline std::u16string OutputFileText(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 6u);
  if (bytes.size() < 6) return {};
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size() - 4; i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}
