// Writes the generated cross-reference fixtures as seed inputs of the load
// fuzzer when GLEANER_WRITE_LOAD_SEEDS names a folder; skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "reading/PdfTemplate.h"
#include "reading/XRefFixtures.h"

namespace {

// Files are written only when the environment variable names a folder; without it GTEST_SKIP ends
// the test, so ordinary runs leave nothing on disk.
TEST(LoadSeeds, WriteWhenAsked) {
  const char* dir = std::getenv("GLEANER_WRITE_LOAD_SEEDS");
  if (dir == nullptr) GTEST_SKIP() << "GLEANER_WRITE_LOAD_SEEDS not set";
  using pdftest::TPdfTemplate;
  // The index puts members 11, 12 and 13 at offsets 0, 9 and 18 into the member text. /First is
  // the index's own length, 16 bytes, so the members start right after the index.
  const std::string index = "11 0 12 9 13 18 ";
  const std::string objStm = "/Type /ObjStm /N 3 /First " + std::to_string(index.size());
  // Each pair is a file name and the bytes of a built fixture. classic_prev_loop has two sections
  // whose /Prev entries point at each other. streams.pdf holds a stream with a referenced Length,
  // one with /Length 30 for five bytes of data, and a table offset three bytes short of object 3's
  // header.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"classic.pdf", TPdfTemplate(pdftest::kTwoObjectBody + "{{@xref}}" +
                                   pdftest::kTwoObjectTable + "startxref\n{{off:xref}}\n%%EOF\n")
                          .Build()},
      {"classic_prev_loop.pdf",
       TPdfTemplate(pdftest::kTwoObjectBody +
                    std::string("{{@a}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                                "trailer\n<< /Size 3 /Prev {{off:b}} >>\n{{@b}}xref\n2 1\n"
                                "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 /Prev {{off:a}} >>\n"
                                "startxref\n{{off:a}}\n%%EOF\n"))
           .Build()},
      {"hybrid.pdf", pdftest::HybridFile().Build()},
      {"xref_stream.pdf", pdftest::XRefStreamFile("/W [1 2 1]", {1, 2, 1}, 4, false).Build()},
      {"xref_stream_flate.pdf", pdftest::XRefStreamFile("/W [1 4 2]", {1, 4, 2}, 4, true).Build()},
      {"object_stream.pdf",
       pdftest::ObjectStreamFile(index, "<</A 1>> (twelve) [1 3]", objStm, false).Build()},
      {"object_stream_flate.pdf",
       pdftest::ObjectStreamFile(index, "<</A 1>> (twelve) [1 3]", objStm, true).Build()},
      {"streams.pdf",
       TPdfTemplate(
           "%PDF-1.4\n{{@o1}}1 0 obj\n<< /Length 2 0 R >>\nstream\nHello\nendstream\n"
           "endobj\n{{@o2}}2 0 obj\n5\nendobj\n{{@o3}}3 0 obj\n<< /Length 30 >>\nstream\r\n"
           "abc\r\nendstream\nendobj\n{{@xref}}xref\n0 4\n0000000000 65535 f\r\n"
           "{{off10:o1}} 00000 n\r\n{{off10:o2}} 00000 n\r\n{{off10:o3-3}} 00000 n\r\n"
           "trailer\n<< /Size 4 >>\nstartxref\n{{off:xref}}\n%%EOF\n")
           .Build()},
  };
  // Binary mode keeps the CR LF pairs of the cross-reference lines exactly as built.
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out << bytes;
    // An open or write failure leaves the stream failed, so this assertion stops the test and
    // names that seed.
    ASSERT_TRUE(out.good()) << name;
  }
}

}  // namespace
