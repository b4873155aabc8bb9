/*
 * Encrypts secrets into marked base64 texts and turns them back, through one protector shared by
 * the process. On Windows the default hands the work to DPAPI; elsewhere it uses AES-256-GCM with
 * a key from a file. Protecting makes that key when there is none, but unprotecting never does,
 * since a new key could not open an old text. Failure to protect throws SecretError, while failure
 * to unprotect gives nothing.
 */
#include "platform/secret_protector.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#endif

namespace {

constexpr int keySize = 32;
// The bytes under the base64 are nonce, cipher text, tag. GCM does not pad, so a 5-byte secret
// takes 12 + 5 + 16 = 33 bytes, or 44 base64 characters after the marker.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

// Starts null, unlike a slot with a ready default: current() fills it on first use.
std::shared_ptr<const SecretProtector>& currentProtector()
{
    static std::shared_ptr<const SecretProtector> protector;
    return protector;
}

// Frees the context on every way out, throws and early returns included. Creation can fail, so
// users test `ctx` before the first call; freeing null is harmless.
struct CipherContext
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

const SecretProtector& SecretProtector::current()
{
    auto& protector = currentProtector();
    // A protector given to setCurrent beforehand is kept and no default is made. After
    // setCurrent(nullptr) the next call builds the default again.
    if (!protector) {
#ifdef Q_OS_WIN
        protector = std::make_shared<DpapiSecretProtector>();
#else
        protector = std::make_shared<KeyFileSecretProtector>(KeyFileSecretProtector::defaultKeyFolder());
#endif
    }
    return *protector;
}

void SecretProtector::setCurrent(std::shared_ptr<const SecretProtector> protector)
{
    currentProtector() = std::move(protector);
}

KeyFileSecretProtector::KeyFileSecretProtector(QString keyFolder)
    : m_keyFolder(std::move(keyFolder))
{ }

QString KeyFileSecretProtector::defaultKeyFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data.isEmpty() ? QDir::homePath() : data).filePath(QStringLiteral("Tuvane/keys"));
}

QString KeyFileSecretProtector::keyFilePath() const
{
    return QDir(m_keyFolder).filePath(QStringLiteral("secrets.key"));
}

std::optional<QByteArray> KeyFileSecretProtector::loadKey() const
{
    // Once loaded, the key is kept for the life of this object, so a later change to the file goes
    // unnoticed.
    if (m_key)
        return m_key;
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than a key has, so a longer file is noticed: it yields 33 bytes and
    // is rejected instead of being cut to 32.
    const QByteArray key = file.read(keySize + 1);
    if (key.size() != keySize)
        return std::nullopt;
    m_key = key;
    return m_key;
}

QByteArray KeyFileSecretProtector::loadOrCreateKey() const
{
    if (auto key = loadKey())
        return *key;
    // A key file that exists but cannot be read is never replaced: that would orphan every secret
    // protected under it.
    if (QFile::exists(keyFilePath()))
        throw SecretError(QStringLiteral("The key file %1 cannot be read.").arg(keyFilePath()));

    // QSaveFile does not create folders, so the folder must exist before the key is written.
    if (!QDir().mkpath(m_keyFolder))
        throw SecretError(QStringLiteral("Cannot create %1.").arg(m_keyFolder));
    QFile::setPermissions(m_keyFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1)
        throw SecretError(QStringLiteral("No random bytes for a new key."));
    // QSaveFile writes to a temporary file and puts it in place at commit, so an interrupted write
    // leaves no partial key under the real name. Permissions are narrowed before the write, so the
    // key bytes are not in the file under wider ones.
    QSaveFile file(keyFilePath());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(key) != keySize || !file.commit())
        throw SecretError(QStringLiteral("Cannot write the key file %1: %2").arg(keyFilePath(), file.errorString()));
    // Remembered only after the commit, so no secret is encrypted under a key that never reached
    // the disk.
    m_key = key;
    return key;
}

QString KeyFileSecretProtector::protect(const QString& plain) const
{
    const QByteArray key = loadOrCreateKey();
    const QByteArray text = plain.toUtf8();
    QByteArray out(nonceSize + text.size() + tagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // The nonce must differ for each text under the same key, as GCM loses its protection when one
    // is repeated. It need not be secret and is stored in front of the cipher text.
    if (RAND_bytes(nonce, nonceSize) != 1)
        throw SecretError(QStringLiteral("No random bytes for a nonce."));

    CipherContext c;
    int length = 0;
    auto* cipherText = nonce + nonceSize;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce set. The tag exists only after the final step, and is written right behind the
    // cipher text.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce)
            != 1
        || EVP_EncryptUpdate(
               c.ctx, cipherText, &length, reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()))
            != 1
        || EVP_EncryptFinal_ex(c.ctx, cipherText + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tagSize, cipherText + text.size()) != 1)
        throw SecretError(QStringLiteral("Encrypting a secret failed."));
    return marker + QString::fromLatin1(out.toBase64());
}

std::optional<QString> KeyFileSecretProtector::unprotect(const QString& stored) const
{
    if (!isProtected(stored))
        return std::nullopt;
    // Uses loadKey, not loadOrCreateKey: reading a stored value must not leave a new key file
    // behind.
    const auto key = loadKey();
    if (!key)
        return std::nullopt;
    // Strict decoding: a stray character makes the whole value fail instead of being skipped.
    const auto decoded
        = QByteArray::fromBase64Encoding(stored.mid(marker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 28 bytes cannot hold nonce and tag. Exactly 28 is valid and is the protected form
    // of an empty text.
    if (!decoded || decoded.decoded.size() < nonceSize + tagSize)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int textSize = int(bytes.size()) - nonceSize - tagSize;
    QByteArray text(textSize, Qt::Uninitialized);
    QByteArray tag = bytes.right(tagSize);

    CipherContext c;
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    // The tag is set before the final step, which compares it with the data. Until that succeeds
    // the decrypted bytes are unverified, so a wrong key or a changed byte gives nothing rather
    // than garbled text.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), nonce)
            != 1
        || EVP_DecryptUpdate(c.ctx, out, &length, nonce + nonceSize, textSize) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(c.ctx, out + length, &length) != 1)
        return std::nullopt;
    return QString::fromUtf8(text);
}

#ifdef Q_OS_WIN
QString DpapiSecretProtector::protect(const QString& plain) const
{
    QByteArray text = plain.toUtf8();
    DATA_BLOB in {DWORD(text.size()), reinterpret_cast<BYTE*>(text.data())};
    DATA_BLOB out {};
    // With UI_FORBIDDEN the call fails where it would otherwise show a prompt.
    if (!CryptProtectData(&in, L"Tuvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw SecretError(QStringLiteral("The Windows data protection refused the secret."));
    const QByteArray bytes(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    // Windows allocated this block, so it goes back through LocalFree, after its bytes have been
    // copied.
    LocalFree(out.pbData);
    return marker + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> DpapiSecretProtector::unprotect(const QString& stored) const
{
    if (!isProtected(stored))
        return std::nullopt;
    QByteArray bytes = QByteArray::fromBase64(stored.mid(marker.size()).toLatin1());
    DATA_BLOB in {DWORD(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    DATA_BLOB out {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const QString plain = QString::fromUtf8(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    // The block holds the plain text, so it is overwritten before it is freed; SecureZeroMemory is
    // not optimised away as a plain memset could be.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}
#endif
