// Fill and stroke colour of the content interpreter: the colour fields of
// the graphics state, the colour operators (cs CS sc scn SC SCN g G rg RG k
// K sh), the colour-space classes behind Separation, DeviceN, Indexed and
// Lab, and the colour record handed to the text funnel with every run.
//
// Ownership: TPDFColorState is a plain value (copied whole by q and Q); its
// pattern pointers borrow store-owned objects. TKPLColorHandler owns the
// colour-space objects it caches for one interpretation of a renderer; they
// own their tint-transform functions and lookup bytes and borrow nothing from
// the object store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CorvidPDFLibraryTextColor.h"

class TPDFObject;
class TPDFDictionary;

struct TPDFCMYKColor {
  double Cyan = 0, Magenta = 0, Yellow = 0, Black = 0;
};

// The PostScript text an EPS destination writes for a colour ("0.5
// setgray", "r g b setrgbcolor", "c m y k setcmykcolor"). The components are
// kept and the text is made when asked for: content streams set colours far
// more often than anything reads this text (text extraction never does).
class TKPLEPSColor {
 public:
  enum class TForm : std::uint8_t { Gray, RGB, CMYK };
  TKPLEPSColor() = default;  // "0 setgray"
  // Gray writes Rgb[0]; CMYK writes Cmyk; RGB writes Rgb.
  TKPLEPSColor(TForm Form, const std::array<double, 3>& Rgb, const TPDFCMYKColor& Cmyk)
      : FForm(Form), FRgb(Rgb), FCmyk(Cmyk) {}
  std::string Text() const;

 private:
  TForm FForm = TForm::Gray;
  std::array<double, 3> FRgb{};
  TPDFCMYKColor FCmyk;
};

// The colour fields of the graphics state, with their initial values.
struct TPDFColorState {
  // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern" (optionally followed
  // by "[" base "]" and/or ":" pattern name), or "Separation", "DeviceN",
  // "Indexed", "Lab" followed by the decimal handle of a cached colour space.
  std::string FillColorSpace = "DeviceGray";
  std::uint32_t FillColor = 0;  // 0x00BBGGRR
  TKPLEPSColor FillColorEPS;
  TPDFCMYKColor FillColorCMYK;
  TPDFObject* FillPattern = nullptr;  // borrowed
  std::string AlternateFillCS;
  std::string StrokeColorSpace = "DeviceGray";
  std::uint32_t StrokeColor = 0;
  TKPLEPSColor StrokeColorEPS;
  TPDFObject* StrokePattern = nullptr;  // borrowed
};

// The interpreter's operand stack as the colour operators see it; operands
// are popped from the top (last pushed first).
class TKPLOperandSource {
 public:
  virtual ~TKPLOperandSource() = default;
  // The top operand read as a number; 0 when the stack is empty.
  virtual double PopNumber() = 0;
  // The top operand's raw token text (names keep their "/"); empty when the
  // stack is empty.
  virtual std::string PopOperand() = 0;
};

// An RGB colour with channels 0 ... 1.
using TKPLRGB = std::array<double, 3>;

// A loaded colour space. Components are given in operand order (the order
// they are written in the content stream).
class TKPLColorSpace {
 public:
  virtual ~TKPLColorSpace() = default;

  // The family name: "DeviceGray", "DeviceRGB", "DeviceCMYK", "Lab",
  // "Indexed", "Separation", "DeviceN" or "Pattern".
  virtual std::string Family() const = 0;
  virtual std::size_t ComponentCount() const = 0;
  // The colour of the components (missing ones read as 0), channels clamped
  // to 0 ... 1. False when the conversion fails (a tint transform that
  // cannot be evaluated); Out is then unspecified.
  virtual bool ToRGB(std::span<const double> Comps, TKPLRGB& Out) const = 0;
  // The family of a Separation's or DeviceN's alternate space, an Indexed
  // space's base; empty for the others.
  virtual std::string AlternateFamily() const { return {}; }
  // The colour in the alternate space when that is DeviceCMYK (Separation
  // and DeviceN); false otherwise.
  virtual bool ToCMYK(std::span<const double> /*Comps*/, TPDFCMYKColor& /*Out*/) const {
    return false;
  }

  // Loads any colour-space object: a name (DeviceGray, DeviceRGB,
  // DeviceCMYK, Pattern and the abbreviations G, RGB, CMYK, I) or an array
  // (CalGray, CalRGB, Lab, ICCBased, Indexed, Separation, DeviceN, Pattern),
  // references followed. nullptr for a damaged or unknown space, a space
  // that refers to itself, nesting deeper than kMaxColorSpaceNesting, or an
  // Indexed space based on Indexed or Pattern.
  static std::unique_ptr<TKPLColorSpace> Load(TPDFObject* Obj);
};

// CMYK to RGB by the multilinear form between 16 corner colours of the CMYK
// cube; channels clamped to 0 ... 1.
TKPLRGB CMYKToRGB(const TPDFCMYKColor& Color);

// The colour operators of one renderer. Owns the colour spaces met by cs and
// CS during the renderer's interpretation; handles are 0x58000000 plus the
// cache index, and the same PDF object always gets the same handle.
class TKPLColorHandler {
 public:
  static constexpr std::uint32_t kHandleBase = 0x58000000;

  // Runs one of cs CS sc scn SC SCN g G rg RG k K sh on State, taking its
  // operands from Ops; Resources (may be nullptr) resolves colour-space,
  // pattern and shading names. While UncolouredGlyph is set the operands are
  // popped and nothing changes. False for any other operator (nothing is
  // popped then).
  bool Execute(std::string_view Op, TKPLOperandSource& Ops, TPDFColorState& State,
               TPDFDictionary* Resources, bool UncolouredGlyph);

  // The family text cs gives for the name Operand ("/CS0") under Resources;
  // Separation, DeviceN, Indexed and Lab spaces are loaded and cached.
  std::string ResolveColorSpace(std::string_view Operand, TPDFDictionary* Resources);

  // The cached colour space behind a family text such as "Separation1476395008";
  // nullptr when the text has no handle or the handle leads nowhere.
  const TKPLColorSpace* FindColorSpace(std::string_view Family) const;

  std::size_t CachedCount() const { return FSpaces.size(); }

 private:
  // Index of the cached space loaded from Obj; -1 when it failed to load.
  int CacheSpace(TPDFObject* Obj);
  void SetColor(TKPLOperandSource& Ops, TPDFColorState& State, TPDFDictionary* Resources, bool Fill,
                bool Change);

  std::vector<std::unique_ptr<TKPLColorSpace>> FSpaces;
  std::unordered_map<const TPDFObject*, int> FIndexOf;
};

// The colour record of a text run shown with State's fill colour: CMYK text
// ("CCMMYYKK") when OutputCMYK is set and the fill or its alternate space is
// DeviceCMYK, else "#RRGGBB".
TPDFTextColor MakeTextColor(const TPDFColorState& State, bool OutputCMYK);
// The same into Out, reusing its storage (the renderer makes one per run).
void MakeTextColor(const TPDFColorState& State, bool OutputCMYK, TPDFTextColor& Out);
