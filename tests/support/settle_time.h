#pragma once

// How long a test waits for what a tap or a write starts (an animation, a store write, a search,
// a reply): a busy machine gives the program few turns; how fast a person sees it is the
// benchmarks' to hold.
inline constexpr int settleMs = 10000;
