/*
 * Builds colour spaces from file objects and turns a content stream's colour operators into the
 * packed RGB, CMYK and EPS colour state. TSpaceLoader turns a name or array into a tree of TSpace
 * subclasses, each of which converts its components to RGB. TKPLColorHandler caches loaded spaces
 * and names each one in the state's colour-space string as its family followed by a handle number,
 * which FindColorSpace maps back to the space. Execute sets the family first and then calls
 * SetColor, which pops the operands in reverse and writes the fill or stroke half of the state.
 * MakeTextColor reads that state into a hex string and a channel list.
 */
#include "content/CorvidPDFLibraryColor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "CorvidPDFLibraryCommon.h"
#include "content/CorvidPDFLibraryFunction.h"
#include "reading/CorvidPDFLibraryStructure.h"

using namespace kpl_limits;

namespace {

using kpl_function_objects::Resolve;

// The bytes of a name object (references followed), else empty.
std::string NameOf(TPDFObject* Obj) {
  TPDFObject* o = Resolve(Obj);
  return o && o->IsName() ? o->AsNameObj()->Name() : std::string();
}

TPDFObject* ArrayItem(TPDFArray* Array, std::int32_t Index) {
  return Resolve(Array->GetItem(Index));
}

bool Numbers(TPDFObject* Obj, std::vector<double>& Out) {
  return kpl_function_objects::NumberArray(Obj, Out);
}

// Clamps into [0, 1]. The negated test sends NaN to 0 because every comparison with NaN is false:
// Clamp01(NaN) is 0 and Clamp01(1.7) is 1.
double Clamp01(double v) {
  if (!(v >= 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}

// Component i, or 0 when the operator gave fewer components or a non-finite one. Two numbers for
// an RGB space read the missing blue as 0.
double Comp(std::span<const double> Comps, std::size_t i) {
  return i < Comps.size() && std::isfinite(Comps[i]) ? Comps[i] : 0;
}

// Adding and taking away 2^52 rounds a double in [0, 2^52) to the nearest
// integer, halves to even (the default rounding mode), exactly as
// RoundHalfEvenToInt64 does there, without its library call: a LuaTeX page
// can hold millions of colour operators, each packing three channels.
constexpr double kRoundingShift = 4503599627370496.0;  // 2^52

// Maps a channel to a byte from 0 to 255. For example 0.5 gives 127.5, which the shift rounds to
// the even 128. x is never negative here, so the trick's range holds.
std::uint32_t Channel(double v) {
  const double x = Clamp01(v) * 255;  // in [0, 255]
  return static_cast<std::uint32_t>((x + kRoundingShift) - kRoundingShift);
}

// Red goes in the low byte, green in the next, blue in the third: (1, 0.5, 0) gives 255 + 128 *
// 256 = 33023.
std::uint32_t Pack(const TKPLRGB& c) {
  return Channel(c[0]) + Channel(c[1]) * 256 + Channel(c[2]) * 65536;
}

// ---------------------------------------------------------------------------
// The colour-space classes. TSpace adds what an Indexed space needs from its
// base: the range its lookup bytes map onto.
class TSpace : public TKPLColorSpace {
 public:
  // The range that TIndexedSpace scales each lookup byte onto. Device spaces keep the default 0 to
  // 1.
  virtual std::pair<double, double> ComponentRange(std::size_t) const { return {0, 1}; }
};

class TGraySpace : public TSpace {
 public:
  std::string Family() const override { return "DeviceGray"; }
  std::size_t ComponentCount() const override { return 1; }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    double g = Clamp01(Comp(c, 0));
    Out = {g, g, g};
    return true;
  }
};

class TRGBSpace : public TSpace {
 public:
  std::string Family() const override { return "DeviceRGB"; }
  std::size_t ComponentCount() const override { return 3; }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    Out = {Clamp01(Comp(c, 0)), Clamp01(Comp(c, 1)), Clamp01(Comp(c, 2))};
    return true;
  }
};

class TCMYKSpace : public TSpace {
 public:
  std::string Family() const override { return "DeviceCMYK"; }
  std::size_t ComponentCount() const override { return 4; }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    // The components are not clamped here; CMYKToRGB clamps only its three results.
    Out = CMYKToRGB({Comp(c, 0), Comp(c, 1), Comp(c, 2), Comp(c, 3)});
    return true;
  }
};

// CIE L*a*b* relative to the space's white point, converted to sRGB (D65)
// through XYZ with a Bradford adaptation of the white point.
class TLabSpace : public TSpace {
 public:
  // Lab() replaces this only with three positive numbers from /WhitePoint.
  std::array<double, 3> White = {0.9642, 1.0, 0.8249};  // D50
  // Minimum and maximum of a* and then b*. Lab() takes /Range only when each minimum is at most
  // its maximum, which the std::clamp calls in ToRGB require.
  std::array<double, 4> Range = {-100, 100, -100, 100};

  std::string Family() const override { return "Lab"; }
  std::size_t ComponentCount() const override { return 3; }
  // L* is fixed at 0 to 100. i = 1 reads Range[0..1] (a*), and i = 2 reads Range[2..3] (b*).
  std::pair<double, double> ComponentRange(std::size_t i) const override {
    if (i == 0) return {0, 100};
    return {Range[2 * (i - 1)], Range[2 * (i - 1) + 1]};
  }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    double L = std::clamp(Comp(c, 0), 0.0, 100.0);
    double a = std::clamp(Comp(c, 1), Range[0], Range[1]);
    double b = std::clamp(Comp(c, 2), Range[2], Range[3]);
    // Inverse of the L*a*b* companding: cubes t above 6/29 and follows the linear segment below
    // it. With L = 100 and a = b = 0, fy is 1, g gives 1 and XYZ equals the white point.
    auto g = [](double t) {
      constexpr double d = 6.0 / 29.0;
      return t >= d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
    };
    double fy = (L + 16) / 116;
    std::array<double, 3> xyz = {White[0] * g(fy + a / 500), White[1] * g(fy),
                                 White[2] * g(fy - b / 200)};
    // XYZ is relative to White; Adapt moves it to D65 before the sRGB matrix is applied.
    xyz = Adapt(xyz);
    static constexpr double kToSRGB[3][3] = {
        {3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
    for (int i = 0; i < 3; ++i) {
      double v = kToSRGB[i][0] * xyz[0] + kToSRGB[i][1] * xyz[1] + kToSRGB[i][2] * xyz[2];
      // sRGB transfer curve, linear at or below 0.0031308 (negatives included) and a 1/2.4 power
      // above it. Clamping makes out-of-gamut colours saturate.
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      Out[static_cast<std::size_t>(i)] = Clamp01(v);
    }
    return true;
  }

 private:
  std::array<double, 3> Adapt(const std::array<double, 3>& xyz) const {
    static constexpr double kM[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static constexpr double kMInv[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                           {0.4323053, 0.5183603, 0.0492912},
                                           {-0.0085287, 0.0400428, 0.9684867}};
    static constexpr std::array<double, 3> kD65 = {0.9505, 1.0, 1.0890};
    auto mul = [](const double m[3][3], const std::array<double, 3>& v) {
      std::array<double, 3> r{};
      for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
      return r;
    };
    // Each cone response is scaled by the ratio of the D65 response to the source white's response
    // and then mapped back to XYZ.
    std::array<double, 3> src = mul(kM, White), dst = mul(kM, kD65), cone = mul(kM, xyz);
    for (int i = 0; i < 3; ++i) {
      // A zero cone response of the white would divide by zero, so the colour is returned
      // unadapted.
      if (src[i] == 0) return xyz;
      cone[i] *= dst[i] / src[i];
    }
    return mul(kMInv, cone);
  }
};

class TIndexedSpace : public TSpace {
 public:
  std::unique_ptr<TSpace> Base;
  // Largest index, rounded and clamped by Indexed() to 0..kMaxIndexedHival.
  int Hival = 0;
  std::string Lookup;  // (Hival + 1) * base components bytes

  std::string Family() const override { return "Indexed"; }
  std::size_t ComponentCount() const override { return 1; }
  std::string AlternateFamily() const override { return Base->Family(); }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    // The index is clamped to 0..Hival and rounded half to even, so 2.5 reads entry 2 and -3 reads
    // entry 0. Indexed() sizes Lookup to (Hival + 1) * n, so the largest position used, Hival * n
    // + n - 1, is in range for at().
    double index = std::clamp(Comp(c, 0), 0.0, static_cast<double>(Hival));
    std::size_t i = static_cast<std::size_t>(RoundHalfEvenToInt64(index));
    std::size_t n = Base->ComponentCount();
    // Indexed() refuses bases with more than kMaxFunctionOutputs components, so n fits this
    // buffer.
    std::array<double, kMaxFunctionOutputs> comps{};
    for (std::size_t k = 0; k < n; ++k) {
      auto [lo, hi] = Base->ComponentRange(k);
      // Each byte scales into the base's range: in a Lab a* range of -100 to 100, byte 255 gives
      // 100 and byte 0 gives -100.
      comps[k] = lo + (hi - lo) * static_cast<unsigned char>(Lookup.at(i * n + k)) / 255.0;
    }
    return Base->ToRGB(std::span<const double>(comps.data(), n), Out);
  }
};

// Separation (one colorant) and DeviceN: a tint transform onto an alternate
// space.
class TTintSpace : public TSpace {
 public:
  bool IsSeparation = true;
  std::size_t Colorants = 1;
  std::unique_ptr<TSpace> Alternate;
  std::unique_ptr<TKPLFunction> TintTransform;

  std::string Family() const override { return IsSeparation ? "Separation" : "DeviceN"; }
  std::size_t ComponentCount() const override { return Colorants; }
  std::string AlternateFamily() const override { return Alternate->Family(); }
  bool ToRGB(std::span<const double> c, TKPLRGB& Out) const override {
    std::vector<double> alt;
    // If the tint function fails, ToRGB returns false and SetColor keeps the previous colour.
    if (!Transform(c, alt)) return false;
    return Alternate->ToRGB(alt, Out);
  }
  // Only a DeviceCMYK alternate yields CMYK. Its four outputs are clamped, and missing outputs
  // read as 0.
  bool ToCMYK(std::span<const double> c, TPDFCMYKColor& Out) const override {
    std::vector<double> alt;
    if (Alternate->Family() != "DeviceCMYK" || !Transform(c, alt)) return false;
    Out = {Clamp01(Comp(alt, 0)), Clamp01(Comp(alt, 1)), Clamp01(Comp(alt, 2)),
           Clamp01(Comp(alt, 3))};
    return true;
  }

 private:
  bool Transform(std::span<const double> c, std::vector<double>& Out) const {
    std::array<double, kMaxFunctionInputs> in{};
    // Inputs are clamped to 0 to 1. Tint() has ensured that Colorants fits kMaxFunctionInputs and
    // equals the function's input count.
    for (std::size_t i = 0; i < Colorants; ++i) in[i] = Clamp01(Comp(c, i));
    return TintTransform->Evaluate(std::span<const double>(in.data(), Colorants), Out);
  }
};

class TPatternSpace : public TSpace {
 public:
  std::unique_ptr<TSpace> Base;  // may be empty
  std::string Family() const override { return "Pattern"; }
  std::size_t ComponentCount() const override { return Base ? Base->ComponentCount() : 0; }
  // A pattern has no colour of its own to convert, so there is no RGB result.
  bool ToRGB(std::span<const double>, TKPLRGB&) const override { return false; }
};

// These families may not serve as a Pattern base, an ICC alternate or a tint alternate.
bool IsSpecial(const TSpace& s) {
  std::string f = s.Family();
  return f == "Pattern" || f == "Indexed" || f == "Separation" || f == "DeviceN";
}

// Loads colour-space trees; the open set catches a space that contains
// itself through references.
class TSpaceLoader {
 public:
  // Depth starts at 1 from TKPLColorSpace::Load and grows by one per nested space, so anything
  // nested beyond kMaxColorSpaceNesting yields nullptr.
  std::unique_ptr<TSpace> Load(TPDFObject* Obj, int Depth) {
    if (Depth > kMaxColorSpaceNesting) return nullptr;
    TPDFObject* o = Resolve(Obj);
    if (!o) return nullptr;
    if (o->IsName()) return FromName(o->AsNameObj()->Name());
    // Only arrays can refer back to themselves. An array met again while it is still being loaded
    // is refused, so an Indexed array whose base is that same array yields nullptr rather than
    // recursing.
    if (!o->IsArray() || !FOpen.insert(o).second) return nullptr;
    std::unique_ptr<TSpace> s = FromArray(o->AsArrayObj(), Depth);
    // Erasing on the way out lets a later, non-nested use of the same object load normally.
    FOpen.erase(o);
    return s;
  }

 private:
  static std::unique_ptr<TSpace> FromName(const std::string& n) {
    // Cal spaces fall back to their device counterparts, and the abbreviations G, RGB and CMYK are
    // accepted. Any other name yields nullptr.
    if (n == "DeviceGray" || n == "G" || n == "CalGray") return std::make_unique<TGraySpace>();
    if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB") return std::make_unique<TRGBSpace>();
    if (n == "DeviceCMYK" || n == "CMYK" || n == "CalCMYK") return std::make_unique<TCMYKSpace>();
    if (n == "Pattern") return std::make_unique<TPatternSpace>();
    return nullptr;
  }

  std::unique_ptr<TSpace> FromArray(TPDFArray* a, int Depth) {
    const std::string family = NameOf(a->GetItem(0));
    // Cal families ignore their parameters, and so does a one-item array such as [/DeviceRGB]. A
    // one-item [/Lab] yields nullptr through FromName, while [/Pattern] alone goes on to build a
    // Pattern space without a base.
    if (family == "CalGray" || family == "CalRGB" || family == "CalCMYK" ||
        (a->Count() == 1 && family != "Pattern"))
      return FromName(family);
    if (family == "Lab") return Lab(ArrayItem(a, 1));
    if (family == "ICCBased") return ICCBased(ArrayItem(a, 1), Depth);
    if (family == "Indexed" || family == "I") return Indexed(a, Depth);
    if (family == "Separation" || family == "DeviceN")
      return Tint(a, Depth, family == "Separation");
    if (family == "Pattern") {
      auto p = std::make_unique<TPatternSpace>();
      if (a->Count() > 1) {
        p->Base = Load(a->GetItem(1), Depth + 1);
        // An uncoloured pattern's base must load and must be a plain space.
        if (!p->Base || IsSpecial(*p->Base)) return nullptr;
      }
      return p;
    }
    return nullptr;
  }

  static std::unique_ptr<TSpace> Lab(TPDFObject* Params) {
    auto s = std::make_unique<TLabSpace>();
    // The parameters may be a dictionary or a stream's dictionary; without one the space is
    // refused.
    TPDFDictionary* d = Params ? Params->DictOrStreamDict() : nullptr;
    if (!d) return nullptr;
    std::vector<double> v;
    if (Numbers(d->FindValueByKeyName("WhitePoint", false), v) && v.size() == 3 && v[0] > 0 &&
        v[1] > 0 && v[2] > 0)
      s->White = {v[0], v[1], v[2]};
    if (Numbers(d->FindValueByKeyName("Range", false), v) && v.size() == 4 && v[0] <= v[1] &&
        v[2] <= v[3])
      s->Range = {v[0], v[1], v[2], v[3]};
    return s;
  }

  // An ICC profile is not interpreted: its /Alternate space stands in, or
  // the device space of its component count.
  std::unique_ptr<TSpace> ICCBased(TPDFObject* Profile, int Depth) {
    TPDFDictionary* d = Profile ? Profile->DictOrStreamDict() : nullptr;
    if (!d) return nullptr;
    // N defaults to 0. That accepts an alternate of any component count but has no device
    // fallback.
    std::int32_t n = d->IntValue("N", 0);
    if (TPDFObject* alt = d->FindValueByKeyName("Alternate", false)) {
      std::unique_ptr<TSpace> s = Load(alt, Depth + 1);
      // The alternate is taken only if it is not special and its component count matches N (when N
      // is given). Otherwise N picks a device space.
      if (s && !IsSpecial(*s) && (n == 0 || s->ComponentCount() == static_cast<std::size_t>(n)))
        return s;
    }
    switch (n) {
      case 1:
        return std::make_unique<TGraySpace>();
      case 3:
        return std::make_unique<TRGBSpace>();
      case 4:
        return std::make_unique<TCMYKSpace>();
      default:
        return nullptr;
    }
  }

  std::unique_ptr<TSpace> Indexed(TPDFArray* a, int Depth) {
    auto s = std::make_unique<TIndexedSpace>();
    s->Base = Load(a->GetItem(1), Depth + 1);
    // The file format forbids Indexed and Pattern bases; refusing them also
    // ends chains of Indexed spaces at once.
    if (!s->Base || s->Base->Family() == "Indexed" || s->Base->Family() == "Pattern" ||
        s->Base->ComponentCount() == 0 || s->Base->ComponentCount() > kMaxFunctionOutputs)
      return nullptr;
    // Hival is rounded half to even and clamped to 0..kMaxIndexedHival: -4 gives 0 and 2.5 gives
    // 2.
    TPDFObject* hival = ArrayItem(a, 2);
    if (!hival || !hival->IsNumeric()) return nullptr;
    s->Hival = static_cast<int>(std::clamp<std::int64_t>(
        RoundHalfEvenToInt64(hival->AsNumericObj()->AsDouble()), 0, kMaxIndexedHival));
    // The table may be a string or a stream's decoded bytes; any other type refuses the space. The
    // resize that follows also cuts a longer table to exactly (Hival + 1) times the base component
    // count.
    TPDFObject* lookup = ArrayItem(a, 3);
    if (lookup && lookup->IsString())
      s->Lookup = lookup->AsStringObj()->AsString();
    else if (lookup && lookup->IsStream())
      s->Lookup = lookup->AsStreamObj()->GetDecodedStream();
    else
      return nullptr;
    // A short table reads as zero bytes.
    s->Lookup.resize(static_cast<std::size_t>(s->Hival + 1) * s->Base->ComponentCount(), '\0');
    return s;
  }

  std::unique_ptr<TSpace> Tint(TPDFArray* a, int Depth, bool Separation) {
    auto s = std::make_unique<TTintSpace>();
    s->IsSeparation = Separation;
    if (Separation) {
      s->Colorants = 1;
    } else {
      TPDFObject* names = ArrayItem(a, 1);
      if (!names || !names->IsArray()) return nullptr;
      // DeviceN's colorant count is the length of its names array, from 1 to kMaxFunctionInputs.
      std::int32_t n = names->AsArrayObj()->Count();
      if (n < 1 || static_cast<std::size_t>(n) > kMaxFunctionInputs) return nullptr;
      s->Colorants = static_cast<std::size_t>(n);
    }
    s->Alternate = Load(a->GetItem(2), Depth + 1);
    // Alternates are device or CIE-based spaces only.
    if (!s->Alternate || IsSpecial(*s->Alternate)) return nullptr;
    s->TintTransform = TKPLFunction::Load(a->GetItem(3));
    // The function must take one input per colorant. Its output count is not checked, so missing
    // alternate components read as 0 through Comp.
    if (!s->TintTransform || s->TintTransform->InputCount() != s->Colorants) return nullptr;
    return s;
  }

  // Resolved arrays on the current loading path.
  std::unordered_set<const TPDFObject*> FOpen;
};

// Shortest round-trip form from to_chars, so 0.5 gives "0.5" and 1.0 gives "1". A failure writes
// "0".
std::string FormatNumber(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

constexpr std::string_view kDeviceGray = "DeviceGray";
constexpr std::string_view kDeviceRGB = "DeviceRGB";
constexpr std::string_view kDeviceCMYK = "DeviceCMYK";

// The form of the EPS text for a colour of the family.
TKPLEPSColor::TForm EPSForm(std::string_view Family) {
  // Every other family gets RGB text, including the handle-numbered Separation, Indexed and Lab
  // names.
  if (Family == "DeviceGray") return TKPLEPSColor::TForm::Gray;
  if (Family == "DeviceCMYK") return TKPLEPSColor::TForm::CMYK;
  return TKPLEPSColor::TForm::RGB;
}

// The resource sub-dictionary Kind (/ColorSpace, /Pattern, /Shading) entry
// Name, references followed; nullptr when absent.
TPDFObject* ResourceEntry(TPDFDictionary* Resources, std::string_view Kind, std::string_view Name) {
  if (!Resources) return nullptr;
  TPDFObject* sub = Resolve(Resources->FindValueByKeyName(Kind, false));
  TPDFDictionary* d = sub ? sub->AsDictionaryObj() : nullptr;
  if (!d) return nullptr;
  return Resolve(d->FindValueByKeyName(Name, false));
}

// Operands may carry a name's leading slash, so "/CS0" and "CS0" look up the same key.
std::string_view WithoutSlash(std::string_view Name) {
  if (!Name.empty() && Name.front() == '/') Name.remove_prefix(1);
  return Name;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Coefficients of R, G and B over the monomials of c, m, y, k, in the
// order 1, c, m, y, k, cm, cy, ck, my, mk, yk, cmy, cmk, cyk, myk, cmyk.
constexpr double kCMYKPolynomial[16][3] = {
    {1, 1, 1},
    {-1, -0.3216, -0.0627},
    {-0.0745, -1, -0.451},
    {0, -0.051, -1},
    {-0.8627, -0.8784, -0.8745},
    {0.2549, 0.5138, 0.0862},
    {0, 0.0236, 0.5176},
    {0.8627, 0.2588, 0.0784},
    {0.0039, 0.1608, 0.451},
    {0.0784, 0.8784, 0.3255},
    {-0.0275, 0.0314, 0.8745},
    {0.0275, -0.1137, -0.3176},
    {-0.2588, -0.451, -0.0941},
    {0.0275, 0.0117, -0.5333},
    {0.0157, -0.1412, -0.3255},
    {-0.0471, 0.0784, 0.3255},
};

}  // namespace

// ---------------------------------------------------------------------------
std::unique_ptr<TKPLColorSpace> TKPLColorSpace::Load(TPDFObject* Obj) {
  // A fresh loader per call, so the open set starts empty and depth counts from 1.
  TSpaceLoader loader;
  return loader.Load(Obj, 1);
}

// Evaluates, for each channel, a polynomial in c, m, y and k over the sixteen monomials, then
// clamps the result. All zeros give the constant row (1, 1, 1). c = 1 alone gives red 0, green
// 0.6784 and blue 0.9373. The inputs themselves are not clamped.
TKPLRGB CMYKToRGB(const TPDFCMYKColor& Color) {
  const double c = Color.Cyan, m = Color.Magenta, y = Color.Yellow, k = Color.Black;
  const double monomials[16] = {
      1,     c,     m,     y,         k,         c * m,     c * y,     c * k,
      m * y, m * k, y * k, c * m * y, c * m * k, c * y * k, m * y * k, c * m * y * k};
  TKPLRGB rgb{};
  for (std::size_t ch = 0; ch < 3; ++ch) {
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += kCMYKPolynomial[i][ch] * monomials[i];
    rgb[ch] = Clamp01(sum);
  }
  return rgb;
}

std::string TKPLColorHandler::ResolveColorSpace(std::string_view Operand,
                                                TPDFDictionary* Resources) {
  // Device names and Pattern pass through unchanged. Any other name is looked up in /ColorSpace,
  // and a missing or unusable entry falls back to DeviceRGB.
  const std::string_view name = WithoutSlash(Operand);
  if (name == "DeviceRGB" || name == "DeviceGray" || name == "DeviceCMYK" || name == "Pattern")
    return std::string(name);
  TPDFObject* value = ResourceEntry(Resources, "ColorSpace", name);
  if (!value) return "DeviceRGB";
  if (value->IsName()) {
    const std::string& n = value->AsNameObj()->Name();
    if (n == "DeviceRGB" || n == "DeviceGray" || n == "DeviceCMYK" || n == "Pattern") return n;
    return "DeviceRGB";
  }
  TPDFArray* a = value->AsArrayObj();
  if (!a) return "DeviceRGB";
  const std::string family = NameOf(a->GetItem(0));
  // ICC spaces become a device family name without being loaded: the alternate if it is a device
  // name, otherwise one chosen by N.
  if (family == "ICCBased") {
    TPDFObject* profile = ArrayItem(a, 1);
    TPDFDictionary* d = profile ? profile->DictOrStreamDict() : nullptr;
    if (!d) return "DeviceRGB";
    const std::string alt = NameOf(d->FindValueByKeyName("Alternate", false));
    if (alt == "DeviceRGB" || alt == "DeviceGray" || alt == "DeviceCMYK") return alt;
    switch (d->IntValue("N", 0)) {
      case 1:
        return "DeviceGray";
      case 3:
        return "DeviceRGB";
      case 4:
        return "DeviceCMYK";
      default:
        return "DeviceRGB";
    }
  }
  if (family == "Separation" || family == "DeviceN" || family == "Indexed" || family == "I" ||
      family == "Lab") {
    // These families need conversion, so the array is loaded and cached. The returned name is the
    // family followed by the index plus kHandleBase; the third cached space, for example, gets its
    // family name followed by kHandleBase + 2.
    int index = CacheSpace(a);
    // A space that fails to load keeps its bare family name: the colour
    // operators that follow find no handle and change nothing.
    if (index < 0) return family == "I" ? "Indexed" : family;
    return FSpaces[static_cast<std::size_t>(index)]->Family() +
           std::to_string(kHandleBase + static_cast<std::uint32_t>(index));
  }
  if (family == "CalGray") return "DeviceGray";
  if (family == "Pattern") {
    const std::string base = NameOf(a->GetItem(1));
    // A named base gives "Pattern[Base]". SetColor and scn look only at the "Pattern" prefix and
    // at whatever follows a colon.
    return base.empty() ? "Pattern" : "Pattern[" + base + "]";
  }
  return "DeviceRGB";
}

int TKPLColorHandler::CacheSpace(TPDFObject* Obj) {
  // The cache is keyed by the array object itself, so each distinct array is loaded once.
  auto it = FIndexOf.find(Obj);
  if (it != FIndexOf.end()) return it->second;
  std::unique_ptr<TKPLColorSpace> s = TKPLColorSpace::Load(Obj);
  int index = -1;
  if (s) {
    index = static_cast<int>(FSpaces.size());
    FSpaces.push_back(std::move(s));
  }
  // Failures are remembered too, so a damaged space is not loaded again at
  // every cs.
  FIndexOf.emplace(Obj, index);
  return index;
}

const TKPLColorSpace* TKPLColorHandler::FindColorSpace(std::string_view Family) const {
  // Splits a name such as "Indexed" plus digits at its first digit and parses the rest as the
  // handle. A name with no digits, a leading digit, trailing characters or a handle below
  // kHandleBase gives nullptr.
  std::size_t digits = Family.find_first_of("0123456789");
  if (digits == std::string_view::npos || digits == 0) return nullptr;
  std::uint64_t handle = 0;
  const char* last = Family.data() + Family.size();
  auto [p, ec] = std::from_chars(Family.data() + digits, last, handle);
  if (ec != std::errc() || p != last || handle < kHandleBase) return nullptr;
  std::uint64_t index = handle - kHandleBase;
  if (index >= FSpaces.size()) return nullptr;
  const TKPLColorSpace* s = FSpaces[static_cast<std::size_t>(index)].get();
  // The stored space's family must equal the prefix, so a handle read with the wrong family name
  // finds nothing.
  return s->Family() == Family.substr(0, digits) ? s : nullptr;
}

std::string TKPLEPSColor::Text() const {
  switch (FForm) {
    case TForm::Gray:
      // Gray text writes the red channel. The gray branch of SetColor sets all three channels to
      // the same gray.
      return FormatNumber(FRgb[0]) + " setgray";
    case TForm::CMYK:
      return FormatNumber(FCmyk.Cyan) + " " + FormatNumber(FCmyk.Magenta) + " " +
             FormatNumber(FCmyk.Yellow) + " " + FormatNumber(FCmyk.Black) + " setcmykcolor";
    case TForm::RGB:
      break;
  }
  return FormatNumber(FRgb[0]) + " " + FormatNumber(FRgb[1]) + " " + FormatNumber(FRgb[2]) +
         " setrgbcolor";
}

void TKPLColorHandler::SetColor(TKPLOperandSource& Ops, TPDFColorState& State,
                                TPDFDictionary* Resources, bool Fill, bool Change) {
  // These references pick the fill or stroke half of the state once, so the branches below write
  // only that half.
  const std::string& family = Fill ? State.FillColorSpace : State.StrokeColorSpace;
  std::uint32_t& color = Fill ? State.FillColor : State.StrokeColor;
  TPDFObject*& pattern = Fill ? State.FillPattern : State.StrokePattern;
  TKPLEPSColor& eps = Fill ? State.FillColorEPS : State.StrokeColorEPS;

  // The device families are tested first and by length and bytes: a
  // LuaTeX page can draw a form with 200,000 rg/RG pairs many times over.
  const std::string_view spaceName = family;
  // Every colour change made here clears the pattern and, for the fill, the Separation alternate
  // family, then records the packed and EPS colour.
  auto set = [&](const TKPLRGB& rgb, const TPDFCMYKColor& cmyk, std::uint32_t packed,
                 TKPLEPSColor::TForm form) {
    pattern = nullptr;
    if (Fill) State.AlternateFillCS.clear();
    color = packed;
    eps = TKPLEPSColor(form, rgb, cmyk);
  };

  if (spaceName == kDeviceRGB) {
    // Operands are popped in reverse stream order, so blue comes first. They are popped even when
    // Change is false, which keeps the operand stack in step.
    double b = Ops.PopNumber(), g = Ops.PopNumber(), r = Ops.PopNumber();
    if (!Change) return;
    TKPLRGB rgb = {Clamp01(r), Clamp01(g), Clamp01(b)};
    set(rgb, {}, Pack(rgb), TKPLEPSColor::TForm::RGB);
  } else if (spaceName == kDeviceGray) {
    // Out-of-range grays are clamped like the other families: unclamped,
    // 1.2 would pack 306 x 65793 and spill into the neighbouring channels.
    double g = Clamp01(Ops.PopNumber());
    // In the packing below, 65793 is 1 + 256 + 65536, so one byte fills all three channels: gray
    // 0.5 gives 128 * 65793 = 8421504, which is 0x808080.
    if (!Change) return;
    set({g, g, g}, {}, Channel(g) * 65793, TKPLEPSColor::TForm::Gray);
  } else if (spaceName == kDeviceCMYK) {
    TPDFCMYKColor cmyk;
    // Black is popped first because it comes last in the stream.
    cmyk.Black = Ops.PopNumber();
    cmyk.Yellow = Ops.PopNumber();
    cmyk.Magenta = Ops.PopNumber();
    cmyk.Cyan = Ops.PopNumber();
    if (!Change) return;
    TKPLRGB rgb = CMYKToRGB(cmyk);
    set(rgb, cmyk, Pack(rgb), TKPLEPSColor::TForm::CMYK);
    // Only the fill keeps its CMYK source; MakeTextColor writes it when CMYK text is asked for.
    if (Fill) State.FillColorCMYK = cmyk;
  } else if (StartsWith(family, "Pattern")) {
    if (!Change) return;
    // The pattern name follows a colon, as scn and sh write it. With no colon the name is empty
    // and nothing is looked up.
    std::size_t colon = family.find(':');
    std::string name = colon == std::string::npos ? std::string() : family.substr(colon + 1);
    TPDFObject* found = name.empty() ? nullptr : ResourceEntry(Resources, "Pattern", name);
    // A name not found under /Pattern is tried under /Shading, where the names given to sh live.
    if (!found && !name.empty()) found = ResourceEntry(Resources, "Shading", name);
    if (Fill) State.AlternateFillCS.clear();
    if (found) {
      pattern = found;
    } else {
      pattern = nullptr;
      // An unknown pattern leaves no pattern set and the packed colour at 0xFFFFFF.
      color = 0xFFFFFF;
    }
  } else if (StartsWith(family, "Separation") || StartsWith(family, "DeviceN") ||
             StartsWith(family, "Indexed") || StartsWith(family, "Lab")) {
    // Only the loaded space knows how many operands to take, so an unknown handle pops nothing.
    const TKPLColorSpace* space = FindColorSpace(family);
    if (!space) return;  // nothing is known to pop
    std::array<double, kMaxFunctionInputs> comps{};
    // The component count is capped at the buffer size. Popping from the back leaves comps[0]
    // holding the first operand.
    const std::size_t n = std::min(space->ComponentCount(), comps.size());
    for (std::size_t i = n; i-- > 0;) comps[i] = Ops.PopNumber();
    if (!Change) return;
    std::span<const double> c(comps.data(), n);
    TKPLRGB rgb;
    // A failed conversion leaves the colour and the pattern as they were, even though the operands
    // are already popped.
    if (!space->ToRGB(c, rgb)) return;
    set(rgb, {}, Pack(rgb), EPSForm(family));
    // A fill in a Separation space with a DeviceCMYK alternate also records CMYK, for both the EPS
    // text and the CMYK text colour.
    if (Fill && space->Family() == "Separation") {
      State.AlternateFillCS = space->AlternateFamily();
      TPDFCMYKColor cmyk;
      if (State.AlternateFillCS == "DeviceCMYK" && space->ToCMYK(c, cmyk)) {
        State.FillColorCMYK = cmyk;
        eps = TKPLEPSColor(TKPLEPSColor::TForm::CMYK, rgb, cmyk);
      }
    }
  }
}

bool TKPLColorHandler::Execute(std::string_view Op, TKPLOperandSource& Ops, TPDFColorState& State,
                               TPDFDictionary* Resources, bool UncolouredGlyph) {
  const bool change = !UncolouredGlyph;
  // Lower case (ASCII, as the "C" locale has it) is the fill colour.
  const bool fill = Op.size() <= 3 && !Op.empty() && Op[0] >= 'a' && Op[0] <= 'z';
  std::string& family = fill ? State.FillColorSpace : State.StrokeColorSpace;

  if (Op == "cs" || Op == "CS") {
    std::string operand = Ops.PopOperand();
    // The operand is popped even for an uncoloured glyph, whose colour space does not change.
    if (change) family = ResolveColorSpace(operand, Resources);
    return true;
  }
  if (Op == "g" || Op == "G" || Op == "rg" || Op == "RG" || Op == "k" || Op == "K") {
    // Stroke operators map to their lower-case letter, so G, RG and K select the same device
    // family as g, rg and k.
    const char c = fill ? Op[0] : static_cast<char>(Op[0] - 'A' + 'a');
    const std::string_view target = c == 'g' ? kDeviceGray : c == 'r' ? kDeviceRGB : kDeviceCMYK;
    if (change) {
      // Assigning only on a change avoids rewriting the string for each of many rg operators in a
      // row.
      if (family != target) family.assign(target);
      SetColor(Ops, State, Resources, fill, true);
    } else {
      // Pop what the operator would have used; nothing changes.
      TPDFColorState scratch;
      // The scratch state gets the target family, so SetColor pops the right count without
      // touching the real state.
      scratch.FillColorSpace = scratch.StrokeColorSpace = std::string(target);
      SetColor(Ops, scratch, Resources, fill, false);
    }
    return true;
  }
  if (Op == "sc" || Op == "SC") {
    SetColor(Ops, State, Resources, fill, change);
    return true;
  }
  if (Op == "scn" || Op == "SCN") {
    // In a Pattern space the last operand of scn is the pattern name, and it replaces whatever
    // follows the colon: "Pattern:P1" followed by /P2 gives "Pattern:P2".
    if (StartsWith(family, "Pattern")) {
      std::string name(WithoutSlash(Ops.PopOperand()));
      if (!change) return true;
      family = family.substr(0, family.find(':')) + ":" + name;
    }
    SetColor(Ops, State, Resources, fill, change);
    return true;
  }
  if (Op == "sh") {
    std::string name(WithoutSlash(Ops.PopOperand()));
    if (!change) return true;
    // sh always paints with the fill, whatever the current fill space.
    State.FillColorSpace = "Pattern:" + name;
    SetColor(Ops, State, Resources, true, true);
    return true;
  }
  // Any other operator is left to the caller, with nothing popped.
  return false;
}

TPDFTextColor MakeTextColor(const TPDFColorState& State, bool OutputCMYK) {
  TPDFTextColor out;
  MakeTextColor(State, OutputCMYK, out);
  return out;
}

void MakeTextColor(const TPDFColorState& State, bool OutputCMYK, TPDFTextColor& Out) {
  static const char kHex[] = "0123456789ABCDEF";
  Out.HexColor.clear();
  Out.Color.clear();
  auto hex = [&](std::uint32_t byte) {
    Out.HexColor += kHex[(byte >> 4) & 15];
    Out.HexColor += kHex[byte & 15];
  };
  // CMYK text is written for a DeviceCMYK fill, or for a Separation fill whose alternate is
  // DeviceCMYK. It has eight digits and no '#', so cyan 1 alone gives "FF000000".
  if (OutputCMYK &&
      (State.FillColorSpace == "DeviceCMYK" || State.AlternateFillCS == "DeviceCMYK")) {
    const TPDFCMYKColor& c = State.FillColorCMYK;
    for (double v : {c.Cyan, c.Magenta, c.Yellow, c.Black}) {
      hex(Channel(v));
      Out.Color.push_back(Clamp01(v));
    }
    return;
  }
  Out.HexColor = "#";
  // Bytes are read from the low end, so the packed red, green and blue come out in "#RRGGBB"
  // order: 33023 gives "#FF8000".
  for (int shift : {0, 8, 16}) {
    std::uint32_t byte = (State.FillColor >> shift) & 0xFF;
    hex(byte);
    Out.Color.push_back(byte / 255.0);
  }
}
