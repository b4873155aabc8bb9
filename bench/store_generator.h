#pragma once

// A busy shop's store made from realistic field values: a catalogue, its customers and a year of one
// till's sales history. Deterministic, so two runs measure the same bytes.
#include <QString>
#include <memory>
#include <string>

class AdapterRegistry;
class Store;
class Product;
class Community;
class Basket;
class BasketLine;
class Tender;

struct StoreScale
{
    int products = 100000;
    int customers = 5000;
    int baskets = 100000;
    int basketLines = 1000000;
    int tenders = 150000;

    // A tenth of everything, for quick runs.
    static StoreScale small() { return {10000, 500, 10000, 100000, 15000}; }
};

std::shared_ptr<Product> generatedProduct(int i);
std::shared_ptr<Community> generatedCustomer(int i);
std::shared_ptr<Basket> generatedBasket(int i, const StoreScale& scale);
std::shared_ptr<BasketLine> generatedBasketLine(int i, const StoreScale& scale);
std::shared_ptr<Tender> generatedTender(int i, const StoreScale& scale);

// One element of the backend's product list, as the download receives it.
std::string generatedProductJson(int i);

// The company and site whose records the generator makes (a generated pair unless set): set before
// the first record is made, so that a benchmark signed in to a backend's shop trades there.
void setBenchStoreOwner(const QString& company, const QString& site);

// Every record type's adapter, registered once for the whole run.
std::shared_ptr<AdapterRegistry> benchRecordRegistry();

// The folder of a generated store, written once per run (at a tenth of the scale when
// TUVANE_BENCH_SMALL is set), or one tuvane-make-bench-store wrote, named by TUVANE_BENCH_STORE.
const QString& benchStoreFolder();
const StoreScale& benchStoreScale();

// Opens every record box of the store and fills the five large ones; the others stay empty.
void generateStore(Store& store, const StoreScale& scale);
