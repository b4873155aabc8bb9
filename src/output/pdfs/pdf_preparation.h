#pragma once

class Box;

namespace pdf {

// Makes ready, behind the screens, what the first document of a session would otherwise wait for:
// the signed-in site's logo (from `siteBox`) fetched into the documents' shared fetcher, and, on a
// worker thread of the lowest priority, the bundled fonts loaded and measured, the PDF writer run
// once with each of them embedded, the image and barcode code loaded. Returns at once; the fonts
// are prepared once per process. A document made meanwhile simply does its share itself.
void prepareBehind(const Box* siteBox = nullptr);
// Waits until the fonts' preparation has ended (tests, benchmarks).
void waitUntilPrepared();

} // namespace pdf
