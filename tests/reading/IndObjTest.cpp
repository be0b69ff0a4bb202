// Indirect objects: header check with its tolerance, stream data located by
// Length and its fall-backs, objects in object streams, and the lookup
// through which references resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/PdfTemplate.h"
#include "reading/XRefFixtures.h"

using pdftest::TPdfTemplate;

namespace {

// A file with object 5 (text given, at mark o5) and object 6 (at o6),
// listed at the offsets Expr5 and "o6".
std::string FileWith(const std::string& Obj5, const std::string& Expr5,
                     const std::string& Obj6 = "6 0 obj\n5\nendobj\n") {
  TPdfTemplate t("%PDF-1.4\n{{@o1}}1 0 obj\n<< /Type /Catalog /Five 5 0 R >>\nendobj\n{{@o5}}" +
                 Obj5 + "{{@o6}}" + Obj6 +
                 "{{@xref}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n5 2\n"
                 "{{off10:" +
                 Expr5 +
                 "}} 00000 n\r\n{{off10:o6}} 00000 n\r\ntrailer\n<< /Size 7 /Root 1 0 R >>\n"
                 "startxref\n{{off:xref}}\n%%EOF\n");
  return t.Build();
}

struct TObjCase {
  const char* Name;
  std::string Obj5;
  std::string Expr5;  // where the table says object 5 is
  char Kind;          // SpyType of the value
  bool DecodeError;   //
  std::string Data;   // stream data, for streams
  int Length;         // the stream's /Length afterwards
  std::string Obj6 = "6 0 obj\n5\nendobj\n";
};

class IndObjDecodeTest : public ::testing::TestWithParam<TObjCase> {};

TEST_P(IndObjDecodeTest, Decodes) {
  const TObjCase& c = GetParam();
  TPDFDocument doc;
  doc.SetSource(FileWith(c.Obj5, c.Expr5, c.Obj6));
  ASSERT_TRUE(doc.ReadCrossReferences());
  TPDFIndObj* o = doc.FindObj(5, 0);
  ASSERT_NE(o, nullptr);
  TPDFObject* v = o->GetObj();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->SpyType(), c.Kind);
  EXPECT_EQ(o->DecodeError(), c.DecodeError);
  EXPECT_TRUE(o->Decoded());
  if (c.Kind == 'S') {
    TPDFStream* s = v->AsStreamObj();
    EXPECT_EQ(s->Stream(), c.Data);
    EXPECT_EQ(s->Dictionary()->IntValue("Length", -1), c.Length);
  }
  if (!c.DecodeError) {
    EXPECT_TRUE(v->IsIndirect());
    EXPECT_EQ(v->IndObjNum(), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, IndObjDecodeTest,
    ::testing::Values(
        TObjCase{"Dictionary", "5 0 obj\n<< /A 1 >>\nendobj\n", "o5", 'D', false, "", 0},
        TObjCase{"OffsetThreeBytesPastHeader", "5 0 obj\n<< /A 1 >>\nendobj\n", "o5+3", 'D', false,
                 "", 0},
        TObjCase{"OffsetSixBytesBeforeHeader", "5 0 obj\n<< /A 1 >>\nendobj\n", "o5-6", 'D', false,
                 "", 0},
        TObjCase{"OffsetPastTheEndOfTheFile", "5 0 obj\n<< /A 1 >>\nendobj\n", "o5+900000", '0',
                 true, "", 0},
        TObjCase{"HeaderNamesAnotherObject", "13 0 obj\n<< /A 1 >>\nendobj\n", "o5", '0', true, "",
                 0},
        TObjCase{"KeywordGluedToArray", "5 0 obj[1 2 3]\nendobj\n", "o5", 'A', false, "", 0},
        TObjCase{"ExactLength", "5 0 obj\n<< /Length 5 >>\nstream\nHello\nendstream\nendobj\n",
                 "o5", 'S', false, "Hello", 5},
        TObjCase{"LengthTenTooLarge",
                 "5 0 obj\n<< /Length 15 >>\nstream\nHello\r\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello", 5},
        TObjCase{"NegativeLength", "5 0 obj\n<< /Length -3 >>\nstream\nHello\nendstream\nendobj\n",
                 "o5", 'S', false, "Hello", 5},
        TObjCase{"LengthByReference",
                 "5 0 obj\n<< /Length 6 0 R >>\nstream\nHello\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello", 5},
        TObjCase{"LengthReferringToMissingObject",
                 "5 0 obj\n<< /Length 99 0 R >>\nstream\nHello\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello\n", 6},
        TObjCase{"LengthReferringToItself",
                 "5 0 obj\n<< /Length 5 0 R >>\nstream\nHello\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello\n", 6},
        TObjCase{"NoLength", "5 0 obj\n<< >>\nstream\r\nHello\r\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello\r\n", 7},
        TObjCase{"LengthNotANumber",
                 "5 0 obj\n<< /Length /Five >>\nstream\nHello\nendstream\nendobj\n", "o5", 'D',
                 false, "", 0},
        TObjCase{"LengthReferringToAName",
                 "5 0 obj\n<< /Length 6 0 R >>\nstream\nHello\nendstream\nendobj\n", "o5", 'D',
                 false, "", 0, "6 0 obj\n/Five\nendobj\n"},
        TObjCase{"SpacesBeforeCrLfAfterKeyword",
                 "5 0 obj\n<< /Length 5 >>\nstream   \r\nHello\r\nendstream\nendobj\n", "o5", 'S',
                 false, "Hello", 5},
        TObjCase{"DataRightAfterKeyword",
                 "5 0 obj\n<< /Length 5 >>\nstream Hello\nendstream\nendobj\n", "o5", 'D', false,
                 "", 0},
        TObjCase{"EndobjBeforeStream",
                 "5 0 obj\n<< /Length 5 >>\nendobj\nstream\nHello\nendstream\n", "o5", 'D', false,
                 "", 0},
        TObjCase{"WrongLengthAndEndobjBeforeEndstream",
                 "5 0 obj\n<< /Length 2 >>\nstream\nHello\nendobj\nendstream\n", "o5", 'D', false,
                 "", 0},
        TObjCase{"PaddingBeforeEndstream",
                 "5 0 obj\n<< /Length 5 >>\nstream\nHello\r\n   endstream\nendobj\n", "o5", 'S',
                 false, "Hello", 5}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IndObj, DecodeModeThreeKeepsStreamsAsDictionaries) {
  TPDFDocument doc(3);
  doc.SetSource(FileWith("5 0 obj\n<< /Length 5 >>\nstream\nHello\nendstream\nendobj\n", "o5"));
  ASSERT_TRUE(doc.ReadCrossReferences());
  ASSERT_NE(doc.FindObj(5, 0), nullptr);
  EXPECT_EQ(doc.FindObj(5, 0)->DecodeMode(), 3);
  EXPECT_TRUE(doc.FindObj(5, 0)->GetObj()->IsDictionary());
}

TEST(IndObj, ReferencesResolveThroughTheDocument) {
  TPDFDocument doc;
  doc.SetSource(FileWith("5 0 obj\n<< /A 1 >>\nendobj\n", "o5"));
  ASSERT_TRUE(doc.ReadCrossReferences());
  TPDFObject* root = doc.Trailer()->FindValueByKeyName("Root", true);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsDictionary());
  TPDFObject* five = root->AsDictionaryObj()->FindValueByKeyName("Five", true);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->AsDictionaryObj()->IntValue("A", 0), 1);
  // The same value every time: decoded once.
  EXPECT_EQ(five, doc.FindObj(5, 0)->GetObj());
  EXPECT_NE(doc.GetObjectSource(5).find("5 0 obj"), std::string::npos);
  EXPECT_FALSE(doc.GetObjectDecodeError(5));
  EXPECT_EQ(doc.FindObj(99, 0), nullptr);
}

TEST(IndObj, DecryptHookRunsOnceWhenTheDocumentCanDecrypt) {
  TPDFDocument doc;
  doc.SetSource(FileWith("5 0 obj\n<< /A (secret) >>\nendobj\n", "o5"));
  ASSERT_TRUE(doc.ReadCrossReferences());
  int calls = 0;
  bool ready = false;
  doc.OnDecrypt = [&](TPDFIndObj& obj, TPDFObject* value) {
    ++calls;
    EXPECT_EQ(obj.ObjNum(), 5);
    EXPECT_TRUE(value->IsDictionary());
    return ready;
  };
  TPDFIndObj* o = doc.FindObj(5, 0);
  o->GetObj();
  EXPECT_FALSE(o->Decrypted());  // not ready: tried again next time
  ready = true;
  o->GetObj();
  o->GetObj();
  EXPECT_TRUE(o->Decrypted());
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// Object streams

// Members 11 (a dictionary), 12 (a string) and 13 (an array, the last).
const std::string kMembers = "<</A 1>> (twelve) [1 3]";
std::string DefaultIndex() { return "11 0 12 9 13 18 "; }
std::string ObjStmDict(const std::string& Index, int N = 3) {
  return "/Type /ObjStm /N " + std::to_string(N) + " /First " + std::to_string(Index.size());
}

TEST(ObjectStream, MembersDecodeIncludingTheLast) {
  for (bool compress : {false, true}) {
    TPdfTemplate t =
        pdftest::ObjectStreamFile(DefaultIndex(), kMembers, ObjStmDict(DefaultIndex()), compress);
    TPDFDocument doc;
    doc.SetSource(t.Build());
    ASSERT_TRUE(doc.ReadCrossReferences());
    TPDFIndObj* o11 = doc.FindObj(11, 0);
    ASSERT_NE(o11, nullptr);
    EXPECT_TRUE(o11->Compact());
    ASSERT_TRUE(o11->GetObj()->IsDictionary());
    EXPECT_EQ(o11->GetObj()->AsDictionaryObj()->IntValue("A", 0), 1);
    EXPECT_TRUE(o11->Decrypted());  // decrypted with its stream
    ASSERT_TRUE(doc.FindObj(12, 0)->GetObj()->IsString());
    EXPECT_EQ(doc.FindObj(12, 0)->GetObj()->AsStringObj()->AsString(), "twelve");
    TPDFObject* last = doc.FindObj(13, 0)->GetObj();
    ASSERT_TRUE(last->IsArray());
    EXPECT_EQ(last->AsArrayObj()->Count(), 2);
    EXPECT_EQ(last->IndObjNum(), 13);
    // A reference from a file object resolves into the object stream.
    TPDFObject* root = doc.Trailer()->FindValueByKeyName("Root", true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->AsDictionaryObj()->FindValueByKeyName("Extra", true), o11->GetObj());
    // Unusable members read as null.
    for (int32_t n : {14, 15, 16}) {
      ASSERT_NE(doc.FindObj(n, 0), nullptr) << n;
      EXPECT_TRUE(doc.FindObj(n, 0)->GetObj()->IsNull()) << n;
    }
  }
}

// File bytes that record what they are told to give back.
class TRecordingBytes : public TPDFSourceBytes {
 public:
  explicit TRecordingBytes(std::string Bytes) : FBytes(std::move(Bytes)) {}
  std::string_view Bytes() const override { return FBytes; }
  void Release(std::string_view Part) const override { Released.push_back(Part); }
  mutable std::vector<std::string_view> Released;

 private:
  std::string FBytes;
};

// Reading gives back the memory of what it has copied out of the file: the
// cross-reference sections once the table holds them, an object's text once
// it is parsed. Only ever parts of the file: text that decode mode 1 and
// object-stream members parse from a copy is not the file's to give back.
// The values are those read from the file.
TEST(ObjectStream, ReadingGivesBackOnlyTheFilesOwnBytes) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    TPdfTemplate t =
        pdftest::ObjectStreamFile(DefaultIndex(), kMembers, ObjStmDict(DefaultIndex()), true);
    const std::string file = t.Build();
    auto bytes = std::make_unique<TRecordingBytes>(file);
    const TRecordingBytes& holder = *bytes;
    const std::string_view held = holder.Bytes();
    TPDFDocument doc(mode);
    doc.SetSourceBytes(std::move(bytes));
    ASSERT_TRUE(doc.ReadCrossReferences());
    EXPECT_NE(std::find(holder.Released.begin(), holder.Released.end(), held),
              holder.Released.end());
    holder.Released.clear();

    TPDFObject* catalog = doc.FindObj(1, 0)->GetObj();
    ASSERT_TRUE(catalog && catalog->IsDictionary());
    EXPECT_EQ(catalog->AsDictionaryObj()->DictType(), "Catalog");
    // Mode 3 reads the object stream as its dictionary: no members then.
    if (mode == 3) {
      EXPECT_TRUE(doc.FindObj(11, 0)->GetObj()->IsNull());
    } else {
      ASSERT_TRUE(doc.FindObj(11, 0)->GetObj()->IsDictionary());
      EXPECT_EQ(doc.FindObj(11, 0)->GetObj()->AsDictionaryObj()->IntValue("A", 0), 1);
      ASSERT_TRUE(doc.FindObj(12, 0)->GetObj()->IsString());
      EXPECT_EQ(doc.FindObj(12, 0)->GetObj()->AsStringObj()->AsString(), "twelve");
    }
    for (const std::string_view part : holder.Released) {
      EXPECT_GE(part.data(), held.data());
      EXPECT_LE(part.data() + part.size(), held.data() + held.size());
    }
    // The catalogue's dictionary, read in place from the file except in
    // mode 1, which parses a copy of the object's text.
    const std::size_t value = static_cast<std::size_t>(t.Marks().at("o1")) + 8;
    const bool catalogGiven =
        std::any_of(holder.Released.begin(), holder.Released.end(),
                    [&](std::string_view p) { return p.data() == held.data() + value; });
    EXPECT_EQ(catalogGiven, mode != 1);
  }
}

struct TLyingCase {
  const char* Name;
  std::string Index;
  std::string Dict;
  bool Null11, Null12, Null13;
};

class ObjectStreamLiesTest : public ::testing::TestWithParam<TLyingCase> {};

TEST_P(ObjectStreamLiesTest, NoCrashAndTheListedResult) {
  const TLyingCase& c = GetParam();
  TPdfTemplate t = pdftest::ObjectStreamFile(c.Index, kMembers, c.Dict, false);
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  const bool nulls[3] = {c.Null11, c.Null12, c.Null13};
  for (int i = 0; i < 3; ++i) {
    TPDFObject* v = doc.FindObj(11 + i, 0)->GetObj();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->IsNull(), nulls[i]) << 11 + i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lies, ObjectStreamLiesTest,
    ::testing::Values(
        TLyingCase{"IndexNamesAnotherObject", "11 0 99 9 13 18 ", ObjStmDict("11 0 99 9 13 18 "),
                   false, true, false},
        TLyingCase{"FirstBeyondTheData", DefaultIndex(), "/Type /ObjStm /N 3 /First 5000", true,
                   true, true},
        TLyingCase{"FirstZero", DefaultIndex(), "/Type /ObjStm /N 3 /First 0", true, true, true},
        TLyingCase{"NTooLargeForTheIndex", DefaultIndex(), ObjStmDict(DefaultIndex(), 9), true,
                   true, true},
        TLyingCase{"WrongType", DefaultIndex(), "/Type /XObject /N 3 /First 16", true, true, true},
        // Index items that are no numbers hold their places; "]" ends the
        // items as it would end an array.
        TLyingCase{"NameInTheIndex", "11 0 /Pad 9 13 18 ", ObjStmDict("11 0 /Pad 9 13 18 "), false,
                   true, false},
        TLyingCase{"ReferenceInTheIndex", "11 0 12 0 R 13 18 ", ObjStmDict("11 0 12 0 R 13 18 "),
                   true, true, true},
        TLyingCase{"BracketEndsTheIndex", "11 0 12 9 ] 13 18 ", ObjStmDict("11 0 12 9 ] 13 18 "),
                   true, true, true},
        TLyingCase{"CommentAndDecimalsInTheIndex", "11 0 %x\n12 9.0 13 1.8E1 ",
                   ObjStmDict("11 0 %x\n12 9.0 13 1.8E1 "), false, false, false},
        TLyingCase{"OffsetsBeyondTheData", "11 0 12 900 13 -50 ", ObjStmDict("11 0 12 900 13 -50 "),
                   false, true, false},
        // The stream's Length is a member of the stream itself: the member
        // cannot be read while its stream is being decoded, so it reads as
        // null, the stream as a plain dictionary, and no member as anything.
        TLyingCase{"LengthIsOwnMember", DefaultIndex(),
                   ObjStmDict(DefaultIndex()) + " /Length 12 0 R", true, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ObjectStream, OverlappingMembersAreBounded) {
  // 2000 members whose offsets alternate between the start and the end of
  // the data, so that every other one claims all of it: their total text
  // is bounded, and later ones read as null instead of multiplying it.
  const std::string body = "[" + std::string(3998, ' ') + "1]";
  std::string index;
  const int n = 2000;
  for (int i = 0; i < n; ++i)
    index +=
        std::to_string(100 + i) + (i % 2 == 0 ? " 0 " : " " + std::to_string(body.size()) + " ");
  std::string pdf = "%PDF-1.5\n";
  const std::string data = index + body;
  const size_t o10 = pdf.size();
  pdf += "10 0 obj\n<< /Type /ObjStm /N " + std::to_string(n) + " /First " +
         std::to_string(index.size()) + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const size_t xref = pdf.size();
  pdf += "xref\n0 1\n0000000000 65535 f\r\n10 1\n";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010zu 00000 n\r\n", o10);
  pdf += buf;
  pdf += "trailer\n<< /Size " + std::to_string(100 + n) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  doc.SetSource(pdf);
  ASSERT_TRUE(doc.ReadCrossReferences());
  // The table lists only the stream, so members are added by hand through
  // the handlers, as a cross-reference stream would.
  doc.ResetXRefTable();
  doc.XRefItem(10, static_cast<int64_t>(o10), 0, 'n');
  for (int i = 0; i < n; ++i) doc.XRefItem(100 + i, 10, i, 'c');
  doc.BuildIndObjList();
  int nulls = 0;
  for (int i = 0; i < n; ++i) {
    TPDFObject* v = doc.FindObj(100 + i, 0)->GetObj();
    ASSERT_NE(v, nullptr);
    nulls += v->IsNull() ? 1 : 0;
  }
  EXPECT_GT(nulls, 0);
}

}  // namespace
