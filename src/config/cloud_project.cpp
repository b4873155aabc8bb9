/*
 * Fills the cloud project's values from the "cloud/" group of the application's settings. An
 * absent key gives an empty string, because the text of an invalid QVariant is empty.
 */
#include "config/cloud_project.h"

#include <QSettings>

CloudProjectSettings CloudProjectSettings::fromSettings()
{
    // The default constructor finds the store by the application's organisation and application
    // names, so these must be set before this call.
    const QSettings settings;
    const auto read
        = [&](const char* name) { return settings.value(QStringLiteral("cloud/") + QLatin1String(name)).toString(); };
    CloudProjectSettings project;
    project.apiKey = read("apiKey");
    project.appId = read("appId");
    project.messagingSenderId = read("messagingSenderId");
    project.projectId = read("projectId");
    project.authDomain = read("authDomain");
    project.storageBucket = read("storageBucket");
    project.measurementId = read("measurementId");
    return project;
}
