#pragma once

#include <qcoro/qcorotask.h>

class Box;
class Store;

// The store every service binds its boxes from. Start-up sets it once every box is open; tests
// set their temporary store. The store must outlive the services that bound its boxes.
Store& localStore();
// Whether a store is set (between two stores, or after the till closed, none is).
bool hasLocalStore();
void setLocalStore(Store* store);
// Changes each time another store (or none) is set: work that waited across a change holds
// records of a store that is no longer the one open.
unsigned long long localStoreGeneration();
// Waits, with the event loop running, until every write made so far is on the disk: `box`'s, its
// failures raised as Box::flushed raises them, or without a box the whole store's. False when another
// store, or none, was set meanwhile: what the caller holds is no longer the open store's.
QCoro::Task<bool> flushedInTheSameStore(Box* box = nullptr);
