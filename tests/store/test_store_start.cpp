#include <QtTest>
class Stub : public QObject { Q_OBJECT private Q_SLOTS: void nothing() {} };
QTEST_GUILESS_MAIN(Stub)
#include "test_store_start.moc"
