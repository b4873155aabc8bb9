#pragma once

// The breakpoints and timings of the settings screens, in one place.
namespace SettingsScreens {

// Above this window width the hub's sidebar stands inline; at or below it the section screens
// show the menu button that opens it.
inline constexpr int wideAbove = 1200;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlayWidth = 380;
inline constexpr int overlaySlideMs = 300;
// Narrow margins, compact headers (popup menu and icon buttons) below this window width.
inline constexpr int compactBelow = 580;
inline constexpr int wideMargin = 25;
inline constexpr int narrowMargin = 15;
// Editor forms put their paired parts side by side from this panel width.
inline constexpr int sideBySideFrom = 769;
// General settings: the two receipt-line buttons side by side from this window width; the
// account screen's paired fields the same.
inline constexpr int buttonsSideBySideFrom = 700;
// The receipt-line dialog's card.
inline constexpr int linesCardWidth = 700;
// Lists wait this long after the health check before they download.
inline constexpr int refreshDelayMs = 2000;
inline constexpr int pageSize = 50;
// Support: help cards in 3 columns from 1200, 2 from 800, else 1.
inline constexpr int threeColumnsFrom = 1200;
inline constexpr int twoColumnsFrom = 800;
inline constexpr int cardHeight = 150;
inline constexpr int cardGap = 12;
inline constexpr int maxReceiptCopies = 10;
// The user editor's round picture.
inline constexpr int userPictureDiameter = 250;
// Updates: the unsent records listed before "and n more".
inline constexpr int unsentRowsShown = 20;

} // namespace SettingsScreens
