#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Some of this till's writes make the backend move a product's stock on hand by a difference (a
// stock take's counts, a processed supplier document), while a post of stock owed
// (OnhandBloc) reads the backend's level and posts it back as an absolute figure. The two never
// overlap: a move landing between the read and the post would be overwritten by it. A move made
// by another till is not seen here and can still land in that window.
namespace level_moves {

// Whether a write to the path can move the backend's stock on hand by a difference.
bool moves(const QString& path);

// How many such writes of this till are out, and how many posts of owed stock are between their
// read of the level and their answer.
int movesOut();
int owedPostsOut();

// Completes once no post of owed stock is out. A move is taken out in the same turn, before the
// caller's next suspension, so that a post starting meanwhile sees it.
QCoro::Task<void> awaitOwedPosts();

// Held by a write that moves levels, for as long as it is out.
class Move
{
public:
    Move();
    ~Move();
    Move(const Move&) = delete;
    Move& operator=(const Move&) = delete;
};

// Held by a post of owed stock from its read of the backend's level to its answer. Taken only
// when movesOut() is 0.
class OwedPost
{
public:
    OwedPost();
    ~OwedPost();
    OwedPost(const OwedPost&) = delete;
    OwedPost& operator=(const OwedPost&) = delete;
};

} // namespace level_moves
