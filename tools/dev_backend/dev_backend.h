#pragma once

#include "cashup_endpoints.h"

#include "http_message.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTcpServer;
class QTcpSocket;
struct ResourceRow;

// A stand-in for the backend on 127.0.0.1: the client's endpoints over records kept in memory
// (and in a JSON file when given one). Tests drive it in-process; `tuvane-dev-backend` serves the demo.
class DevBackend : public QObject
{
    Q_OBJECT

public:
    // delay: the request is handled when the delay ends, a write applied even when the client gave up.
    // lateReply: the request is handled at once and its answer held back for delayMs, as a reply slow on
    // its way: what it says may be older than what the backend holds when it arrives.
    // loseReply: the request is handled (a write stored) and the connection dropped before the answer.
    // malformedJson: a write is applied first, then its status goes out with a broken body.
    // gatewayTimeoutAfterApply: the request is handled (a write stored), then a reverse proxy's
    // 504 page in HTML goes out instead of the answer.
    enum class FaultKind {
        status,
        delay,
        neverAnswer,
        dropConnection,
        malformedJson,
        loseReply,
        gatewayTimeoutAfterApply,
        lateReply
    };
    struct Fault
    {
        FaultKind kind = FaultKind::status;
        int status = 500;
        QByteArray body; // for `status`; a small JSON error when empty
        int delayMs = 0; // for `delay`; then the normal answer
        int times = -1; // how many requests it hits; -1 for all
        int after = 0; // how many requests it lets through before it starts
        QByteArray method {}; // when set, only requests of this verb meet it (and count)
    };
    static Fault statusFault(int status, QByteArray body = {});
    static Fault delayFault(int delayMs);
    static Fault fault(FaultKind kind);

    struct RecordedRequest
    {
        HttpRequest request;
        TextPairs form; // a decoded form body
        QList<MultipartPart> parts; // a decoded multipart body
        bool duplicateGuid = false; // a POST of a guid already known
    };

    explicit DevBackend(QObject* parent = nullptr);
    ~DevBackend() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;

    // Loads the records from the file if it exists and keeps it up to date after each write.
    // An unreadable file is moved aside, never overwritten. Each write appends what it changed to
    // the journal beside the file (journalFile) before it is answered; the file itself is written
    // again when the journal has grown past a share of it, and when the backend goes away.
    bool setDataFile(const QString& path, QString* error = nullptr);
    static QString journalFile(const QString& dataFile);
    // Everything the backend keeps, as the data file holds it.
    boost::json::object heldState() const;
    // One company with two sites, users who sign in (see README), and records of every type the till
    // downloads, with change stamps that make each download fetch them.
    void seedDemo();

    // The second-factor secret of the demo user, base32, and the code it accepts at a time.
    static QString demoTotpSecret();
    static QString totpCode(const QString& base32Secret, qint64 unixSeconds);

    // The backend's clock, in the site's local time: the till reads every date the backend sends
    // by its figures, as a local time, and asks for changes since a local time. Every record date
    // and change stamp comes from here; a test may set the clock to date writes at a chosen moment.
    QDateTime now() const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    void setFault(const QString& path, Fault fault);
    void clearFaults();

    // Faults drawn at random for every request (after the per-path ones), from a fixed seed so
    // that a run can be repeated: a share answered with `status`, a share left to time out (the
    // request is handled after `lateMs`, as `delay` does, a write applied though the client gave
    // up), a share whose connection is dropped before anything is done.
    struct RandomFaults
    {
        double statusShare = 0;
        int status = 500;
        double lateShare = 0;
        int lateMs = 0;
        double dropShare = 0;
        // A share handled and then answered by a proxy's 504 page, and a share handled and then
        // dropped before the answer (loseReply).
        double gatewayShare = 0;
        double lostReplyShare = 0;
        quint32 seed = 1;
        QStringList exceptPaths; // paths always answered normally, e.g. "/health"
    };
    struct RandomFaultCounts
    {
        int status = 0;
        int late = 0;
        int dropped = 0;
        int gateway = 0;
        int lostReply = 0;
        int answered = 0;
    };
    void setRandomFaults(std::optional<RandomFaults> faults);
    RandomFaultCounts randomFaultCounts() const { return m_randomCounts; }
    // Late answers still to go out; a test waits for none before it counts what the backend holds.
    int pendingLateAnswers() const { return m_pendingLate; }
    // The delayed requests and late answers go out now instead of when their delay ends: a test
    // that has done what it did meanwhile goes on without sleeping through the rest of the delay.
    void releaseHeldAnswers();

    // While refusing, nothing listens on the port and every open connection is closed, so that a
    // client's connection is refused; turned off, it listens on the same port again.
    bool setRefusingConnections(bool refusing);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // What the backend did to stock on hand: processed supplier documents and completed sales.
    struct StockMove
    {
        QString site;
        QString product;
        double delta = 0;
        QString cause; // "order <guid>", "sale <basket guid>", "stocktake <guid>" or "level" (a level a till posted)
        QDateTime at {};
    };
    const QList<StockMove>& stockMoves() const { return m_stockMoves; }
    // The stock moves of one supplier document.
    int stockMovesOfOrder(const QString& guid) const;
    // How a completed stock take's count moves the stock on hand of its product: by the line's
    // difference (the movement the Item Audit shows), or to the counted figure whatever the level
    // was. Both are rules a backend may keep; the till must end right under either.
    enum class StockTakeRule { byDifference, setsCount };
    void setStockTakeRule(StockTakeRule rule) { m_stockTakeRule = rule; }
    StockTakeRule stockTakeRule() const { return m_stockTakeRule; }
    // How often the backend applied a thing, by guid. Kinds: "sale" (a completed basket's stock and
    // takings), "document" (a supplier order, receipt or return processed), "transferOut",
    // "transferIn", "stockTake", "cashUp", "accountPayment", "pettyCash".
    // A supplier document is applied once whatever is asked again (see processRequests). A sale, a
    // stock take or a cash-up is applied by the write that completes it: each insert of it counts,
    // a second insert of a guid the backend holds included, so that a blind re-send shows as 2.
    int appliedCount(const QString& kind, const QString& guid) const;
    // Every guid of a kind with its count, for "each applied exactly once" over many records.
    QHash<QString, int> appliedCounts(const QString& kind) const;
    // How many "/process-order" requests for a guid the backend handled, applied or not (a request
    // dropped before it was handled is not among them; requests() has it).
    int processRequests(const QString& guid) const { return m_processRequests.value(guid); }
    // The cash-up notices asked for, in order.
    const QList<CashUpNoticeEmail>& cashUpEmails() const { return m_cashUpEmails; }
    // The stock a product opened with at a site: the level a till posted to "/onhand" while the
    // site held no record of it (a product made with a quantity). The Item Audit starts from it.
    double openingStock(const QString& site, const QString& product) const
    {
        return m_openingStock.value(site + QLatin1Char('/') + product);
    }

    // Stores a record in the backend's shapes: every key the resource's table knows in its JSON kind,
    // and an id and dates when the record has none.
    void addRecord(const QString& path, boost::json::object record);
    // A write another till of the company sends, applied as one that came over the network is
    // (no request of this till is recorded); the status it would answer.
    int applyWriteFromElsewhere(const QString& path, const QByteArray& method, const TextPairs& form);
    const std::vector<boost::json::object>& records(const QString& path) const;
    // Raised by every request that may change what the backend holds and by every record added
    // here; while it stands, what was worked out from the records (the reports' indexes) holds.
    quint64 revision() const { return m_revision; }
    // The same for what the given lists hold alone: raised by every change to their records.
    quint64 revisionOf(std::initializer_list<const char*> paths) const;
    // The positions of a list's records changed in place or added since a revision of it (as
    // revisionOf gave it), oldest first; nullopt when the list changed otherwise since (records
    // removed, every list replaced) or too long ago to tell.
    std::optional<std::vector<std::size_t>> changedSince(const QString& path, quint64 revision) const;
    // Where the report endpoints keep their indexes between requests.
    std::shared_ptr<void>& reportIndexes() const { return m_reportIndexes; }
    // Bytes served at "/files/<name>".
    QString addFile(const QString& name, QByteArray bytes, QByteArray contentType);
    // The object served at "/releases/metadata.json" (404 until set), and installers served at
    // "/releases/files/<name>", optionally without a Content-Length (the body ends with the connection).
    void setReleaseMetadata(boost::json::object metadata);
    QString addReleaseFile(const QString& name, QByteArray bytes, bool sendLength = true);
    // The "/checksums" object of a company or a site.
    boost::json::object checksum(const QString& scopeKey, const QString& guid) const;
    // Sets one change stamp of a company or site, as the backend sends it (an HTTP date).
    void setChecksumStamp(const QString& scopeKey, const QString& guid, const QString& stampKey, const QDateTime& at);

private:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool sendLength = true;
        QByteArray location {}; // a redirect's target
        QByteArray allow {}; // a 405's verbs
    };
    struct StoredFile
    {
        QByteArray bytes;
        QByteArray contentType;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, HttpRequest request);
    void answer(QTcpSocket* socket, const HttpRequest& request, const RecordedRequest& recorded);
    // Runs `go` after the delay, or at releaseHeldAnswers(); counted in pendingLateAnswers() until then.
    void holdAnswer(int delayMs, std::function<void()> go);
    void applyFault(QTcpSocket* socket, const HttpRequest& request, RecordedRequest recorded, const Fault& fault);
    std::optional<Fault> drawRandomFault(const HttpRequest& request);
    // Handles a request; what it changed is saved as one, before its answer goes.
    Reply route(const HttpRequest& request, const RecordedRequest& recorded);
    Reply routeRequest(const HttpRequest& request, const RecordedRequest& recorded);
    Reply readList(const QString& path, const HttpRequest& request);
    bool inScope(const ResourceRow& row, const boost::json::object& record, const HttpRequest& request) const;
    // The stored record a write names (by guid, or by the row's own identity keys).
    qsizetype positionByIdentity(const ResourceRow& row, const TextPairs& form) const;
    // A new record's id and dates, as the backend gives them.
    void stampNew(const ResourceRow& row, boost::json::object& record, const QDateTime& now);
    Reply write(const QString& path, const QByteArray& method, const TextPairs& form, bool duplicate);
    // Drops from a client's values what only the backend writes (movements, processed status, a
    // level without a value), so that the stored record keeps it.
    void keepBackendOwned(
        const ResourceRow& row, const boost::json::object* existing, boost::json::object& values) const;
    Reply uploadImage(const QList<MultipartPart>& parts);
    Reply readChecksums(const HttpRequest& request);
    // The sign-in endpoints (auth_endpoints.cpp).
    std::optional<Reply> routeAuth(const HttpRequest& request, const RecordedRequest& recorded);
    Reply signInAnswer(const boost::json::object& user, bool withSecondFactor);
    Reply authenticate(const HttpRequest& request);
    Reply pinLogin(const HttpRequest& request);
    Reply mfaLogin(const HttpRequest& request);
    Reply signUp(const TextPairs& form);
    Reply resetPasswordEmail(const TextPairs& form);
    Reply writeChecksum(const TextPairs& form);
    // The promotion endpoints (promotion_endpoints.cpp).
    std::optional<Reply> routePromotions(const HttpRequest& request, const RecordedRequest& recorded);
    Reply applyPromotions(const HttpRequest& request);
    // The stock-take writes (stock_take_endpoints.cpp): a complete take's counts go into on hand.
    std::optional<Reply> routeStockTakes(const HttpRequest& request, const RecordedRequest& recorded);
    void applyStockTakeCounts(const QString& takeGuid);
    // The supplier documents' processing and the stock of sales (supplier_endpoints.cpp).
    std::optional<Reply> routeSupplierDocuments(const HttpRequest& request, const RecordedRequest& recorded);
    Reply processOrder(const QString& guid);
    // The incoming transfer a processed transfer makes for its receiving site, with copies of its lines.
    void makeIncomingTransfer(const boost::json::object& transfer, const QString& from, const QString& to,
        const std::vector<boost::json::object>& lines);
    void applySaleStock(const QString& basketGuid);
    // The positions in "/basketlines" of a basket's lines, in the list's order: an index kept beside
    // the list and brought up to it from its changes (changedSince), so that each write of a sale
    // does not read every line the backend holds.
    const std::vector<std::size_t>& linePositionsOf(const QString& basketGuid) const;
    void moveOnhand(
        const QString& site, const QString& product, double delta, const QString& cause, bool createMissing);
    void seedDemoSupplierDocuments(const std::string& site, const std::string& otherSite);
    static QString formValueOf(const TextPairs& form, const QString& key);
    // Moves the change stamp of the record's company or site.
    void stamp(const QString& path, const boost::json::object& record, const QDateTime& now);
    void send(QTcpSocket* socket, const HttpRequest& request, const Reply& reply);
    bool knowsGuid(const QString& path, const QString& guid) const;
    // Where the record of a guid is in its list of m_records, or -1: an index kept beside the lists
    // (built on first use, dropped when a list loses records), so that a write to a backend that
    // holds thousands of records does not read every one of them.
    qsizetype positionOf(const QString& recordsKey, const QString& guid) const;
    void indexLast(const QString& recordsKey);
    void seedDemoCatalogue(const std::string& company);
    // addRecord without the save, for the seed.
    void put(const QString& path, boost::json::object record);
    // A list of records to change: every change goes through here, so that its revision moves.
    std::vector<boost::json::object>& recordsToChange(const QString& path);
    // One record to change in place, or one to add: the list's revision moves, and the change is
    // noted by the record's position (changedSince).
    boost::json::object& recordToChange(const QString& path, std::size_t position);
    boost::json::object& appendRecord(const QString& path, boost::json::object record);
    // Makes what changed since the last save last: a line appended to the journal, or the whole
    // data file written again.
    void save();
    bool load(QString* error);
    // Writes the data file with everything held and empties the journal.
    void writeWholeFile();
    // What changed since the last save, as a journal line; empty when nothing did.
    boost::json::object changesSinceSave() const;
    void forgetChanges();
    void replayJournal(const boost::json::object& line);
    void replayApplied(const boost::json::object& change);
    void journalApplied(boost::json::object change);
    QSet<QString>* appliedSet(std::string_view name);
    // The applied state's changes, each journalled.
    void markApplied(const char* set, const QString& guid);
    void addStockMove(StockMove move);
    void setOpeningStock(const QString& key, double level);
    void countProcessRequest(const QString& guid);

    std::function<QDateTime()> m_clock;
    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::map<QString, Fault> m_faults;
    std::optional<RandomFaults> m_randomFaults;
    RandomFaultCounts m_randomCounts;
    std::optional<QRandomGenerator> m_random;
    int m_pendingLate = 0;
    quint16 m_refusedPort = 0;
    QList<RecordedRequest> m_requests;
    QList<CashUpNoticeEmail> m_cashUpEmails;
    std::map<QString, std::vector<boost::json::object>> m_records;
    quint64 m_revision = 0;
    // The revision of each list's last change, and of the last change to all of them.
    std::map<QString, quint64> m_listRevisions;
    quint64 m_allListsRevision = 0;
    // Each list's changes by record, after the last change to the list as a whole.
    struct ChangeJournal
    {
        quint64 wholeAt = 0;
        std::deque<std::pair<quint64, std::size_t>> changes;
    };
    std::map<QString, ChangeJournal> m_changes;
    mutable std::shared_ptr<void> m_reportIndexes;
    mutable std::map<QString, QHash<QString, qsizetype>> m_guidIndex;
    // linePositionsOf's index: each basket's lines by position, the basket of each position, and
    // the revision of the lines it was brought up to.
    mutable QHash<QString, std::vector<std::size_t>> m_linesOfBasket;
    mutable std::vector<QString> m_basketOfLine;
    mutable std::optional<quint64> m_linesIndexedAt;
    // The highest id given in each list, so that a new record's id is not a walk over the list.
    std::map<QString, qint64> m_highestIds;
    // "cguid" or "sguid" -> guid -> stamps
    std::map<QString, std::map<QString, boost::json::object>> m_checksums;
    std::map<QString, StoredFile> m_files;
    std::optional<boost::json::object> m_releaseMetadata;
    std::map<QString, std::pair<StoredFile, bool>> m_releaseFiles;
    QString m_dataFile;
    // What changed since the last save, for the journal: by list, the whole list, or the records
    // removed (their positions before, highest last) and then the positions changed or added.
    struct ListChanges
    {
        bool whole = false;
        std::vector<std::size_t> removed;
        std::set<std::size_t> positions;
    };
    std::map<QString, ListChanges> m_listChanges;
    boost::json::array m_appliedChanges;
    // The checksums and files as the data file and journal hold them, to tell what changed.
    std::map<QString, std::map<QString, boost::json::object>> m_savedChecksums;
    std::map<QString, StoredFile> m_savedFiles;
    int m_savedDemoSeed = 0;
    // The data file's generation: a journal line of another is already in the file.
    qint64 m_generation = 0;
    qint64 m_dataFileBytes = 0;
    qint64 m_journalBytes = 0;
    bool m_wholeFileDue = true;
    // While a request is handled its saves wait for its end.
    int m_savesHeld = 0;
    bool m_saveWaiting = false;
    QFile m_journal;
    // The version of the demo the records were seeded with; 0 when they are not the demo's.
    int m_demoSeed = 0;
    // Pending second-factor checks: mfa_guid -> user guid.
    std::map<QString, QString> m_pendingSecondFactor;
    StockTakeRule m_stockTakeRule = StockTakeRule::byDifference;
    // Stock-take lines whose count is in on hand already.
    QSet<QString> m_appliedStockTakeLines;
    // Supplier documents processed, and sale lines whose stock has moved.
    QSet<QString> m_processedOrders;
    QSet<QString> m_appliedSaleLines;
    // Cash-ups stored.
    QSet<QString> m_appliedCashUps;
    QList<StockMove> m_stockMoves;
    // "site/product" -> the level it opened with.
    QHash<QString, double> m_openingStock;
    // kind -> guid -> applies; "/process-order" requests by guid.
    std::map<QString, QHash<QString, int>> m_appliedCounts;
    QHash<QString, int> m_processRequests;
    void countApplied(const QString& kind, const QString& guid);
    // What was applied, kept in the data file beside the records.
    boost::json::object appliedJson() const;
    void loadApplied(const boost::json::object& applied);
};
