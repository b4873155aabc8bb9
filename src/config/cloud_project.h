#pragma once

#include <QString>

// The cloud project behind crash reporting and analytics. Each value is the setting
// "cloud/<name>" when present, else empty; an installation that has none reports nothing.
struct CloudProjectSettings
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;

    static CloudProjectSettings fromSettings();
};
