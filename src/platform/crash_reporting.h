#pragma once

#include "config/cloud_project.h"

#include <QString>
#include <stdexcept>

// Thrown when the cloud project cannot be started with its settings.
class CloudProjectError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Crash reports of the cloud project. Errors that Qt reports (critical and fatal messages) are the
// framework's errors; reports go out only in the production flavour, here through the analytics
// layer's local file.
class CrashReporting
{
public:
    // Checks the settings and starts the project; fails with CloudProjectError.
    static void startCloudProject(const CloudProjectSettings& settings);
    static bool isStarted();

    // The start-up hook: Qt's own console output, nothing else.
    static void installConsoleErrorHook();
    // Records each framework error as a fatal error report, and still prints it. Fails with
    // CloudProjectError while the project has not started.
    static void installCrashReportingHook();
    // The hook now in place, for tests.
    static bool isCrashReportingHookInstalled();
    // Back to Qt's default, for tests.
    static void resetForTesting();
};
