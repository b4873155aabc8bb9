#include "platform/device_info.h"

#include <QDateTime>
#include <QSysInfo>
#include <QThread>
#include <QVersionNumber>
#include <qglobal.h>

namespace {

DeviceInfoMap readDeviceInfo()
{
    const QVersionNumber kernel = QVersionNumber::fromString(QSysInfo::kernelVersion());
    const QVersionNumber product = QVersionNumber::fromString(QSysInfo::productVersion());
    // The keys of the Windows device information; values this system has no counterpart for stay
    // empty or 0.
    return {
        {QStringLiteral("numberOfCores"), QThread::idealThreadCount()},
        {QStringLiteral("computerName"), QSysInfo::machineHostName()},
        {QStringLiteral("systemMemoryInMegabytes"), 0},
        {QStringLiteral("userName"), qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"))},
        {QStringLiteral("majorVersion"), product.majorVersion()},
        {QStringLiteral("minorVersion"), product.minorVersion()},
        {QStringLiteral("buildNumber"), kernel.majorVersion() * 1000 + kernel.minorVersion()},
        {QStringLiteral("platformId"), 0},
        {QStringLiteral("csdVersion"), QString()},
        {QStringLiteral("servicePackMajor"), 0},
        {QStringLiteral("servicePackMinor"), 0},
        {QStringLiteral("suitMask"), 0},
        {QStringLiteral("productType"), 0},
        {QStringLiteral("reserved"), 0},
        {QStringLiteral("buildLab"), QSysInfo::kernelVersion()},
        {QStringLiteral("buildLabEx"), QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()},
        {QStringLiteral("digitalProductId"), QByteArray()},
        {QStringLiteral("displayVersion"), QSysInfo::productVersion()},
        {QStringLiteral("editionId"), QSysInfo::productType()},
        {QStringLiteral("installDate"), QDateTime()},
        {QStringLiteral("productId"), QString()},
        {QStringLiteral("productName"), QSysInfo::prettyProductName()},
        {QStringLiteral("registeredOwner"), QString()},
        {QStringLiteral("releaseId"), QSysInfo::productVersion()},
        {QStringLiteral("deviceId"), QString::fromLatin1(QSysInfo::machineUniqueId())},
    };
}

} // namespace

DeviceInfoMap DeviceInfo::getDeviceInfo()
{
    static const DeviceInfoMap info = readDeviceInfo();
    return info;
}

QVariant DeviceInfo::value(const DeviceInfoMap& info, const QString& key)
{
    for (const auto& [name, value] : info) {
        if (name == key)
            return value;
    }
    return {};
}

QString& platformBrand()
{
    static QString brand;
    return brand;
}
