// Form XObjects, annotation appearances, marked content with optional-content
// visibility, and ExtGState resources.
#include <algorithm>
#include <cmath>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "content/CorvidPDFLibraryRenderer.h"
#include "content/CorvidPDFLibraryRendererInternal.h"

namespace {

// Looks up Key in a resource dictionary; null when Resources is null, the key is missing or its
// value is not a dictionary.
TPDFDictionary* ResourceDict(TPDFDictionary* Resources, std::string_view Key) {
  TPDFObject* v = Resources ? Resources->FindValueByKeyName(Key, true) : nullptr;
  return v ? v->AsDictionaryObj() : nullptr;
}

// A name operand's bytes without the slash, #xx escapes decoded, as the
// object parser reads a name.
std::string NameKey(std::string_view Operand) {
  // The min keeps an empty operand from throwing in substr, giving an empty key instead; "/Fm#201"
  // becomes "Fm 1".
  return kpl_lex::DecodeNameEscapes(Operand.substr(std::min<std::size_t>(1, Operand.size())));
}

// Numbers of an array of exactly Count numeric items (references
// followed); false otherwise.
bool NumberArray(TPDFObject* Obj, double* Out, int Count) {
  // Both the array and each item are followed through references, and Out may be partly written
  // when false is returned.
  if (Obj) Obj = Obj->Deref();
  TPDFArray* a = Obj ? Obj->AsArrayObj() : nullptr;
  if (!a || a->Count() != Count) return false;
  for (int k = 0; k < Count; ++k) {
    TPDFObject* item = a->GetItem(k);
    if (item) item = item->Deref();
    TPDFNumeric* num = item ? item->AsNumericObj() : nullptr;
    if (!num) return false;
    Out[k] = num->AsDouble();
  }
  return true;
}

// An empty string stands for a missing key, a non-name value or a null Dict, so callers cannot
// tell these apart.
std::string NameValue(TPDFDictionary* Dict, std::string_view Key) {
  TPDFObject* v = Dict ? Dict->FindValueByKeyName(Key, true) : nullptr;
  TPDFName* n = v ? v->AsNameObj() : nullptr;
  return n ? n->Name() : std::string();
}

// Blend-mode names in the order of their numbers; Hue and later belong to
// the external-rasterizer destinations only.
constexpr std::string_view kBlendModes[] = {"Normal",    "Multiply",  "Screen",     "Overlay",
                                            "Darken",    "Lighten",   "ColorDodge", "ColorBurn",
                                            "HardLight", "SoftLight", "Difference", "Exclusion"};

// A form that is not interpreted: it invokes itself, or forms are nested
// beyond the bound. Name is its resource name ("/Fm1"), empty for an
// annotation's appearance.
void WarnFormSkipped(std::string_view Name, const TPDFIndRef* Ref, bool Loop) {
  // With Name "/Fm1", reference 12 0 and Loop set, the text reads "form /Fm1 (12 0 R): invokes
  // itself, skipped". The object number goes with the warning, or 0 when the form was not reached
  // through a reference.
  PDFWarnLazy(
      [&] {
        std::string text =
            Name.empty() ? std::string("appearance form") : "form " + std::string(Name);
        if (Ref != nullptr)
          text += " (" + std::to_string(Ref->ObjNum) + " " + std::to_string(Ref->GenNum) + " R)";
        text += Loop ? ": invokes itself, skipped"
                     : ": nested deeper than " + std::to_string(kpl_limits::kMaxFormNesting) +
                           " forms, skipped";
        return text;
      },
      Ref != nullptr ? Ref->ObjNum : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Optional content

bool TPDFRenderer::OCVisible(TPDFDictionary* OC, bool Current) {
  // An OCG, or an object that is neither OCG nor OCMD, leaves Current unchanged; the callers
  // compare an OCG against FOCGStateList themselves.
  const std::string type = NameValue(OC, "Type");
  // A group with no entry in the state list takes dflt, which the count below passes as true, so
  // unknown groups count as shown.
  auto shown = [this](TPDFIndRef* ref, bool dflt) {
    for (const TKPLOCGState& s : FOCGStateList)
      if (s.OCGObjNum == ref->ObjNum && s.OCGGenNum == ref->GenNum) return s.Show;
    return dflt;
  };
  if (type == "OCG") {
    return Current;  // its matching state entry, when there is one, decides
  }
  if (type != "OCMD") return Current;
  // Membership: groups shown and hidden under the policy /P (visibility
  // expressions are not evaluated).
  std::vector<TPDFIndRef*> groups;
  // OCGs may be a reference to one group dictionary, a reference to an array, or a direct array.
  // Only items that are references to dictionaries count, because groups are matched by object and
  // generation number.
  TPDFObject* ocgs = OC->FindValueByKeyName("OCGs", false);
  if (TPDFIndRef* ref = ocgs ? ocgs->AsIndRefObj() : nullptr) {
    TPDFObject* target = ref->Obj();
    if (target && target->IsDictionary())
      groups.push_back(ref);
    else if (TPDFArray* arr = target ? target->AsArrayObj() : nullptr)
      ocgs = arr;
  }
  if (TPDFArray* arr = ocgs ? ocgs->AsArrayObj() : nullptr) {
    for (std::int32_t k = 0; k < arr->Count(); ++k) {
      TPDFObject* item = arr->GetItem(k);
      TPDFIndRef* ref = item ? item->AsIndRefObj() : nullptr;
      TPDFObject* target = ref ? ref->Obj() : nullptr;
      if (target && target->IsDictionary()) groups.push_back(ref);
    }
  }
  // Policies on an empty group list: AllOn and AllOff give true, while AnyOn and AnyOff give
  // false.
  std::size_t on = 0, off = 0;
  for (TPDFIndRef* ref : groups) (shown(ref, true) ? on : off) += 1;
  std::string policy = NameValue(OC, "P");
  // A missing /P means AnyOn, and any unrecognised policy name also ends at the final AnyOn test.
  if (policy.empty()) policy = "AnyOn";
  if (policy == "AllOn") return on == groups.size();
  if (policy == "AllOff") return off == groups.size();
  if (policy == "AnyOff") return off > 0;
  return on > 0;
}

// ---------------------------------------------------------------------------
// Do

void TPDFRenderer::DoXObject(TInterpretation& I, std::string_view Operand) {
  // Do is ignored inside hidden content and for any operand that is not a name.
  if (!I.Visible || Operand.empty() || Operand[0] != '/') return;
  TPDFDictionary* xobjects = ResourceDict(I.Resources, "XObject");
  if (!xobjects) return;
  TPDFObject* raw = xobjects->FindValueByKeyName(NameKey(Operand), false);
  if (!raw) return;
  // ref is null when the XObject entry is a direct stream; it is kept for the warning text and for
  // RenderObject.
  TPDFIndRef* ref = raw->AsIndRefObj();
  TPDFObject* target = raw->Deref();
  TPDFStream* stream = target ? target->AsStreamObj() : nullptr;
  if (!stream || !stream->Dictionary()) return;
  TPDFDictionary* sd = stream->Dictionary();

  bool visible = I.Visible;
  TPDFObject* oc = sd->FindValueByKeyName("OC", false);
  // /OC is honoured only when given as a reference. For an OCG the last matching state entry
  // decides; any other dictionary goes through OCVisible.
  if (TPDFIndRef* ocRef = oc ? oc->AsIndRefObj() : nullptr) {
    TPDFObject* ocObj = ocRef->Obj();
    if (TPDFDictionary* ocDict = ocObj ? ocObj->AsDictionaryObj() : nullptr) {
      if (NameValue(ocDict, "Type") == "OCG") {
        for (const TKPLOCGState& s : FOCGStateList)
          if (s.OCGObjNum == ocRef->ObjNum && s.OCGGenNum == ocRef->GenNum) visible = s.Show;
      } else {
        visible = OCVisible(ocDict, visible);
      }
    }
  }
  if (!visible) return;
  // The Subtype is checked only after the optional-content test, so hidden images and forms alike
  // return before it.
  if (NameValue(sd, "Subtype") != "Form") return;  // images: nothing for text
  // A form that invokes itself, directly or through other forms, would
  // recurse without end: a form already being interpreted is skipped, and
  // the nesting is bounded.
  if (std::find(FActiveForms.begin(), FActiveForms.end(), stream) != FActiveForms.end()) {
    WarnFormSkipped(Operand, ref, true);
    return;
  }
  // Once the self-invocation test has passed, a chain already holding kMaxFormNesting forms
  // refuses one more.
  if (FActiveForms.size() >= kpl_limits::kMaxFormNesting) {
    WarnFormSkipped(Operand, ref, false);
    return;
  }
  if (!BeginFormRun()) StopWhenExhausted();

  double m[6];
  // The form's /Matrix is applied before the current canvas matrix, mapping form space into it. A
  // missing or malformed matrix leaves CanvasMat as it is.
  if (NumberArray(sd->FindValueByKeyName("Matrix", false), m, 6))
    CanvasMat = MultiplyXForm(TPDFXForm{m[0], m[1], m[2], m[3], m[4], m[5]}, CanvasMat);
  ParentResources = I.Resources;
  PushState(I);
  FUseInitialState = true;
  FInitialState = I.State;
  // The /BBox clip changes nothing for text: runs are never clipped.
  FActiveForms.push_back(stream);
  RenderObject(stream, ref, nullptr);
  FActiveForms.pop_back();
  PopState(I);
  StopWhenExhausted();
}

// ---------------------------------------------------------------------------
// Marked content

void TPDFRenderer::BeginMarkedContent(TInterpretation& I, std::string_view Tag,
                                      std::string_view Properties) {
  // Each BMC/BDC saves the visibility in force when it opened. Past kMaxMarkedContentDepth only a
  // count is kept, so that every EMC still pairs with its own opening.
  if (I.MarkedContent.size() >= kpl_limits::kMaxMarkedContentDepth)
    ++I.MarkedOverflow;
  else
    I.MarkedContent.push_back(I.Visible);
  // Only an /OC tag with a properties name can change visibility. Properties.substr(1) just drops
  // the slash, with no #xx decoding as NameKey does.
  if (Tag != "/OC" || Properties.empty()) return;
  TPDFDictionary* props = ResourceDict(I.Resources, "Properties");
  if (!props) return;
  TPDFObject* raw = props->FindValueByKeyName(Properties.substr(1), false);
  TPDFIndRef* ref = raw ? raw->AsIndRefObj() : nullptr;
  TPDFObject* target = ref ? ref->Obj() : nullptr;
  TPDFDictionary* oc = target ? target->AsDictionaryObj() : nullptr;
  if (!oc) return;
  const std::string type = NameValue(oc, "Type");
  // An OCMD replaces visibility with its policy result. An OCG is ANDed in, so a shown group never
  // reveals content that an outer section hid.
  if (type == "OCMD") {
    I.Visible = OCVisible(oc, I.Visible);
  } else if (type == "OCG") {
    for (const TKPLOCGState& s : FOCGStateList)
      if (s.OCGObjNum == ref->ObjNum && s.OCGGenNum == ref->GenNum) I.Visible = I.Visible && s.Show;
  }
}

// Overflowed sections are undone first. An EMC with nothing open resets to visible; otherwise the
// visibility saved at the matching opening comes back.
void TPDFRenderer::EndMarkedContent(TInterpretation& I) {
  if (I.MarkedOverflow > 0) {
    --I.MarkedOverflow;
  } else if (I.MarkedContent.empty()) {
    I.Visible = true;
  } else {
    I.Visible = I.MarkedContent.back();
    I.MarkedContent.pop_back();
  }
}

// ---------------------------------------------------------------------------
// gs

void TPDFRenderer::ApplyExtGState(TInterpretation& I, std::string_view Operand) {
  TPDFDictionary* states = ResourceDict(I.Resources, "ExtGState");
  if (!states || Operand.empty()) return;
  TPDFObject* v = states->FindValueByKeyName(Operand.substr(1), true);
  TPDFDictionary* gs = v ? v->AsDictionaryObj() : nullptr;
  if (!gs) return;
  const std::string type = NameValue(gs, "Type");
  // /Type is optional, but when it is present it must be ExtGState.
  if (!type.empty() && type != "ExtGState") return;
  TPDFGraphicsState& S = I.State;

  TPDFObject* fontObj = gs->FindValueByKeyName("Font", true);
  // /Font [ref size] is stored as the text "n g R", which SelectFont's reference parser
  // recognises, so the font is selected by reference rather than through the resources.
  if (TPDFArray* font = fontObj ? fontObj->AsArrayObj() : nullptr; font && font->Count() == 2) {
    TPDFIndRef* ref = font->GetItem(0) ? font->GetItem(0)->AsIndRefObj() : nullptr;
    TPDFObject* sizeObj = font->GetItem(1);
    TPDFNumeric* size = sizeObj ? sizeObj->AsNumericObj() : nullptr;
    if (ref && size) {
      S.TextFont = std::to_string(ref->ObjNum) + " " + std::to_string(ref->GenNum) + " R";
      S.TextSize = size->AsDouble();
      SelectFont(I);
    }
  }
  // A key that is absent or not numeric leaves out unchanged.
  auto number = [&](std::string_view key, double& out) {
    TPDFObject* o = gs->FindValueByKeyName(key, true);
    if (TPDFNumeric* n = o ? o->AsNumericObj() : nullptr) out = n->AsDouble();
  };
  number("LW", S.LineWidth);
  // Cap and join are read as doubles and rounded half to even: 1.5 becomes 2, and 2.5 also becomes
  // 2.
  double cap = S.LineCap, join = S.LineJoin;
  number("LC", cap);
  number("LJ", join);
  S.LineCap = static_cast<std::int32_t>(RoundHalfEvenToInt64(cap));
  S.LineJoin = static_cast<std::int32_t>(RoundHalfEvenToInt64(join));
  number("ML", S.MiterLimit);
  // A name clears the soft-mask flag and a dictionary sets it; any other value leaves the flag
  // unchanged.
  if (TPDFObject* smask = gs->FindValueByKeyName("SMask", true)) {
    if (smask->IsName())
      S.Softmask = false;
    else if (smask->IsDictionary())
      S.Softmask = true;
  }
  // Alpha and blend mode are applied only while Knockout is unset.
  if (!S.Knockout) {
    number("CA", S.StrokeAlpha);
    number("ca", S.FillAlpha);
    const std::string bm = NameValue(gs, "BM");
    // Compatible maps to 0, the same as Normal. A known name takes its index in the table
    // (Multiply is 1), and an unknown name leaves BlendMode unchanged.
    if (bm == "Compatible") S.BlendMode = 0;
    for (std::size_t k = 0; k < std::size(kBlendModes); ++k)
      if (bm == kBlendModes[k]) S.BlendMode = static_cast<std::int32_t>(k);
  }
}

// ---------------------------------------------------------------------------
// Annotations

void TPDFRenderer::RenderAnnotations(TInterpretation& I, bool Highlights) {
  // Highlights selects the pass: highlight annotations are drawn in one pass and all others in the
  // other.
  TPDFObject* annotsObj = FPageDict ? FPageDict->FindValueByKeyName("Annots", true) : nullptr;
  TPDFArray* annots = annotsObj ? annotsObj->AsArrayObj() : nullptr;
  if (!annots || !FPageDict) return;
  TPDFDictionary* pageResources = I.Resources;
  for (std::int32_t k = 0; k < annots->Count(); ++k) {
    TPDFObject* item = annots->GetItem(k);
    TPDFIndRef* ref = item ? item->AsIndRefObj() : nullptr;
    TPDFObject* target = ref ? ref->Obj() : nullptr;
    TPDFDictionary* annot = target ? target->AsDictionaryObj() : nullptr;
    if (!annot) continue;
    if ((NameValue(annot, "Subtype") == "Highlight") != Highlights) continue;
    // The presence of /FT marks a form field, which is governed by the field settings rather than
    // the annotation settings.
    const bool field = annot->FindIndexByKeyName("FT") >= 0;
    if (field ? !FGDIPlusSettings.RenderFormFields : !FGDIPlusSettings.RenderAnnotations) continue;
    if (FGDIPlusSettings.RenderFormFieldsOnly && !field) continue;
    // Bit 2 hides an annotation, bit 32 keeps it off the screen.
    const std::int32_t flags = annot->IntValue("F", 0);
    if (flags & 2 || flags & 32) continue;
    // CanvasMat and the resources are reset around each annotation, so nothing one appearance
    // leaves behind reaches the next.
    CanvasMat = StartMatrix;
    I.Resources = pageResources;
    RenderAnnotation(I, annot);
    CanvasMat = StartMatrix;
  }
  I.Resources = pageResources;
}

void TPDFRenderer::RenderAnnotation(TInterpretation& I, TPDFDictionary* Annot) {
  double rect[4];
  // Rect is normalised so that rect[0..1] is the lower-left corner and rect[2..3] the upper-right.
  if (!NumberArray(Annot->FindValueByKeyName("Rect", false), rect, 4)) return;
  if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
  if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
  TPDFObject* apObj = Annot->FindValueByKeyName("AP", true);
  TPDFDictionary* ap = apObj ? apObj->AsDictionaryObj() : nullptr;
  if (!ap) return;  // Link borders and built-in stamps carry no text
  TPDFObject* raw = ap->FindValueByKeyName("N", false);
  TPDFObject* normal = raw ? raw->Deref() : nullptr;
  // When /N is a dictionary of states, the annotation's /AS name picks the stream. A missing /AS
  // yields an empty key, so no stream is found.
  if (normal && normal->IsDictionary()) {
    // A dictionary of appearance states, indexed by /AS.
    const std::string state = NameValue(Annot, "AS");
    raw = normal->AsDictionaryObj()->FindValueByKeyName(state, false);
    normal = raw ? raw->Deref() : nullptr;
  }
  TPDFIndRef* ref = raw ? raw->AsIndRefObj() : nullptr;
  TPDFStream* stream = normal ? normal->AsStreamObj() : nullptr;
  // The appearance must be an indirect stream that has a dictionary; a direct stream is not drawn.
  if (!ref || !stream || !stream->Dictionary()) return;
  TPDFDictionary* sd = stream->Dictionary();
  double bbox[4];
  if (!NumberArray(sd->FindValueByKeyName("BBox", false), bbox, 4)) return;
  TPDFXForm Ma;
  double m[6];
  if (NumberArray(sd->FindValueByKeyName("Matrix", false), m, 6))
    Ma = TPDFXForm{m[0], m[1], m[2], m[3], m[4], m[5]};
  // The two BBox corners are transformed by Matrix, and their minimum and maximum give the box
  // that is fitted to Rect.
  const TPDFDoublePoint c1 = TransformPoint(Ma, bbox[0], bbox[1]);
  const TPDFDoublePoint c2 = TransformPoint(Ma, bbox[2], bbox[3]);
  const double bx1 = std::min(c1.X, c2.X), bx2 = std::max(c1.X, c2.X);
  const double by1 = std::min(c1.Y, c2.Y), by2 = std::max(c1.Y, c2.Y);
  TPDFXForm A;
  // Take a box of 0 0 100 20 and a Rect of 50 700 250 740: sx = 2, sy = 2, and A is
  // {2,0,0,2,50,700}. A box with no area leaves A at its default.
  if (bx2 - bx1 > 0 && by2 - by1 > 0) {
    const double sx = (rect[2] - rect[0]) / (bx2 - bx1);
    const double sy = (rect[3] - rect[1]) / (by2 - by1);
    A = TPDFXForm{sx, 0, 0, sy, rect[0] - bx1 * sx, rect[1] - by1 * sy};
  }
  if (std::find(FActiveForms.begin(), FActiveForms.end(), stream) != FActiveForms.end()) {
    WarnFormSkipped({}, ref, true);
    return;
  }
  if (FActiveForms.size() >= kpl_limits::kMaxFormNesting) {
    WarnFormSkipped({}, ref, false);
    return;
  }
  if (!BeginFormRun()) StopWhenExhausted();
  PushState(I);
  const TPDFXForm saved = CanvasMat;
  // Form space goes through Matrix, then A into Rect, then the page's canvas matrix; the saved
  // matrix is restored afterwards.
  CanvasMat = MultiplyXForm(MultiplyXForm(Ma, A), CanvasMat);
  ParentResources = I.Resources;
  // FDrawingAnnot is set only while the appearance stream is being interpreted.
  FDrawingAnnot = true;
  FActiveForms.push_back(stream);
  RenderObject(stream, ref, nullptr);
  FActiveForms.pop_back();
  FDrawingAnnot = false;
  CanvasMat = saved;
  PopState(I);
  StopWhenExhausted();
}
