#pragma once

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
