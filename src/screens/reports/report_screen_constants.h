#pragma once

#include <chrono>

// The breakpoints, sizes and timings of the reports hub, its sections and the report screens.
namespace ReportScreens {

// Wider than this: the hub's sidebar stands beside the content and the sections show no menu button.
inline constexpr int sideMenuMaxWidth = 1200;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlaySidebarWidth = 380;
inline constexpr int sidebarSlideMs = 300;
// Filters (and the section's report buttons) stack below this window width.
inline constexpr int narrowBelow = 960;
// Table rows get the taller compact height below this window width.
inline constexpr int compactTablesBelow = 1200;
inline constexpr int rowHeight = 44;
inline constexpr int compactRowHeight = 50;
// Below the compact width a row grows with its extra lines up to 60, below 600 up to 80 and below
// 580 up to 115.
inline constexpr int rowCap = 60;
inline constexpr int rowCapBelow600 = 80;
inline constexpr int rowCapBelow580 = 115;
inline constexpr int tallerRowsBelow = 600;
inline constexpr int tallestRowsBelow = 580;
inline constexpr int filterHeight = 40;
inline constexpr int storePickerWidth = 300;
inline constexpr int pickerWidth = 250;
// The report pages' side margins.
inline constexpr int pageMargin = 24;
inline constexpr int filterSpacing = 15;
// A report's first view fetch waits this long; refreshes and exports go at once.
inline constexpr std::chrono::milliseconds firstFetchDelay {2000};
// Tables measure each row for extra lines only up to this many rows.
inline constexpr int rowsMeasuredAtMost = 500;
// Basket cards are built a page at a time, the next page when the view nears the end.
inline constexpr int basketCardsPerPage = 10;
// A basket card's header, footer and spacing besides its table rows, for the estimate of a screenful.
inline constexpr int basketCardChrome = 200;
// After the first screenful, cards are made for at most this long an event-loop turn.
inline constexpr int cardSliceMs = 12;
// What stands above the audit's first card: the filters, the store's totals and its name.
inline constexpr int auditCardsTop = 330;
inline constexpr int loadMoreMargin = 600;
inline constexpr std::chrono::milliseconds savedNoticeDuration {8000};

} // namespace ReportScreens
