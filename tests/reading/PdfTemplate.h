// Test helper: builds PDF bytes from a readable template whose offsets and
// lengths are computed, so that a fixture can be written as text and a
// damaged variant is an edited template.
//
// Placeholders:
//   {{@name}}          records the offset of the next byte as `name`
//   {{off:expr}}       the value of expr in decimal
//   {{off10:expr}}     the value of expr as 10 digits with leading zeros
//   {{blob:name}}      bytes made by the generator registered as `name`
// where expr is `name`, `name+N`, `name-N` or `b-a` (two names: b - a).
// Offsets are settled by expanding until they stop moving, so a placeholder
// may refer to a mark further on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdftest {

using TMarks = std::map<std::string, std::int64_t>;
using TBlob = std::function<std::string(const TMarks&)>;

class TPdfTemplate {
 public:
  explicit TPdfTemplate(std::string Text) : FText(std::move(Text)) {}
  TPdfTemplate& Blob(const std::string& Name, TBlob Make) {
    FBlobs[Name] = std::move(Make);
    return *this;
  }
  // The expanded bytes.
  std::string Build() {
    TMarks marks;
    std::string out;
    for (int pass = 0; pass < 8; ++pass) {
      TMarks next;
      out = Expand(marks, next);
      if (next == marks) return out;
      marks = next;
    }
    throw std::runtime_error("template offsets do not settle");
  }
  const TMarks& Marks() {
    Build();
    return FLastMarks;
  }

 private:
  static std::int64_t Value(const TMarks& m, const std::string& expr) {
    auto get = [&](const std::string& name) -> std::int64_t {
      auto it = m.find(name);
      return it == m.end() ? 0 : it->second;
    };
    const std::size_t op = expr.find_first_of("+-");
    if (op == std::string::npos) return get(expr);
    const std::string lhs = expr.substr(0, op);
    const std::string rhs = expr.substr(op + 1);
    const bool numeric = !rhs.empty() && rhs.find_first_not_of("0123456789") == std::string::npos;
    const std::int64_t r = numeric ? std::stoll(rhs) : get(rhs);
    return expr[op] == '+' ? get(lhs) + r : get(lhs) - r;
  }

  std::string Expand(const TMarks& marks, TMarks& found) {
    std::string out;
    std::size_t i = 0;
    while (i < FText.size()) {
      const std::size_t open = FText.find("{{", i);
      if (open == std::string::npos) {
        out.append(FText, i, std::string::npos);
        break;
      }
      out.append(FText, i, open - i);
      const std::size_t close = FText.find("}}", open);
      if (close == std::string::npos) throw std::runtime_error("unclosed placeholder");
      const std::string body = FText.substr(open + 2, close - open - 2);
      if (body.rfind("@", 0) == 0) {
        found[body.substr(1)] = static_cast<std::int64_t>(out.size());
      } else if (body.rfind("off10:", 0) == 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010lld",
                      static_cast<long long>(Value(marks, body.substr(6))));
        out += buf;
      } else if (body.rfind("off:", 0) == 0) {
        out += std::to_string(Value(marks, body.substr(4)));
      } else if (body.rfind("blob:", 0) == 0) {
        out += FBlobs.at(body.substr(5))(marks);
      } else {
        throw std::runtime_error("unknown placeholder " + body);
      }
      i = close + 2;
    }
    FLastMarks = found;
    return out;
  }

  std::string FText;
  std::map<std::string, TBlob> FBlobs;
  TMarks FLastMarks;
};

// Uncompressed cross-reference stream data: each row is (type, field 2,
// field 3), written big-endian with the widths W.
struct TXRefRow {
  std::int64_t Type;
  std::int64_t F2;
  std::int64_t F3;
};
inline std::string XRefStreamData(const int (&W)[3], const std::vector<TXRefRow>& Rows) {
  std::string out;
  for (const TXRefRow& r : Rows) {
    const std::int64_t f[3] = {r.Type, r.F2, r.F3};
    for (int k = 0; k < 3; ++k)
      for (int b = W[k] - 1; b >= 0; --b)
        out.push_back(static_cast<char>((f[k] >> (8 * b)) & 0xFF));
  }
  return out;
}

}  // namespace pdftest
