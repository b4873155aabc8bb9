#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// Keeps secrets (passwords, PINs) at rest in a form only this installation's user account can
// turn back. A protected text is a marked prefix followed by base64, so it can never be mistaken
// for a value someone typed.
class SecretProtector
{
public:
    virtual ~SecretProtector() = default;

    static inline const QString marker = QStringLiteral("tuvane-protected:v1:");
    static bool isProtected(const QString& stored) { return stored.startsWith(marker); }

    // The protected form of `plain`; a fresh nonce every time. Throws SecretError when no key
    // can be had.
    virtual QString protect(const QString& plain) const = 0;
    // The plain text, or nothing when this account cannot turn the value back (another account,
    // a lost key, damaged bytes).
    virtual std::optional<QString> unprotect(const QString& stored) const = 0;

    // The process-wide protector the record adapters use.
    static const SecretProtector& current();
    static void setCurrent(std::shared_ptr<const SecretProtector> protector);
};

class SecretError : public std::runtime_error
{
public:
    explicit SecretError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// AES-256-GCM under a random 32-byte key kept in a key file (mode 0600, in a folder of mode 0700).
// The key file is made the first time a secret is protected.
class KeyFileSecretProtector : public SecretProtector
{
public:
    explicit KeyFileSecretProtector(QString keyFolder);

    QString protect(const QString& plain) const override;
    std::optional<QString> unprotect(const QString& stored) const override;

    QString keyFilePath() const;
    // The folder in the user's data folder, outside the store folder.
    static QString defaultKeyFolder();

private:
    std::optional<QByteArray> loadKey() const;
    QByteArray loadOrCreateKey() const;

    QString m_keyFolder;
    mutable std::optional<QByteArray> m_key;
};

#ifdef Q_OS_WIN
// The Windows per-user data protection (DPAPI).
class DpapiSecretProtector : public SecretProtector
{
public:
    QString protect(const QString& plain) const override;
    std::optional<QString> unprotect(const QString& stored) const override;
};
#endif
