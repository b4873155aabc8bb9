#pragma once

#include "blocs/bloc.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Scans of a Socket Mobile scanner. No scanner connects on this till (barcodes arrive as keyboard
// input), so the list stays empty and the service never notifies; screens that accept barcodes
// listen to it all the same.
class SocketMobileBloc : public Bloc
{
    Q_OBJECT

public:
    explicit SocketMobileBloc(QObject* parent = nullptr);
    ~SocketMobileBloc() override;

    // A copy: changing it changes nothing here.
    const QStringList scannedData() const { return m_scannedData; }
    bool hasScannedData() const { return !m_scannedData.isEmpty(); }
    // The newest scan, empty without one.
    QString latestScan() const { return m_scannedData.isEmpty() ? QString() : m_scannedData.last(); }

    QCoro::Task<void> close();

private:
    QStringList m_scannedData;
};
