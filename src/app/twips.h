// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sizes in twips (1440 to the inch), converted to pixels in this one place.

namespace kestrune {

// Pixels for a length in twips at the screen's logical resolution (15 twips a pixel at 96 dpi).
int Twips(int twips);

}  // namespace kestrune
