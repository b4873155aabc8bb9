/*
 * Keeps the attribute records of the local box and carries their deletion to the backend. Local
 * changes are saved to the box first and then announced with notify; the one request sent from
 * here is the DELETE. removeAttribute chooses between dropping a record outright and marking it
 * deleted before that request goes out. The two FromDB methods store downloaded records and leave
 * the notifying to their caller.
 */
#include "blocs/attribute_bloc.h"

#include "blocs/catalogue_write.h"

#include <QPointer>

// The one lookup, number 0, is by guid; attributeByGuid passes that number.
AttributeBloc::AttributeBloc(QObject* parent)
    : Bloc(parent)
    , m_attributes(bindBox(QStringLiteral("attributeBox")), {[](const Attribute& a) { return a.guid; }})
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
{
    notify();
}

std::shared_ptr<Attribute> AttributeBloc::attributeByGuid(const std::optional<QString>& guid) const
{
    return m_attributes.first(0, guid);
}

// The new record has no createdAt, which removeAttribute reads, together with isUploaded, as the
// sign of a record the backend never had. A failure is logged and rethrown, because there is no
// record to return.
QCoro::Task<std::shared_ptr<Attribute>> AttributeBloc::createAttribute()
{
    try {
        auto attribute = std::make_shared<Attribute>(AttributeFields {.guid = newGuid(),
            .cguid = signedInCompanyGuid(),
            .name = QStringLiteral("New Attribute"),
            .live = QStringLiteral("1")});
        m_attributes.add(attribute);
        notify();
        co_return attribute;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute: "), std::current_exception());
        throw;
    }
}

// Marks the record and leaves it in the box, so that its guid is still at hand for the DELETE. A
// failure is logged and swallowed, and removeAttribute goes on to the request.
QCoro::Task<void> AttributeBloc::deleteAttribute(std::shared_ptr<Attribute> attribute)
{
    try {
        attribute->live = QStringLiteral("0");
        attribute->deletedAt = QDateTime::currentDateTime();
        m_attributes.save(attribute);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting attribute: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeBloc::deleteAttributePermanently(std::shared_ptr<Attribute> attribute)
{
    try {
        m_attributes.remove(attribute);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting attribute permanently: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeBloc::deleteAttributeConveyan(std::shared_ptr<Attribute> attribute)
{
    WriteOptions options;
    options.failureLine = QStringLiteral("Error deleting attribute in cloud");
    co_await sendSoftDelete(attribute, QStringLiteral("/attributes"), std::move(options));
}

QCoro::Task<void> AttributeBloc::removeAttribute(std::shared_ptr<Attribute> attribute)
{
    if (!attribute->createdAt.isValid() && !attribute->isUploaded) {
        co_await deleteAttributePermanently(attribute);
        co_return;
    }
    co_await deleteAttribute(attribute);
    // The bloc may be destroyed while the DELETE is awaited; the pointer is then null and the
    // closing notify is skipped.
    QPointer<AttributeBloc> self(this);
    try {
        co_await deleteAttributeConveyan(attribute);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error deleting attribute in cloud: "), error);
    }
    if (self)
        notify();
}

QCoro::Task<void> AttributeBloc::createAttributeFromDB(std::shared_ptr<Attribute> attribute)
{
    try {
        m_attributes.add(std::move(attribute));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeBloc::updateAttributeFromDB(std::shared_ptr<Attribute> local, const Attribute& downloaded)
{
    try {
        // The downloaded live value is taken first and overridden below when a deletion comes with
        // it: live "1" with a valid deletedAt ends as "0".
        local->name = downloaded.name;
        local->live = downloaded.live;
        local->createdAt = downloaded.createdAt;
        local->updatedAt = downloaded.updatedAt;
        // A deletion the backend holds is never undone by a list that still carries the record.
        if (downloaded.deletedAt.isValid()) {
            local->deletedAt = downloaded.deletedAt;
            local->live = QStringLiteral("0");
        }
        local->isSynced = true;
        m_attributes.save(local);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating attribute from DB: "), std::current_exception());
    }
    co_return;
}
