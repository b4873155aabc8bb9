#pragma once

// The breakpoints and timings of the inventory hub and its list and editor screens, in one place.
namespace CatalogueScreens {

// Wider than this: the hub's sidebar stands beside the content and no menu icon shows.
inline constexpr int sideMenuMaxWidth = 1200;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlaySidebarWidth = 380;
inline constexpr int sidebarSlideMs = 300;
// Header text buttons become icon buttons below this window width.
inline constexpr int compactBelow = 580;
// The promotion list's table: one column below this width.
inline constexpr int promotionTableNarrowBelow = 780;
// The override table: the price and percentage fields move into the product cell below this.
inline constexpr int overrideTableNarrowBelow = 900;
// The attribute table: the options go under the name below this.
inline constexpr int attributeTableNarrowBelow = 800;
inline constexpr int pageSize = 50;
inline constexpr int searchDebounceMs = 300;
// The lists' refresh waits this long after the health check before it downloads, and those that
// read the box again afterwards wait the second delay more.
inline constexpr int refreshDelayMs = 2000;
inline constexpr int refillDelayMs = 1000;
inline constexpr int couponFadeMs = 200;

} // namespace CatalogueScreens
