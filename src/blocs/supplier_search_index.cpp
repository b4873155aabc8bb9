/*
 * Keeps two caches over the community box: the sorted suppliers, and one lower-case search text
 * for each at the same index. A box change only marks both stale, so a run of changes costs one
 * rebuild, done by the next call that needs the data. A search scans the texts and returns the
 * records at the matching indexes.
 */
#include "blocs/supplier_search_index.h"

#include "models/community.h"
#include "store/box.h"

#include <algorithm>

SupplierSearchIndex::SupplierSearchIndex(Box* communityBox, QObject* parent)
    : QObject(parent)
    , m_box(communityBox)
{
    connect(m_box, &Box::changed, this, [this] {
        m_listedDirty = true;
        m_haystacksDirty = true;
    });
}

// The reference is to the member itself, which the first call after a box change refills in place;
// copy it to keep a result.
const std::vector<std::shared_ptr<Community>>& SupplierSearchIndex::listed()
{
    if (!m_listedDirty)
        return m_listed;
    m_listed.clear();
    m_box->forEach([this](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* community = dynamic_cast<Community*>(record.get());
        if (community && community->type == QStringLiteral("1") && !community->deletedAt.isValid())
            m_listed.push_back(std::static_pointer_cast<Community>(record));
    });
    // Character-code order, capitals first, a missing name as the empty text.
    static const QString none;
    // The sort is stable, so suppliers with equal names keep the order in which the box gave them.
    std::stable_sort(m_listed.begin(), m_listed.end(), [](const auto& a, const auto& b) {
        return QStringView(a->name ? *a->name : none).compare(QStringView(b->name ? *b->name : none)) < 0;
    });
    m_listedDirty = false;
    m_haystacksDirty = true;
    return m_listed;
}

void SupplierSearchIndex::prepare()
{
    // This has to come before the flag is tested: rebuilding the list marks the texts stale too.
    const std::vector<std::shared_ptr<Community>>& suppliers = listed();
    if (!m_haystacksDirty)
        return;
    m_haystacks.clear();
    m_haystacks.reserve(suppliers.size());
    for (const auto& supplier : suppliers) {
        QString haystack;
        for (const Maybe<QString>* field :
            {&supplier->name, &supplier->fname, &supplier->sname, &supplier->email, &supplier->number}) {
            if (*field)
                haystack += **field;
            // A missing field still adds its break: a supplier with only the name "Ann" becomes
            // "ann" and five line breaks.
            haystack += QLatin1Char('\n');
        }
        m_haystacks.push_back(std::move(haystack).toLower());
    }
    m_haystacksDirty = false;
}

std::vector<std::shared_ptr<Community>> SupplierSearchIndex::filter(const QString& text)
{
    if (text.isEmpty())
        return listed();
    // From here both vectors have the same length and order, which the shared index below relies
    // on.
    prepare();
    std::vector<std::shared_ptr<Community>> found;
    const QString search = text.toLower();
    // The fields are joined by line breaks: a search never matches across two of them.
    if (search.contains(QLatin1Char('\n')))
        return found;
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        if (m_haystacks[i].contains(search))
            found.push_back(m_listed[i]);
    }
    return found;
}
