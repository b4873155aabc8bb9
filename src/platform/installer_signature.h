#pragma once

#include <QString>

struct InstallerSignature
{
    bool valid = false;
    // The signer's name as the certificate gives it; empty when unsigned.
    QString publisher;
    // Why the file is refused; empty when valid.
    QString error;
};

// The operating system's code-signing check of a downloaded installer.
class InstallerSignatureCheck
{
public:
    virtual ~InstallerSignatureCheck() = default;
    // False where the OS has no such check; installers are then never started.
    virtual bool isSupported() const = 0;
    // Valid only when the signature verifies and its signer is `expectedPublisher`.
    virtual InstallerSignature verify(const QString& filePath, const QString& expectedPublisher) const = 0;
};

// Authenticode on Windows; elsewhere there is no check, so nothing verifies.
class SystemInstallerSignatureCheck : public InstallerSignatureCheck
{
public:
    bool isSupported() const override;
    InstallerSignature verify(const QString& filePath, const QString& expectedPublisher) const override;
};

// The process's check; tests replace it.
InstallerSignatureCheck& installerSignatureCheck();
void setInstallerSignatureCheck(InstallerSignatureCheck* check);
