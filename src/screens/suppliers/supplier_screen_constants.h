#pragma once

// The breakpoints and timings of the supplier directory, in one place.
namespace SupplierScreens {

// The menu icon that opens the hub's side menu shows while the window is at most this wide.
inline constexpr int sideMenuMaxWidth = 1200;
// Headers: icon buttons and the three-dot menu below this window width.
inline constexpr int compactBelow = 580;
// Editor card: the picture above the form, and each field pair stacked, below this card width.
inline constexpr int editorStackBelow = 769;
inline constexpr int pictureSize = 250;
// The "Active" / "Inactive" label with its switch.
inline constexpr int statusRowWidth = 200;
inline constexpr int searchDebounceMs = 300;
// The list waits this long after the health check before it downloads.
inline constexpr int refreshDelayMs = 2000;
inline constexpr int pageSize = 50;

} // namespace SupplierScreens
