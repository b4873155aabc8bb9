/*
 * Plays a receipt printer on a loopback port and turns the ESC/POS bytes it receives back into
 * lines that can be read. Each connection is one job: its bytes are gathered until the sender
 * disconnects, then stored, and jobReceived announces the index. parse() goes through a job once,
 * carrying alignment, weight and size from line to line, and renderText() lays the result out for
 * a paper width. Both work on the bytes alone and need no running server.
 */
#include "printer_sim.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <iconv.h>

namespace {

// What the printer shows for the text bytes in the table ESC t chose, read through the C library's
// own tables rather than the till's encoder, so that a test reads the bytes as a printer would.
QString decodeIn(const QByteArray& text, int table)
{
    const char* name = table == 0 ? "IBM437" : table == 2 ? "IBM850" : table == 19 ? "IBM858" : nullptr;
    // An unknown table and a failed iconv_open both end as iconv_t(-1); ASCII is still read then,
    // and higher bytes become '?'.
    iconv_t convert = name ? iconv_open("UTF-8", name) : iconv_t(-1);
    QString out;
    for (const char byte : text) {
        const auto value = quint8(byte);
        if (value >= 0x20 && value < 0x7F) {
            out += QChar(value);
            continue;
        }
        if (value < 0x80 || convert == iconv_t(-1)) {
            out += QChar(u'?');
            continue;
        }
        // Converting one byte at a time limits a bad byte to a single '?'. In table 19, 0xD5 gives
        // the euro sign, three bytes of UTF-8; in table 2 it is a dotless i.
        char in = byte;
        char utf8[8] = {};
        char* inAt = &in;
        char* outAt = utf8;
        size_t inLeft = 1;
        size_t outLeft = sizeof utf8;
        if (iconv(convert, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1))
            out += QChar(u'?');
        else
            out += QString::fromUtf8(utf8, outAt - utf8);
    }
    if (convert != iconv_t(-1))
        iconv_close(convert);
    return out;
}

constexpr int kDefaultTable = 19;

} // namespace

PrinterSim::PrinterSim(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // Shared by both handlers below and freed in the disconnected one.
            auto* job = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, socket, [socket, job] { job->append(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
                // Picks up bytes that arrived with the disconnect.
                job->append(socket->readAll());
                // A connection that sent nothing is a probe, not a job.
                if (!job->isEmpty()) {
                    // Stored before the signal, so a receiver can look the index up at once.
                    m_jobs.append(*job);
                    emit jobReceived(int(m_jobs.size() - 1));
                }
                delete job;
                // The socket is still emitting its signal here, so it cannot be deleted directly.
                socket->deleteLater();
            });
        }
    });
}

bool PrinterSim::listen(const QHostAddress& address, quint16 port)
{
    // Any other address is refused before a port is opened.
    if (!address.isLoopback())
        return false;
    return m_server->listen(address, port);
}

QHostAddress PrinterSim::address() const
{
    return m_server->serverAddress();
}

quint16 PrinterSim::port() const
{
    return m_server->serverPort();
}

QList<SimLine> PrinterSim::parse(const QByteArray& job)
{
    QList<SimLine> lines;
    SimLine state;
    int table = kDefaultTable;
    QByteArray text;
    QString earlier; // of the line, read in the table chosen before
    // A line takes the style in force when it ends, so bold switched on halfway marks all of it.
    const auto endLine = [&] {
        SimLine line = state;
        line.text = earlier + decodeIn(text, table);
        lines.append(line);
        text.clear();
        earlier.clear();
    };
    const auto mark = [&](SimLine::Kind kind) {
        SimLine line;
        line.kind = kind;
        lines.append(line);
    };
    // Reads 0 past the end, so a command cut short stays within the job.
    const auto byteAt = [&job](qsizetype i) { return i < job.size() ? quint8(job[i]) : quint8(0); };
    for (qsizetype i = 0; i < job.size(); ++i) {
        const quint8 b = quint8(job[i]);
        if (b == 0x0A) {
            endLine();
        } else if (b == 0x1B) {
            const quint8 command = byteAt(i + 1);
            if (command == '@') {
                // Resets style and table but keeps text already gathered for the line.
                state = SimLine();
                table = kDefaultTable;
                i += 1;
            } else if (command == 'a') {
                state.alignment = std::min<int>(byteAt(i + 2), 2);
                i += 2;
            } else if (command == 'E') {
                state.bold = byteAt(i + 2) != 0;
                i += 2;
            } else if (command == 't') {
                // Text before the switch is decoded in the old table, as its bytes may mean
                // something else in the new one.
                earlier += decodeIn(text, table);
                text.clear();
                table = byteAt(i + 2);
                i += 2;
            } else if (command == 'p') {
                mark(SimLine::Kind::drawer);
                // Steps to the last of three argument bytes; the loop's own ++i then leaves the
                // command.
                i += 4;
            } else {
                i += 1;
            }
        } else if (b == 0x1C) {
            i += 1; // FS .
        } else if (b == 0x1D) {
            const quint8 command = byteAt(i + 1);
            if (command == '!') {
                const quint8 n = byteAt(i + 2);
                // The low four bits hold height and the high four width, each less one: 0x11
                // doubles both, 0x10 only the width.
                state.heightScale = (n & 15) + 1;
                state.widthScale = ((n >> 4) & 15) + 1;
                i += 2;
            } else if (command == 'V') {
                // Ends an unfinished line first, so its text stays above the cut.
                if (!text.isEmpty() || !earlier.isEmpty())
                    endLine();
                mark(SimLine::Kind::cut);
                // Modes from 65 up carry one more byte, which would otherwise be read as text.
                i += byteAt(i + 2) >= 65 ? 3 : 2;
            } else {
                i += 1;
            }
        } else {
            text.append(char(b));
        }
    }
    if (!text.isEmpty() || !earlier.isEmpty())
        endLine();
    return lines;
}

QString PrinterSim::renderText(const QByteArray& job, int width)
{
    QStringList out;
    for (const SimLine& line : parse(job)) {
        if (line.kind == SimLine::Kind::cut) {
            out.append(QStringLiteral("~~~~~~~~ cut ~~~~~~~~"));
            continue;
        }
        if (line.kind == SimLine::Kind::drawer) {
            out.append(QStringLiteral("[drawer pulse]"));
            continue;
        }
        QString text = line.text;
        // A double-width character takes two columns of the paper.
        const int columns = int(text.size()) * line.widthScale;
        if (line.bold && !text.isEmpty())
            text = QLatin1Char('*') + text + QLatin1Char('*');
        if ((line.heightScale > 1 || line.widthScale > 1) && !text.isEmpty())
            text = QStringLiteral("[2x]") + text;
        // The markers are not counted. Ten double-width characters on 42 columns fill 20 and leave
        // 22: 11 spaces when centred, 22 when right-aligned. A line wider than the paper gets
        // none.
        const int pad = std::max(0, width - columns);
        if (line.alignment == 1)
            text = QString(pad / 2, QLatin1Char(' ')) + text;
        else if (line.alignment == 2)
            text = QString(pad, QLatin1Char(' ')) + text;
        out.append(text);
    }
    return out.join(QLatin1Char('\n'));
}
