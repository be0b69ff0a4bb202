#include "text/CorvidPDFLibraryTextBidi.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

bool IsRightToLeftUnit(char16_t Ch, char16_t Next) {
  if (Ch >= 0x0590 && Ch <= 0x08FF) return true;  // Hebrew .. Arabic Extended-A
  if (Ch >= 0xFB1D && Ch <= 0xFDFF) return true;  // Hebrew and Arabic presentation forms A
  if (Ch >= 0xFE70 && Ch <= 0xFEFF) return true;  // Arabic presentation forms B
  // U+10800..U+10FFF and U+1E800..U+1EFFF: high surrogates D802, D803, D83A, D83B.
  if (Ch == 0xD802 || Ch == 0xD803 || Ch == 0xD83A || Ch == 0xD83B)
    return Next >= 0xDC00 && Next <= 0xDFFF;
  return false;
}

}  // namespace

bool HasRightToLeft(std::u16string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I)
    if (IsRightToLeftUnit(Text[I], I + 1 < Text.size() ? Text[I + 1] : u'\0')) return true;
  return false;
}

bool AllMarks(std::u16string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    FriBidiChar C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
        Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (static_cast<FriBidiChar>(Text[I + 1]) - 0xDC00);
      ++I;
    }
    if (fribidi_get_bidi_type(C) != FRIBIDI_TYPE_NSM) return false;
  }
  return !Text.empty();
}

bool SeenToReadOrder(std::u16string& Text, std::vector<std::size_t>* Order) {
  if (Order != nullptr) {
    Order->resize(Text.size());
    std::iota(Order->begin(), Order->end(), std::size_t{0});
  }
  if (!HasRightToLeft(Text)) return false;

  // Characters (a surrogate pair is one), each with the index of its first unit.
  std::vector<FriBidiChar> Chars;
  std::vector<std::size_t> Start;
  Chars.reserve(Text.size());
  Start.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t Ch = Text[I];
    Start.push_back(I);
    if (Ch >= 0xD800 && Ch <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
        Text[I + 1] <= 0xDFFF) {
      Chars.push_back(0x10000 + ((static_cast<FriBidiChar>(Ch) - 0xD800) << 10) +
                      (static_cast<FriBidiChar>(Text[I + 1]) - 0xDC00));
      ++I;
    } else {
      Chars.push_back(Ch);
    }
  }
  const auto Len = static_cast<FriBidiStrIndex>(Chars.size());
  std::vector<FriBidiCharType> Types(Chars.size());
  std::vector<FriBidiBracketType> Brackets(Chars.size());
  std::vector<FriBidiLevel> Levels(Chars.size());
  std::vector<FriBidiStrIndex> Map(Chars.size());
  fribidi_get_bidi_types(Chars.data(), Len, Types.data());
  fribidi_get_bracket_types(Chars.data(), Len, Types.data(), Brackets.data());

  // The direction of the line: the text is seen, not read, so its first
  // strong character says nothing; the majority does.
  std::size_t Rtl = 0, Ltr = 0;
  for (FriBidiCharType T : Types) {
    if (T == FRIBIDI_TYPE_RTL || T == FRIBIDI_TYPE_AL) ++Rtl;
    if (T == FRIBIDI_TYPE_LTR) ++Ltr;
  }
  FriBidiParType Base = Rtl > Ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(Types.data(), Brackets.data(), Len, &Base,
                                          Levels.data()) == 0)
    return false;
  // The reordering of the algorithm undoes itself: applied to text as it is
  // seen it gives the text as it is read. Marks stay where they are.
  fribidi_shape_mirroring(Levels.data(), Len, Chars.data());
  for (FriBidiStrIndex I = 0; I < Len; ++I) Map[static_cast<std::size_t>(I)] = I;
  if (fribidi_reorder_line(0, Types.data(), Len, 0, Base, Levels.data(), nullptr, Map.data()) == 0)
    return false;

  std::u16string Out;
  Out.reserve(Text.size());
  std::vector<std::size_t> NewOrder;
  NewOrder.reserve(Text.size());
  for (FriBidiStrIndex Pos = 0; Pos < Len; ++Pos) {
    const auto From = static_cast<std::size_t>(Map[static_cast<std::size_t>(Pos)]);
    const FriBidiChar C = Chars[From];
    const std::size_t Unit = Start[From];
    if (C >= 0x10000) {
      Out.push_back(static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF)));
      NewOrder.push_back(Unit);
      NewOrder.push_back(Unit + 1);
    } else {
      Out.push_back(static_cast<char16_t>(C));
      NewOrder.push_back(Unit);
    }
  }
  Text = std::move(Out);
  if (Order != nullptr) *Order = std::move(NewOrder);
  return true;
}

bool SeenOrder(std::u16string_view Text, std::span<const double> Pos,
               std::vector<std::size_t>& Order) {
  const std::size_t N = Text.size();
  if (N < 2 || Pos.size() < N) return false;

  // Characters (a surrogate pair is one), each a letter or a nonspacing mark.
  struct TChar {
    std::size_t Unit, Len;
    bool Mark, RightToLeft;
  };
  std::vector<TChar> Chars;
  Chars.reserve(N);
  for (std::size_t I = 0; I < N; ++I) {
    FriBidiChar C = Text[I];
    std::size_t Len = 1;
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < N && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (static_cast<FriBidiChar>(Text[I + 1]) - 0xDC00);
      Len = 2;
    }
    const FriBidiCharType T = fribidi_get_bidi_type(C);
    Chars.push_back(
        TChar{I, Len, T == FRIBIDI_TYPE_NSM, T == FRIBIDI_TYPE_RTL || T == FRIBIDI_TYPE_AL});
    I += Len - 1;
  }

  // Drawn in reading order when more letters stand left of the letter
  // before than right of it; otherwise the text is left as drawn (glyphs
  // that overlap a little in text drawn as seen stay where they are). A
  // position that is not a number leaves the text as drawn too.
  std::vector<std::size_t> Letters;  // indices into Chars
  for (std::size_t K = 0; K < Chars.size(); ++K) {
    if (Chars[K].Mark) continue;
    if (!std::isfinite(Pos[Chars[K].Unit])) return false;
    Letters.push_back(K);
  }
  std::size_t Leftwards = 0, Rightwards = 0;
  for (std::size_t L = 1; L < Letters.size(); ++L) {
    const double Step = Pos[Chars[Letters[L]].Unit] - Pos[Chars[Letters[L - 1]].Unit];
    if (Step < 0) ++Leftwards;
    if (Step > 0) ++Rightwards;
  }
  if (Leftwards <= Rightwards) return false;

  // Each mark goes with the letter drawn before it (text drawn in reading
  // order puts a mark after its letter; where a mark itself sits says
  // little, fonts place marks from anywhere), marks before the first letter
  // with that letter.
  std::vector<std::vector<std::size_t>> After(Chars.size()), Before(Chars.size());
  std::size_t Prev = Chars.size();
  for (std::size_t K = 0; K < Chars.size(); ++K) {
    if (!Chars[K].Mark) {
      Prev = K;
      continue;
    }
    if (Prev < Chars.size()) {
      After[Prev].push_back(K);
    } else {
      std::size_t Next = K + 1;
      while (Chars[Next].Mark) ++Next;  // a letter follows: Letters is not empty
      Before[Next].push_back(K);
    }
  }

  std::stable_sort(Letters.begin(), Letters.end(), [&](std::size_t A, std::size_t B) {
    return Pos[Chars[A].Unit] < Pos[Chars[B].Unit];
  });
  Order.clear();
  Order.reserve(N);
  auto Put = [&](std::size_t K) {
    for (std::size_t U = 0; U < Chars[K].Len; ++U) Order.push_back(Chars[K].Unit + U);
  };
  for (std::size_t K : Letters) {
    if (Chars[K].RightToLeft) {
      // Seen from the left, a right-to-left letter's marks come first, the
      // last drawn leftmost.
      for (std::size_t M : Before[K]) Put(M);
      for (auto It = After[K].rbegin(); It != After[K].rend(); ++It) Put(*It);
      Put(K);
    } else {
      Put(K);
      for (std::size_t M : Before[K]) Put(M);
      for (std::size_t M : After[K]) Put(M);
    }
  }
  return true;
}
