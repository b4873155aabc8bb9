#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;

// One printed line of a job, or a mark: the cut and the drawer pulse.
struct SimLine
{
    enum class Kind { text, cut, drawer };
    Kind kind = Kind::text;
    QString text;
    int alignment = 0; // 0 left, 1 centre, 2 right
    bool bold = false;
    int heightScale = 1;
    int widthScale = 1;
};

// A loopback ESC/POS printer: takes raw jobs on TCP, one job per connection, and keeps each job's
// bytes as they arrived.
class PrinterSim : public QObject
{
    Q_OBJECT

public:
    explicit PrinterSim(QObject* parent = nullptr);

    // Listens on a loopback address only; port 0 picks a free one.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    QHostAddress address() const;
    quint16 port() const;
    const QList<QByteArray>& jobs() const { return m_jobs; }

    // What the printer makes of a job's commands and text, line by line: text in the table ESC t
    // chose (PC437, PC850 or PC858; PC858 until one is chosen).
    static QList<SimLine> parse(const QByteArray& job);
    // A job as the paper would show it: alignment applied across the width, bold as *text*, double
    // size as [2x], the cut and the drawer pulse as marks.
    static QString renderText(const QByteArray& job, int width = 42);
    // A picture of the slip: white paper, a monospaced face, bold and double sizes as printed,
    // the cut as a dashed line and the drawer pulse as a note. Needs a QGuiApplication.
    static QImage renderPng(const QByteArray& job, int width = 42);

signals:
    void jobReceived(int index);

private:
    QTcpServer* m_server;
    QList<QByteArray> m_jobs;
};
