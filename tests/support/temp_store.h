#pragma once

#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/record_layout.h"
#include "store/store.h"
#include "store/store_error.h"

#include <QTemporaryDir>
#include <memory>

// A small record for store tests: one field of each kind the store keeps.
struct TestItem : public StoreObject
{
    QString name;
    qint64 count = 0;
    double price = 0;
    bool active = false;
    QStringList tags;
    QDateTime when;
    std::optional<QString> note;
};

// The same fields as a plain value, which knows no box.
struct TestValue : public Record
{
    QString name;
};

class TestItemAdapter : public TypedAdapter<TestItem>
{
public:
    static constexpr int id = 200;
    int typeId() const override { return id; }
    QString recordClassName() const override { return QStringLiteral("TestItem"); }
    void check(BinaryReader& reader) const override;

protected:
    void writeRecord(BinaryWriter& writer, const TestItem& item) const override;
    std::shared_ptr<TestItem> readRecord(BinaryReader& reader) const override;
};

class TestValueAdapter : public TypedAdapter<TestValue>
{
public:
    static constexpr int id = 201;
    int typeId() const override { return id; }
    QString recordClassName() const override { return QStringLiteral("TestValue"); }

protected:
    void writeRecord(BinaryWriter& writer, const TestValue& value) const override;
    std::shared_ptr<TestValue> readRecord(BinaryReader& reader) const override;
};

std::shared_ptr<AdapterRegistry> testRegistry();
std::shared_ptr<TestItem> makeItem(const QString& name, qint64 count = 1);

// Runs a task to its end on a local event loop; an exception the task throws is rethrown.
template<class T> T await(QCoro::Task<T>&& task);

// A store in a temporary folder that tests can close and open again.
class TempStore
{
public:
    TempStore();
    Store& store() { return *m_store; }
    Box* open(const QString& name);
    void reopen();
    void close() { m_store.reset(); }
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& boxName) const;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<AdapterRegistry> m_registry;
    std::unique_ptr<Store> m_store;
};

#include <qcoro/qcorotask.h>

// QCoro's waitFor never returns when the task throws, so the wrapper catches and rethrows here.
template<class T> T await(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto wrapper = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result = true;
            } else {
                result = co_await std::move(inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
