/*
 * Stands in for the platform layers within the process: the overrides answer from public fields a
 * test sets beforehand, and calls worth checking leave a record in other fields. Nothing resets
 * the records, so they pile up over a fake's life, except the file picker's, which holds its
 * latest request.
 */
#pragma once

// Test stand-ins for the platform layers.

#include "platform/analytics.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/folders.h"
#include "platform/support_messenger.h"

#include <QStringList>
#include <stdexcept>

class FakeFolders : public Folders
{
public:
    QString downloads;
    QString documents;
    QString downloadsFolder() const override { return downloads; }
    QString documentsFolder() const override { return documents; }
};

class FakeFileOpener : public FileOpener
{
public:
    std::optional<QString> defaultFailure;
    std::optional<QString> shellFailure;
    QStringList openedWithDefault;
    QStringList openedWithShell;
    bool viewer = true;

    // The path is recorded before the preset outcome is returned, so a failing attempt is listed
    // too.
    std::optional<QString> openWithDefaultApplication(const QString& path) override
    {
        openedWithDefault << path;
        return defaultFailure;
    }
    std::optional<QString> openWithShell(const QString& path) override
    {
        openedWithShell << path;
        return shellFailure;
    }
    bool hasViewerFor(const QString&) override { return viewer; }
};

class FakeFilePicker : public FilePicker
{
public:
    std::optional<QString> answer;
    bool fails = false;
    QStringList askedExtensions;

    QCoro::Task<std::optional<QString>> pickFile(QString, QStringList extensions) override
    {
        askedExtensions = extensions;
        // In a coroutine the exception is kept in the task and reaches the caller at its co_await,
        // not at the call.
        if (fails)
            throw std::runtime_error("picker unavailable");
        co_return answer;
    }
};

class FakeSupportMessenger : public SupportMessenger
{
public:
    bool fails = false;
    int signOuts = 0;

    QCoro::Task<void> signOut() override
    {
        ++signOuts;
        if (fails)
            throw std::runtime_error("messenger down");
        // Makes this a coroutine; in a plain function the throw above would escape at the call
        // itself.
        co_return;
    }
};

class FakeAnalytics : public AnalyticsLayer
{
public:
    QStringList events;
    QStringList fatalErrors;
    void logEvent(const QString& name) override { events << name; }
    void recordFatalError(const QString& message) override { fatalErrors << message; }
};
