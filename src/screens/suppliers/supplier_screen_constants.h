#pragma once

// The sizes and timings of the supplier screens, in one place.
namespace SupplierScreens {

// The hub's sidebar is docked above this window width, slides over the content at it and below; the
// lists show the menu icon that opens it meanwhile.
inline constexpr int sideMenuMaxWidth = 1200;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlaySidebarWidth = 380;
inline constexpr int sidebarSlideMs = 300;
// Header text buttons become icons and the three-dot menu, and margins shrink, below this width.
inline constexpr int compactBelow = 580;
inline constexpr int wideMargin = 25;
inline constexpr int narrowMargin = 15;

inline constexpr int documentsPerPage = 50;
inline constexpr int pageSize = 50;
inline constexpr int searchDebounceMs = 300;
// The lists wait this long after the health check before they download.
inline constexpr int refreshDelayMs = 2000;
inline constexpr int refillDelayMs = 1000;

// The document editor's two-column parts stack below this card width; a line's fields below this
// window width.
inline constexpr int editorColumnsFrom = 769;
inline constexpr int lineFieldsSideBySideFrom = 960;
inline constexpr int lineExpandMs = 150;
inline constexpr int zipFieldWidth = 100;

// The supplier editor's card: the picture above the form, and each field pair stacked, below this
// card width.
inline constexpr int editorStackBelow = 769;
inline constexpr int pictureSize = 250;
// The "Active" / "Inactive" label with its switch.
inline constexpr int statusRowWidth = 200;

} // namespace SupplierScreens
