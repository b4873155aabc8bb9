#include "app/upload_pass.h"

#include "blocs/screen_context.h"

namespace {

UploadPass& slot()
{
    static UploadPass pass;
    return pass;
}

QCoro::Task<void> defaultPass(std::shared_ptr<ScreenContext>)
{
    co_return;
}

} // namespace

QCoro::Task<void> runUploadPass(std::shared_ptr<ScreenContext> context)
{
    if (slot())
        co_await slot()(std::move(context));
    else
        co_await defaultPass(std::move(context));
}

void setUploadPass(UploadPass pass)
{
    slot() = std::move(pass);
}
