// Right-to-left text in reading order. The funnel orders glyphs by their
// place on the page, which is the order they are seen in; Hebrew and Arabic
// are read from the right, so their letters come out reversed. These helpers
// run the Unicode bidirectional algorithm (GNU FriBidi) over such text to give
// the order it is read in.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// True when Text holds a character of a right-to-left script (Hebrew,
// Arabic, Syriac, Thaana, N'Ko and the other scripts of U+0590..U+08FF, their
// presentation forms, and the right-to-left scripts outside the BMP).
bool HasRightToLeft(std::u16string_view Text);

// True when Text is not empty and every character of it is a nonspacing
// mark (a vowel sign, a cantillation mark, an accent over a letter).
bool AllMarks(std::u16string_view Text);

// Turns Text, in the order it is seen (left to right on the page), into the
// order it is read in, one unit for one unit: right-to-left runs are
// reversed (mirrored characters such as brackets swapped), digits and
// left-to-right text inside them keep their order. The line's direction is
// right-to-left when it has more right-to-left letters than left-to-right
// ones. Order, when given, receives for each unit of the result the index
// of the unit of Text it came from. Text without a right-to-left character
// is left alone (and Order is the identity); false then.
bool SeenToReadOrder(std::u16string& Text, std::vector<std::size_t>* Order = nullptr);

// The order Text is seen in on the page, from Pos, the position of each unit
// along the baseline: a producer may draw right-to-left text in the order it
// is read, each letter left of the one before, and the letters of a block
// are then kept in the order they were drawn. Unless more letters (marks
// and the low half of a surrogate pair aside) stand left of the letter
// before than right of it, false and Order is left alone: the text is taken
// as drawn as seen. Otherwise Order receives, for each unit
// as seen from the left, the index of its unit in Text: letters by position
// (equal positions keep their order), each nonspacing mark with the letter
// drawn before it (the first letter for marks before any), before a
// right-to-left letter and after any other, as the bidirectional algorithm
// expects text that is seen. Pos needs one value per unit of Text.
bool SeenOrder(std::u16string_view Text, std::span<const double> Pos,
               std::vector<std::size_t>& Order);
