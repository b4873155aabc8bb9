#pragma once

// The breakpoints and waits of the product screens.
namespace ProductScreens {

inline constexpr int sideMenuMaxWidth = 1200; // the menu icon shows at or below
inline constexpr int compactHeaderBelow = 580; // the editor's header uses icons below
inline constexpr int stackedBodyBelow = 769; // the editor's image and form stack below
inline constexpr int weightedExampleHeight = 100; // the weighted-barcode example picture
inline constexpr int pairsSideBySideFrom = 500; // pairs of fields in the sub-editors
inline constexpr int variantPairsFrom = 700;
inline constexpr int tabsInRowAbove = 767;
inline constexpr int refreshDelayMs = 2000;
inline constexpr int searchDebounceMs = 300;
inline constexpr int pageSize = 50;
inline constexpr int listCompactBelow = 1200;
inline constexpr int listNarrowBelow = 580;
inline constexpr int listPriceFrom = 600;

} // namespace ProductScreens
