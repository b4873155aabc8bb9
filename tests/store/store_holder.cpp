// Holds a store open from a second process: prints "locked" once it holds the lock (or "refused"
// when it cannot take it) and keeps it until its standard input closes.
#include "support/temp_store.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        auto store = Store::open(QCoreApplication::arguments().value(1), testRegistry());
        std::puts("locked");
        std::fflush(stdout);
        char buffer[16];
        while (std::fgets(buffer, sizeof buffer, stdin)) { }
    } catch (const StoreError& e) {
        std::puts("refused");
        return 3;
    }
    return 0;
}
