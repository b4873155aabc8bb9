/*
 * Routes Qt's log messages either to Qt's own output alone or through a handler that also records
 * critical and fatal ones. startCloudProject must succeed before the recording hook can go in. The
 * file's flags remember both steps, and g_console holds the handler that does the printing.
 */
#include "platform/crash_reporting.h"

#include "platform/analytics.h"

#include <QtGlobal>

namespace {

bool g_started = false;
bool g_reportingHook = false;
QtMessageHandler g_console = nullptr;
// A report of an error raised while reporting one must not recurse.
thread_local bool g_inReport = false;

void reportingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // An error logged by the recording itself on this thread skips this block and is only printed.
    // Recording comes before printing because Qt ends the process once the handler returns from a
    // fatal message.
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !g_inReport) {
        g_inReport = true;
        AnalyticsService::recordFatalError(message);
        g_inReport = false;
    }
    if (g_console)
        g_console(type, context, message);
}

} // namespace

void CrashReporting::startCloudProject(const CloudProjectSettings& settings)
{
    // Throwing before the flag is set keeps a failed start from counting as started.
    if (settings.apiKey.size() != 39 || settings.appId.isEmpty() || settings.projectId.isEmpty())
        throw CloudProjectError("The cloud project settings are incomplete.");
    g_started = true;
}

bool CrashReporting::isStarted()
{
    return g_started;
}

void CrashReporting::installConsoleErrorHook()
{
    g_reportingHook = false;
    // qInstallMessageHandler returns the handler it replaces. The first call takes out whatever
    // was in place, so the second returns Qt's default; with one call g_console could become
    // reportingHandler, which would then call itself without end.
    qInstallMessageHandler(nullptr);
    g_console = qInstallMessageHandler(nullptr);
}

void CrashReporting::installCrashReportingHook()
{
    if (!g_started)
        throw CloudProjectError("The cloud project has not started.");
    // A second install would get reportingHandler back as the previous handler and make it forward
    // to itself.
    if (g_reportingHook)
        return;
    g_console = qInstallMessageHandler(reportingHandler);
    g_reportingHook = true;
}

bool CrashReporting::isCrashReportingHookInstalled()
{
    return g_reportingHook;
}

void CrashReporting::resetForTesting()
{
    if (g_reportingHook)
        qInstallMessageHandler(g_console);
    g_reportingHook = false;
    g_started = false;
}
