#pragma once

#include <QString>
#include <QStringList>

class AdapterRegistry;

// Registers the adapter of every record type, in the fixed order in which start-up also opens the boxes.
void registerRecordAdapters(AdapterRegistry& registry);

// The box of every record type, in that order.
QStringList recordBoxNames();

// The box that holds the records of a typeId; empty for a typeId no record type has.
QString recordBoxName(int typeId);
