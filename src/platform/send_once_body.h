#pragma once

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstring>

// The body of a request that must reach the server at most once, handed to the network layer
// whole only once. When a connection closes before the answer, Qt sends the request again on a
// new one; for an insert the backend may already have stored, or a card authorisation the service
// may already have charged, that would be a second one. Once the whole body has been read, this
// device refuses to start over, so Qt gives up with ContentReSendError instead.
class SendOnceBody : public QIODevice
{
public:
    explicit SendOnceBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override
    {
        if (m_handedOut && position < m_bytes.size())
            return false;
        QIODevice::seek(position);
        m_position = position;
        return true;
    }
    bool reset() override { return seek(0); }
    bool atEnd() const override { return m_position >= m_bytes.size(); }
    // The network layer has read the whole body: the server may have it.
    bool wasHandedOut() const { return m_handedOut; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - m_position);
        if (count <= 0)
            return m_position >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_position, std::size_t(count));
        m_position += count;
        m_handedOut = m_handedOut || m_position >= m_bytes.size();
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
    bool m_handedOut = false;
};
