/*
 * Keeps two per-thread values: the installed trail and the object that warnings without a number
 * fall back to. Each scope saves the value it replaces and restores it when destroyed, so nested
 * scopes must end in reverse order. PDFWarn reads both and passes the warning to Add, which
 * counts, cuts, cleans and de-duplicates it before keeping it.
 */
#include "CorvidPDFLibraryDiagnostics.h"

namespace {
thread_local TPDFDiagnostics* gCurrentTrail = nullptr;
thread_local std::int32_t gCurrentObject = 0;
}  // namespace

void TPDFDiagnostics::Add(std::string_view Text, std::int32_t ObjNum, std::int64_t Offset) {
  // Once full, every warning is only counted, duplicates included, so Dropped() grows.
  if (FKept.size() >= kMaxKept) {
    ++FTotal;
    return;
  }
  // Text is cut before the duplicate test, so texts that differ only beyond kMaxTextBytes count as
  // equal.
  std::string Kept(Text.substr(0, kMaxTextBytes));
  for (char& C : Kept) {
    const auto U = static_cast<unsigned char>(C);
    if (U < 0x20 || U == 0x7F) C = '?';
  }
  // The same recovery met again at once (a stream decoded a second time)
  // says nothing new.
  if (!FKept.empty()) {
    const TPDFWarning& Last = FKept.back();
    // A duplicate is neither kept nor counted in Total.
    if (Last.Page == FPage && Last.ObjNum == ObjNum && Last.Offset == Offset && Last.Text == Kept)
      return;
  }
  ++FTotal;
  FKept.push_back(TPDFWarning{FPage, ObjNum, Offset, std::move(Kept)});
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
  // An object the text already names as "(12 0 R)" is not named again.
  const bool Named =
      W.ObjNum > 0 && W.Text.find("(" + std::to_string(W.ObjNum) + " ") != std::string::npos;
  const bool Obj = W.ObjNum > 0 && !Named;
  if (Obj || W.Offset >= 0) {
    Out += " (";
    if (Obj) Out += "obj " + std::to_string(W.ObjNum);
    if (Obj && W.Offset >= 0) Out += ", ";
    if (W.Offset >= 0) Out += "offset " + std::to_string(W.Offset);
    Out += ")";
  }
  return Out;
}

TPDFDiagnostics* PDFCurrentDiagnostics() { return gCurrentTrail; }

void PDFWarn(std::string_view Text, std::int32_t ObjNum, std::int64_t Offset) {
  if (gCurrentTrail != nullptr)
    gCurrentTrail->Add(Text, ObjNum > 0 ? ObjNum : gCurrentObject, Offset);
}

TPDFWarnObjectScope::TPDFWarnObjectScope(std::int32_t ObjNum) : FPrevious(gCurrentObject) {
  gCurrentObject = ObjNum;
}

TPDFWarnObjectScope::~TPDFWarnObjectScope() { gCurrentObject = FPrevious; }

TPDFDiagnosticsScope::TPDFDiagnosticsScope(TPDFDiagnostics* Trail) : FPrevious(gCurrentTrail) {
  gCurrentTrail = Trail;
}

TPDFDiagnosticsScope::~TPDFDiagnosticsScope() { gCurrentTrail = FPrevious; }
