/*
 * Runs one upload pass: the replacement held in a slot shared by the whole process when one is
 * set, otherwise a full sync.
 */
#include "app/upload_pass.h"

#include "blocs/screen_context.h"
#include "sync/cloud_sync_utility.h"

namespace {

ShellUploadPass& slot()
{
    static ShellUploadPass pass;
    return pass;
}

QCoro::Task<void> defaultPass(std::shared_ptr<ScreenContext> context)
{
    // Lives in the coroutine frame, so it outlasts the awaited sync.
    CloudSyncUtility sync;
    co_await sync.syncAllData(*context);
}

} // namespace

QCoro::Task<void> runUploadPass(std::shared_ptr<ScreenContext> context)
{
    if (slot())
        co_await slot()(std::move(context));
    else
        co_await defaultPass(std::move(context));
}

void setUploadPass(ShellUploadPass pass)
{
    slot() = std::move(pass);
}
