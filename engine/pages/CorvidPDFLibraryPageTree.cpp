#include "pages/CorvidPDFLibraryPageTree.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"

namespace {

// Value of Key in Dict, one reference followed.
TPDFObject* Value(TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? Dict->FindValueByKeyName(Key, true) : nullptr;
}

// A number item of an array, 0 when it is not a number.
double NumberItem(TPDFArray* a, std::int32_t i) {
  TPDFObject* o = a->GetItem(i);
  if (o && o->IsIndRef()) o = o->Deref();
  TPDFNumeric* n = o ? o->AsNumericObj() : nullptr;
  return n ? n->AsDouble() : 0.0;
}

std::string TypeName(TPDFDictionary* Dict) {
  TPDFObject* t = Value(Dict, "Type");
  TPDFName* n = t ? t->AsNameObj() : nullptr;
  return n ? n->Name() : std::string();
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* APages) {
  if (!APages) return;
  FStructure = APages->Owner();
  FPagesDict = APages;
  SetPage(1);
}

std::unique_ptr<TPDFPageTreeBase> TPDFPageTree::Create(TPDFDictionary* APages) {
  return std::make_unique<TPDFPageTree>(APages);
}

TPDFPageTree* TPDFPageTree::Of(const TPDFDocument& Doc) {
  return dynamic_cast<TPDFPageTree*>(Doc.PageTree());
}

std::int32_t TPDFPageTree::PageCount() {
  std::int32_t count = 0;
  if (TPDFObject* c = Value(FPagesDict, "Count")) {
    if (TPDFNumeric* n = c->AsNumericObj()) count = n->AsInteger();
  }
  if (count < 0) count = 0;
  if (count < FKnownCount) {
    for (auto it = FKnownPages.begin(); it != FKnownPages.end();)
      it = it->first > count ? FKnownPages.erase(it) : std::next(it);
  }
  FKnownCount = count;
  return count;
}

void TPDFPageTree::RecordPointer(TPDFIndRef* Ref, TPDFArray* Kids) {
  FPagePointer = Ref;
  FPagePointerArray = Kids;
  PageObjNum = Ref->ObjNum;
  PageGenNum = Ref->GenNum;
}

TPDFDictionary* TPDFPageTree::MakeBlankPage(TPDFDictionary* Parent) {
  TPDFStructure* s = FStructure;
  TPDFDictionary* page = s->NewDictionary();
  page->Add("Type", s->NewName("Page"));
  if (Parent && Parent->IsIndirect())
    page->Add("Parent", s->NewIndirectRef(Parent->IndObjNum(), Parent->IndGenNum()));
  page->Add("Resources", s->NewDictionary());
  page->Add("MediaBox", s->NewIntArray({0, 0, 612, 792}));
  page->Add("CropBox", s->NewIntArray({0, 0, 612, 792}));
  page->Add("Rotate", s->NewNumeric(0));
  std::int32_t num = 0, gen = 0;
  if (s->OnNewIndObj) s->OnNewIndObj(page, num, gen, page);
  PageObjNum = num;
  PageGenNum = gen;
  return page;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFDictionary* Node, std::int32_t n, std::int64_t& Counter,
                                       int Depth, std::unordered_set<const TPDFObject*>& Entered) {
  TPDFObject* kidsObj = Value(Node, "Kids");
  TPDFArray* kids = kidsObj ? kidsObj->AsArrayObj() : nullptr;
  if (!kids) return nullptr;
  TPDFDictionary* blank = nullptr;
  for (std::int32_t i = 0; i < kids->Count(); ++i) {
    TPDFObject* item = kids->GetItem(i);
    TPDFIndRef* ref = item ? item->AsIndRefObj() : nullptr;
    if (!ref) continue;
    RecordPointer(ref, kids);
    TPDFObject* obj = ref->Obj();
    TPDFDictionary* dict = obj ? obj->AsDictionaryObj() : nullptr;
    if (!dict) {
      // A broken entry is mended with a blank page, so that later lookups
      // find a dictionary at this position.
      TPDFStructure::TKeepWith keep(*FStructure, {kids});
      blank = MakeBlankPage(Node);
      if (blank->IsIndirect()) {
        TPDFIndRef* newRef = FStructure->NewIndirectRef(blank->IndObjNum(), blank->IndGenNum());
        kids->ReplaceNoKill(i, newRef);
        RecordPointer(newRef, kids);
      }
      continue;
    }
    std::string type = TypeName(dict);
    if (type.empty() && Value(dict, "Kids")) type = "Pages";
    if (type == "Pages") {
      std::int64_t c = 0;
      if (TPDFObject* co = Value(dict, "Count"))
        if (TPDFNumeric* cn = co->AsNumericObj()) c = cn->AsInteger();
      if (n > Counter + c) {
        Counter += c;
        continue;
      }
      TPDFObject* sub = Value(dict, "Kids");
      if (!sub || !sub->IsArray()) continue;
      // A /Kids chain leading back to a node already entered, or deeper
      // than any real tree, ends the lookup without a page.
      if (Depth >= kpl_limits::kMaxPageTreeDepth) {
        PDFWarnLazy([] {
          return "page tree deeper than " + std::to_string(kpl_limits::kMaxPageTreeDepth) +
                 " levels: the page is not found";
        });
        return nullptr;
      }
      if (!Entered.insert(dict).second) {
        PDFWarn("page tree loops back to a node: the page is not found", dict->IndObjNum());
        return nullptr;
      }
      // A node is entered through one /Kids entry only. Reached through
      // another (listed twice, or by two parents), it would count its pages
      // again: thirty levels of [n n] make a billion pages of a few hundred
      // bytes. The lookup ends there, as for a loop, so a walk over the
      // pages stops and every page found costs an entry of the file.
      // Kept by object numbers: the dictionaries of a page's lookup may be
      // given back with the page and parsed again for the next.
      const std::pair<std::int32_t, std::int32_t> entry{Node->IndObjNum(), i};
      const auto slot = FNodeSlots.try_emplace(ref->ObjNum, entry).first->second;
      if (slot != entry) {
        PDFWarn("page tree node reached again through another /Kids entry", dict->IndObjNum());
        return nullptr;
      }
      FParentNode = dict;
      return WalkKids(dict, n, Counter, Depth + 1, Entered);
    }
    if (type == "Page") {
      if (Counter + 1 == n) return dict;
      ++Counter;
    }
  }
  return blank;
}

TPDFDictionary* TPDFPageTree::GetPage(std::int32_t PageNum) {
  const std::int32_t count = PageCount();
  if (PageNum < 1 || PageNum > count || !FPagesDict) return nullptr;
  FParentNode = FPagesDict;
  TPDFObject* kidsObj = Value(FPagesDict, "Kids");
  TPDFArray* kids = kidsObj ? kidsObj->AsArrayObj() : nullptr;
  if (!kids) return nullptr;

  TPDFDictionary* result = nullptr;
  bool walk = true;
  if (kids->Count() == count) {
    // Flat tree: the page is found by position.
    TPDFObject* item = kids->GetItem(PageNum - 1);
    if (TPDFIndRef* ref = item ? item->AsIndRefObj() : nullptr) {
      RecordPointer(ref, kids);
      TPDFObject* obj = ref->Obj();
      TPDFDictionary* dict = obj ? obj->AsDictionaryObj() : nullptr;
      if (!dict) {
        walk = false;
      } else if (TypeName(dict) == "Page" || dict->FindIndexByKeyName("Contents") >= 0) {
        result = dict;
        walk = false;
      }
    }
  }
  if (walk) {
    std::int64_t counter = 0;
    std::unordered_set<const TPDFObject*> entered{FPagesDict};
    result = WalkKids(FPagesDict, PageNum, counter, 0, entered);
  }
  FKnownPages[PageNum] = result;
  return result;
}

void TPDFPageTree::SetPage(std::int32_t n) {
  GotPageWidth = GotPageHeight = false;
  FPageWidth = FPageHeight = 0;
  if (n < 1 || n > PageCount()) n = FPage;
  FCanDraw = false;
  TPDFDictionary* dict = nullptr;
  auto known = FKnownPages.find(n);
  if (known != FKnownPages.end() && known->second)
    dict = known->second;
  else
    dict = GetPage(n);
  FPageDict = dict;
  if (dict) {
    FPage = n;
    FCanDraw = true;
  }
  BuildLayers();
}

void TPDFPageTree::ComputeExtents() {
  TPDFObject* found =
      TPDFDocument::GetPageInheritedValue(FPageDict, "MediaBox", TPDFObjectKind::okArray);
  TPDFArray* box = found ? found->AsArrayObj() : nullptr;
  if (box) {
    FPageWidth = std::fabs(NumberItem(box, 2) - NumberItem(box, 0));
    FPageHeight = std::fabs(NumberItem(box, 3) - NumberItem(box, 1));
  } else {
    DefaultPageWidth = 612;
    DefaultPageHeight = 792;
    if (TPDFObject* m = Value(FPagesDict, "MediaBox"); m && m->IsArray()) {
      TPDFArray* root = m->AsArrayObj();
      DefaultPageWidth = std::fabs(NumberItem(root, 2) - NumberItem(root, 0));
      DefaultPageHeight = std::fabs(NumberItem(root, 3) - NumberItem(root, 1));
    }
    TPDFStructure::TKeepWith keep(*FStructure, {FPageDict});
    FPageDict->DeleteEntryByKeyName("MediaBox");
    FPageDict->Add("MediaBox",
                   FStructure->NewDoubleArray({0, 0, DefaultPageWidth, DefaultPageHeight}));
    FPageWidth = DefaultPageWidth;
    FPageHeight = DefaultPageHeight;
  }
  GotPageWidth = GotPageHeight = true;
}

double TPDFPageTree::PageWidth() {
  if (!GotPageWidth && FPageDict) ComputeExtents();
  return FPageWidth;
}

double TPDFPageTree::PageHeight() {
  if (!GotPageHeight && FPageDict) ComputeExtents();
  return FPageHeight;
}

TPDFDictionary* TPDFPageTree::Resources() {
  if (!FPageDict) return nullptr;
  TPDFStructure::TKeepWith keep(*FStructure, {FPageDict});
  TPDFObject* res = Value(FPageDict, "Resources");
  if (!res) {
    // Look the page up again so that the parent node is its own.
    GetPage(FPage);
    if (FParentNode && FParentNode != FPageDict) res = Value(FParentNode, "Resources");
    if (!res) {
      res = FStructure->NewDictionary();
      FPageDict->Add("Resources", res);
    }
  }
  TPDFDictionary* dict = res->AsDictionaryObj();
  if (!dict) {
    dict = FStructure->NewDictionary();
    FPageDict->Add("Resources", dict);
  }
  return dict;
}

double TPDFPageTree::UserUnit() {
  FUserUnit = 1.0;
  if (TPDFObject* u = Value(FPageDict, "UserUnit"))
    if (TPDFNumeric* n = u->AsNumericObj()) FUserUnit = n->AsDouble();
  return FUserUnit;
}

// ---------------------------------------------------------------------------
// Page content layers

namespace {

// The marker of the engine's own editable layer: /LC /iSKP.
constexpr std::string_view kLayerMarkerKey = "LC";
constexpr std::string_view kLayerMarkerValue = "iSKP";

bool IsMarkedLayer(TPDFStream* Stream) {
  TPDFObject* v = Stream->FindValueByKeyName(kLayerMarkerKey, true);
  TPDFName* n = v ? v->AsNameObj() : nullptr;
  return n && n->Name() == kLayerMarkerValue;
}

}  // namespace

TPDFStream* TPDFPageTree::NewLayerStream() {
  TPDFStream* stream = FStructure->NewStream(std::string(), false);
  stream->Dictionary()->Add(std::string(kLayerMarkerKey),
                            FStructure->NewName(std::string(kLayerMarkerValue)));
  std::int32_t num = 0, gen = 0;
  if (FStructure->OnNewIndObj) FStructure->OnNewIndObj(stream, num, gen, stream);
  return stream;
}

TPDFIndRef* TPDFPageTree::RefTo(TPDFObject* Obj) {
  return FStructure->NewIndirectRef(Obj->IndObjNum(), Obj->IndGenNum());
}

void TPDFPageTree::BuildLayers() {
  FPageContent.clear();
  FLayer = 0;
  if (!FPageDict || !FStructure) return;
  // An object the store cannot register stays a direct entry of the array.
  auto entryFor = [this](TPDFStream* s) -> TPDFObject* {
    if (s->IsIndirect()) return RefTo(s);
    return s;
  };
  TPDFObject* contents = FPageDict->FindValueByKeyName("Contents", false);
  TPDFArray* array = nullptr;
  TPDFStructure::TKeepWith keepWithPage(*FStructure, {FPageDict});
  if (!contents) {
    array = FStructure->NewArray();
    array->Add(entryFor(NewLayerStream()));
    FPageDict->Add("Contents", array);
  } else if (TPDFIndRef* ref = contents->AsIndRefObj()) {
    TPDFObject* target = ref->Obj();
    array = target ? target->AsArrayObj() : nullptr;
    if (!array) {
      array = FStructure->NewArray();
      array->Add(ref);
      FPageDict->Add("Contents", array);
    }
  } else {
    array = contents->AsArrayObj();
  }
  if (!array) return;  // a number or other direct value: no layers
  TPDFStructure::TKeepWith keepWithArray(*FStructure, {array});

  TPDFObject* last = array->Count() > 0 ? array->GetItem(array->Count() - 1) : nullptr;
  if (last) last = last->Deref();
  TPDFStream* lastStream = last ? last->AsStreamObj() : nullptr;
  bool needNew = !(lastStream && (FUseUnsafeLayers || IsMarkedLayer(lastStream)));
  // Once combined, a marked stream is reused whatever its size: its size is
  // not asked for then, which would produce a combined page's data.
  if (!needNew && !LayersCombined && lastStream->Stream().size() > kpl_limits::kMaxReusedLayerBytes)
    needNew = true;
  if (needNew) array->Add(entryFor(NewLayerStream()));

  FPageContent.reserve(static_cast<std::size_t>(array->Count()));
  for (std::int32_t i = 0; i < array->Count(); ++i) {
    TPDFObject* item = array->GetItem(i);
    TPDFObject* target = item ? item->Deref() : nullptr;
    TPDFStream* stream = target ? target->AsStreamObj() : nullptr;
    if (!stream) {
      stream = NewLayerStream();
      array->ReplaceNoKill(i, entryFor(stream));
    }
    FPageContent.push_back(stream);
  }
  FLayer = LayerCount();
}

std::string TPDFPageTree::ExtractContent() {
  if (FLayer < 1 || FLayer > LayerCount()) return {};
  TPDFStream* stream = FPageContent[static_cast<std::size_t>(FLayer - 1)];
  return stream ? stream->GetDecodedStream() : std::string();
}

namespace {

// The combined content of a page's layers: "q", a line feed, one space and
// the decoded data of each layer in turn, a line feed, "Q" and a line feed.
// Nothing reads it but the interpreter of that page, once: it is produced
// when read instead of being kept with the document, where every combined
// page stayed for the whole run (Exemplifier.pdf: 28 MB for 100 pages). The
// layers are the store's and are never changed by combining, so the data is
// the same whenever it is produced.
class TCombinedLayers : public TPDFStreamSource {
 public:
  explicit TCombinedLayers(std::vector<TPDFStream*> Layers) : FLayers(std::move(Layers)) {}

  void AppendTo(std::string& Out, std::size_t MaxSize) const override {
    auto appendCut = [&](std::string_view Bytes) {
      if (Out.size() < MaxSize) Out.append(Bytes.substr(0, MaxSize - Out.size()));
    };
    appendCut("q\n");
    // The layers' text (a space and the data of each) is bounded as one
    // content: a layer's data is cut where the text would pass the bound.
    std::size_t textSize = 0;
    for (TPDFStream* layer : FLayers) {
      ++textSize;
      appendCut(" ");
      if (textSize >= kpl_limits::kMaxContentBytes || Out.size() >= MaxSize) continue;
      const std::size_t before = Out.size();
      const std::size_t layerRoom = kpl_limits::kMaxContentBytes - textSize;
      layer->AppendDecodedStream(Out, before + std::min(layerRoom, MaxSize - before));
      textSize += Out.size() - before;
    }
    appendCut("\nQ\n");
  }

  std::unique_ptr<TKPLByteReader> Reader(std::size_t MaxSize) const override {
    return std::make_unique<TLayersReader>(FLayers, MaxSize);
  }

 private:
  // AppendTo read piece by piece: each layer is read as it decodes.
  class TLayersReader : public TKPLByteReader {
   public:
    TLayersReader(const std::vector<TPDFStream*>& Layers, std::size_t MaxSize)
        : FLayers(Layers), FMax(MaxSize) {}

    std::size_t ReadTo(std::string& Out, std::size_t Max) override {
      for (;;) {
        if (FLayer) {
          const std::size_t n = FLayer->ReadTo(Out, Max);
          if (n > 0) {
            FSize += n;
            FTextSize += n;
            return n;
          }
          FLayer.reset();
        }
        if (FPending.empty()) {
          if (FNext > FLayers.size()) return 0;
          if (FNext == FLayers.size()) {
            FPending = "\nQ\n";
          } else {
            ++FTextSize;
            FPending = " ";
          }
          FStartLayer = FNext < FLayers.size();
          ++FNext;
        }
        if (FSize < FMax && !FPending.empty()) {
          const std::size_t n = std::min({FPending.size(), FMax - FSize, Max});
          Out.append(FPending.substr(0, n));
          FPending.remove_prefix(n);
          FSize += n;
          if (!FPending.empty()) return n;
          StartLayer();
          return n;
        }
        FPending = {};
        StartLayer();
      }
    }

   private:
    // After a layer's space: its data, bounded as AppendTo bounds it.
    void StartLayer() {
      if (!FStartLayer) return;
      FStartLayer = false;
      if (FTextSize >= kpl_limits::kMaxContentBytes || FSize >= FMax) return;
      const std::size_t layerRoom = kpl_limits::kMaxContentBytes - FTextSize;
      FLayer = FLayers[FNext - 1]->DecodedReader(std::min(layerRoom, FMax - FSize));
    }

    std::vector<TPDFStream*> FLayers;  // a copy: the source may be stored meanwhile
    std::size_t FMax;
    std::size_t FSize = 0;      // bytes handed out
    std::size_t FTextSize = 0;  // the layers' text, as AppendTo counts it
    std::size_t FNext = 0;      // the next layer (FLayers.size(): the closing line)
    std::string_view FPending = "q\n";
    bool FStartLayer = false;
    std::unique_ptr<TKPLByteReader> FLayer;
  };

  std::vector<TPDFStream*> FLayers;  // borrowed from the store
};

}  // namespace

bool TPDFPageTree::CombineLayers() {
  LayersCombined = true;
  TPDFObject* contents = Value(FPageDict, "Contents");
  TPDFArray* array = contents ? contents->AsArrayObj() : nullptr;
  if (!array || FPageContent.empty()) return false;
  // A page selected again (listed twice in the tree, or extracted twice)
  // still holds its combination: combining that once more would wrap it in
  // a new layer at every selection, and a page listed ten thousand times
  // would grow and be read again ten thousand times.
  if (auto done = FCombinedPages.find(FPageDict);
      done != FCombinedPages.end() && FPageContent.size() == 1 && FPageContent[0] == done->second) {
    FLayer = 1;
    return true;
  }
  // A layer that is itself a combination (a page dictionary listed twice in
  // the tree is combined twice) is produced now, so that combinations never
  // nest into each other.
  for (TPDFStream* layer : FPageContent)
    if (layer->HasDeferredData()) layer->Stream();
  FLayer = 1;
  // The combined text goes into a new marked stream of this page's own, and
  // the page gets a new /Contents array holding only that stream. Writing it
  // into the first layer and emptying the others would change every other
  // page that shares those streams or the array: dvipdfm writes one prologue
  // and epilogue stream for all pages, and each later page then showed the
  // text of all pages combined before it (algorithmicx.pdf).
  TPDFStructure::TKeepWith keep(*FStructure, {FPageDict});
  TPDFStream* own = NewLayerStream();
  // Unfiltered, as SetTo(combined, false) would store it.
  if (TPDFDictionary* dict = own->Dictionary()) dict->DeleteEntryByKeyName("Filter");
  own->SetDeferredData(std::make_unique<TCombinedLayers>(FPageContent));
  // A stream that outlives the page's objects must not borrow them: its
  // data is produced now.
  if (!own->PageScoped() &&
      std::any_of(FPageContent.begin(), FPageContent.end(),
                  [](const TPDFStream* layer) { return layer->PageScoped(); }))
    own->Stream();
  TPDFArray* ownContents = FStructure->NewArray();
  ownContents->Add(own->IsIndirect() ? static_cast<TPDFObject*>(RefTo(own)) : own);
  FPageDict->Add("Contents", ownContents);
  FPageContent.assign(1, own);
  FCombinedPages[FPageDict] = own;
  return true;
}

void TPDFPageTree::ForgetPageObjects() {
  for (auto it = FKnownPages.begin(); it != FKnownPages.end();)
    it = it->second != nullptr && it->second->PageScoped() ? FKnownPages.erase(it) : std::next(it);
  for (auto it = FCombinedPages.begin(); it != FCombinedPages.end();)
    it = it->first->PageScoped() || it->second->PageScoped() ? FCombinedPages.erase(it)
                                                             : std::next(it);
  FPageContent.clear();
  FLayer = 0;
  FPagePointer = nullptr;
  FPagePointerArray = nullptr;
  FParentNode = nullptr;
  FPageDict = nullptr;
  FCanDraw = false;
  GotPageWidth = GotPageHeight = false;
  if (FFontCollection) FFontCollection->ForgetPageObjects();
}

TPDFFontCollection* TPDFPageTree::FontCollection() {
  if (!FFontCollection) {
    FFontCollection = std::make_unique<TPDFFontCollection>();
    FFontCollection->SetInstallFonts(true);
  }
  return FFontCollection.get();
}
