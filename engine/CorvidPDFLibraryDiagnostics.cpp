#include "CorvidPDFLibraryDiagnostics.h"

namespace {
thread_local TPDFDiagnostics* gCurrentTrail = nullptr;
}  // namespace

void TPDFDiagnostics::Add(std::string_view Text, std::int32_t ObjNum, std::int64_t Offset) {
  ++FTotal;
  if (FKept.size() >= kMaxKept) return;
  FKept.push_back(TPDFWarning{FPage, ObjNum, Offset, std::string(Text)});
}

void TPDFDiagnostics::Clear() {
  FKept.clear();
  FTotal = 0;
  FPage = 0;
}

std::string TPDFDiagnostics::Line(const TPDFWarning& W) {
  std::string Out;
  if (W.Page > 0) Out += "page " + std::to_string(W.Page) + ": ";
  Out += W.Text;
  if (W.ObjNum > 0 || W.Offset >= 0) {
    Out += " (";
    if (W.ObjNum > 0) Out += "obj " + std::to_string(W.ObjNum);
    if (W.ObjNum > 0 && W.Offset >= 0) Out += ", ";
    if (W.Offset >= 0) Out += "offset " + std::to_string(W.Offset);
    Out += ")";
  }
  return Out;
}

TPDFDiagnostics* PDFCurrentDiagnostics() { return gCurrentTrail; }

void PDFWarn(std::string_view Text, std::int32_t ObjNum, std::int64_t Offset) {
  if (gCurrentTrail != nullptr) gCurrentTrail->Add(Text, ObjNum, Offset);
}

TPDFDiagnosticsScope::TPDFDiagnosticsScope(TPDFDiagnostics* Trail) : FPrevious(gCurrentTrail) {
  gCurrentTrail = Trail;
}

TPDFDiagnosticsScope::~TPDFDiagnosticsScope() { gCurrentTrail = FPrevious; }
