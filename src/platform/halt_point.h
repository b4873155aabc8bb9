#pragma once

// Named points of the flows that must survive the process dying anywhere (a sale's completion,
// a backend write). Set TUVANE_HALT_AFTER="<point>:<n>" and the process stops dead the n-th
// time it passes that point: it writes "halted after <point> <n>" to standard error and then
// waits, doing nothing more, for whoever watches it to end it. Without the variable a point
// costs one check of a flag read once.
namespace halt_point {

// True when a halt is asked for at all; read once from the environment.
bool armed();
void passSlow(const char* point);

inline void pass(const char* point)
{
    if (armed()) [[unlikely]]
        passSlow(point);
}

} // namespace halt_point
