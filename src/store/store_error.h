#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// Every failure of the store: unreadable bytes, a record in no box, a file that cannot be written.
class StoreError : public std::runtime_error
{
public:
    enum class Kind { failure, diskFull };

    explicit StoreError(const QString& message, Kind kind = Kind::failure)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_kind(kind)
    { }

    const QString& message() const { return m_message; }
    // The disk had no room for the write: nothing acknowledged was lost, and space freed on the
    // device lets the till go on.
    bool isDiskFull() const { return m_kind == Kind::diskFull; }

private:
    QString m_message;
    Kind m_kind;
};

// Whether a failure is the store's, for want of room on the disk.
inline bool isDiskFull(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const StoreError& error) {
        return error.isDiskFull();
    } catch (...) { }
    return false;
}

namespace StoreMessages {
inline const QString notEnoughBytes = QStringLiteral("Not enough bytes available.");
inline const QString notInABox = QStringLiteral("This object is currently not in a box.");
// What a cashier is told when the till's disk is full.
inline const QString diskFullTitle = QStringLiteral("Till Storage Full");
inline const QString diskFullText = QStringLiteral(
    "The till's storage is full, so this could not be saved. Nothing saved before is lost. Free some space on the "
    "device (or call support), then try again.");
} // namespace StoreMessages
