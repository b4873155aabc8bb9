#include "resources/utils/clean_up_utility.h"

#include "blocs/screen_context.h"

CleanUpUtility::CleanUpUtility(const SyncTables& tables)
    : m_tables(tables)
{
}

QCoro::Task<void> CleanUpUtility::cleanAll(ScreenContext& context)
{
    bool first = true;
    for (const CleanUpRow& row : m_tables.cleanUps) {
        if (!row.inCleanAll)
            continue;
        if (!first && !context.isShown())
            co_return;
        first = false;
        co_await row.run(context);
    }
}

QCoro::Task<void> CleanUpUtility::clean(QString operation, ScreenContext& context)
{
    if (const CleanUpRow* row = m_tables.cleanUp(operation))
        co_await row->run(context);
}

QCoro::Task<void> CleanUpUtility::cleanInvalidTenders(ScreenContext& context)
{
    return clean(QStringLiteral("cleanInvalidTenders"), context);
}

QCoro::Task<void> CleanUpUtility::cleanUsers(ScreenContext& context)
{
    return clean(QStringLiteral("cleanUsers"), context);
}

QCoro::Task<void> CleanUpUtility::cleanSites(ScreenContext& context)
{
    return clean(QStringLiteral("cleanSites"), context);
}
