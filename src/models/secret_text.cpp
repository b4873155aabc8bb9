#include "models/secret_text.h"

#include "platform/secret_protector.h"

#include <QMutex>

namespace {

// Large boxes are decoded on several threads, and the protector caches its key on first use.
QMutex& protectorLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

SecretText SecretText::fromStored(const QString& stored)
{
    if (!SecretProtector::isProtected(stored)) {
        SecretText legacy(stored);
        legacy.m_storedInClear = true;
        return legacy;
    }
    std::optional<QString> plain;
    {
        QMutexLocker locker(&protectorLock());
        try {
            plain = SecretProtector::current().unprotect(stored);
        } catch (const SecretError&) {
            // Treated like a key that is not there: the value stays opaque.
        }
    }
    if (plain)
        return SecretText(std::move(*plain));
    SecretText opaque;
    opaque.m_text = stored;
    opaque.m_state = State::Opaque;
    return opaque;
}

std::optional<QString> SecretText::plain() const
{
    if (m_state != State::Plain)
        return std::nullopt;
    return m_text;
}

QString SecretText::storedText() const
{
    if (m_state != State::Plain)
        return m_text;
    QMutexLocker locker(&protectorLock());
    return SecretProtector::current().protect(m_text);
}
