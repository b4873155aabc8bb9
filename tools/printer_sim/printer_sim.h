#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;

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

    // A job as the paper would show it: alignment applied across the width, bold as *text*, double
    // size as [2x], the cut and the drawer pulse as marks.
    static QString renderText(const QByteArray& job, int width = 42);

signals:
    void jobReceived(int index);

private:
    QTcpServer* m_server;
    QList<QByteArray> m_jobs;
};
