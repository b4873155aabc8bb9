#pragma once

#include <algorithm>

// One page of a list shown a fixed number of rows at a time. The requested page is clamped to the
// pages the list has, so that a list that shrank under it never reads past its end.
struct ListPage
{
    int page = 0; // the page shown, from 0
    int pageCount = 0; // at least 1, also for an empty list
    int first = 0; // index of the first row shown
    int end = 0; // one past the last row shown
    bool canGoBack = false;
    bool canGoForward = false;

    static ListPage of(int size, int requestedPage, int pageSize)
    {
        ListPage p;
        p.pageCount = std::max(1, (size + pageSize - 1) / pageSize);
        p.page = std::clamp(requestedPage, 0, p.pageCount - 1);
        p.first = std::min(size, p.page * pageSize);
        p.end = std::min(size, p.first + pageSize);
        p.canGoBack = p.page > 0;
        p.canGoForward = (p.page + 1) * pageSize < size;
        return p;
    }
};
