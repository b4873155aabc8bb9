/*
 * Holds the data members and the field layout that Brand has in common with ProductTag.
 * BrandFields carries the values, brandFieldTable ties each member to an index, a stored name and
 * a JSON key, and Brand adds the two sync flags. The template also names T::isUploaded and
 * T::isSynced, so a class used with it must declare both flags besides having the BrandFields
 * members.
 */
#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The fields of Brand, which ProductTag shares exactly.
struct BrandFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> name {};
    // "1" active, "0" inactive or deleted.
    Maybe<QString> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// The stored layout and JSON of Brand and ProductTag: one table for both.
template<class T> const FieldTable<T>& brandFieldTable(const QString& className)
{
    using F = FieldTable<T>;
    // Built on the first call for each T and kept until the program ends. The className of that
    // first call is the one that stays; a later call for the same T with another name gets the
    // same table back.
    static const F table(className,
        {
            F::template field<&T::id>(0, "id").in("id", JsonIn::integer),
            F::template field<&T::guid>(1, "guid").in("guid", JsonIn::text),
            F::template field<&T::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::template field<&T::name>(3, "name").in("name", JsonIn::text),
            F::template field<&T::live>(4, "live").in("live", JsonIn::integerText),
            F::template field<&T::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::template field<&T::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::template field<&T::deletedAt>(7, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::template syncFlag<&T::isUploaded>(8, "isUploaded").notWritten(),
            F::template syncFlag<&T::isSynced>(9, "isSynced").notWritten(),
        });
    return table;
}

class Brand : public StoreObject, public BrandFields, public RecordJson<Brand>
{
public:
    explicit Brand(BrandFields fields = {})
        : BrandFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Brand>& fields();
};

TUVANE_RECORD_ADAPTER(Brand, 6)
