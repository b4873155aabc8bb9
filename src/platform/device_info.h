#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

// The device information the support screen shows, as ordered key and value pairs.
using DeviceInfoMap = std::vector<std::pair<QString, QVariant>>;

class DeviceInfo
{
public:
    // The same answer on every call; read once from the operating system.
    static DeviceInfoMap getDeviceInfo();
    // The value under a key, invalid when absent.
    static QVariant value(const DeviceInfoMap& info, const QString& key);
};

// The device's brand, set when the loading screen starts; empty where the device information has
// none (every desktop).
QString& platformBrand();
