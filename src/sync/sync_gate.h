#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// A process-wide turn per name: whoever enters while another holds the turn waits until it is
// given back. Downloads take the turn of their box while they merge, so two runs never add one
// record twice; the upload pass takes one turn for the whole pass.
class SyncGate : public QObject
{
    Q_OBJECT

public:
    class Hold
    {
    public:
        Hold() = default;
        explicit Hold(std::shared_ptr<SyncGate> gate);
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

    private:
        void release();
        std::shared_ptr<SyncGate> m_gate;
    };

    // Waits for the turn of that name and holds it until the Hold goes.
    static QCoro::Task<Hold> enter(QString name);
    static bool isHeld(const QString& name);

signals:
    void released();

private:
    bool m_held = false;
};
