#pragma once

#include <QString>
#include <optional>

// Opens a file with what the OS would use for it. Each returns the failure's text, or nothing.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual std::optional<QString> openWithDefaultApplication(const QString& path) = 0;
    // The fallback: ask the OS shell to open the file by its path.
    virtual std::optional<QString> openWithShell(const QString& path) = 0;
    // Whether this machine has something to show the file with: an opener started without one
    // fails after it has been started, where nobody hears of it.
    virtual bool hasViewerFor(const QString& path)
    {
        Q_UNUSED(path);
        return true;
    }
};

class SystemFileOpener : public FileOpener
{
public:
    std::optional<QString> openWithDefaultApplication(const QString& path) override;
    std::optional<QString> openWithShell(const QString& path) override;
    bool hasViewerFor(const QString& path) override;
};

FileOpener& systemFileOpener();

// Only documents we make or download are handed to the OS: .pdf, .xlsx and .csv.
bool isOpenableDocument(const QString& path);
