// The diagnostics trail: what the engine recovered from while reading one
// document (a repaired cross-reference table, an object replaced by null, a
// font that could not be analysed, a page stopped by a failure, a bound that
// was hit). Recording never changes an output or a result code.
//
// A trail keeps at most kMaxKept entries and counts the rest; a warning
// equal to the one just kept (same page, object, offset and text) is not
// recorded again. The engine writes to the trail installed for the current
// thread (TPDFDiagnosticsScope); with none installed, a warning is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TPDFWarning {
  std::int32_t Page = 0;     // 1-based page being read, 0 when none
  std::int32_t ObjNum = 0;   // object concerned, 0 when unknown
  std::int64_t Offset = -1;  // byte offset in the file, -1 when unknown
  std::string Text;          // what happened, without page or object prefix
};

class TPDFDiagnostics {
 public:
  static constexpr std::size_t kMaxKept = 200;
  // A warning's text is cut to this many bytes; control characters in it
  // (from names read in the file) become '?', so each warning is one line.
  static constexpr std::size_t kMaxTextBytes = 300;

  void Add(std::string_view Text, std::int32_t ObjNum = 0, std::int64_t Offset = -1);
  // The page that later warnings belong to (0: none).
  void SetPage(std::int32_t Page) { FPage = Page; }
  std::int32_t Page() const { return FPage; }

  const std::vector<TPDFWarning>& Kept() const { return FKept; }
  // Every warning recorded, kept or not.
  std::size_t Total() const { return FTotal; }
  std::size_t Dropped() const { return FTotal - FKept.size(); }
  // True when a further warning would only be counted.
  bool Full() const { return FKept.size() >= kMaxKept; }
  void Clear();

  // One line for a warning: "page 3: <text> (obj 12, offset 4711)"; the
  // prefix and the parenthesis only where known, and the object only when
  // the text does not name it already ("font F2 (12 0 R): ...").
  static std::string Line(const TPDFWarning& W);

 private:
  std::vector<TPDFWarning> FKept;
  std::size_t FTotal = 0;
  std::int32_t FPage = 0;
};

// The trail the current thread writes to, or nullptr.
TPDFDiagnostics* PDFCurrentDiagnostics();

// Records a warning in the current trail, if any. Without an object number
// the warning names the object of the innermost TPDFWarnObjectScope.
void PDFWarn(std::string_view Text, std::int32_t ObjNum = 0, std::int64_t Offset = -1);

// Records a warning whose text MakeText builds (a std::string): the text is
// built only when a trail is installed and will keep it; a full trail only
// counts the warning.
template <class TMakeText>
void PDFWarnLazy(TMakeText&& MakeText, std::int32_t ObjNum = 0, std::int64_t Offset = -1) {
  TPDFDiagnostics* Trail = PDFCurrentDiagnostics();
  if (Trail == nullptr) return;
  if (Trail->Full()) {
    Trail->Add({}, ObjNum, Offset);
    return;
  }
  PDFWarn(MakeText(), ObjNum, Offset);
}

// The object that warnings without an object number belong to while the
// scope lives (a stream being decoded, an object being decrypted); costs
// two thread-local writes, so it may stand on paths that run often.
class TPDFWarnObjectScope {
 public:
  explicit TPDFWarnObjectScope(std::int32_t ObjNum);
  ~TPDFWarnObjectScope();
  TPDFWarnObjectScope(const TPDFWarnObjectScope&) = delete;
  TPDFWarnObjectScope& operator=(const TPDFWarnObjectScope&) = delete;

 private:
  std::int32_t FPrevious;
};

// Installs a trail for the current thread for its lifetime; the trail that
// was installed before comes back at the end.
class TPDFDiagnosticsScope {
 public:
  explicit TPDFDiagnosticsScope(TPDFDiagnostics* Trail);
  ~TPDFDiagnosticsScope();
  TPDFDiagnosticsScope(const TPDFDiagnosticsScope&) = delete;
  TPDFDiagnosticsScope& operator=(const TPDFDiagnosticsScope&) = delete;

 private:
  TPDFDiagnostics* FPrevious;
};
