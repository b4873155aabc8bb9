/*
 * Takes over Qt's process-wide message handler and sorts messages by category: a match is kept in
 * memory for the test to query, anything else is meant for the handler installed before. The
 * handler is static, so it finds its capture through a shared pointer that construction sets and
 * destruction puts back. Captures therefore have to end in the reverse order of their start.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QtGlobal>

// Captures, while it lives, the lines written to the named logging categories, or to every
// category when none is named. Lines of other categories go on to the handler it replaced.
class LogCapture
{
public:
    explicit LogCapture(QList<const char*> categories)
        : m_categories(std::move(categories))
        , m_outer(s_current)
    {
        // Set before the handler goes in, so the first message it receives already has a capture
        // to go to.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = m_outer;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    QString joined() const { return m_lines.join(QLatin1Char('\n')); }
    // Matches a whole line, not a fragment of one.
    bool contains(const QString& line) const { return m_lines.contains(line); }
    bool anyStartsWith(const QString& start) const
    {
        for (const QString& line : m_lines) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }
    bool anyContains(const QString& part) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

private:
    bool captures(const char* category) const
    {
        if (m_categories.isEmpty())
            return true;
        for (const char* name : m_categories) {
            // Compares the text, as equal names may sit at different addresses; a message without
            // a category matches no name.
            if (category && qstrcmp(category, name) == 0)
                return true;
        }
        return false;
    }

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (!s_current)
            return;
        if (s_current->captures(context.category))
            s_current->m_lines.append(message);
        else if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline LogCapture* s_current = nullptr;
    // Holds only the pointers, so the names must outlive the capture, as string literals do.
    QList<const char*> m_categories;
    LogCapture* m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// The lines of one category, by default the backend client's.
class BackendLogCapture : public LogCapture
{
public:
    explicit BackendLogCapture(const char* category = "tuvane.backend")
        : LogCapture({category})
    { }
};
