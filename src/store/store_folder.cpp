/*
 * Works out the store folder's path as text alone, from the two variables or the working
 * directory, and neither checks nor creates the folder.
 */
#include "store/store_folder.h"

#include <QtGlobal>

QString storeFolderPath(
    const std::optional<QString>& localAppData, const std::optional<QString>& appData, PathStyle style)
{
    // An empty variable counts as unset: it would otherwise put the store at the root of the drive.
    const auto usable = [](const std::optional<QString>& value) { return value && !value->isEmpty(); };
    const QString base = usable(localAppData) ? *localAppData : usable(appData) ? *appData : QStringLiteral(".");
    if (style == PathStyle::Windows)
        return base + QStringLiteral("\\TuvanePOS");
    // A base that already ends in a slash gets no second one: "/data" and "/data/" both give
    // "/data/TuvanePOS". With neither variable usable the base is "." and the result
    // "./TuvanePOS".
    return base.endsWith(QLatin1Char('/')) ? base + QStringLiteral("TuvanePOS") : base + QStringLiteral("/TuvanePOS");
}

QString storeFolderFromEnvironment()
{
    const auto variable = [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
#ifdef Q_OS_WIN
    constexpr PathStyle style = PathStyle::Windows;
#else
    constexpr PathStyle style = PathStyle::Posix;
#endif
    return storeFolderPath(variable("LOCALAPPDATA"), variable("APPDATA"), style);
}
