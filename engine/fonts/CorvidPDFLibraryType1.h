// Decoder of embedded Type 1 and CFF font programs.
//
// Text extraction needs only a program's built-in encoding (256 glyph names),
// so this decoder reads the clear-text part of a Type 1 program and the Top
// DICT, charset and encoding of a CFF program; glyph outlines are not read.
// Owns its copy of the names; borrows nothing after a Load call returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fonts/CorvidPDFLibraryFontConst.h"

class TPDFType1Decoder {
 public:
  TPDFType1Decoder();

  // Reads a Type 1 program (PFB segments, or clear text followed by the
  // eexec-encrypted part, binary or hexadecimal). The built-in encoding starts
  // as StandardEncoding; an /Encoding array of "dup code /name put" entries
  // overrides the listed codes 0..255. Returns false, leaving the names empty,
  // when the program is malformed: broken PFB framing, or no encrypted part
  // that decrypts to a private dictionary. Such a program is to be dropped.
  bool LoadFromType1(std::string_view Program);
  // Whether Prefix, the beginning of a Type 1 program, settles what
  // LoadFromType1 reads: it is not PFB-framed and its encrypted part already
  // shows the private dictionary. LoadFromType1 then gives the same names
  // for Prefix as for the whole program.
  static bool Type1PrefixDecides(std::string_view Prefix);

  // Reads a CFF program (bare, or the 'CFF ' table of an OpenType font).
  // Top DICT /Encoding 0 (or absent): StandardEncoding names; 1 (expert): no
  // names; otherwise a custom encoding of format 0 or 1 naming codes after the
  // charset's glyph names, every other code ".notdef". A CID-keyed program
  // has no encoding used for text (all names empty). Returns false, leaving
  // all names empty, when the program's tables cannot be read.
  bool LoadFromCFF(std::string_view Program);

  // The program's built-in encoding (all empty before a successful load).
  // Kept packed: a font record holds its program's decoder for as long as
  // the document is open.
  TPDFCharsetNames GetEncoding() const { return FEncoding.Unpack(); }
  bool Loaded() const { return FLoaded; }
  bool IsCFF() const { return FIsCFF; }
  bool IsCIDKeyed() const { return FIsCIDKeyed; }
  // /FontName of a Type 1 program, or the CFF Name INDEX's first name.
  const std::string& FontName() const { return FFontName; }

 private:
  void Reset();

  TPDFPackedNames FEncoding;
  bool FLoaded = false;
  bool FIsCFF = false;
  bool FIsCIDKeyed = false;
  std::string FFontName;
};

// The CFF standard string of `SID` (0..390), empty beyond them.
std::string_view CFFStandardString(int SID);
