/*
 * Reads the wanted halt point from the environment once, counts the passes of that point and stops
 * at the chosen one.
 */
#include "platform/halt_point.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Wanted
{
    QByteArray point;
    long count = 0;
    long passed = 0;
};

Wanted* wanted()
{
    static Wanted* value = []() -> Wanted* {
        const char* text = std::getenv("TUVANE_HALT_AFTER");
        if (!text || !*text)
            return nullptr;
        const QByteArray asked(text);
        // The last colon splits, so a point's name may hold colons if a count follows: "a:b:3" is
        // the third pass of "a:b". But "a:b" alone means point "a", and its unreadable count
        // becomes 1.
        const qsizetype colon = asked.lastIndexOf(':');
        auto* w = new Wanted;
        w->point = colon < 0 ? asked : asked.left(colon);
        bool ok = true;
        w->count = colon < 0 ? 1 : asked.mid(colon + 1).toLong(&ok);
        if (!ok || w->count < 1)
            w->count = 1;
        return w;
    }();
    return value;
}

} // namespace

namespace halt_point {

bool armed()
{
    static const bool value = wanted() != nullptr;
    return value;
}

void passSlow(const char* point)
{
    Wanted* w = wanted();
    // The count goes up only when the name matches, so passes of other points do not matter.
    if (!w || std::strcmp(point, w->point.constData()) != 0 || ++w->passed != w->count)
        return;
    std::fprintf(stderr, "halted after %s %ld\n", point, w->passed);
    std::fflush(stderr);
    // Nothing more happens in this process: no event, no write, no exit handler.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace halt_point
