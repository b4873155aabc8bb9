/*
 * Builds document numbers from a prefix, site and user letters, and a running number. The kind
 * selects a table row, which gives the prefix, the optional "W" and the records to count. The
 * running number is one above the larger of two values: the matching records in the local boxes
 * and the last number in the JSON ledger. The result is written back to the ledger before it is
 * returned, so a number counts as used even if its document is not saved.
 */
#include "resources/helper_methods_doc_numbers.h"

#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/user.h"
#include "resources/helper_methods_permissions.h"
#include "store/box.h"
#include "store/store.h"
#include "store/store_value.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <boost/json.hpp>

namespace {

// Tells countRecords which box to walk, and so whether a row's values are basket statuses or
// supplier document types.
enum class Counted { baskets, supplierDocuments };

struct DocKind
{
    const char* kind;
    // nullptr: the "doc_no_prefix" setting.
    const char* fixedPrefix;
    bool platformLetter;
    Counted counted;
    std::initializer_list<qint64> values; // statuses or types
};

// clang-format off
const DocKind docKinds[] = {
    {"Basket",          nullptr, false, Counted::baskets,           {1, 2}},
    {"Sale",            nullptr, true,  Counted::baskets,           {3}},
    {"Account Payment", "CP",    true,  Counted::baskets,           {5}},
    {"Petty Cash",      "PO",    true,  Counted::baskets,           {6}},
    {"Order",           "SO",    true,  Counted::supplierDocuments, {1}},
    {"Received",        "IN",    true,  Counted::supplierDocuments, {2}},
    {"Return",          "RE",    true,  Counted::supplierDocuments, {3}},
    {"Transfer",        "TR",    true,  Counted::supplierDocuments, {4}},
};
// clang-format on

const DocKind* findKind(const QString& kind)
{
    // The match is exact and case-sensitive, since the same text also becomes the ledger key.
    for (const DocKind& row : docKinds) {
        if (kind == QLatin1String(row.kind))
            return &row;
    }
    return nullptr;
}

// The first user-perceived character, so a letter with its combining mark stays whole.
QString firstCharacter(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // For "E" followed by a combining accent the boundary is 2, so both code units are taken.
    // Empty text has no next boundary; left(1) then gives an empty string.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

QString letterOf(const std::optional<QString>& name, const char* whenEmpty)
{
    return name && !name->isEmpty() ? firstCharacter(*name) : QString::fromLatin1(whenEmpty);
}

qint64 countRecords(const DocKind& kind)
{
    qint64 count = 0;
    // A record with no status or type matches no row and is not counted.
    const auto counts = [&](std::optional<qint64> value) {
        return value && std::find(kind.values.begin(), kind.values.end(), *value) != kind.values.end();
    };
    if (kind.counted == Counted::baskets) {
        // The box is dereferenced unchecked, so the store must be open with its boxes before a
        // number is asked for.
        Box& baskets = *localStore().box(QStringLiteral("basketBox"));
        // The basket service's lookup by status, made behind the screens, counts a year of sales
        // without reading every basket again at each number.
        if (ServiceRegistry::isSet() && ServiceRegistry::current().isCreated<BasketBloc>()) {
            const BasketBloc& bloc = service<BasketBloc>();
            // The lookup describes the box its service was built over. If that is not the box open
            // now, its counts would belong to other records, so the walk below is used instead.
            if (bloc.basketBox() == &baskets) {
                for (const qint64 status : kind.values)
                    count += bloc.countWithStatus(status);
                return count;
            }
        }
        // Read from the stored status: a year of sales is counted without building it.
        std::vector<BoxKey> unknown;
        baskets.peekStoredValue(quint8(Basket::fields().storedNumberOf("status")),
            [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                // A basket already in memory is judged by its current field; otherwise the stored
                // integer is enough. A stored null means no status and is skipped. A missing value
                // or one of another kind says nothing certain, so its key is kept and the basket
                // is loaded after the walk.
                if (const auto* basket = dynamic_cast<const Basket*>(built))
                    count += counts(basket->status) ? 1 : 0;
                else if (stored && stored->kind() == ValueKind::Int)
                    count += counts(stored->toInt()) ? 1 : 0;
                else if (!stored || stored->kind() != ValueKind::Null)
                    unknown.push_back(key);
            });
        for (const BoxKey& key : unknown) {
            const auto basket = baskets.getAs<Basket>(key);
            count += basket && counts(basket->status) ? 1 : 0;
        }
    } else {
        localStore()
            .box(QStringLiteral("supplierOrderBox"))
            ->forEach([&](const BoxKey&, const std::shared_ptr<Record>& r) {
                auto document = std::dynamic_pointer_cast<SupplierOrder>(r);
                count += document && counts(document->type) ? 1 : 0;
            });
    }
    return count;
}

// Through the settings service, which takes the current site's record, then the company's own.
QString docNumberPrefix()
{
    std::optional<QString> value;
    // A failing settings lookup is logged and treated like an absent setting, so numbering goes on
    // with "S".
    try {
        if (const auto setting = service<GeneralSettingBloc>().findSetting(QStringLiteral("doc_no_prefix")))
            value = setting->value;
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error reading doc_no_prefix: "), error);
    }
    return value && !value->isEmpty() ? *value : QStringLiteral("S");
}

boost::json::object readLedger(const QString& path)
{
    QFile file(path);
    // A missing file is the normal state before the first number and is not logged. A file that
    // cannot be opened also reads as empty but stays where it is.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcHelpers).noquote() << QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray bytes = file.readAll();
    boost::system::error_code error;
    boost::json::value document = boost::json::parse(std::string_view(bytes.constData(), bytes.size()), error);
    if (!error && document.is_object())
        return std::move(document.get_object());
    // Kept aside for whoever looks; the numbers go on from the boxes and from what is issued next.
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Closed before the rename, because Windows does not rename a file that is held open. Once it
    // is moved, the next recordIssued starts a fresh ledger.
    file.close();
    QFile::rename(path, aside);
    qCWarning(lcHelpers).noquote() << QStringLiteral("Unreadable %1 moved to %2").arg(path, aside);
    return {};
}

} // namespace

DocNumberLedger::DocNumberLedger(QString folder)
    : m_folder(std::move(folder))
{ }

QString DocNumberLedger::path() const
{
    return QDir(m_folder).filePath(fileName());
}

namespace {

// "Sale" with no site gives "Sale"; with site "0000" it gives "Sale@0000". Both forms live side by
// side in one object.
std::string ledgerKey(const QString& kind, const QString& siteGuid)
{
    return (siteGuid.isEmpty() ? kind : kind + QLatin1Char('@') + siteGuid).toStdString();
}

} // namespace

qint64 DocNumberLedger::lastIssued(const QString& kind, const QString& siteGuid) const
{
    const boost::json::object ledger = readLedger(path());
    const boost::json::value* value = ledger.if_contains(ledgerKey(kind, siteGuid));
    // A missing entry or one that is not an integer counts as 0, and a negative one is raised to
    // 0, so the result can go straight into a maximum.
    if (value && value->is_int64())
        return std::max<qint64>(value->get_int64(), 0);
    return 0;
}

bool DocNumberLedger::keepsSites(const QString& kind) const
{
    // The "@" is part of the prefix, so the plain "Sale" entry does not count as a site's entry.
    const std::string prefix = ledgerKey(kind, QString()) + "@";
    const boost::json::object ledger = readLedger(path());
    return std::any_of(ledger.begin(), ledger.end(),
        [&](const boost::json::key_value_pair& entry) { return entry.key().starts_with(prefix); });
}

bool DocNumberLedger::recordIssued(const QString& kind, qint64 number, const QString& siteGuid)
{
    // The whole ledger is read and written back so that the entries of other kinds and sites
    // survive.
    boost::json::object ledger = readLedger(path());
    // The plain entry follows the latest number from whichever site issued it, even if another
    // site had reached a higher one. The number is stored without comparison; generateDocNumber
    // does the comparing.
    ledger[ledgerKey(kind, QString())] = number;
    if (!siteGuid.isEmpty())
        ledger[ledgerKey(kind, siteGuid)] = number;
    const std::string text = boost::json::serialize(ledger);
    QSaveFile file(path());
    // The target file is replaced at commit(). A failed open, a short write or a failed commit
    // leaves the previous ledger as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit()) {
        qCWarning(lcHelpers).noquote() << QStringLiteral("Cannot write %1: %2").arg(path(), file.errorString());
        return false;
    }
    return true;
}

QString generateDocNumber(HelperContext, const QString& kind)
{
    const DocKind* row = findKind(kind);
    if (!row)
        return {};
    try {
        const auto site = firstSignedIn<Site>(*localStore().box(QStringLiteral("siteBox")));
        const auto user = firstSignedIn<User>(*localStore().box(QStringLiteral("userBox")));
        // A missing record and an empty name give different letters: no site gives "S", a nameless
        // site "A"; no user gives "A" and "B", a user without names "B" and "C".
        const QString s = site ? letterOf(site->name, "A") : QStringLiteral("S");
        const QString f = user ? letterOf(user->fname, "B") : QStringLiteral("A");
        const QString l = user ? letterOf(user->sname, "C") : QStringLiteral("B");
        const QString w = row->platformLetter ? QStringLiteral("W") : QString();
        const QString prefix = row->fixedPrefix ? QString::fromLatin1(row->fixedPrefix) : docNumberPrefix();

        DocNumberLedger ledger(localStore().folder());
        const QString siteGuid = site ? guidOr0000(site->guid) : QStringLiteral("0000");
        qint64 last = ledger.lastIssued(kind, siteGuid);
        // A ledger with just "Sale": 120 lets the first site asking carry on from 120. Once any
        // site has its own "Sale@" entry, a site without one starts from its record count instead
        // of taking over another site's number.
        if (last == 0 && !ledger.keepsSites(kind))
            last = ledger.lastIssued(kind);
        // With 118 matching records and 120 last issued, the number is 121. After the boxes are
        // emptied the count is 0, and the ledger still gives 121.
        const qint64 number = std::max(countRecords(*row), last) + 1;
        // A failed write is logged inside and the number is still returned, so a sale is not held
        // up by the ledger.
        ledger.recordIssued(kind, number, siteGuid);
        return prefix + QLatin1Char('-') + s + f + l + w + QLatin1Char('-') + QString::number(number);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error generating document number: "), error);
        return {};
    }
}
