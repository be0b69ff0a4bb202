#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryFlate.h"

namespace {

// A one-page tree: object 1 the root, object 2 the page (its text given),
// further objects by number; new objects are registered the way a loaded
// document registers them.
class LayerFixture : public ::testing::Test, public TPDFObjectResolver {
 protected:
  LayerFixture() {
    store.OnIndObjLookup = this;
    store.OnNewIndObj = [this](TPDFObject*, std::int32_t& num, std::int32_t& gen, TPDFObject* obj) {
      num = next++;
      gen = 0;
      obj->Own(num, 0);
      table[num] = obj;
    };
  }
  TPDFObject* IndObjLookup(std::int32_t num, std::int32_t) override {
    auto it = table.find(num);
    return it == table.end() ? nullptr : it->second;
  }
  void Define(int num, TPDFObject* o) {
    o->Own(num, 0);
    table[num] = o;
  }
  void DefineStream(int num, const std::string& dict, const std::string& data) {
    Define(num, store.NewStreamWithDict(data, store.Decode(dict)->AsDictionaryObj()));
  }
  TPDFPageTree& Tree(const std::string& page) {
    Define(1, store.Decode("<< /Type /Pages /Kids [2 0 R] /Count 1 >>"));
    Define(2, store.Decode(page));
    tree = std::make_unique<TPDFPageTree>(table[1]->AsDictionaryObj());
    return *tree;
  }
  std::string Contents() {
    return table[2]->AsDictionaryObj()->FindValueByKeyName("Contents", false)->Output();
  }
  std::string Data(int num) { return std::string(table[num]->AsStreamObj()->Stream()); }
  bool Marked(int num) {
    return table[num]->AsStreamObj()->Dictionary()->StringValue("LC") == "iSKP";
  }

  TPDFStructure store;
  std::map<int, TPDFObject*> table;
  int next = 100;
  std::unique_ptr<TPDFPageTree> tree;
};

TEST_F(LayerFixture, OneIndirectStreamGetsAnEditableLayerAndCombines) {
  DefineStream(3, "<< >>", "BT (A) Tj ET");
  TPDFPageTree& t = Tree("<< /Type /Page /Contents 3 0 R >>");
  EXPECT_EQ(t.LayerCount(), 2);
  EXPECT_EQ(t.Layer(), 2);
  EXPECT_EQ(Contents(), "[ 3 0 R 100 0 R ]");
  EXPECT_TRUE(Marked(100));
  EXPECT_TRUE(t.ExtractContent().empty());

  ASSERT_TRUE(t.CombineLayers());
  EXPECT_EQ(Contents(), "[ 101 0 R ]");
  EXPECT_EQ(Data(101), "q\n BT (A) Tj ET \nQ\n");
  EXPECT_TRUE(Marked(101));
  // The document's own stream keeps its data.
  EXPECT_EQ(Data(3), "BT (A) Tj ET");
  EXPECT_EQ(t.LayerCount(), 1);

  // Selected again: the combined stream is the editable layer.
  t.SetPage(1);
  EXPECT_EQ(t.LayerCount(), 1);
  EXPECT_EQ(t.ExtractContent(), "q\n BT (A) Tj ET \nQ\n");
  // Combining again keeps the one combination: nothing is wrapped or made.
  ASSERT_TRUE(t.CombineLayers());
  EXPECT_EQ(Contents(), "[ 101 0 R ]");
  EXPECT_EQ(t.ExtractContent(), "q\n BT (A) Tj ET \nQ\n");
  EXPECT_EQ(table.count(102), 0u);
}

// Pages that share content streams (one prologue and epilogue written once
// for all pages, as dvipdfm does) or a whole /Contents array: combining one
// page leaves the others' content as it was.
// The combined text is produced each time it is read and not kept with the
// document: every read gives the same bytes, a bounded read its beginning,
// and asking for the stored data stores it with its /Length. A page listed
// twice in the tree keeps its one combination.
TEST_F(LayerFixture, CombinedContentIsProducedWhenReadNotKept) {
  DefineStream(3, "<< /Filter /FlateDecode >>", kpl_filters::FlateEncode("BT (A) Tj ET"));
  DefineStream(4, "<< >>", "BT (B) Tj ET");
  Define(1, store.Decode("<< /Type /Pages /Kids [2 0 R 2 0 R] /Count 2 >>"));
  Define(2, store.Decode("<< /Type /Page /Contents [3 0 R 4 0 R] >>"));
  tree = std::make_unique<TPDFPageTree>(table[1]->AsDictionaryObj());
  ASSERT_TRUE(tree->CombineLayers());
  const std::string combined = "q\n BT (A) Tj ET BT (B) Tj ET \nQ\n";
  TPDFStream* own = table[101]->AsStreamObj();
  EXPECT_TRUE(own->HasDeferredData());
  for (int read = 0; read < 2; ++read) EXPECT_EQ(tree->ExtractContent(), combined) << read;
  EXPECT_TRUE(own->HasDeferredData());
  std::string cut = "x";
  own->AppendDecodedStream(cut, 6);
  EXPECT_EQ(cut, "x" + combined.substr(0, 5));
  EXPECT_EQ(Data(3), kpl_filters::FlateEncode("BT (A) Tj ET"));

  // The same page dictionary as page 2: its combined stream is the layer
  // now and stays the page's content, still produced when read.
  tree->SetPage(2);
  ASSERT_TRUE(tree->CombineLayers());
  EXPECT_EQ(tree->ExtractContent(), combined);
  EXPECT_TRUE(own->HasDeferredData());
  EXPECT_EQ(table.count(102), 0u);
  EXPECT_EQ(Data(101), combined);
  EXPECT_FALSE(own->HasDeferredData());
  EXPECT_EQ(own->Dictionary()->IntValue("Length", -1), static_cast<int>(combined.size()));
}

TEST_F(LayerFixture, CombiningLeavesSharedStreamsAndArraysToTheOtherPages) {
  DefineStream(3, "<< >>", "q");
  DefineStream(4, "<< >>", "BT (one) Tj ET");
  DefineStream(5, "<< >>", "Q");
  DefineStream(6, "<< >>", "BT (two) Tj ET");
  Define(7, store.Decode("[3 0 R 6 0 R 5 0 R]"));
  Define(1, store.Decode("<< /Type /Pages /Kids [2 0 R 8 0 R 9 0 R] /Count 3 >>"));
  Define(2, store.Decode("<< /Type /Page /Contents [3 0 R 4 0 R 5 0 R] >>"));
  Define(8, store.Decode("<< /Type /Page /Contents 7 0 R >>"));
  Define(9, store.Decode("<< /Type /Page /Contents 7 0 R >>"));
  tree = std::make_unique<TPDFPageTree>(table[1]->AsDictionaryObj());
  const char* expected[] = {"q\n q BT (one) Tj ET Q \nQ\n", "q\n q BT (two) Tj ET Q \nQ\n",
                            "q\n q BT (two) Tj ET Q \nQ\n"};
  for (int page = 1; page <= 3; ++page) {
    tree->SetPage(page);
    ASSERT_TRUE(tree->CombineLayers()) << page;
    EXPECT_EQ(tree->ExtractContent(), expected[page - 1]) << page;
  }
  EXPECT_EQ(Data(3), "q");
  EXPECT_EQ(Data(5), "Q");
}

TEST_F(LayerFixture, MarkedLastStreamIsReusedUpToItsSizeLimit) {
  struct Case {
    std::size_t size;
    bool combinedBefore;
    int layers;
  } cases[] = {{10, false, 2}, {500000, false, 2}, {600000, false, 3}, {600000, true, 2}};
  for (const Case& c : cases) {
    table.clear();
    next = 100;
    // Page 2 holds the marked stream; page 1 is combined first when asked.
    DefineStream(3, "<< >>", "BT ET");
    DefineStream(4, "<< /LC /iSKP >>", std::string(c.size, ' '));
    DefineStream(6, "<< >>", "BT ET");
    Define(1, store.Decode("<< /Type /Pages /Kids [2 0 R 5 0 R] /Count 2 >>"));
    Define(2, store.Decode("<< /Type /Page /Contents 6 0 R >>"));
    Define(5, store.Decode("<< /Type /Page /Contents [3 0 R 4 0 R] >>"));
    tree = std::make_unique<TPDFPageTree>(table[1]->AsDictionaryObj());
    if (c.combinedBefore) tree->CombineLayers();
    tree->SetPage(2);
    EXPECT_EQ(tree->LayerCount(), c.layers) << c.size << " " << c.combinedBefore;
  }
}

TEST_F(LayerFixture, PageWithoutContentsGetsOneEmptyMarkedLayer) {
  TPDFPageTree& t = Tree("<< /Type /Page >>");
  EXPECT_EQ(t.LayerCount(), 1);
  EXPECT_EQ(Contents(), "[ 100 0 R ]");
  EXPECT_TRUE(Marked(100));
  EXPECT_TRUE(t.CombineLayers());
  EXPECT_EQ(Contents(), "[ 101 0 R ]");
  EXPECT_EQ(Data(101), "q\n \nQ\n");
}

TEST_F(LayerFixture, ContentsThatIsANumberHasNoLayers) {
  TPDFPageTree& t = Tree("<< /Type /Page /Contents 5 >>");
  EXPECT_EQ(t.LayerCount(), 0);
  EXPECT_FALSE(t.CombineLayers());
  EXPECT_TRUE(t.LayersCombined);
  EXPECT_TRUE(t.ExtractContent().empty());
}

TEST_F(LayerFixture, EntriesThatAreNoStreamsBecomeEmptyLayers) {
  DefineStream(3, "<< >>", "(A) Tj");
  TPDFPageTree& t = Tree("<< /Type /Page /Contents [3 0 R 9 0 R 7] >>");
  EXPECT_EQ(t.LayerCount(), 4);
  EXPECT_EQ(Contents(), "[ 3 0 R 101 0 R 102 0 R 100 0 R ]");
  ASSERT_TRUE(t.CombineLayers());
  EXPECT_EQ(Contents(), "[ 103 0 R ]");
  EXPECT_EQ(Data(103), "q\n (A) Tj   \nQ\n");
}

}  // namespace
