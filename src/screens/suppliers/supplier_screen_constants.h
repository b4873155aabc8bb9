#pragma once

// The sizes and timings of the supplier screens.
namespace SupplierScreens {

// The hub's sidebar is docked above this window width, slides over the content at it and below.
inline constexpr int sideMenuMaxWidth = 1200;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlaySidebarWidth = 380;
inline constexpr int sidebarSlideMs = 300;
// Header text buttons become icons, and margins shrink, below this width.
inline constexpr int compactBelow = 580;
inline constexpr int wideMargin = 25;
inline constexpr int narrowMargin = 15;

inline constexpr int documentsPerPage = 50;
inline constexpr int searchDebounceMs = 300;
inline constexpr int refreshDelayMs = 2000;
inline constexpr int refillDelayMs = 1000;

// The editor's two-column parts stack below this card width; a line's fields below this window
// width.
inline constexpr int editorColumnsFrom = 769;
inline constexpr int lineFieldsSideBySideFrom = 960;
inline constexpr int lineExpandMs = 150;
inline constexpr int zipFieldWidth = 100;

} // namespace SupplierScreens
