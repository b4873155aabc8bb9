#pragma once

// The breakpoints and timings of the customer screens, in one place.
namespace CustomerScreens {

// The menu icon that opens the settings side menu shows while the window is at most this wide.
inline constexpr int sideMenuMaxWidth = 1200;
// Editor header: compact buttons below this window width.
inline constexpr int editorCompactBelow = 580;
// Editor body: the columns and the field pairs stack below this form width.
inline constexpr int editorStackBelow = 769;
// The till dialog: 900 wide, or the window less 30 (margin 15 instead of 30) below 700.
inline constexpr int modalWidth = 900;
inline constexpr int modalNarrowBelow = 700;
inline constexpr int pictureSize = 250;
// Customer list: the popup menu and the icon button below this window width.
inline constexpr int listCompactBelow = 720;
inline constexpr int searchDebounceMs = 300;
// The list's refresh waits this long after the health check before it downloads.
inline constexpr int refreshDelayMs = 2000;

} // namespace CustomerScreens
