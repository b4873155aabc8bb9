#include "blocs/document_numbers.h"

#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/user.h"
#include "store/box.h"
#include "store/file_sync.h"
#include "store/store.h"
#include "store/store_value.h"
#include "store/turn_share.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <boost/json.hpp>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace {

enum class Counted { baskets, supplierDocuments };

struct DocKind
{
    const char* kind;
    // nullptr: the "doc_no_prefix" setting.
    const char* fixedPrefix;
    bool tillLetter;
    Counted counted;
    std::initializer_list<qint64> values; // statuses or types
};

// clang-format off
const DocKind docKinds[] = {
    {"Basket",          nullptr, false, Counted::baskets,           {qint64(BasketStatus::open), qint64(BasketStatus::parked)}},
    {"Sale",            nullptr, true,  Counted::baskets,           {qint64(BasketStatus::sale)}},
    {"Account Payment", "CP",    true,  Counted::baskets,           {qint64(BasketStatus::accountPayment)}},
    {"Petty Cash",      "PO",    true,  Counted::baskets,           {qint64(BasketStatus::pettyCash)}},
    {"Order",           "SO",    true,  Counted::supplierDocuments, {1}},
    {"Received",        "IN",    true,  Counted::supplierDocuments, {2}},
    {"Return",          "RE",    true,  Counted::supplierDocuments, {3}},
    {"Transfer",        "TR",    true,  Counted::supplierDocuments, {4}},
};
// clang-format on

const DocKind* findKind(const QString& kind)
{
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
    const auto counts = [&](std::optional<qint64> value) {
        return value && std::find(kind.values.begin(), kind.values.end(), *value) != kind.values.end();
    };
    if (kind.counted == Counted::baskets) {
        Box& baskets = *localStore().box(QStringLiteral("basketBox"));
        // The basket service's lookup by status, made behind the screens, counts a year of sales
        // without reading every basket again at each number.
        if (ServiceRegistry::isSet() && ServiceRegistry::current().isCreated<BasketBloc>()) {
            const BasketBloc& bloc = service<BasketBloc>();
            if (bloc.basketBox() == &baskets) {
                for (const qint64 status : kind.values)
                    count += bloc.countWithStatus(BasketStatus(status));
                return count;
            }
        }
        // Read from the stored status: a year of sales is counted without building it.
        std::vector<BoxKey> unknown;
        baskets.peekStoredValue(quint8(Basket::fields().storedNumberOf("status")),
            [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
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

bool isNumberedSale(std::optional<qint64> status)
{
    return status
        && (*status == qint64(BasketStatus::sale) || *status == qint64(BasketStatus::accountPayment)
            || *status == qint64(BasketStatus::pettyCash));
}

// The character before the running number ("S-HLBK-121" gives "K"), or empty.
QString characterOfNumber(const QString& number)
{
    const qsizetype hyphen = number.lastIndexOf(QLatin1Char('-'));
    return hyphen >= 1 ? number.mid(hyphen - 1, 1) : QString();
}

// What a sale's number tells of the till that made it: its character, site and device.
struct NumberedBy
{
    QString character;
    std::optional<QString> site;
    std::optional<QString> device;
};

std::optional<NumberedBy> numberedBy(const Basket& basket)
{
    if (!basket.documentNumber || !isNumberedSale(basket.status ? std::optional<qint64>(*basket.status) : std::nullopt))
        return std::nullopt;
    QString character = characterOfNumber(*basket.documentNumber);
    if (character.isEmpty())
        return std::nullopt;
    return NumberedBy {std::move(character), basket.sguid ? std::optional<QString>(*basket.sguid) : std::nullopt,
        basket.deviceGuid ? std::optional<QString>(*basket.deviceGuid) : std::nullopt};
}

bool isOtherTillAt(const NumberedBy& by, const QString& siteGuid, const QString& tillGuid)
{
    const bool ours = !tillGuid.isEmpty() && by.device && *by.device == tillGuid;
    return !ours && !(by.site && *by.site != siteGuid);
}

// The sales of the basket box by the character their numbers carry, read from the stored bytes
// (a year of sales is never built for it), a slice per turn behind the screens once asked, and
// followed through every write. A sale's mark stays after it is changed or removed: each is checked
// against the box when asked, and a sale written since the walk passed it gets a mark of its own.
class TillCharacterMarks : public QObject
{
public:
    explicit TillCharacterMarks(Box* box)
        : QObject(box)
        , m_box(box)
    {
        connect(box, &Box::keysWritten, this, [this](const QList<BoxKey>& keys) { follow(keys); });
    }
    ~TillCharacterMarks() override { marksOf().remove(m_box); }

    static TillCharacterMarks& of(Box* box)
    {
        TillCharacterMarks*& marks = marksOf()[box];
        if (!marks)
            marks = new TillCharacterMarks(box);
        return *marks;
    }

    void walkBehind()
    {
        if (m_walked || m_walking || m_box->hasFailed())
            return;
        if (m_box->isOpening()) {
            if (!m_waitingForOpening) {
                m_waitingForOpening = true;
                connect(
                    m_box, &Box::opened, this, [this] { walkBehind(); }, Qt::SingleShotConnection);
            }
            return;
        }
        m_walking = true;
        scheduleSlice();
    }

    QSet<QString> otherTills(const QString& siteGuid, const QString& tillGuid)
    {
        while (!m_walked)
            walkSlice(std::numeric_limits<qsizetype>::max());
        QSet<QString> taken;
        for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
            for (const Mark& mark : it.value()) {
                if (isStill(mark, it.key(), siteGuid, tillGuid)) {
                    taken.insert(it.key());
                    break;
                }
            }
        }
        return taken;
    }

private:
    struct Mark
    {
        BoxKey key;
        // Of the walk's stored bytes: the sale's site and device, -1 for none.
        int site = -1;
        int device = -1;
    };
    static constexpr qsizetype kSliceKeys = 2000;
    // Beside the till's other lookups made once the main screen shows.
    static constexpr qint64 kShareOfTurn = 2'000'000;

    static QHash<Box*, TillCharacterMarks*>& marksOf()
    {
        // Never destroyed: a box may outlive the statics.
        static auto* marks = new QHash<Box*, TillCharacterMarks*>;
        return *marks;
    }

    int interned(const std::optional<QString>& guid)
    {
        if (!guid)
            return -1;
        const auto it = m_guids.constFind(*guid);
        if (it != m_guids.cend())
            return it.value();
        const int index = int(m_guidTexts.size());
        m_guids.insert(*guid, index);
        m_guidTexts.push_back(*guid);
        return index;
    }
    std::optional<QString> guidAt(int index) const
    {
        return index < 0 ? std::nullopt : std::optional<QString>(m_guidTexts[std::size_t(index)]);
    }

    void mark(const BoxKey& key, const NumberedBy& by)
    {
        std::vector<Mark>& marks = m_marks[by.character];
        const Mark made {key, interned(by.site), interned(by.device)};
        if (!marks.empty() && marks.back().key == key && marks.back().site == made.site
            && marks.back().device == made.device)
            return;
        marks.push_back(made);
    }
    void markBuilt(const BoxKey& key, const Record* record)
    {
        if (const auto* basket = dynamic_cast<const Basket*>(record)) {
            if (const auto by = numberedBy(*basket))
                mark(key, *by);
        }
    }

    // Whether the sale behind the mark still carries the character, as a sale of another till at the site.
    bool isStill(const Mark& mark, const QString& character, const QString& siteGuid, const QString& tillGuid) const
    {
        const Box::Held held = m_box->heldAt(mark.key);
        if (!held.held)
            return false;
        // An entry still unbuilt holds the bytes the walk read.
        if (!held.built)
            return isOtherTillAt({character, guidAt(mark.site), guidAt(mark.device)}, siteGuid, tillGuid);
        const auto* basket = dynamic_cast<const Basket*>(held.built);
        const auto by = basket ? numberedBy(*basket) : std::nullopt;
        return by && by->character == character && isOtherTillAt(*by, siteGuid, tillGuid);
    }

    void walkSlice(qsizetype count)
    {
        static const std::vector<quint8> numbers {quint8(Basket::fields().storedNumberOf("documentNumber")),
            quint8(Basket::fields().storedNumberOf("status")), quint8(Basket::fields().storedNumberOf("sguid")),
            quint8(Basket::fields().storedNumberOf("deviceGuid"))};
        std::vector<BoxKey> unknown;
        const std::optional<BoxKey> next = m_box->peekStoredValuesSlice(
            numbers, m_next, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                if (built) {
                    markBuilt(key, built);
                    return;
                }
                const auto textOf = [](const StoreValue& value) -> std::optional<std::optional<QString>> {
                    if (value.kind() == ValueKind::Null)
                        return std::optional<QString>();
                    if (value.kind() == ValueKind::Text)
                        return std::optional<QString>(value.toText());
                    return std::nullopt;
                };
                const auto number = stored ? textOf(stored[0]) : std::nullopt;
                const auto site = stored ? textOf(stored[2]) : std::nullopt;
                const auto device = stored ? textOf(stored[3]) : std::nullopt;
                const bool statusRead
                    = stored && (stored[1].kind() == ValueKind::Int || stored[1].kind() == ValueKind::Null);
                if (!number || !site || !device || !statusRead) {
                    unknown.push_back(key);
                    return;
                }
                const std::optional<qint64> status
                    = stored[1].kind() == ValueKind::Int ? std::optional<qint64>(stored[1].toInt()) : std::nullopt;
                if (!*number || !isNumberedSale(status))
                    return;
                QString character = characterOfNumber(**number);
                if (!character.isEmpty())
                    mark(key, {std::move(character), *site, *device});
            });
        // Bytes that do not say: the record does.
        for (const BoxKey& key : unknown) {
            if (const auto record = m_box->get(key))
                markBuilt(key, record.get());
        }
        m_next = next;
        if (!next) {
            m_walked = true;
            m_walking = false;
        }
    }
    void scheduleSlice()
    {
        QTimer::singleShot(0, this, [this] {
            if (m_walked || !m_box->isOpen())
                return;
            TurnShare::runSlices(
                [&] {
                    walkSlice(kSliceKeys);
                    return m_walked;
                },
                kShareOfTurn);
            if (!m_walked)
                scheduleSlice();
        });
    }

    // A write behind the walk's point gets its mark now; one ahead of it is read by the walk.
    void follow(const QList<BoxKey>& keys)
    {
        for (const BoxKey& key : keys) {
            if (!m_walked && (!m_next || !(key < *m_next)))
                continue;
            if (!m_box->containsKey(key))
                continue;
            if (const auto record = m_box->get(key))
                markBuilt(key, record.get());
        }
    }

    Box* m_box;
    QHash<QString, std::vector<Mark>> m_marks; // by character
    QHash<QString, int> m_guids;
    std::vector<QString> m_guidTexts;
    std::optional<BoxKey> m_next; // where the walk goes on; empty: from the first key
    bool m_walking = false;
    bool m_walked = false;
    bool m_waitingForOpening = false;
};

// Through the settings service, which takes the current site's record, then the company's own.
QString docNumberPrefix()
{
    std::optional<QString> value;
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
    file.close();
    QFile::rename(path, aside);
    qCWarning(lcHelpers).noquote() << QStringLiteral("Unreadable %1 moved to %2").arg(path, aside);
    return {};
}

std::string ledgerKey(const QString& kind, const QString& siteGuid)
{
    return (siteGuid.isEmpty() ? kind : kind + QLatin1Char('@') + siteGuid).toStdString();
}

qint64 numberIn(const boost::json::object& ledger, const QString& kind, const QString& siteGuid)
{
    const boost::json::value* value = ledger.if_contains(ledgerKey(kind, siteGuid));
    return value && value->is_int64() ? std::max<qint64>(value->get_int64(), 0) : 0;
}

bool keepsSitesIn(const boost::json::object& ledger, const QString& kind)
{
    const std::string prefix = ledgerKey(kind, QString()) + "@";
    return std::any_of(ledger.begin(), ledger.end(),
        [&](const boost::json::key_value_pair& entry) { return entry.key().starts_with(prefix); });
}

void setIssued(boost::json::object& ledger, const QString& kind, qint64 number, const QString& siteGuid)
{
    ledger[ledgerKey(kind, QString())] = number;
    if (!siteGuid.isEmpty())
        ledger[ledgerKey(kind, siteGuid)] = number;
}

std::string tillKey(const QString& siteGuid)
{
    return (QStringLiteral("till@") + siteGuid).toStdString();
}

// Raises each number of `into` to the one `from` holds for the same key, and takes in the till
// characters `into` does not hold yet.
void raise(boost::json::object& into, const boost::json::object& from)
{
    for (const auto& [key, value] : from) {
        if (value.is_string() && !into.contains(key))
            into[key] = value;
        if (!value.is_int64())
            continue;
        const boost::json::value* held = into.if_contains(key);
        if (!held || !held->is_int64() || held->get_int64() < value.get_int64())
            into[key] = value.get_int64();
    }
}

// What a write that never replaced the ledger holds; empty when its file was cut short (the power
// went before it reached the disk, and no flush had said its number was stored).
boost::json::object readUnfinished(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    boost::system::error_code error;
    boost::json::value document = boost::json::parse(std::string_view(bytes.constData(), bytes.size()), error);
    return !error && document.is_object() ? std::move(document.get_object()) : boost::json::object();
}

// What this process knows of one ledger file. While its writes are on their way (or one of them
// failed), what it issued is ahead of the file and is the truth; otherwise the file is read again
// at each use, so that it may be changed from outside between two numbers.
struct LedgerState
{
    std::mutex lock;
    boost::json::object issued;
    int writesOut = 0;
    bool writeFailed = false;
    // Files of writes that never replaced the ledger (left by a process killed before its sync
    // thread renamed them, or by a write of this one that failed): `issued` holds what they do,
    // and they go once a later write has replaced the ledger.
    QStringList unfinished;
    quint64 writes = 0;

    bool isAhead() const { return writesOut > 0 || writeFailed; }
};

std::shared_ptr<LedgerState> ledgerState(const QString& path)
{
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<LedgerState>> states;
    const std::lock_guard hold(lock);
    std::shared_ptr<LedgerState>& state = states[path];
    if (!state)
        state = std::make_shared<LedgerState>();
    return state;
}

QString unfinishedPattern()
{
    return DocNumberLedger::fileName() + QStringLiteral(".*.new");
}

// The ledger's file once `written` has replaced it; false, with the reason, when it has not.
bool replaceLedger(const QString& written, int descriptor, const QString& path, const QString& folder, QString* error)
{
    const bool synced = descriptor >= 0 && FileSync::syncDescriptor(descriptor, written, error);
    FileSync::closeDescriptor(descriptor);
    if (!synced) {
        if (error->isEmpty())
            *error = QStringLiteral("%1 cannot be synced").arg(written);
        return false;
    }
    if (!FileSync::replaceFile(written, path, error))
        return false;
    if (!FileSync::syncFolder(folder)) {
        *error = QStringLiteral("the folder %1 cannot be synced").arg(folder);
        return false;
    }
    return true;
}

} // namespace

struct DocNumberLedger::Entries
{
    boost::json::object numbers;
};

DocNumberLedger::DocNumberLedger(QString folder, Store* store)
    : m_folder(std::move(folder))
    , m_store(store)
{ }

QString DocNumberLedger::path() const
{
    return QDir(m_folder).filePath(fileName());
}

DocNumberLedger::Entries DocNumberLedger::entries() const
{
    const std::shared_ptr<LedgerState> state = ledgerState(path());
    {
        const std::lock_guard hold(state->lock);
        if (state->isAhead())
            return {state->issued};
    }
    Entries read {readLedger(path())};
    QStringList unfinished;
    for (const QFileInfo& file : QDir(m_folder).entryInfoList({unfinishedPattern()}, QDir::Files)) {
        unfinished << file.filePath();
        raise(read.numbers, readUnfinished(file.filePath()));
    }
    const std::lock_guard hold(state->lock);
    state->issued = read.numbers;
    state->unfinished = unfinished;
    return read;
}

qint64 DocNumberLedger::lastIssued(const QString& kind, const QString& siteGuid) const
{
    return numberIn(entries().numbers, kind, siteGuid);
}

bool DocNumberLedger::keepsSites(const QString& kind) const
{
    return keepsSitesIn(entries().numbers, kind);
}

bool DocNumberLedger::recordIssued(const QString& kind, qint64 number, const QString& siteGuid)
{
    Entries ledger = entries();
    setIssued(ledger.numbers, kind, number, siteGuid);
    return keep(ledger);
}

qint64 DocNumberLedger::nextIn(Entries& ledger, const QString& kind, const QString& siteGuid, qint64 counted)
{
    qint64 last = numberIn(ledger.numbers, kind, siteGuid);
    if (last == 0 && !keepsSitesIn(ledger.numbers, kind))
        last = numberIn(ledger.numbers, kind, QString());
    const qint64 number = std::max(counted, last) + 1;
    setIssued(ledger.numbers, kind, number, siteGuid);
    return number;
}

qint64 DocNumberLedger::issue(const QString& kind, const QString& siteGuid, qint64 counted)
{
    Entries ledger = entries();
    const qint64 number = nextIn(ledger, kind, siteGuid, counted);
    keep(ledger);
    return number;
}

QString DocNumberLedger::tillCharacters()
{
    // Upper-case letters and digits, without "W" and the ones read for one another (I, O, 0, 1).
    return QStringLiteral("ABCDEFGHJKLMNPQRSTUVXYZ23456789");
}

QString DocNumberLedger::characterIn(
    Entries& ledger, const QString& siteGuid, const QString& tillGuid, const std::function<QSet<QString>()>& taken)
{
    if (const boost::json::value* kept = ledger.numbers.if_contains(tillKey(siteGuid));
        kept && kept->is_string() && !kept->get_string().empty())
        return QString::fromUtf8(kept->get_string().data(), qsizetype(kept->get_string().size()));
    // A hash of the till's guid that is the same in every process, so that two new tills of a
    // site that have seen nothing of each other most likely start apart.
    quint32 hash = 2166136261u;
    for (const char byte : tillGuid.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    const QString characters = tillCharacters();
    QString character = characters.at(qsizetype(hash % quint32(characters.size())));
    const QSet<QString> others = taken ? taken() : QSet<QString>();
    for (qsizetype step = 0; step < characters.size(); ++step) {
        const QString candidate = characters.at(qsizetype((hash + quint32(step)) % quint32(characters.size())));
        if (!others.contains(candidate)) {
            character = candidate;
            break;
        }
    }
    ledger.numbers[tillKey(siteGuid)] = character.toStdString();
    return character;
}

QString DocNumberLedger::tillCharacter(
    const QString& siteGuid, const QString& tillGuid, const std::function<QSet<QString>()>& taken)
{
    Entries ledger = entries();
    const bool kept = ledger.numbers.contains(tillKey(siteGuid));
    const QString character = characterIn(ledger, siteGuid, tillGuid, taken);
    if (!kept)
        keep(ledger);
    return character;
}

qint64 DocNumberLedger::issue(const QString& kind, const QString& siteGuid, qint64 counted, const QString& tillGuid,
    const std::function<QSet<QString>()>& taken, QString* character)
{
    Entries ledger = entries();
    *character = characterIn(ledger, siteGuid, tillGuid, taken);
    const qint64 number = nextIn(ledger, kind, siteGuid, counted);
    keep(ledger);
    return number;
}

bool DocNumberLedger::keepTillCharacter(const QString& siteGuid, const QString& character)
{
    Entries ledger = entries();
    ledger.numbers[tillKey(siteGuid)] = character.toStdString();
    return keep(ledger);
}

bool DocNumberLedger::hasTillCharacter(const QString& siteGuid) const
{
    const Entries ledger = entries();
    const boost::json::value* kept = ledger.numbers.if_contains(tillKey(siteGuid));
    return kept && kept->is_string() && !kept->get_string().empty();
}

bool DocNumberLedger::keep(const Entries& ledger)
{
    const std::shared_ptr<LedgerState> state = ledgerState(path());
    const std::string text = boost::json::serialize(ledger.numbers);
    quint64 write = 0;
    {
        const std::lock_guard hold(state->lock);
        state->issued = ledger.numbers;
        write = ++state->writes;
    }
    if (!m_store) {
        QSaveFile file(path());
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !file.commit()) {
            qCWarning(lcHelpers).noquote() << QStringLiteral("Cannot write %1: %2").arg(path(), file.errorString());
            const std::lock_guard hold(state->lock);
            state->writeFailed = true;
            return false;
        }
        QStringList replaced;
        {
            const std::lock_guard hold(state->lock);
            state->writeFailed = false;
            replaced = std::exchange(state->unfinished, {});
        }
        for (const QString& file : replaced)
            QFile::remove(file);
        return true;
    }

    // Named after this process and write, so that no two writes (nor a killed process's) share a file.
    const QString written = QDir(m_folder).filePath(
        QStringLiteral("%1.%2-%3.new").arg(fileName()).arg(QCoreApplication::applicationPid()).arg(write));
    QFile file(written);
    QString error;
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || FileSync::writeAll(file, bytes, &error) != bytes.size()) {
        qCWarning(lcHelpers).noquote()
            << QStringLiteral("Cannot write %1: %2").arg(written, error.isEmpty() ? file.errorString() : error);
        file.close();
        QFile::remove(written);
        const std::lock_guard hold(state->lock);
        state->writeFailed = true;
        return false;
    }
    const int descriptor = FileSync::duplicate(file);
    file.close();
    {
        const std::lock_guard hold(state->lock);
        ++state->writesOut;
    }
    m_store->syncBesideBoxes([state, written, descriptor, path = path(), folder = m_folder] {
        QString error;
        const bool replaced = replaceLedger(written, descriptor, path, folder, &error);
        QStringList gone;
        {
            const std::lock_guard hold(state->lock);
            --state->writesOut;
            // A write that replaced the ledger holds everything issued before it.
            if (replaced) {
                state->writeFailed = false;
                gone = std::exchange(state->unfinished, {});
            } else {
                state->writeFailed = true;
                if (QFile::exists(written))
                    state->unfinished << written;
            }
        }
        for (const QString& file : gone)
            QFile::remove(file);
        if (!replaced)
            qCWarning(lcHelpers).noquote() << QStringLiteral("Cannot write %1: %2").arg(path, error);
    });
    return true;
}

QSet<QString> otherTillsCharacters(const QString& siteGuid, const QString& tillGuid)
{
    return TillCharacterMarks::of(localStore().box(QStringLiteral("basketBox"))).otherTills(siteGuid, tillGuid);
}

void prepareTillCharacterBehind()
{
    try {
        if (!hasLocalStore())
            return;
        const auto site = firstSignedIn<Site>(*localStore().box(QStringLiteral("siteBox")));
        const QString siteGuid = site ? guidOr0000(site->guid) : QStringLiteral("0000");
        if (DocNumberLedger(localStore().folder(), &localStore()).hasTillCharacter(siteGuid))
            return;
        TillCharacterMarks::of(localStore().box(QStringLiteral("basketBox"))).walkBehind();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error preparing the till's character: "), error);
    }
}

QString generateDocNumber(HelperContext, const QString& kind)
{
    const DocKind* row = findKind(kind);
    if (!row)
        return {};
    try {
        const auto site = firstSignedIn<Site>(*localStore().box(QStringLiteral("siteBox")));
        const auto user = firstSignedIn<User>(*localStore().box(QStringLiteral("userBox")));
        const QString s = site ? letterOf(site->name, "A") : QStringLiteral("S");
        const QString f = user ? letterOf(user->fname, "B") : QStringLiteral("A");
        const QString l = user ? letterOf(user->sname, "C") : QStringLiteral("B");
        const QString prefix = row->fixedPrefix ? QString::fromLatin1(row->fixedPrefix) : docNumberPrefix();

        DocNumberLedger ledger(localStore().folder(), &localStore());
        const QString siteGuid = site ? guidOr0000(site->guid) : QStringLiteral("0000");
        const QString till = LocalConfigBloc::installationGuid();
        // The number and, on the till's first at the site, its character: one write of the ledger.
        QString w;
        const qint64 number = row->tillLetter
            ? ledger.issue(
                kind, siteGuid, countRecords(*row), till, [&] { return otherTillsCharacters(siteGuid, till); }, &w)
            : ledger.issue(kind, siteGuid, countRecords(*row));
        return prefix + QLatin1Char('-') + s + f + l + w + QLatin1Char('-') + QString::number(number);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error generating document number: "), error);
        return {};
    }
}
