#pragma once

#include "store/box.h"
#include "store/frame.h"

#include <QByteArray>
#include <QString>
#include <vector>

class AdapterRegistry;

// What reading one box file found. Built on a worker thread; handed to the box on the event loop.
struct LoadedBox
{
    Box::Entries entries;
    qint64 deadFrames = 0;
    std::vector<Frame::Damage> damage;
    QByteArray damagedBytes; // every skipped or cut stretch, in file order
    QString error; // a record its adapter cannot read: the box cannot be opened
};

LoadedBox loadBoxFile(const QString& path, const QString& boxName, const AdapterRegistry& registry);
