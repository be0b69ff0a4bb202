#include "content/CorvidPDFLibraryColor.h"

std::unique_ptr<TKPLColorSpace> TKPLColorSpace::Load(TPDFObject*) { return nullptr; }

TKPLRGB CMYKToRGB(const TPDFCMYKColor&) { return {0, 0, 0}; }

bool TKPLColorHandler::Execute(std::string_view, TKPLOperandSource&, TPDFColorState&,
                               TPDFDictionary*, bool) {
  return false;
}

std::string TKPLColorHandler::ResolveColorSpace(std::string_view, TPDFDictionary*) {
  return "DeviceRGB";
}

const TKPLColorSpace* TKPLColorHandler::FindColorSpace(std::string_view) const { return nullptr; }

int TKPLColorHandler::CacheSpace(TPDFObject*) { return -1; }

void TKPLColorHandler::SetColor(TKPLOperandSource&, TPDFColorState&, TPDFDictionary*, bool, bool) {}

TPDFTextColor MakeTextColor(const TPDFColorState&, bool) { return {"#000000", {0, 0, 0}}; }
