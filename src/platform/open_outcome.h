#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class FileOpener;

// What the machine would not open: a web, mail or phone address, or a file we saved (which stays
// where it was saved).
struct OpenFailure
{
    enum class Kind { address, file };
    Kind kind = Kind::address;
    // The address in its text form, or the saved file's path.
    QString target;
    // The platform's own words, for the log.
    QString reason;
};

// The application tells the user (a toast over its window); without a handler a failure is only
// logged. Null removes it.
using OpenFailureHandler = std::function<void(const OpenFailure& failure)>;
void setOpenFailureHandler(OpenFailureHandler handler);

// Logs the failure and hands it to the handler. Every place that gives the OS something to open
// reports through here, so none fails silently.
void reportOpenFailure(const OpenFailure& failure);

// Opens the address with the process's launcher; a refusal is logged as "Could not launch
// <address>" and reported. True when the system took it.
bool openAddress(const QUrl& address);

// Opens a saved file with its default application; with the shell fallback a refusal is followed
// by one more attempt through the OS's file-opening service (logged as "❌ Failed to open file: "
// and "Windows fallback failed: "). What is still refused is reported with the file's path.
enum class ShellFallback { no, yes };
bool openSavedFile(const QString& path, FileOpener& opener, ShellFallback fallback = ShellFallback::no);
