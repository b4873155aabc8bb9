#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ScreenContext;

// What every download step of the loading screen gets.
struct LoadingStepEnv
{
    std::shared_ptr<ScreenContext> context;
    // The signed-in user's and company's guids; empty when they have none.
    QString userGuid;
    QString companyGuid;
};

// One labelled step. A step whose download is not built yet has no `run` and is skipped.
struct LoadingStep
{
    QString label;
    std::function<QCoro::Task<void>(LoadingStepEnv)> run;
};

// The 22 steps after the health check, in order.
std::vector<LoadingStep> loadingSteps();
// The card-terminal advices, only when a card terminal is configured.
LoadingStep advisesStep();
// True when the card terminal's settings are all present.
bool cardTerminalConfigured();
