#pragma once

#include <chrono>

// The till's breakpoints and timings, in one place.
namespace TillLayout {
// Below this width the basket panel stands alone and carries its own product search.
inline constexpr int narrowBelow = 930;
// From this width the product area takes 60 % and the panel 40 %; below it, half each.
inline constexpr int wideFrom = 1367;
// Below this width the panel's note row stacks and account payment and petty cash share a menu.
inline constexpr int compactBelow = 580;
// Below this height the panel's content scrolls as a whole.
inline constexpr int scrollBelowHeight = 740;
inline constexpr int linesMinimumHeight = 250;
// The start-up refresh waits this long after the health check.
inline constexpr std::chrono::milliseconds refreshDelay {2000};
inline constexpr std::chrono::milliseconds editorAnimation {150};
// A screen made a part per turn makes its next part once the last is painted, or after this long
// when it is not painted (covered meanwhile).
inline constexpr std::chrono::milliseconds nextPartUnpainted {50};
inline constexpr std::chrono::milliseconds emptyBasketToast {4000};
// A scanner types faster than this between keys; a person slower.
inline constexpr int wedgeKeyGapMs = 35;
} // namespace TillLayout
