#pragma once

#include "store/box_key.h"

#include <memory>
#include <optional>

class Box;
class StoreObject;

// Anything a box can hold. Boxes keep records as shared pointers, so a record that is deleted
// from its box lives on for whoever still holds it.
class Record
{
public:
    Record() = default;
    Record(const Record&) = default;
    Record& operator=(const Record&) = default;
    virtual ~Record() = default;

    // Records that know their box; plain values answer null.
    virtual StoreObject* storeObject() { return nullptr; }
    const StoreObject* storeObject() const { return const_cast<Record*>(this)->storeObject(); }
};

// A record that knows the box it is in and its key there, and can save or delete itself.
class StoreObject : public Record
{
public:
    StoreObject() = default;
    // A copy is a new record: it is in no box.
    StoreObject(const StoreObject& other)
        : Record(other)
    { }
    StoreObject& operator=(const StoreObject& other)
    {
        Record::operator=(other);
        return *this;
    }

    StoreObject* storeObject() override { return this; }

    Box* box() const { return m_box; }
    // Empty while the record is in no box.
    std::optional<BoxKey> key() const { return m_box ? std::optional<BoxKey>(m_key) : std::nullopt; }
    bool isInBox() const { return m_box != nullptr; }

    // Writes the record again under its key. Fails with "This object is currently not in a box."
    void save();
    // Removes the record and its key from its box; fails the same way when it is in no box.
    void delete_();

private:
    friend class Box;
    Box* m_box = nullptr;
    BoxKey m_key; // while in a box
};
