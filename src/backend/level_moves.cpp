#include "backend/level_moves.h"

#include <array>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace level_moves {

namespace {

// The writes the backend applies to stock on hand as movements. A sale's are not among them: a
// completed sale goes out at once and is not held back behind a post of owed stock; the post waits
// for the sales already out before it reads.
constexpr std::array kMovingPaths {
    QLatin1String("/stocktake"),
    QLatin1String("/stocktakelines"),
    QLatin1String("/process-order"),
};

int s_movesOut = 0;
int s_owedPostsOut = 0;

} // namespace

bool moves(const QString& path)
{
    for (QLatin1String moving : kMovingPaths) {
        if (path == moving)
            return true;
    }
    return false;
}

int movesOut()
{
    return s_movesOut;
}

int owedPostsOut()
{
    return s_owedPostsOut;
}

QCoro::Task<void> awaitOwedPosts()
{
    // A post of owed stock is out for one read and one write at most, each under its timeout.
    while (s_owedPostsOut > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

Move::Move()
{
    ++s_movesOut;
}

Move::~Move()
{
    --s_movesOut;
}

OwedPost::OwedPost()
{
    ++s_owedPostsOut;
}

OwedPost::~OwedPost()
{
    --s_owedPostsOut;
}

} // namespace level_moves
