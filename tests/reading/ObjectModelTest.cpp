// Object model and store: values, text strings, Output, dictionaries,
// arrays, references, rectangles and the store's ownership rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

using namespace std::string_literals;

namespace {

// The cases trace the conversion. 2.5 goes to the even 2 and 3.5 to 4. 4294967296+7 keeps only its
// low 32 bits, which is 7. 2147483648 wraps to the most negative int32. 1e30, NaN and infinity all
// give 0.
TEST(Numeric, AsIntegerRoundsHalfToEvenAndWrapsToLow32Bits) {
  struct {
    double value;
    std::int32_t expected;
  } cases[] = {{2.5, 2},
               {3.5, 4},
               {-0.5, 0},
               {-1.5, -2},
               {0.49, 0},
               {-2.6, -3},
               {1e30, 0},
               {-1e30, 0},
               {4294967296.0 + 7, 7},
               {2147483648.0, -2147483647 - 1},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0}};
  TPDFStructure store;
  for (const auto& c : cases)
    EXPECT_EQ(store.NewNumeric(c.value)->AsInteger(), c.expected) << c.value;
}

// FE FF starts big-endian UTF-16 and FF FE starts little-endian; any other bytes go through the
// single-byte table, where 0xAD, 0x7F and 0x9F give U+FFFD. In the big-endian form an odd trailing
// byte becomes the high half of a unit (0x42 gives U+4200), while the little-endian form drops it.
// A lone FE is no mark and reads as one byte.
TEST(TextString, AsTextStringReadsByteOrderMarksAndPDFDocEncoding) {
  struct {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"\xFE\xFF\x00\x41"s, u"A"},
      {"\xFF\xFE\x41\x00"s, u"A"},
      {"\x80"s, u"\u2022"},
      {"\xAD"s, u"\uFFFD"},
      {"\x7F\x9F"s, u"\uFFFD\uFFFD"},
      {"\x16\x18\x1F\xA0\x9E"s, u"\u0017\u02D8\u02DC\u20AC\u017E"},
      {"A\xE9"s, u"A\u00E9"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, u"\U0001F600"},  // surrogate pair
      {"\xFE\xFF\xD8\x3D\x00\x41"s,
       u"\uFFFD"
       u"A"},                                 // unpaired high
      {"\xFE\xFF\xDE\x00"s, u"\uFFFD"},       // unpaired low
      {"\xFE\xFF\x00\x41\x42"s, u"A\u4200"},  // odd last byte
      {"\xFF\xFE\x41\x00\x42"s, u"A"},        // LE: whole units only
      {"\xFE\xFF"s, u""},
      {"\xFE"s, u"\u00FE"},
  };
  TPDFStructure store;
  for (const auto& c : cases)
    EXPECT_EQ(store.NewString(c.bytes)->AsTextString(), c.expected) << c.bytes;
}

// Text that fits the single-byte table is written that way, so é becomes 0xE9. Otherwise the text
// is written as FE FF followed by big-endian units. A lone high surrogate is written as U+FFFD.
TEST(TextString, SetToTextStringPrefersPDFDocEncoding) {
  struct {
    std::u16string text;
    std::string expected;
  } cases[] = {
      {u"Caf\u00E9", "Caf\xE9"},
      {u"\u2022 \u20AC", "\x80 \xA0"},
      {u"\u0017", "\x17"},
      {u"Da\u0436", std::string("\xFE\xFF\x00\x44\x00\x61\x04\x36", 8)},
      {u"\xD800", "\xFE\xFF\xFF\xFD"},
      {u"\uE703\uF800abcdef", "abc"},  // private-use length prefix cuts to 3
  };
  TPDFStructure store;
  for (const auto& c : cases) {
    // Starting from hex mode shows that SetToTextString also switches the string to literal mode
    // and marks it changed.
    TPDFString* s = store.NewString("x", smHex);
    s->SetToTextString(c.text);
    EXPECT_EQ(s->AsString(), c.expected);
    EXPECT_EQ(s->StringMode, smLiteral);
    EXPECT_TRUE(s->HasChanged());
  }
}

// The assertion compares characters, not bytes. Bytes that share a character, such as 0x7F and
// 0xAD both giving U+FFFD, therefore still pass even though they cannot come back as themselves.
TEST(TextString, EveryPDFDocByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    char16_t c = PDFDocEncodingToUnicode(static_cast<std::uint8_t>(b));
    std::string back = UnicodeToPDFTextString(std::u16string(1, c));
    ASSERT_EQ(PDFTextStringToUnicode(back), std::u16string(1, c)) << b;
  }
}

// Each row holds a test name, a function that builds the object in the store it is given, and the
// exact text Output must produce.
struct OutputCase {
  const char* name;
  std::function<TPDFObject*(TPDFStructure&)> make;
  std::string expected;
};

class OutputTable : public ::testing::TestWithParam<OutputCase> {};

// Each case builds into a fresh store, so settings a maker changes, such as OldFormat or
// PDFPrecNum, do not reach other cases.
TEST_P(OutputTable, WritesPDFText) {
  TPDFStructure store;
  EXPECT_EQ(GetParam().make(store)->Output(), GetParam().expected);
}

// Numbers are written without trailing zeros, and 0.00004 rounds to "0". Names escape spaces,
// delimiters, # and bytes such as 0x80 as #XX. Literal strings escape parentheses, backslash and
// control characters.
INSTANTIATE_TEST_SUITE_P(
    Objects, OutputTable,
    ::testing::Values(
        OutputCase{"Null", [](TPDFStructure& s) { return s.NewNull(); }, "null"},
        OutputCase{"True", [](TPDFStructure& s) { return s.NewBoolean(true); }, "true"},
        OutputCase{"OneAndAHalf", [](TPDFStructure& s) { return s.NewNumeric(1.5); }, "1.5"},
        OutputCase{"Two", [](TPDFStructure& s) { return s.NewNumeric(2); }, "2"},
        OutputCase{"TinyIsZero", [](TPDFStructure& s) { return s.NewNumeric(0.00004); }, "0"},
        OutputCase{"SmallFraction", [](TPDFStructure& s) { return s.NewNumeric(-0.0123); },
                   "-0.0123"},
        OutputCase{"Large", [](TPDFStructure& s) { return s.NewNumeric(12345678901.0); },
                   "12345678901"},
        OutputCase{"PrecisionZero",
                   [](TPDFStructure& s) {
                     s.PDFPrecNum = 0;
                     return s.NewNumeric(2.5);
                   },
                   "2"},
        OutputCase{"NameWithSpace", [](TPDFStructure& s) { return s.NewName("A B"); }, "/A#20B"},
        OutputCase{"NameDelimiters", [](TPDFStructure& s) { return s.NewName("a/(#)\x80"); },
                   "/a#2F#28#23#29#80"},
        OutputCase{"LiteralEscapes",
                   [](TPDFStructure& s) { return s.NewString("a(b)\\\r\n\t\b\f"); },
                   "(a\\(b\\)\\\\\\r\\n\\t\\b\\f)"},
        OutputCase{"Hex", [](TPDFStructure& s) { return s.NewString("\x01\xAB", smHex); },
                   "<01AB>"},
        OutputCase{"Reference", [](TPDFStructure& s) { return s.NewIndirectRef(12, 3); }, "12 3 R"},
        OutputCase{"Array",
                   [](TPDFStructure& s) {
                     return s.NewIntArray({1, 2, 3});
                   },
                   "[ 1 2 3 ]"},
        OutputCase{"DictOldFormat",
                   [](TPDFStructure& s) {
                     // A store whose OldFormat is left alone writes each dictionary entry on its
                     // own line.
                     TPDFDictionary* d = s.NewDictionary();
                     d->Add("Type", s.NewName("Page"));
                     return d;
                   },
                   "<<\n/Type /Page\n>>\n"},
        OutputCase{"DictSingleEntryNewFormat",
                   [](TPDFStructure& s) {
                     // With OldFormat off, a one-entry dictionary stays on one line, though a
                     // newline still follows >>.
                     s.OldFormat = false;
                     TPDFDictionary* d = s.NewDictionary();
                     d->Add("Type", s.NewName("Page"));
                     return d;
                   },
                   "<< /Type /Page >>\n"},
        OutputCase{"Stream",
                   [](TPDFStructure& s) {
                     s.OldFormat = false;
                     // With false the data is stored as given, so Length is 3 and no Filter is
                     // added; StreamKeepsLengthInStep shows true adding FlateDecode.
                     return s.NewStream("abc", false);
                   },
                   "<< /Length 3 >>\nstream\nabc\nendstream"}),
    [](const auto& i) { return std::string(i.param.name); });

// One hundred items of seven characters each would make a line of about 700 characters. The loop
// checks that every newline-ended segment is at most 90 characters, and the check after it makes
// sure at least one break happened.
TEST(Output, LongArraysBreakLines) {
  TPDFStructure store;
  std::vector<std::int32_t> values(100, 123456);
  std::string text = store.NewIntArray(values)->Output();
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    EXPECT_LE(lf - start, 90u);
    start = lf + 1;
  }
  EXPECT_NE(text.find('\n'), std::string::npos);
}

// Decode(Output(x)) gives back x.
TEST(Output, DecodeOfOutputGivesTheObjectBack) {
  // The texts cover every kind, including escapes, odd name bytes, empty containers and deep
  // nesting. The check compares the second Output with the first, so it requires Output to be
  // stable after one round trip rather than equal to the input text.
  const char* texts[] = {
      "null",
      "true",
      "false",
      "-12.25",
      "0",
      "123456789012",
      "/Name#20With#23Odd#2FBytes#00",
      "(plain)",
      "(with \\(parens\\) and \\\\ and \\r\\n\\t\\b\\f and \\377\\000)",
      "<00FF10>",
      "7 2 R",
      "[ 1 2.5 /N (s) [ ] << >> 3 0 R ]",
      "<< /Type /Page /Kids [ 1 0 R 2 0 R ] /Nested << /A << /B [ [ 1 ] ] >> >> /S <41> >>",
      "<< /Only 1 >>",
  };
  // Both layouts are tried, because the old one spreads dictionaries over lines and Decode must
  // read either layout back.
  for (bool oldFormat : {true, false}) {
    for (const char* text : texts) {
      TPDFStructure store;
      store.OldFormat = oldFormat;
      TPDFObject* first = store.Decode(text);
      std::string out = first->Output();
      TPDFObject* second = store.Decode(out);
      EXPECT_EQ(second->Output(), out) << text;
      EXPECT_EQ(second->Kind(), first->Kind()) << text;
    }
  }
  // Every byte value in a string and a name survives.
  TPDFStructure store;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Each mode must carry all 256 byte values, parentheses, backslash and high bytes included,
  // through Output and back through Decode.
  for (TPDFStringMode mode : {smLiteral, smHex}) {
    TPDFObject* back = store.Decode(store.NewString(all, mode)->Output());
    ASSERT_TRUE(back->IsString());
    EXPECT_EQ(back->AsStringObj()->AsString(), all);
  }
  TPDFObject* name = store.Decode(store.NewName(all.substr(1))->Output());
  ASSERT_TRUE(name->IsName());
  EXPECT_EQ(name->AsNameObj()->Name(), all.substr(1));
}

// NewCopy builds in its own store what Decode would build from the
// object's text, without the text's losses (Output writes four decimals).
TEST(Store, NewCopyIsTheParsedObjectInTheOtherStore) {
  // Each text is parsed in one store and copied into the other. The copy must name the target
  // store as owner, match the source's kind and text, and be neither changed nor indirect.
  const char* texts[] = {
      "null",
      "true",
      "-12.25",
      "/Alone",
      "(with \\(parens\\) and \\r\\n)",
      "<00FF10>",
      "7 2 R",
      "[ 1 2.5 /N (s) [ ] << >> 3 0 R ]",
      "<< /Type /Page /Kids [ 1 0 R 2 0 R ] /Nested << /A << /B [ [ 1 ] ] >> >> /S <41> >>",
  };
  for (const char* text : texts) {
    TPDFStructure from;
    TPDFStructure to;
    const TPDFObject* source = from.Decode(text);
    TPDFObject* copy = to.NewCopy(*source);
    EXPECT_EQ(copy->Owner(), &to) << text;
    EXPECT_EQ(copy->Kind(), source->Kind()) << text;
    EXPECT_EQ(copy->Output(), source->Output()) << text;
    EXPECT_EQ(copy->Output(), to.Decode(source->Output())->Output()) << text;
    EXPECT_FALSE(copy->HasChanged()) << text;
    EXPECT_FALSE(copy->IsIndirect()) << text;
  }

  // These values are ones a trip through text would alter: 3.1234567 has more decimals than Output
  // writes, and the ID array holds a hex string and a literal string whose modes must both be
  // kept.
  TPDFStructure from;
  TPDFStructure to;
  TPDFDictionary* dict =
      from.Decode("<< /Size 3.1234567 /Type /XRef /ID [<0D0A> (\\r)] /Root 1 0 R >>")
          ->AsDictionaryObj();
  ASSERT_NE(dict, nullptr);
  dict->Add("Stream", from.NewStreamWithDict("data", from.NewDictionary()));
  TPDFNumeric* root = to.NewNumeric(1);
  // root lives in the target store and only this handler returns it. The copied /Root 1 0 R can
  // therefore reach it only through the handler installed on the target store.
  TPDFLookupResolver lookup(
      [&](std::int32_t num, std::int32_t) -> TPDFObject* { return num == 1 ? root : nullptr; });
  to.OnIndObjLookup = &lookup;
  TPDFDictionary* copy = to.NewCopy(*dict)->AsDictionaryObj();
  ASSERT_NE(copy, nullptr);
  // Exact equality holds because NewCopy carries the number over directly instead of writing and
  // reparsing it.
  EXPECT_EQ(copy->FindValueByKeyName("Size")->AsNumericObj()->AsDouble(), 3.1234567);
  // Keys and names inside containers are the target store's shared names.
  EXPECT_EQ(copy->GetEntry(0).Key, to.SharedName("Size"));
  EXPECT_EQ(copy->FindValueByKeyName("Type"), to.SharedName("XRef"));
  TPDFArray* id = copy->FindValueByKeyName("ID")->AsArrayObj();
  ASSERT_NE(id, nullptr);
  // The hex <0D0A> gives the two bytes CR LF, and the literal (\r) gives a single CR.
  EXPECT_EQ(id->GetItem(0)->AsStringObj()->AsString(), "\r\n");
  EXPECT_EQ(id->GetItem(0)->AsStringObj()->StringMode, smHex);
  EXPECT_EQ(id->GetItem(1)->AsStringObj()->StringMode, smLiteral);
  // References are resolved by the store the copy lives in.
  EXPECT_EQ(copy->FindValueByKeyName("Root", true), root);
  TPDFStream* stream = copy->FindValueByKeyName("Stream")->AsStreamObj();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Stream(), "data");
  // The stream's dictionary is owned by the target store as well, so the copy shares nothing with
  // the source.
  EXPECT_EQ(stream->Dictionary()->Owner(), &to);

  // Nesting deeper than the parser reads ends in null, not in a deep
  // recursion.
  TPDFArray* outer = from.NewArray();
  // inner walks down the chain: each pass hangs a new empty array under the last, building a chain
  // twice the nesting limit deep.
  TPDFArray* inner = outer;
  for (int i = 0; i < 2 * kpl_limits::kMaxObjectNesting; ++i) {
    TPDFArray* next = from.NewArray();
    inner->Items.push_back(next);
    inner = next;
  }
  TPDFObject* item = to.NewCopy(*outer);
  // The loop counts arrays down to the first item that is not an array. Exactly kMaxObjectNesting
  // arrays remain, and a null replaces everything below them.
  int depth = 0;
  while (item->IsArray()) {
    item = item->AsArrayObj()->GetItem(0);
    ASSERT_NE(item, nullptr);
    ++depth;
  }
  EXPECT_TRUE(item->IsNull());
  EXPECT_EQ(depth, kpl_limits::kMaxObjectNesting);
}

// The fixture is its own resolver. Lookups of object 5 return target and every other number
// returns null, so /Present resolves while /Missing does not.
class DictionaryTest : public ::testing::Test, public TPDFObjectResolver {
 protected:
  TPDFObject* IndObjLookup(std::int32_t num, std::int32_t) override {
    return num == 5 ? target : nullptr;
  }
  // The dictionary mixes a resolvable and an unresolvable reference with one value of each kind
  // the accessors below tell apart.
  void SetUp() override {
    store.OnIndObjLookup = this;
    target = store.NewNumeric(99);
    dict = store
               .Decode(
                   "<< /Present 5 0 R /Missing 6 0 R /Name /X /Num 7.5 /Str (s) /Arr [1 2] /Type "
                   "/Page >>")
               ->AsDictionaryObj();
    ASSERT_NE(dict, nullptr);
  }
  TPDFStructure store;
  TPDFObject* target = nullptr;
  TPDFDictionary* dict = nullptr;
};

// With true, a reference is followed once: 5 0 R gives target and 6 0 R gives null, because the
// resolver has nothing for it. With false, the reference object itself is returned.
TEST_F(DictionaryTest, LookupFollowsOneReference) {
  EXPECT_EQ(dict->FindValueByKeyName("Present", true), target);
  EXPECT_EQ(dict->FindValueByKeyName("Missing", true), nullptr);
  ASSERT_NE(dict->FindValueByKeyName("Missing", false), nullptr);
  EXPECT_TRUE(dict->FindValueByKeyName("Missing", false)->IsIndRef());
  EXPECT_EQ(dict->FindValueByKeyName("present", true), nullptr);  // case-sensitive
  EXPECT_EQ(dict->FindValueByKeyName("Absent"), nullptr);
}

// IntValue follows the reference to 99 and rounds 7.5 to 8, while a name or an unresolved
// reference yields the default. StringValue gives a name's text, a string's bytes and an array's
// Output, but "" for a number.
TEST_F(DictionaryTest, TypedAccessors) {
  EXPECT_EQ(dict->IntValue("Present", -1), 99);
  EXPECT_EQ(dict->IntValue("Num", -1), 8);
  EXPECT_EQ(dict->IntValue("Name", -1), -1);
  EXPECT_EQ(dict->IntValue("Missing", -1), -1);
  EXPECT_EQ(dict->StringValue("Name"), "X");
  EXPECT_EQ(dict->StringValue("Str"), "s");
  EXPECT_EQ(dict->StringValue("Arr"), "[ 1 2 ]");
  EXPECT_EQ(dict->StringValue("Num"), "");
  EXPECT_EQ(dict->DictType(), "Page");
}

// Adding an existing key replaces its value at the same position. A new key goes to the end, and
// adding the dictionary to itself leaves no entry. GetEntry past the end returns an entry whose
// key is null.
TEST_F(DictionaryTest, AddReplacesInPlaceAndKeepsOrder) {
  EXPECT_FALSE(dict->HasChanged());
  dict->Add("Name", store.NewName("Y"));
  dict->Add("New", store.NewBoolean(true));
  dict->Add("Self", dict);
  EXPECT_TRUE(dict->HasChanged());
  EXPECT_EQ(dict->GetEntry(2).Key->Name(), "Name");
  EXPECT_EQ(dict->StringValue("Name"), "Y");
  EXPECT_EQ(dict->GetEntry(dict->Count() - 1).Key->Name(), "New");
  EXPECT_EQ(dict->FindIndexByKeyName("Self"), -1);
  EXPECT_EQ(dict->GetEntry(100).Key, nullptr);
  dict->DeleteEntryByKeyName("Name");
  EXPECT_EQ(dict->FindIndexByKeyName("Name"), -1);
}

// Changing a value held inside the dictionary marks the dictionary changed, though no entry of its
// own was edited.
TEST_F(DictionaryTest, ChangedChildMakesDictionaryChanged) {
  dict->FindValueByKeyName("Num")->AsNumericObj()->SetTo(1);
  EXPECT_TRUE(dict->HasChanged());
}

// Assigning from another store gives values owned by the receiving store. Within one store the
// values are shared by pointer, as the last check shows.
TEST_F(DictionaryTest, AssignAcrossStoresCopiesThroughText) {
  TPDFStructure other;
  TPDFDictionary* copy = other.NewDictionary();
  copy->Assign(dict);
  EXPECT_EQ(copy->Count(), dict->Count());
  EXPECT_EQ(copy->FindValueByKeyName("Name")->Owner(), &other);
  TPDFDictionary* same = store.NewDictionary();
  same->Assign(dict);
  EXPECT_EQ(same->FindValueByKeyName("Name"), dict->FindValueByKeyName("Name"));
}

// A name NewCommonName recognises is handed out as one shared object marked Common. An
// unrecognised name gets a new object on every call.
TEST(Store, CommonNamesAreShared) {
  TPDFStructure store;
  TPDFName* a = store.NewCommonName("Type");
  TPDFName* b = store.NewCommonName("Type");
  TPDFName* c = store.NewCommonName("Unusual");
  TPDFName* d = store.NewCommonName("Unusual");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->Common());
  EXPECT_NE(c, d);
  EXPECT_TRUE(IsCommonPDFName("KestrelPDF"));
  EXPECT_FALSE(IsCommonPDFName("Length][Type"));
}

// RemoveObject leaves the count alone while a container still holds the value. Once the entry is
// deleted the value is freed, and removing it again changes nothing.
TEST(Store, RemoveObjectKeepsWhatIsStillReferenced) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  TPDFNumeric* value = store.NewNumeric(1);
  dict->Add("V", value);
  std::int32_t before = store.ObjectCount();
  store.RemoveObject(value);
  EXPECT_EQ(store.ObjectCount(), before);
  EXPECT_EQ(dict->FindValueByKeyName("V"), value);
  dict->DeleteEntryByKeyName("V");
  store.RemoveObject(value);
  EXPECT_EQ(store.ObjectCount(), before - 1);
  store.RemoveObject(value);  // gone already: nothing happens
  EXPECT_EQ(store.ObjectCount(), before - 1);
}

// Purge frees only what the tree alone holds. The inner dictionary, also held by holder, survives
// with its own key and value.
TEST(Store, PurgeFreesATreeButNotSharedParts) {
  TPDFStructure store;
  TPDFObject* root = store.Decode("<< /A [1 2 [3]] /B << /C 4 >> >>");
  TPDFObject* shared = root->AsDictionaryObj()->FindValueByKeyName("B");
  TPDFArray* holder = store.NewArray();
  holder->Add(shared);
  std::int32_t before = store.ObjectCount();
  root->Purge();
  // Freed: root, keys A and B, the arrays and 1, 2, 3 (8); kept: B's dict.
  EXPECT_EQ(store.ObjectCount(), before - 8);
  EXPECT_EQ(shared->AsDictionaryObj()->IntValue("C", 0), 4);
}

// Link annotations repeat the same few names thousands of times; parsed
// containers share one name object per value, which must not let a change
// to one dictionary's key reach another, nor keep a freed name findable.
TEST(Store, ParsedContainersShareNamesWithoutSharingChanges) {
  // live scans the objects the store owns, so it tells whether a pointer still names one of them
  // without dereferencing it.
  TPDFStructure store;
  auto parse = [&](const char* text) { return store.Decode(text)->AsDictionaryObj(); };
  auto live = [&](const TPDFObject* o) {
    return std::any_of(store.Objects.begin(), store.Objects.end(),
                       [&](const auto& p) { return p.get() == o; });
  };
  TPDFDictionary* a = parse("<< /Type /Annot /Rect [0 0 1 1] >>");
  TPDFDictionary* b = parse("<< /Type /Annot /A#42 1 >>");
  TPDFDictionary* c = parse("<< /AB 2 /Type 3 >>");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetEntry(0).Key, b->GetEntry(0).Key);
  EXPECT_EQ(a->GetEntry(0).Value, b->GetEntry(0).Value);  // /Annot, a name too
  EXPECT_EQ(b->GetEntry(1).Key, c->GetEntry(0).Key);      // #42 is B
  EXPECT_EQ(b->GetEntry(1).Key->Name(), "AB");
  // Names inside containers are shared too; a name parsed alone is not.
  EXPECT_EQ(a->GetEntry(0).Value, store.Decode("[/Annot]")->AsArrayObj()->GetItem(0));
  TPDFObject* alone = store.Decode("/Annot");
  EXPECT_NE(alone, a->GetEntry(0).Value);
  // Making the separately parsed name indirect as object 9 leaves the shared /Annot in a direct. A
  // change to an unshared object never reaches the shared one.
  alone->Own(9, 0);
  EXPECT_FALSE(a->GetEntry(0).Value->IsIndirect());

  // Renaming gives a a key of its own. b and c keep reading their /Type values, and a later parse
  // still receives the same shared Type key.
  a->RenameKey("Type", "Kind");
  EXPECT_EQ(a->StringValue("Kind"), "Annot");
  EXPECT_EQ(b->DictType(), "Annot");
  EXPECT_EQ(c->IntValue("Type", 0), 3);
  EXPECT_EQ(parse("<< /Type /Page >>")->GetEntry(0).Key, b->GetEntry(0).Key);

  // /Rect is a's alone: purging a frees it, and the next /Rect is new.
  const TPDFObject* rect = a->GetEntry(1).Key;
  a->Purge();
  EXPECT_FALSE(live(rect));
  EXPECT_TRUE(live(b->GetEntry(0).Key));
  TPDFDictionary* d = parse("<< /Rect 5 >>");
  EXPECT_TRUE(live(d->GetEntry(0).Key));
  EXPECT_EQ(d->IntValue("Rect", 0), 5);

  // Keys added by name are shared too (common names); renaming stays local.
  TPDFDictionary* e = store.NewDictionary();
  TPDFDictionary* f = store.NewDictionary();
  // The Type keys come from Add and so are shared between e and f. Renaming e's key must still
  // leave f's entry reading Y.
  e->Add("Type", store.NewName("X"));
  f->Add("Type", store.NewName("Y"));
  e->RenameKey("Type", "Other");
  EXPECT_EQ(f->DictType(), "Y");
  EXPECT_EQ(e->StringValue("Other"), "X");
}

// Insert at 5, Delete at -1, Replace at 3 and Move to 9 all fall outside a three-item array and
// change nothing. Move(0, 2) then takes 1 from the front to the end, turning [1 2 3] into [2 3 1].
// Inserting /x then gives [/x 2 3 1].
TEST(Store, ArraysIgnoreOutOfRangeIndexes) {
  TPDFStructure store;
  TPDFArray* a = store.NewIntArray({1, 2, 3});
  a->Insert(5, store.NewNull());
  a->Delete(-1);
  a->Replace(3, store.NewNull());
  a->Move(0, 9);
  EXPECT_EQ(a->Output(), "[ 1 2 3 ]");
  EXPECT_EQ(a->GetItem(3), nullptr);
  a->Move(0, 2);
  a->Insert(0, store.NewName("x"));
  EXPECT_EQ(a->Output(), "[ /x 2 3 1 ]");
  // A new numeric object is found at index 2, so ItemIndexMatch matches by value, not by pointer.
  // An empty array counts as all numeric.
  EXPECT_EQ(a->ItemIndexMatch(store.NewNumeric(3)), 2);
  EXPECT_FALSE(a->AllItemsNumeric());
  a->Delete(0);
  EXPECT_TRUE(a->AllItemsNumeric());
  EXPECT_TRUE(store.NewArray()->AllItemsNumeric());
}

// With no OnIndObjLookup handler a reference resolves to nothing. After ShiftIndRef(10, true), 1 7
// R is written with its number moved up by ten and generation 0.
TEST(Store, ReferenceWithoutHandlerIsNothing) {
  TPDFStructure store;
  EXPECT_EQ(store.NewIndirectRef(1, 0)->Obj(), nullptr);
  TPDFIndRef* r = store.NewIndirectRef(1, 7);
  store.ShiftIndRef(10, true);
  EXPECT_EQ(r->Output(), "11 0 R");
}

// Each SetTo rewrites Length to the byte count actually stored. With true, /Filter /FlateDecode is
// added and Length is the size of the compressed data; false removes the filter again. HasChild
// confirms the dictionary is held by the stream.
TEST(Store, StreamKeepsLengthInStep) {
  TPDFStructure store;
  TPDFStream* s = store.NewStream("hello", false);
  EXPECT_EQ(s->Dictionary()->IntValue("Length", -1), 5);
  s->SetTo("hello hello hello hello", true);
  EXPECT_EQ(s->Dictionary()->StringValue("Filter"), "FlateDecode");
  EXPECT_EQ(s->Dictionary()->IntValue("Length", -1), static_cast<std::int32_t>(s->Stream().size()));
  s->SetTo("x", false);
  EXPECT_EQ(s->Dictionary()->FindValueByKeyName("Filter"), nullptr);
  EXPECT_EQ(s->Dictionary()->IntValue("Length", -1), 1);
  EXPECT_TRUE(s->HasChild(s->Dictionary()));
}

// [612 792 0 10] lists its corners in reverse order, and the accessors sort them: Left 0, Right
// 612, Bottom 10, Top 792, height 792 − 10 = 782. Item 0 still reads 612, and SetLeft writes item
// 2, the smaller x. An unknown dimension gives 0. Three numbers, a non-number, or null do not form
// a rectangle.
TEST(Rectangle, NormalisesCornersWithoutReorderingTheArray) {
  TPDFStructure store;
  TPDFArray* a = store.NewDoubleArray({612, 792, 0, 10});
  TPDFRectangle r(a);
  ASSERT_TRUE(r.IsRectangle());
  EXPECT_EQ(r.Left(), 0);
  EXPECT_EQ(r.Bottom(), 10);
  EXPECT_EQ(r.Right(), 612);
  EXPECT_EQ(r.Top(), 792);
  EXPECT_EQ(r.GetDimension(pdWidth), 612);
  EXPECT_EQ(r.GetDimension(pdHeight), 782);
  EXPECT_EQ(r.GetDimension(17), 0);
  EXPECT_EQ(a->GetItem(0)->AsNumericObj()->AsDouble(), 612);
  r.SetLeft(5);
  EXPECT_EQ(a->GetItem(2)->AsNumericObj()->AsDouble(), 5);
  EXPECT_FALSE(TPDFRectangle(store.NewIntArray({1, 2, 3})).IsRectangle());
  EXPECT_FALSE(TPDFRectangle(store.Decode("[1 2 3 /x]")->AsArrayObj()).IsRectangle());
  EXPECT_FALSE(TPDFRectangle(nullptr).IsRectangle());
}

}  // namespace
