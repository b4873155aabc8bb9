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
// No preparation of the fonts for the rest of the run (the logo is still fetched ahead): for a
// program whose cost is its starts and that makes no document (a crash test's child). A document
// made after all does its share itself.
void leaveUnprepared();

} // namespace pdf
