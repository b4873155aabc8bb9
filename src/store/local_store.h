#pragma once

class Store;

// The store every service binds its boxes from. Start-up sets it once every box is open; tests
// set their temporary store. The store must outlive the services that bound its boxes.
Store& localStore();
void setLocalStore(Store* store);
