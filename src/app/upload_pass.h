#pragma once

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ScreenContext;

// The upload pass of everything not yet sent, as the shell runs it (health check, sign-out).
using ShellUploadPass = std::function<QCoro::Task<void>(std::shared_ptr<ScreenContext>)>;
QCoro::Task<void> runUploadPass(std::shared_ptr<ScreenContext> context);
// Replaces the pass (tests); an empty function restores the default.
void setUploadPass(ShellUploadPass pass);
