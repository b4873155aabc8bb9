#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The device information the support screen shows, as ordered key and value pairs.
using DeviceInfoMap = std::vector<std::pair<QString, QVariant>>;

// What the operating system says of itself.
struct PlatformFacts
{
    QString productVersion;
    QString productName;
    QString productType;
    QString kernelType;
    QString kernelVersion;
    QString hostName;
    QByteArray machineId;
};

// Where the facts come from; tests put a fake in its place.
class PlatformSource
{
public:
    virtual ~PlatformSource() = default;
    // Nothing where the platform cannot tell its version.
    virtual std::optional<PlatformFacts> read() const;

    static const PlatformSource& instance();
    // Null puts the system's back; the device information is read again from the new source.
    static void setInstance(std::shared_ptr<PlatformSource> source);
};

class DeviceInfo
{
public:
    // The same answer on every call; read once from the platform source. Where the platform cannot
    // tell its version, the one entry "Error:" with "Failed to get platform version.".
    static DeviceInfoMap getDeviceInfo();
    // The value under a key, invalid when absent.
    static QVariant value(const DeviceInfoMap& info, const QString& key);
};

// The device's brand, set when the loading screen starts; empty where the device information has
// none (every desktop).
QString& platformBrand();
