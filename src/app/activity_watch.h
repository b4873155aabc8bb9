#pragma once

#include <QObject>

// Signs of life while a long flow runs: bytes moving on the process's network manager, a request
// ending, a record written to any box of the local store. A flow that is slow but moving is told
// from one that hangs by how long ago the last sign was, not by how long it has run.
class ActivityWatch : public QObject
{
    Q_OBJECT

public:
    explicit ActivityWatch(QObject* parent = nullptr);

    // Counts as activity (a step that finished).
    void touch();

Q_SIGNALS:
    void active();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchReply(QObject* child);
};
