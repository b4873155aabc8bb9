/*
 * Builds the device information from the facts of a replaceable platform source and keeps it for
 * the life of the process. getDeviceInfo fills the kept list on its first call through
 * readDeviceInfo, which asks PlatformSource::instance(). Changing the source with setInstance
 * empties the list, so the next call reads again.
 */
#include "platform/device_info.h"

#include <QDateTime>
#include <QSysInfo>
#include <QThread>
#include <QVersionNumber>
#include <qglobal.h>

namespace {

// Made on first use, so the source exists however early in start-up it is asked for. The slot is
// never null: setInstance puts a new PlatformSource where it is given none.
std::shared_ptr<PlatformSource>& sourceSlot()
{
    static std::shared_ptr<PlatformSource> slot = std::make_shared<PlatformSource>();
    return slot;
}

// Empty means not read yet. A failed read is not empty: it is kept as the one-entry error list and
// not tried again until setInstance.
std::optional<DeviceInfoMap>& infoSlot()
{
    static std::optional<DeviceInfoMap> info;
    return info;
}

DeviceInfoMap readDeviceInfo()
{
    const std::optional<PlatformFacts> facts = PlatformSource::instance().read();
    if (!facts)
        return {{QStringLiteral("Error:"), QStringLiteral("Failed to get platform version.")}};
    // Parsing stops at the first part that is not a number: "6.8.0-45-generic" gives 6.8.0, and
    // buildNumber becomes 6 * 1000 + 8 = 6008. A text with no leading number gives 0 for both
    // parts.
    const QVersionNumber kernel = QVersionNumber::fromString(facts->kernelVersion);
    const QVersionNumber product = QVersionNumber::fromString(facts->productVersion);
    // The keys of the Windows device information; values this system has no counterpart for stay
    // empty or 0.
    return {
        {QStringLiteral("numberOfCores"), QThread::idealThreadCount()},
        {QStringLiteral("computerName"), facts->hostName},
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
        {QStringLiteral("buildLab"), facts->kernelVersion},
        {QStringLiteral("buildLabEx"), facts->kernelType + QLatin1Char(' ') + facts->kernelVersion},
        {QStringLiteral("digitalProductId"), QByteArray()},
        {QStringLiteral("displayVersion"), facts->productVersion},
        {QStringLiteral("editionId"), facts->productType},
        {QStringLiteral("installDate"), QDateTime()},
        {QStringLiteral("productId"), QString()},
        {QStringLiteral("productName"), facts->productName},
        {QStringLiteral("registeredOwner"), QString()},
        {QStringLiteral("releaseId"), facts->productVersion},
        {QStringLiteral("deviceId"), QString::fromLatin1(facts->machineId)},
    };
}

} // namespace

std::optional<PlatformFacts> PlatformSource::read() const
{
    // Qt says "unknown" where the system names no version of itself (no os-release on Linux).
    const QString version = QSysInfo::productVersion();
    // Only the product version decides whether the read failed; the other facts are passed on as
    // they come, even when empty.
    if (version.isEmpty() || version == QLatin1String("unknown"))
        return std::nullopt;
    return PlatformFacts {version, QSysInfo::prettyProductName(), QSysInfo::productType(), QSysInfo::kernelType(),
        QSysInfo::kernelVersion(), QSysInfo::machineHostName(), QSysInfo::machineUniqueId()};
}

const PlatformSource& PlatformSource::instance()
{
    return *sourceSlot();
}

void PlatformSource::setInstance(std::shared_ptr<PlatformSource> source)
{
    // The old source is destroyed here unless someone else still holds it, so a reference taken
    // from instance() must not be kept across this call.
    sourceSlot() = source ? std::move(source) : std::make_shared<PlatformSource>();
    // Without this, getDeviceInfo would go on answering from the source just replaced.
    infoSlot().reset();
}

DeviceInfoMap DeviceInfo::getDeviceInfo()
{
    std::optional<DeviceInfoMap>& info = infoSlot();
    if (!info)
        info = readDeviceInfo();
    // The caller gets a copy, so changing it does not touch the kept list.
    return *info;
}

// Searches in list order and compares keys exactly, case included. An invalid result means the key
// is absent, unlike a stored 0 or empty text, which comes back as a valid value.
QVariant DeviceInfo::value(const DeviceInfoMap& info, const QString& key)
{
    for (const auto& [name, value] : info) {
        if (name == key)
            return value;
    }
    return {};
}

// Hands out the stored text itself: a caller sets the brand by assigning to the result, and later
// calls see it.
QString& platformBrand()
{
    static QString brand;
    return brand;
}
