#pragma once

#include <QString>
#include <optional>

enum class PathStyle { Windows, Posix };

// The folder of the local store: LOCALAPPDATA, else APPDATA, else the working directory, with
// "TuvanePOS" after it. On Windows the two texts are simply joined with a backslash.
QString storeFolderPath(
    const std::optional<QString>& localAppData, const std::optional<QString>& appData, PathStyle style);
QString storeFolderFromEnvironment();
