// The text a glyph's name stands for.
#pragma once

#include <QString>

#include <string_view>

namespace tarvelo {

// The text a glyph name stands for, read as the Adobe Glyph List reads names: the common names
// ("A", "quotedblleft", "fi"), an accented letter ("Scaron"), "uni0041", "u1D465", ligatures
// joined by "_" ("f_f_i") and variants after "." ("a.sc"). Empty for names it cannot read ("g123").
QString unicodeOfGlyphName(std::string_view name);

} // namespace tarvelo
