// Readers of TrueType / OpenType (sfnt) font data.
//
// For now the table directory lookup that font analysis needs to tell CFF
// data inside an OpenType wrapper; borrows the font bytes it is given.
#pragma once

#include <string_view>

// Finds table `Tag` (four characters, e.g. "CFF ", "cmap") in the table
// directory of sfnt data ("OTTO", "true" or version 1.0). On success `Table`
// views the table's bytes inside `Font`. False for other data, a missing
// table, or a table record pointing outside the data.
bool FindTrueTypeTable(std::string_view Font, std::string_view Tag, std::string_view& Table);

// Whether sfnt data carries a CFF program ('CFF ' table).
bool TrueTypeHasCFF(std::string_view Font);
