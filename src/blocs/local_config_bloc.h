#pragma once

#include "blocs/bloc.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class VLocalConfig;

// The installation's one record and its online flag, which only the health check sets.
class LocalConfigBloc : public Bloc
{
    Q_OBJECT

public:
    explicit LocalConfigBloc(QObject* parent = nullptr);

    Box* localConfigBox() const { return m_localConfigBox; }
    // `isOnline` of the first record; true (a new record's value) while there is none.
    bool isOnline() const;

    // The guid of this installation's record, empty while there is none: the device whose
    // baskets this till made.
    static QString installationGuid();

    // Adds the record and notifies; it does not look for an existing one.
    QCoro::Task<void> createLocalConfig(std::shared_ptr<VLocalConfig> config);
    // Both always save and notify, also when the flag already has the value.
    QCoro::Task<void> updateConnectionOnline();
    QCoro::Task<void> updateConnectionOffline();

private:
    void _init();
    void setOnline(bool online);

    Box* m_localConfigBox = nullptr;
};
