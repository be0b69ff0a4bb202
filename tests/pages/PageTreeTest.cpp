/*
 * Tests for TPDFPageTree: finding a page by number in flat and nested /Kids trees, and how it
 * handles broken entries, loops and nodes reached twice. They also cover page selection, extents
 * read from an inherited or default MediaBox, resources and UserUnit. TreeFixture decodes the
 * numbered object texts into a store and resolves every reference through its table. Objects the
 * tree creates, such as a blank page or a written MediaBox, are numbered and registered there too,
 * so later lookups see them. Each test builds the tree from object 1 as root, then calls GetPage,
 * SetPage or the extent and resource getters and checks the objects or values that come back.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "CorvidPDFLibraryDiagnostics.h"
#include "pages/CorvidPDFLibraryPageTree.h"

namespace {

// A store whose references resolve through a table of numbered objects
// given as PDF text, the way a loaded document resolves them.
class TreeFixture : public TPDFObjectResolver {
 public:
  // Each text is decoded and owned under its own number, and next ends one past the highest
  // number, so created objects never take a given number; objects 1 to 4 leave next at 5.
  explicit TreeFixture(const std::map<int, std::string>& objects) {
    for (const auto& [num, text] : objects) {
      TPDFObject* o = store.Decode(text);
      o->Own(num, 0);
      table[num] = o;
      next = std::max(next, num + 1);
    }
    // From here the store resolves indirect references through IndObjLookup below, and each object
    // the tree creates takes the next free number.
    store.OnIndObjLookup = this;
    // A created object gets number next and generation 0, and is entered in the table so a later
    // GetPage or lookup finds it; the blank page in BrokenKidBecomesABlankPageFoundAgainLater
    // comes from here.
    store.OnNewIndObj = [this](TPDFObject*, int32_t& num, int32_t& gen, TPDFObject* obj) {
      num = next++;
      gen = 0;
      obj->Own(num, 0);
      table[num] = obj;
    };
  }
  // Numbers absent from the table resolve to nullptr, which is how a missing object such as 3 in
  // the broken-kid test reaches the tree.
  TPDFObject* IndObjLookup(int32_t num, int32_t) override {
    auto it = table.find(num);
    return it == table.end() ? nullptr : it->second;
  }
  // table.at throws std::out_of_range for a number that was never defined or created.
  TPDFDictionary* Dict(int num) { return table.at(num)->AsDictionaryObj(); }

  TPDFStructure store;
  std::map<int, TPDFObject*> table;
  int next = 1;
};

// One lookup scenario: the expected PageCount and, for chosen page numbers, the object GetPage
// must return.
struct LookupCase {
  const char* name;
  std::map<int, std::string> objects;  // object 1 is the root
  int count;
  std::map<int, int> pageToObj;  // page number -> object number (0 = nil)
};

TEST(PageTree, FindsPagesInFlatAndNestedTrees) {
  // The cases cover: out-of-range numbers 0 and 3 giving nil; pages without /Type recognised by
  // /Contents; a node without /Type recognised by /Kids; a /Font kid skipped, so pages 1 and 2 are
  // objects 3 and 4; a /Count of 7 reported though only page 1 exists; and a negative /Count read
  // as 0.
  const LookupCase cases[] = {
      {"flat",
       {{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R]>>"},
        {2, "<</Type/Page>>"},
        {3, "<</Type/Page>>"}},
       2,
       {{1, 2}, {2, 3}, {0, 0}, {3, 0}}},
      {"flat pages without /Type but with /Contents",
       {{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R]>>"},
        {2, "<</Contents 9 0 R>>"},
        {3, "<</Contents 9 0 R>>"}},
       2,
       {{1, 2}, {2, 3}}},
      {"nested with counts",
       {{1, "<</Type/Pages/Count 5/Kids[2 0 R 3 0 R]>>"},
        {2, "<</Type/Pages/Count 2/Kids[4 0 R 5 0 R]>>"},
        {3, "<</Kids[6 0 R 7 0 R 8 0 R]/Count 3>>"},  // no /Type: a pages node
        {4, "<</Type/Page>>"},
        {5, "<</Type/Page>>"},
        {6, "<</Type/Page>>"},
        {7, "<</Type/Page>>"},
        {8, "<</Type/Page>>"}},
       5,
       {{1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}}},
      {"dictionaries of other kinds count for nothing",
       {{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R 4 0 R]>>"},
        {2, "<</Type/Font>>"},
        {3, "<</Type/Page>>"},
        {4, "<</Type/Page>>"}},
       2,
       {{1, 3}, {2, 4}}},
      {"a /Count beyond the real pages",
       {{1, "<</Type/Pages/Count 7/Kids[2 0 R]>>"}, {2, "<</Type/Page>>"}},
       7,
       {{1, 2}, {2, 0}, {7, 0}}},
      {"a negative /Count", {{1, "<</Type/Pages/Count -4/Kids[2 0 R]>>"}}, 0, {{1, 0}}},
  };
  // Every case gets a fresh fixture, so objects created in one case never appear in another.
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeFixture f(c.objects);
    TPDFPageTree tree(f.Dict(1));
    EXPECT_EQ(tree.PageCount(), c.count);
    for (const auto& [page, obj] : c.pageToObj) {
      SCOPED_TRACE(page);
      TPDFDictionary* d = tree.GetPage(page);
      if (obj == 0)
        EXPECT_EQ(d, nullptr);
      else
        EXPECT_EQ(d, f.Dict(obj));
    }
  }
}

TEST(PageTree, BrokenKidBecomesABlankPageFoundAgainLater) {
  // Object 3 is never defined, so the middle kid resolves to nothing.
  TreeFixture f({{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R 4 0 R]>>"},
                 {2, "<</Type/Page>>"},
                 {4, "<</Type/Page>>"}});  // 3 is missing
  TPDFPageTree tree(f.Dict(1));
  // Page 2 is object 4: the broken entry does not count.
  EXPECT_EQ(tree.GetPage(2), f.Dict(4));
  // The broken entry now points at a blank page, which counts from now on.
  TPDFArray* kids = f.Dict(1)->FindValueByKeyName("Kids")->AsArrayObj();
  // The earlier GetPage replaced /Kids entry 1 with a reference to a newly created page
  // dictionary.
  TPDFDictionary* blank = kids->GetItem(1)->Deref()->AsDictionaryObj();
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->DictType(), "Page");
  // From now on the blank page is page 2, and object 4 moves to page 3.
  EXPECT_EQ(tree.GetPage(2), blank);
  tree.SetPage(2);
  // The blank page has no MediaBox anywhere in its tree, so the 612 by 792 default applies.
  EXPECT_EQ(tree.PageWidth(), 612);
  EXPECT_EQ(tree.PageHeight(), 792);
}

// Object 1 has only kid 2, whose kids are 1 and 2 again, so the walk never reaches a page although
// /Count says 3.
TEST(PageTree, KidsLoopEndsWithoutAPage) {
  TreeFixture f({{1, "<</Type/Pages/Count 3/Kids[2 0 R]>>"},
                 {2, "<</Type/Pages/Count 3/Kids[1 0 R 2 0 R]>>"}});
  TPDFPageTree tree(f.Dict(1));
  // With no page found, Page() stays 0, while a tree whose page 1 exists starts at 1 (see
  // HugeCountCostsNothingUpFront).
  EXPECT_EQ(tree.GetPage(3), nullptr);
  EXPECT_EQ(tree.Page(), 0);
}

// A node reached through a second /Kids entry (listed twice, or below two
// parents) ends the lookup as a loop does, so its pages are not counted
// again; a page object listed twice stays two pages, each costing an entry.
TEST(PageTree, NodeReachedAgainEndsTheLookup) {
  // Traces: in case one, 2 to 3 to 4 gives pages 1 and 2 (object 5 twice), and the second entry of
  // 4 under 3 ends the lookup, so pages 3 to 8 are nil. In case two, 4 under 2 gives pages 1 and
  // 2, and reaching 4 again through 3 ends it. In case three, page object 3 listed twice is pages
  // 1 and 2, and 4 is page 3.
  const LookupCase cases[] = {
      {"a node listed twice",
       {{1, "<</Type/Pages/Count 8/Kids[2 0 R]>>"},
        {2, "<</Type/Pages/Count 8/Kids[3 0 R 3 0 R]>>"},
        {3, "<</Type/Pages/Count 4/Kids[4 0 R 4 0 R]>>"},
        {4, "<</Type/Pages/Count 2/Kids[5 0 R 5 0 R]>>"},
        {5, "<</Type/Page>>"}},
       8,
       {{1, 5}, {2, 5}, {3, 0}, {4, 0}, {5, 0}, {8, 0}}},
      {"a node below two parents",
       {{1, "<</Type/Pages/Count 4/Kids[2 0 R 3 0 R]>>"},
        {2, "<</Type/Pages/Count 2/Kids[4 0 R]>>"},
        {3, "<</Type/Pages/Count 2/Kids[4 0 R]>>"},
        {4, "<</Type/Pages/Count 2/Kids[5 0 R 6 0 R]>>"},
        {5, "<</Type/Page>>"},
        {6, "<</Type/Page>>"}},
       4,
       {{1, 5}, {2, 6}, {3, 0}, {4, 0}}},
      {"a page listed twice",
       {{1, "<</Type/Pages/Count 3/Kids[2 0 R]>>"},
        {2, "<</Type/Pages/Count 3/Kids[3 0 R 3 0 R 4 0 R]>>"},
        {3, "<</Type/Page>>"},
        {4, "<</Type/Page>>"}},
       3,
       {{1, 3}, {2, 3}, {3, 4}}},
  };
  // Only the two cases that reach a node again must log a diagnostic; a page listed twice must log
  // none.
  const bool reuse[] = {true, true, false};  // a warning in the trail
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const LookupCase& c = cases[k];
    SCOPED_TRACE(c.name);
    // Each case has its own trail, so Total() counts only the warnings raised by this case.
    TPDFDiagnostics trail;
    TPDFDiagnosticsScope scope(&trail);
    TreeFixture f(c.objects);
    TPDFPageTree tree(f.Dict(1));
    EXPECT_EQ(tree.PageCount(), c.count);
    // In page order, as an extraction walks them.
    for (const auto& [page, obj] : c.pageToObj) {
      SCOPED_TRACE(page);
      EXPECT_EQ(tree.GetPage(page), obj ? f.Dict(obj) : nullptr);
    }
    EXPECT_EQ(trail.Total() > 0, reuse[k]);
  }
}

// PageCount reports the root's /Count without walking it, and a page far past the single real kid
// is nil.
TEST(PageTree, HugeCountCostsNothingUpFront) {
  TreeFixture f({{1, "<</Type/Pages/Count 2000000000/Kids[2 0 R]>>"}, {2, "<</Type/Page>>"}});
  TPDFPageTree tree(f.Dict(1));
  EXPECT_EQ(tree.PageCount(), 2000000000);
  EXPECT_EQ(tree.Page(), 1);
  EXPECT_EQ(tree.GetPage(1999999999), nullptr);
}

// 0, -1 and 3 (past /Count 2) are all rejected: page 2 stays selected with its 300-wide box.
TEST(PageTree, SelectionKeepsTheCurrentPageOnBadNumbers) {
  TreeFixture f({{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R]>>"},
                 {2, "<</Type/Page/MediaBox[0 0 100 200]>>"},
                 {3, "<</Type/Page/MediaBox[0 0 300 400]>>"}});
  TPDFPageTree tree(f.Dict(1));
  tree.SetPage(2);
  for (int bad : {0, -1, 3}) {
    tree.SetPage(bad);
    EXPECT_EQ(tree.Page(), 2);
    EXPECT_EQ(tree.ThisPage(), f.Dict(3));
    EXPECT_EQ(tree.PageWidth(), 300);
  }
}

// written is the MediaBox text expected in page 2 after the extents are read, or empty when page 2
// must stay unchanged.
struct ExtentCase {
  const char* name;
  std::map<int, std::string> objects;
  double width, height;
  const char* written;  // MediaBox written into the page, or "" when none is
};

TEST(PageTree, ExtentsComeFromTheInheritedMediaBox) {
  // Traces: reversed corners still give 612 by 792; the parent box [10 10 110 60] gives 100 by 50;
  // [/a 0 50 (x)] gives 50 - 0 and 0 - 0. A page with no box gets the default written into it. A
  // root box reached only as the page's tree parent is copied in. A non-array box of 5 falls back
  // to the parent's. A /Parent loop 2 to 3 to 2 ends at the defaults.
  const ExtentCase cases[] = {
      {"own box",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]>>"}, {2, "<</Type/Page/MediaBox[0 0 595 842]>>"}},
       595,
       842,
       ""},
      {"reversed corners",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]>>"}, {2, "<</Type/Page/MediaBox[612 792 0 0]>>"}},
       612,
       792,
       ""},
      {"inherited through /Parent",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]/MediaBox[10 10 110 60]>>"},
        {2, "<</Type/Page/Parent 1 0 R>>"}},
       100,
       50,
       ""},
      {"non-numbers count as 0",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]>>"}, {2, "<</Type/Page/MediaBox[/a 0 50 (x)]>>"}},
       50,
       0,
       ""},
      {"none anywhere",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]>>"}, {2, "<</Type/Page>>"}},
       612,
       792,
       "[ 0 0 612 792 ]"},
      {"only the root has one, no /Parent link",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]/MediaBox[0 0 200 300]>>"}, {2, "<</Type/Page>>"}},
       200,
       300,
       "[ 0 0 200 300 ]"},
      {"a box that is no array is passed over for the parent's",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]/MediaBox[0 0 100 50]>>"},
        {2, "<</Type/Page/Parent 1 0 R/MediaBox 5>>"}},
       100,
       50,
       ""},
      {"a /Parent loop without a box ends at the defaults",
       {{1, "<</Type/Pages/Count 1/Kids[2 0 R]>>"},
        {2, "<</Type/Page/Parent 3 0 R>>"},
        {3, "<</Type/Pages/Parent 2 0 R>>"}},
       612,
       792,
       "[ 0 0 612 792 ]"},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeFixture f(c.objects);
    TPDFPageTree tree(f.Dict(1));
    // Captured before the extents are read, so the else branch can tell whether reading wrote
    // anything into the page.
    const std::string before = f.Dict(2)->Output();
    EXPECT_EQ(tree.PageWidth(), c.width);
    EXPECT_EQ(tree.PageHeight(), c.height);
    if (*c.written) {
      TPDFObject* box = f.Dict(2)->FindValueByKeyName("MediaBox");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Output(), c.written);
    } else {
      // A box found in the tree is only read: the page stays as it was.
      EXPECT_EQ(f.Dict(2)->Output(), before);
    }
  }
}

// Page 1's UserUnit is 2.5 and its Resources come from the root node. Page 2's /Resources 7 is
// replaced, and its missing UserUnit reads as 1.0.
TEST(PageTree, ResourcesAndUserUnit) {
  TreeFixture f({{1, "<</Type/Pages/Count 2/Kids[2 0 R 3 0 R]/Resources<</Font<<>>>>>>"},
                 {2, "<</Type/Page/UserUnit 2.5>>"},
                 {3, "<</Type/Page/Resources 7>>"}});
  TPDFPageTree tree(f.Dict(1));
  EXPECT_EQ(tree.UserUnit(), 2.5);
  TPDFDictionary* r = tree.Resources();
  ASSERT_NE(r, nullptr);
  EXPECT_GE(r->FindIndexByKeyName("Font"), 0);  // taken from the parent node
  tree.SetPage(2);
  EXPECT_EQ(tree.UserUnit(), 1.0);
  TPDFDictionary* r2 = tree.Resources();  // not a dictionary: replaced by an empty one
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->Count(), 0);
  // The empty replacement is stored in the page itself under /Resources, so the same dictionary
  // object is found there.
  EXPECT_EQ(f.Dict(3)->FindValueByKeyName("Resources"), r2);
}

}  // namespace
