// A one-page PDF whose font decodes, through a ToUnicode CMap, to control
// characters and lone surrogates between letters: the text a writer must
// mend before any reader can take it.
#pragma once

#include <string>

#include "reading/PdfTemplate.h"

namespace glyph_controls {

// Codes A to G shown once each, then A again: A, CR, tab, a lone high
// surrogate, NEL (C1), a surrogate pair, a lone low surrogate.
inline std::string Pdf() {
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
      "7 beginbfchar\n<41> <0041>\n<42> <000D>\n<43> <0009>\n<44> <D800>\n<45> <0085>\n"
      "<46> <D83DDE00>\n<47> <DC0C>\nendbfchar\nendcmap end end\n";
  const std::string content = "BT /F1 12 Tf 72 700 Td (ABCDEFGA) Tj ET";
  std::string t =
      "%PDF-1.4\n"
      "{{@o1}}1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "{{@o2}}2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "{{@o3}}3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
      "{{@o4}}4 0 obj << /Length {{off:e4-s4}} >> stream\n{{@s4}}" +
      content +
      "{{@e4}}\nendstream endobj\n"
      "{{@o5}}5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /TestSans /FirstChar 65 "
      "/LastChar 71 /Widths [500 500 500 500 500 500 500] /ToUnicode 6 0 R >> endobj\n"
      "{{@o6}}6 0 obj << /Length {{off:e6-s6}} >> stream\n{{@s6}}" +
      toUnicode +
      "{{@e6}}\nendstream endobj\n"
      "{{@xref}}xref\n0 7\n0000000000 65535 f \n"
      "{{off10:o1}} 00000 n \n{{off10:o2}} 00000 n \n{{off10:o3}} 00000 n \n"
      "{{off10:o4}} 00000 n \n{{off10:o5}} 00000 n \n{{off10:o6}} 00000 n \n"
      "trailer << /Size 7 /Root 1 0 R >>\nstartxref\n{{off:xref}}\n%%EOF\n";
  return pdftest::TPdfTemplate(t).Build();
}

// The page's text as written: the same number of UTF-16 units.
inline const std::u16string& Written() {
  static const std::u16string text = u"A  \uFFFD \U0001F600\uFFFDA";
  return text;
}

}  // namespace glyph_controls
