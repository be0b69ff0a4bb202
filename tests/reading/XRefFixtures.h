// Generated PDF fixtures shared by the cross-reference and indirect-object
// tests (and written out as the load fuzzer's seeds).
#pragma once

#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "reading/PdfTemplate.h"

namespace pdftest {

// Two objects, marks o1 and o2; a table follows.
inline const std::string kTwoObjectBody =
    "%PDF-1.4\n{{@o1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{@o2}}2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";

// The plain table for kTwoObjectBody, starting at "xref".
inline const std::string kTwoObjectTable =
    "xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n{{off10:o2}} 00000 n\r\n"
    "trailer\n<< /Size 3 /Root 1 0 R >>\n";

inline std::string Deflate(const std::string& data) {
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(len);
  return out;
}

// Objects 1 and 2 and, as object 3, a cross-reference stream listing 0-3.
// With Size >= 0 the dictionary is "/Type /XRef /Size <Size>" + Extra,
// otherwise Extra alone. The rows are written with the widths W.
// With Predict, the rows are PNG-predicted ("Up") before compression, as
// most writers store them.
inline TPdfTemplate XRefStreamFile(const std::string& Extra, std::array<int, 3> W, int Size,
                                   bool Compress, bool Predict = false) {
  std::string dict = Size >= 0 ? "/Type /XRef /Size " + std::to_string(Size) + " " + Extra : Extra;
  if (Compress) dict += " /Filter /FlateDecode";
  const int stride = W[0] + W[1] + W[2];
  if (Predict) dict += " /DecodeParms << /Predictor 12 /Columns " + std::to_string(stride) + " >>";
  TPdfTemplate t(
      "%PDF-1.5\n{{@o1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "{{@o2}}2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
      "{{@xs}}3 0 obj\n<< " +
      dict +
      " /Root 1 0 R /Length {{off:de-ds}} >>\nstream\n{{@ds}}{{blob:rows}}{{@de}}\n"
      "endstream\nendobj\nstartxref\n{{off:xs}}\n%%EOF\n");
  t.Blob("rows", [W, Compress, Predict, stride](const TMarks& m) {
    const int w[3] = {W[0], W[1], W[2]};
    auto at = [&](const char* k) { return m.count(k) ? m.at(k) : 0; };
    std::string rows =
        XRefStreamData(w, {{0, 0, 255}, {1, at("o1"), 0}, {1, at("o2"), 0}, {1, at("xs"), 0}});
    if (Predict) {
      std::string predicted;
      std::string above(static_cast<size_t>(stride), '\0');
      for (size_t r = 0; r + stride <= rows.size(); r += stride) {
        predicted.push_back('\2');
        for (int k = 0; k < stride; ++k)
          predicted.push_back(static_cast<char>(rows[r + k] - above[k]));
        above = rows.substr(r, stride);
      }
      rows = predicted;
    }
    return Compress ? Deflate(rows) : rows;
  });
  return t;
}

// A hybrid file: a Prev table listing 1-3 (marks p1-p3), a cross-reference
// stream (XRefStm) listing 1, 2 and itself (s1, s2, xs), and the newest
// classic table listing only 1 (t1).
inline TPdfTemplate HybridFile() {
  TPdfTemplate t(
      "%PDF-1.5\n{{@p1}}1 0 obj\n<< /V (p1) >>\nendobj\n{{@p2}}2 0 obj\n<< /V (p2) >>\nendobj\n"
      "{{@p3}}3 0 obj\n<< /V (p3) >>\nendobj\n"
      "{{@xrefp}}xref\n0 4\n0000000000 65535 f\r\n{{off10:p1}} 00000 n\r\n{{off10:p2}} 00000 n\r\n"
      "{{off10:p3}} 00000 n\r\ntrailer\n<< /Size 4 >>\n"
      "{{@s1}}1 0 obj\n<< /V (s1) >>\nendobj\n{{@s2}}2 0 obj\n<< /V (s2) >>\nendobj\n"
      "{{@xs}}5 0 obj\n<< /Type /XRef /Size 6 /Index [1 2 5 1] /W [1 2 1] /Length {{off:de-ds}} "
      ">>\nstream\n{{@ds}}{{blob:rows}}{{@de}}\nendstream\nendobj\n"
      "{{@t1}}1 0 obj\n<< /V (t1) >>\nendobj\n"
      "{{@xref}}xref\n0 1\n0000000000 65535 f\r\n1 1\n{{off10:t1}} 00000 n\r\n"
      "trailer\n<< /Size 6 /Root 1 0 R /XRefStm {{off:xs}} /Prev {{off:xrefp}} >>\n"
      "startxref\n{{off:xref}}\n%%EOF\n");
  t.Blob("rows", [](const TMarks& m) {
    auto at = [&](const char* k) { return m.count(k) ? m.at(k) : 0; };
    return XRefStreamData({1, 2, 1}, {{1, at("s1"), 0}, {1, at("s2"), 0}, {1, at("xs"), 0}});
  });
  return t;
}

// Objects 1-3 in the file (1 a catalog, 2 the pages, 3 a content stream),
// an object stream 10 holding 11, 12 and 13 (13 last), and a table.
// ObjStmDict follows the stream's computed /Length, so it may replace it.
inline TPdfTemplate ObjectStreamFile(const std::string& ObjStmIndex, const std::string& ObjStmBody,
                                     const std::string& ObjStmDict, bool Compress) {
  std::string dict = ObjStmDict;
  if (Compress) dict += " /Filter /FlateDecode";
  TPdfTemplate t(
      "%PDF-1.5\n{{@o1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra 11 0 R >>\nendobj\n"
      "{{@o2}}2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
      "{{@o10}}10 0 obj\n<< /Length {{off:de-ds}} " +
      dict +
      " >>\nstream\n{{@ds}}{{blob:objstm}}{{@de}}\nendstream\nendobj\n"
      "{{@xs}}20 0 obj\n<< /Type /XRef /Size 21 /W [1 4 2] /Root 1 0 R /Length {{off:xe-xd}} >>\n"
      "stream\n{{@xd}}{{blob:rows}}{{@xe}}\nendstream\nendobj\nstartxref\n{{off:xs}}\n%%EOF\n");
  const std::string data = ObjStmIndex + ObjStmBody;
  t.Blob("objstm", [data, Compress](const TMarks&) { return Compress ? Deflate(data) : data; });
  t.Blob("rows", [](const TMarks& m) {
    auto at = [&](const char* k) { return m.count(k) ? m.at(k) : 0; };
    std::vector<TXRefRow> rows(21, TXRefRow{0, 0, 0});
    rows[1] = {1, at("o1"), 0};
    rows[2] = {1, at("o2"), 0};
    rows[10] = {1, at("o10"), 0};
    rows[11] = {2, 10, 0};
    rows[12] = {2, 10, 1};
    rows[13] = {2, 10, 2};
    rows[14] = {2, 10, 3};  // beyond N
    rows[15] = {2, 15, 0};  // an object stream that is its own member
    rows[16] = {2, 2, 0};   // "object stream" that is not a stream
    rows[20] = {1, at("xs"), 0};
    return XRefStreamData({1, 4, 2}, rows);
  });
  return t;
}

}  // namespace pdftest
