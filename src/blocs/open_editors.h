#pragma once

#include <QObject>
#include <QString>
#include <memory>

class Record;

// The records an editor has open. The upload pass leaves them alone until the editor saves them
// (its save writes them through itself) or cancels: a half-typed record is never sent, and
// Cancel can still take a new one back.
namespace OpenEditors {
void hold(const Record* record);
void release(const Record* record);
bool holds(const Record* record);

// A product open in its editor holds what belongs to it with it: its barcodes, composite rows,
// variant joins and variant products, found by the product's guid.
void holdProduct(const Record* product, const QString& guid);
void releaseProduct(const Record* product, const QString& guid);
bool holdsProductGuid(const QString& guid);

// A save or delete of the record under way. It belongs to the record, not to the editor that
// started it: an editor opened again on the record while it runs is busy until it ends.
void beginWork(const Record* record);
void endWork(const Record* record);
bool isWorking(const Record* record);

// Tells when a record's work has ended.
class Notifier : public QObject
{
    Q_OBJECT

signals:
    void workEnded(const Record* record);
};
Notifier& notifier();

// Holds a record for as long as it lives; given a product's guid, what belongs to the product too.
class Hold
{
public:
    explicit Hold(const Record* record = nullptr, QString productGuid = {})
        : m_record(record)
        , m_productGuid(std::move(productGuid))
    {
        holdProduct(m_record, m_productGuid);
    }
    ~Hold() { releaseProduct(m_record, m_productGuid); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    const Record* m_record;
    QString m_productGuid;
};

// One piece of work on a record, for as long as it lives (whatever way the work ends); it keeps the
// record alive meanwhile.
class Work
{
public:
    explicit Work(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
        beginWork(m_record.get());
    }
    ~Work() { endWork(m_record.get()); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

private:
    std::shared_ptr<Record> m_record;
};
} // namespace OpenEditors
