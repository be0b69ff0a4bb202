// Right-to-left text in reading order. The funnel orders glyphs by their
// place on the page, which is the order they are seen in; Hebrew and Arabic
// are read from the right, so their letters come out reversed. These helpers
// run the Unicode bidirectional algorithm (GNU FriBidi) over such text to give
// the order it is read in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// True when Text holds a character of a right-to-left script (Hebrew,
// Arabic, Syriac, Thaana, N'Ko and the other scripts of U+0590..U+08FF, their
// presentation forms, and the right-to-left scripts outside the BMP).
bool HasRightToLeft(std::u16string_view Text);

// Turns Text, in the order it is seen (left to right on the page), into the
// order it is read in, one unit for one unit: right-to-left runs are
// reversed (mirrored characters such as brackets swapped), digits and
// left-to-right text inside them keep their order. The line's direction is
// right-to-left when it has more right-to-left letters than left-to-right
// ones. Order, when given, receives for each unit of the result the index
// of the unit of Text it came from. Text without a right-to-left character
// is left alone (and Order is the identity); false then.
bool SeenToReadOrder(std::u16string& Text, std::vector<std::size_t>* Order = nullptr);
