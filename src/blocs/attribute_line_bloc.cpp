/*
 * Keeps the options of attributes in the local box and carries their deletion to the backend. An
 * option is tied to its attribute by attributeGuid, which is the second lookup of the box and what
 * linesOf reads. Edits and deletions are saved locally before anything is sent, and a rename is
 * sent by the upload pass, not from here. The FromDB methods store what a download brought,
 * without a notify.
 */
#include "blocs/attribute_line_bloc.h"

#include "blocs/catalogue_write.h"
#include "platform/analytics.h"

#include <QPointer>

// The order of the lookups is their number: 0 is the option's guid, used by attributeLineByGuid,
// and 1 is the attribute's guid, used by linesOf. Swapping them would break both without a compile
// error.
AttributeLineBloc::AttributeLineBloc(QObject* parent)
    : Bloc(parent)
    , m_lines(bindBox(QStringLiteral("attributeLineBox")),
          {[](const AttributeLine& l) { return l.guid; }, [](const AttributeLine& l) { return l.attributeGuid; }})
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
{
    notify();
}

std::shared_ptr<AttributeLine> AttributeLineBloc::attributeLineByGuid(const std::optional<QString>& guid) const
{
    return m_lines.first(0, guid);
}

std::vector<std::shared_ptr<AttributeLine>> AttributeLineBloc::linesOf(const Attribute& attribute) const
{
    // An attribute without a guid can have no options tied to it, and the optional must not be
    // read when it is empty.
    if (!attribute.guid)
        return {};
    return m_lines.group(1, *attribute.guid);
}

// The attribute's guid is copied into the option when it is made, which is how linesOf finds it. A
// failure is logged and rethrown, as the caller waits for a record.
QCoro::Task<std::shared_ptr<AttributeLine>> AttributeLineBloc::createAttributeLine(std::shared_ptr<Attribute> attribute)
{
    try {
        auto line = std::make_shared<AttributeLine>(AttributeLineFields {.guid = newGuid(),
            .cguid = signedInCompanyGuid(),
            .name = QStringLiteral("New Attribute Option"),
            .live = QStringLiteral("1"),
            .attributeGuid = attribute->guid});
        m_lines.add(line);
        notify();
        co_return line;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute line: "), std::current_exception());
        throw;
    }
}

// Saves the new name here and sends nothing. The event is logged after the save, so a rename the
// box refused is not counted.
QCoro::Task<void> AttributeLineBloc::updateAttributeLine(std::shared_ptr<AttributeLine> line, QString name)
{
    try {
        line->name = name;
        // Both flags, so that the upload pass retries a rename whose send failed.
        line->isSynced = false;
        line->isUploaded = false;
        line->updatedAt = QDateTime::currentDateTime();
        m_lines.save(line);
        notify();
        AnalyticsService::logEvent(QStringLiteral("variant_attribute_line_updated"));
    } catch (...) {
        logBlocError(QStringLiteral("Error updating attribute line: "), std::current_exception());
    }
    co_return;
}

// Leaves the marked option in the box, since deleteAttributeLineConveyan still needs its guid.
QCoro::Task<void> AttributeLineBloc::deleteAttributeLine(std::shared_ptr<AttributeLine> line)
{
    try {
        line->live = QStringLiteral("0");
        line->deletedAt = QDateTime::currentDateTime();
        m_lines.save(line);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting attributeLine: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeLineBloc::deleteAttributeLinePermanently(std::shared_ptr<AttributeLine> line)
{
    try {
        m_lines.remove(line);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting attributeLine permanently: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeLineBloc::deleteAttributeLineConveyan(std::shared_ptr<AttributeLine> line)
{
    WriteOptions options;
    options.failureLine = QStringLiteral("Error deleting attributeLine in cloud");
    co_await sendSoftDelete(line, QStringLiteral("/attributelines"), std::move(options));
}

// An option with no createdAt that was never uploaded, such as one just made, is removed without a
// request. Any other is marked first, so that the deletion is kept here even when the DELETE
// throws.
QCoro::Task<void> AttributeLineBloc::removeAttributeLine(std::shared_ptr<AttributeLine> line)
{
    if (!line->createdAt.isValid() && !line->isUploaded) {
        co_await deleteAttributeLinePermanently(line);
        co_return;
    }
    co_await deleteAttributeLine(line);
    // The bloc may go while the request is out, so the last notify depends on this pointer still
    // being set.
    QPointer<AttributeLineBloc> self(this);
    try {
        co_await deleteAttributeLineConveyan(line);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error deleting attributeLine in cloud: "), error);
    }
    if (self)
        notify();
}

QCoro::Task<void> AttributeLineBloc::createAttributeLineFromDB(std::shared_ptr<AttributeLine> line)
{
    try {
        m_lines.add(std::move(line));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute line from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> AttributeLineBloc::updateAttributeLineFromDB(
    std::shared_ptr<AttributeLine> local, const AttributeLine& d)
{
    try {
        // The attribute guid is taken over as well, so an option moved to another attribute at the
        // backend moves here too. A deletion in the download overrides the live value set just
        // above it.
        local->attributeGuid = d.attributeGuid;
        local->name = d.name;
        local->live = d.live;
        local->createdAt = d.createdAt;
        local->updatedAt = d.updatedAt;
        // The backend's version: nothing to send back (the merge leaves a line with an unsent
        // change as it is).
        // A deletion the backend holds is never undone by a list that still carries the record.
        if (d.deletedAt.isValid()) {
            local->deletedAt = d.deletedAt;
            local->live = QStringLiteral("0");
        }
        // The attribute guid may have changed: the next lookup rebuilds.
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating attribute line from DB: "), std::current_exception());
    }
    co_return;
}
