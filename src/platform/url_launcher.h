#pragma once

#include <QUrl>
#include <optional>

// Opens a web page in the system browser or a new e-mail in the mail program.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // The failure's text, or nothing when the system took the address.
    virtual std::optional<QString> launch(const QUrl& url) = 0;
};

// Hands https, mailto and tel (a plain number) addresses to the OS opener; anything else (file:,
// a program's own scheme, plain http) is refused, because the address may come from a setting.
class SystemUrlLauncher : public UrlLauncher
{
public:
    std::optional<QString> launch(const QUrl& url) override;
    static bool isLaunchable(const QUrl& url);
};

// The process's launcher; tests replace it.
UrlLauncher& urlLauncher();
void setUrlLauncher(UrlLauncher* launcher);
