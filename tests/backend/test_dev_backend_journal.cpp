// The stand-in appends what each write changed beside its data file: a stand-in started again on
// the file, whether the first stopped cleanly, was killed, or stopped while writing, holds
// everything the first answered as done, each apply counted as often as it was.

#include "backend/write_through.h"
#include "support/backend_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json/serialize.hpp>
#include <functional>

namespace json = boost::json;

namespace {

using Steps = std::function<void(PerformanceHttpClient&, DevBackend&)>;

// Blocks until the write is answered. A failed check leaves only this helper, as QVERIFY2 returns
// from the function it stands in, so a test that must stop there asks QTest::currentTestFailed()
// itself.
void send(PerformanceHttpClient& client, WriteVerb verb, const QString& path, FormFields form)
{
    const WriteResult result = awaitTask(writeThrough(client, verb, path, std::move(form)));
    QVERIFY2(result.succeeded, qPrintable(path + ": " + QString::fromUtf8(result.body)));
}

void post(PerformanceHttpClient& client, const QString& path, FormFields form)
{
    send(client, WriteVerb::post, path, std::move(form));
}

// The line goes before its basket, so the basket arrives with its line already held. One call
// sells 2.0 of p1 in s1, and the sale is counted under the basket's guid.
void postSale(PerformanceHttpClient& client, const QString& basket)
{
    post(client, "/basketlines",
        {{"guid", basket + "-1"}, {"basket_guid", basket}, {"product_guid", "p1"}, {"qty", "2.0"}, {"sguid", "s1"}});
    post(client, "/baskets", {{"guid", basket}, {"sguid", "s1"}, {"status", "3"}, {"cguid", "c1"}});
}

// Lines first, then the document, then the request that processes it by guid. Type 4 names s1 as
// sender and s2 as receiver; any other type sends the text "null" for both.
void postDocument(PerformanceHttpClient& client, const QString& guid, int type)
{
    post(client, "/supplierorderlines",
        {{"guid", guid + "-1"}, {"order_guid", guid}, {"line_no", "1"}, {"status", "1"}, {"product_guid", "p1"},
            {"qty", "3.0"}});
    post(client, "/supplierorder",
        {{"guid", guid}, {"sguid", "s1"}, {"type", QString::number(type)}, {"status", "1"},
            {"sending_location_guid", type == 4 ? "s1" : "null"},
            {"receiving_location_guid", type == 4 ? "s2" : "null"}});
    post(client, "/process-order", {{"guid", guid}});
}

// Sent as a multipart request on the client itself and not through writeThrough, so the full
// address is built here from baseUrl.
void upload(PerformanceHttpClient& client, const QString& baseUrl, const QString& guid, QByteArray bytes)
{
    MultipartRequest request;
    request.url = QUrl(baseUrl + "/images");
    request.fields = {{"guid", guid}, {"cguid", "c1"}};
    request.files = {FilePart {"image", std::move(bytes), "logo.png", "image/png"}};
    const HttpResponse reply = awaitTask(client.multipartRequest(std::move(request)));
    QVERIFY2(reply.statusCode < 300, reply.body.constData());
}

// The data file and its journal as they are on disk now, as a process killed now leaves them,
// copied to another name.
QString copyOnDisk(const QString& file, const QString& copy)
{
    // QFile::copy refuses to overwrite, so an earlier copy under this name goes first. Its journal
    // goes too: if the source has no journal now, an old one left here would be paired with the
    // new data file.
    QFile::remove(copy);
    QFile::remove(DevBackend::journalFile(copy));
    // Two files are copied one after the other, so they match only while no write is under way;
    // call this between answered writes. A failed copy gives a null string, which callers test
    // with isEmpty().
    if (!QFile::copy(file, copy))
        return {};
    // A missing journal is no failure: the data file alone is then the whole state.
    if (QFile::exists(DevBackend::journalFile(file))
        && !QFile::copy(DevBackend::journalFile(file), DevBackend::journalFile(copy)))
        return {};
    return copy;
}

// A file that cannot be opened reads as empty, the same as an empty one, so callers check the
// content before they rely on it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What two stand-ins hold, compared: the first difference named.
void compareHeld(const json::object& held, const json::object& expected)
{
    // Walks the expected keys only; a key held in excess is caught by the size check at the end.
    for (const auto& [key, value] : expected) {
        const json::value* other = held.if_contains(key);
        QVERIFY2(other, key.data());
        if (*other == value)
            continue;
        // Goes one level down, so that a failure names the record list and the place in it rather
        // than printing two whole states.
        if (value.is_object() && other->is_object()) {
            for (const auto& [inner, innerValue] : value.get_object()) {
                const json::value* found = other->get_object().if_contains(inner);
                if (found && found->is_array() && innerValue.is_array()) {
                    const json::array& mine = found->get_array();
                    const json::array& theirs = innerValue.get_array();
                    // Compares only the places both lists have: with 3 records against 5, places 0
                    // to 2 are compared here, and the length check after the loop reports the
                    // rest.
                    for (std::size_t at = 0; at < std::min(mine.size(), theirs.size()); ++at) {
                        QVERIFY2(mine[at] == theirs[at],
                            qPrintable(QStringLiteral("%1 %2 at %3: %4 against %5")
                                           .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                               QString::fromUtf8(inner.data(), qsizetype(inner.size())))
                                           .arg(at)
                                           .arg(QString::fromStdString(json::serialize(mine[at])),
                                               QString::fromStdString(json::serialize(theirs[at])))));
                    }
                    QCOMPARE(mine.size(), theirs.size());
                }
                // Reached for a value that is missing, is not a list on both sides, or is a list
                // that passed the checks above. The text is cut to 400 characters to keep the
                // message readable.
                QVERIFY2(found && *found == innerValue,
                    qPrintable(QStringLiteral("%1 %2: %3 against %4")
                                   .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                       QString::fromUtf8(inner.data(), qsizetype(inner.size())),
                                       found ? QString::fromStdString(json::serialize(*found)).left(400)
                                             : QStringLiteral("none"),
                                       QString::fromStdString(json::serialize(innerValue)).left(400))));
            }
        }
        // The values are known to differ here, so this fails whenever the loop above found nothing
        // to name, as when held has an inner key that expected lacks, or when the values are not
        // objects.
        QVERIFY2(*other == value, key.data());
    }
    // Every expected key was found equal by now, so a different size can only mean extra keys in
    // held.
    QCOMPARE(held.size(), expected.size());
}

} // namespace

// Lets Qt Test carry a Steps value in a table column. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestDevBackendJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachKindOfWriteOutlivesARestart_data();
    void eachKindOfWriteOutlivesARestart();
    void aLineCutShortIsNotReplayedAndLaterWritesAreKept();
    void aJournalAlreadyInTheFileIsNotReplayedAgain();
    void aJournalWithoutItsFileIsNotTaken();
    void writesBetweenWholeFilesOutliveRandomRestarts();
    void aKilledProcessKeepsWhatItAnswered();
};

// Qt Test calls this before the test of the same name without _data and runs that test once for
// each row. A new kind of write is covered by adding a row that performs it; the test itself needs
// no change.
void TestDevBackendJournal::eachKindOfWriteOutlivesARestart_data()
{
    QTest::addColumn<Steps>("steps");
    // Taking the lambda as Steps converts it before it is streamed: the column holds Steps, and a
    // bare lambda has a type of its own that would not match.
    const auto row = [](const char* name, Steps steps) { QTest::newRow(name) << steps; };
    row("record added", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/brands", {{"guid", "b1"}, {"cguid", "c1"}, {"name", "Brand"}});
        post(client, "/products", {{"guid", "p2"}, {"cguid", "c1"}, {"description", "Tea"}, {"sell", "12.50"}});
    });
    // b2 is added after b1, so the change has to find a record that is not the last one. The
    // product u1 is added by the test before the steps run.
    row("record changed", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/brands", {{"guid", "b1"}, {"cguid", "c1"}, {"name", "Brand"}});
        post(client, "/brands", {{"guid", "b2"}, {"cguid", "c1"}, {"name", "Other"}});
        send(client, WriteVerb::patch, "/brands", {{"guid", "b1"}, {"name", "Renamed"}});
        send(client, WriteVerb::patch, "/products", {{"guid", "u1"}, {"description", "Changed"}});
    });
    row("record marked deleted", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/brands", {{"guid", "b1"}, {"cguid", "c1"}});
        post(client, "/brands", {{"guid", "b2"}, {"cguid", "c1"}});
        send(client, WriteVerb::delete_, "/brands", {{"guid", "b1"}});
    });
    // Removes one basket by its own guid and others by sguid. k4 was written fourth and stands
    // third once k2 is gone, so the last change shows whether a replay still finds the right
    // record after removals.
    row("records removed", [](PerformanceHttpClient& client, DevBackend&) {
        for (const char* guid : {"k1", "k2", "k3", "k4"})
            post(client, "/baskets", {{"guid", guid}, {"sguid", "s1"}});
        send(client, WriteVerb::delete_, "/baskets", {{"guid", "k2"}});
        post(client, "/baskets", {{"guid", "k5"}, {"sguid", "s2"}});
        post(client, "/baskets", {{"guid", "k6"}, {"sguid", "s2"}});
        send(client, WriteVerb::delete_, "/baskets", {{"sguid", "s2"}});
        send(client, WriteVerb::patch, "/baskets", {{"guid", "k4"}, {"status", "1"}});
    });
    row("sale applied", [](PerformanceHttpClient& client, DevBackend&) {
        postSale(client, "sale-1");
        postSale(client, "sale-2");
        send(client, WriteVerb::patch, "/baskets", {{"guid", "sale-1"}, {"status", "4"}});
    });
    row("stock on hand set", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/onhand", {{"sguid", "s1"}, {"pguid", "new"}, {"onhand", "4.0"}});
        post(client, "/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "6.0"}});
    });
    row("advice", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/advises", {{"guid", "a1"}, {"sguid", "s1"}, {"cguid", "c1"}});
        post(client, "/advises", {{"guid", "a2"}, {"sguid", "s1"}, {"cguid", "c1"}});
    });
    row("cash-up, twice", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
        post(client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
    });
    row("stock take completed", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/stocktakelines",
            {{"guid", "t1-1"}, {"stocktakeguid", "t1"}, {"pguid", "p1"}, {"counted", "1"}, {"actual", "7.0"}});
        post(client, "/stocktake", {{"guid", "t1"}, {"sguid", "s1"}, {"status", "1"}});
    });
    // The last request processes "received" a second time, so a replay has to reproduce the repeat
    // as well as the first processing.
    row("supplier documents processed", [](PerformanceHttpClient& client, DevBackend&) {
        postDocument(client, "received", 2);
        postDocument(client, "out", 4);
        post(client, "/process-order", {{"guid", "received"}});
    });
    row("checksum", [](PerformanceHttpClient& client, DevBackend&) {
        post(client, "/checksums", {{"cguid", "c1"}, {"categories", "Mon, 01 Jun 2026 10:00:00 GMT"}});
        post(client, "/checksums", {{"sguid", "s1"}, {"baskets", "Tue, 02 Jun 2026 10:00:00 GMT"}});
    });
    // Both pictures go to the same guid and are 10 bytes long, so only their content tells them
    // apart. The byte 0x89 cannot begin a UTF-8 character, so a journal that treated pictures as
    // plain text would damage them.
    row("image uploaded", [](PerformanceHttpClient& client, DevBackend& backend) {
        upload(client, backend.baseUrl(), "im1", QByteArray("\x89PNG first", 10));
        upload(client, backend.baseUrl(), "im1", QByteArray("\x89PNG again", 10));
    });
    row("written from elsewhere", [](PerformanceHttpClient&, DevBackend& backend) {
        QCOMPARE(backend.applyWriteFromElsewhere("/brands", "POST", {{"guid", "far"}, {"cguid", "c1"}}), 201);
        backend.setChecksumStamp("cguid", "c2", "brands", QDateTime(QDate(2026, 6, 1), QTime(9, 0)));
        backend.addFile("notes.txt", "notes", "text/plain");
    });
    // A file past the journal's share writes the data file whole; the writes after go on the journal.
    row("whole file between writes", [](PerformanceHttpClient& client, DevBackend& backend) {
        post(client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
        // 3 << 20 is 3,145,728 bytes. The cash-up cu1 is posted before and after it, so its count
        // is made up partly from the data file and partly from the journal.
        upload(client, backend.baseUrl(), "big", QByteArray(3 << 20, 'x'));
        post(client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
        postSale(client, "after");
    });
}

// A stand-in started on what is on disk while the first still runs (as a kill of the first leaves
// it: no clean stop has written the file whole) holds all the first holds; and so does one started
// after the first stopped.
void TestDevBackendJournal::eachKindOfWriteOutlivesARestart()
{
    QFETCH(Steps, steps);
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    json::object held;
    {
        BackendFixture fixture(file);
        // Every write here is answered: the fixture's short timeout would cut off a picture of a few
        // megabytes on a busy machine.
        const HeldReplyTimeouts answered;
        // Starting records that the rows build on: p1 has stock for sales, documents and stock
        // takes, and u1 is there to be changed.
        fixture->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "10.0"}});
        fixture->addRecord("/products", {{"guid", "u1"}, {"cguid", "c1"}, {"description", "Ann"}});
        auto client = createPerformanceHttpClient();
        steps(*client, fixture.backend());
        // A failed check inside the steps has only left its helper or lambda, so the test has to
        // stop here; otherwise it would go on to compare a half-made state.
        if (QTest::currentTestFailed())
            return;
        held = fixture->heldState();
        // Without a journal on disk the comparison below would read only a whole data file and
        // prove nothing about replay.
        QVERIFY(QFile::exists(DevBackend::journalFile(file)));

        const QString copy = copyOnDisk(file, dir.filePath("killed.json"));
        QVERIFY(!copy.isEmpty());
        DevBackend started;
        QVERIFY(started.setDataFile(copy));
        compareHeld(started.heldState(), held);
        // What it read of the journal is in the data file now.
        QVERIFY(!QFile::exists(DevBackend::journalFile(copy)));
    }
    // The fixture has gone out of scope, and its clean stop has written everything into the data
    // file and left no journal.
    QVERIFY(!QFile::exists(DevBackend::journalFile(file)));
    DevBackend after;
    QVERIFY(after.setDataFile(file));
    compareHeld(after.heldState(), held);
}

// The process stopped while it wrote a line: that write was never answered and is not taken;
// the writes of the stand-in started after it are kept after the next start.
void TestDevBackendJournal::aLineCutShortIsNotReplayedAndLaterWritesAreKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    BackendFixture fixture(file);
    auto client = createPerformanceHttpClient();
    post(*client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
    post(*client, "/cashups", {{"guid", "cu2"}, {"sguid", "s1"}});
    // Taken between the second and the third cash-up: this is the state expected once the third
    // one's line is cut.
    json::object answered = fixture->heldState();
    post(*client, "/cashups", {{"guid", "cu3"}, {"sguid", "s1"}});
    const QString killed = copyOnDisk(file, dir.filePath("killed.json"));
    QVERIFY(!killed.isEmpty());
    const QByteArray journal = readAll(DevBackend::journalFile(killed));
    // Searching from size - 2 skips the newline that ends the journal and finds the one before the
    // last line. For "a\nbb\nccc\n", 9 bytes, the search starts at 7 and finds 4, so the last line
    // starts at 5.
    const qsizetype lastLine = journal.lastIndexOf('\n', journal.size() - 2) + 1;
    // Zero would mean no earlier newline, so an empty journal or one with a single line, and
    // nothing before the cut to keep.
    QVERIFY(lastLine > 0);
    // As a process killed halfway through the third cash-up's line leaves it.
    QFile cut(DevBackend::journalFile(killed));
    // ReadWrite keeps the content; WriteOnly alone would empty the file before it could be cut.
    QVERIFY(cut.open(QIODevice::ReadWrite));
    // Keeps the first half of the last line and drops its newline: in the example above, 5 + 4 / 2
    // = 7 bytes stay, ending in "cc".
    QVERIFY(cut.resize(lastLine + (journal.size() - lastLine) / 2));
    cut.close();

    json::object later;
    {
        DevBackend started;
        QVERIFY(started.setDataFile(killed));
        compareHeld(started.heldState(), answered);
        // The counts show that the cut falls between the two cash-ups: the third is not applied at
        // all, and the second, whose line is whole, is applied once.
        QCOMPARE(started.appliedCount("cashUp", "cu3"), 0);
        QCOMPARE(started.appliedCount("cashUp", "cu2"), 1);
        // Written after the recovery. If the broken half line were still in the way, these lines
        // would be joined to it and lost at the next start.
        started.applyWriteFromElsewhere("/cashups", "POST", {{"guid", "cu4"}, {"sguid", "s1"}});
        started.addRecord("/brands", {{"guid", "b-later"}, {"cguid", "c1"}});
        later = started.heldState();
        // Killed in turn: what it wrote after the cut line is read.
        const QString again = copyOnDisk(killed, dir.filePath("again.json"));
        QVERIFY(!again.isEmpty());
        DevBackend next;
        QVERIFY(next.setDataFile(again));
        compareHeld(next.heldState(), later);
        QCOMPARE(next.records("/brands").size(), size_t(1));
        // Three are cu1, cu2 and cu4; cu3 stays out for good.
        QCOMPARE(next.records("/cashups").size(), size_t(3));
    }
    DevBackend stopped;
    QVERIFY(stopped.setDataFile(killed));
    compareHeld(stopped.heldState(), later);
}

// Stopped after the data file was written whole and before its journal went: the journal's lines
// are in the file already, and a cash-up taken twice would count twice.
void TestDevBackendJournal::aJournalAlreadyInTheFileIsNotReplayedAgain()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    QByteArray journal;
    {
        BackendFixture first(file);
        auto client = createPerformanceHttpClient();
        first->addRecord("/brands", {{"guid", "b1"}, {"cguid", "c1"}});
        post(*client, "/cashups", {{"guid", "cu1"}, {"sguid", "s1"}});
        journal = readAll(DevBackend::journalFile(file));
        QVERIFY(journal.contains("cu1"));
    }
    // Puts the old journal back beside the data file that already holds its writes, which is what
    // a stop between the two steps leaves.
    QFile left(DevBackend::journalFile(file));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(journal);
    left.close();
    DevBackend started;
    QVERIFY(started.setDataFile(file));
    // A replay of the old lines would make this 2, and could add the cash-up and the brand a
    // second time to the lists below.
    QCOMPARE(started.appliedCount("cashUp", "cu1"), 1);
    QCOMPARE(started.records("/cashups").size(), size_t(1));
    QCOMPARE(started.records("/brands").size(), size_t(1));
}

// A data file removed to start afresh takes nothing from the journal it left.
void TestDevBackendJournal::aJournalWithoutItsFileIsNotTaken()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    QByteArray journal;
    {
        DevBackend first;
        QVERIFY(first.setDataFile(file));
        first.addRecord("/brands", {{"guid", "b1"}, {"cguid", "c1"}});
        first.addRecord("/brands", {{"guid", "b2"}, {"cguid", "c1"}});
        journal = readAll(DevBackend::journalFile(file));
    }
    QVERIFY(!journal.isEmpty());
    // The clean stop wrote this file; with it gone, only the journal put back below still knows b1
    // and b2.
    QVERIFY(QFile::remove(file));
    QFile left(DevBackend::journalFile(file));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(journal);
    left.close();
    {
        DevBackend started;
        QVERIFY(started.setDataFile(file));
        QVERIFY(started.records("/brands").empty());
        // Written while the abandoned journal may still lie there. The start after this must find
        // b3 alone; three brands would mean the old lines were taken later on.
        started.addRecord("/brands", {{"guid", "b3"}, {"cguid", "c1"}});
    }
    DevBackend again;
    QVERIFY(again.setDataFile(file));
    QCOMPARE(again.records("/brands").size(), size_t(1));
}

// Sales, documents, stock takes and cash-ups at random, with the stand-in started again on the
// file at random moments (or on what a kill at that moment leaves): each holds what the
// one before held, each sale is applied once, and stock on hand is where its movements took it.
void TestDevBackendJournal::writesBetweenWholeFilesOutliveRandomRestarts()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    // A fixed seed gives the same steps in each run, so a failure can be repeated.
    QRandomGenerator random(20261220);
    BackendFixture fixture(file);
    fixture->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "100.0"}});
    auto client = createPerformanceHttpClient();
    // How often each sale was posted, by basket guid. The guid comes from the step number, so each
    // sale here is expected exactly once.
    QHash<QString, int> sales;
    for (int step = 0; step < 60; ++step) {
        const QString guid = QStringLiteral("g%1").arg(step);
        switch (random.bounded(4)) {
        case 0: {
            postSale(*client, guid);
            ++sales[guid];
            break;
        }
        case 1:
            postDocument(*client, guid, 2);
            break;
        case 2:
            // bounded(5) gives 0 to 4, so the difference runs from "-2.0" to "2.0" and the stock
            // may go up, down or stay.
            post(*client, "/stocktakelines",
                {{"guid", guid + "-1"}, {"stocktakeguid", guid}, {"pguid", "p1"}, {"counted", "1"},
                    {"difference", QString::number(random.bounded(5) - 2) + ".0"}});
            post(*client, "/stocktake", {{"guid", guid}, {"sguid", "s1"}, {"status", "1"}});
            break;
        default:
            post(*client, "/cashups", {{"guid", guid}, {"sguid", "s1"}});
            break;
        }
        if (QTest::currentTestFailed())
            return;
        // About one step in five is followed by a check, and about half of those restart the
        // fixture itself, so later writes build on a state that was read back.
        if (random.bounded(5) == 0) {
            if (random.bounded(2) == 0) {
                fixture.restart();
            } else {
                // What a kill now would leave: no clean stop wrote the file whole.
                const QString copy = copyOnDisk(file, dir.filePath("killed.json"));
                QVERIFY(!copy.isEmpty());
                DevBackend started;
                QVERIFY(started.setDataFile(copy));
                compareHeld(started.heldState(), fixture->heldState());
            }
        }
    }
    // One last restart, so that the totals below come from what was read from disk and not from
    // what was still in memory.
    fixture.restart();
    for (auto it = sales.begin(); it != sales.end(); ++it)
        QCOMPARE(fixture->appliedCount("sale", it.key()), it.value());
    // The starting 100.0 was put in as a record and is not among the moves, so it is added in the
    // final comparison. Moves of -2 and +3 would have to leave 101.
    double moved = 0;
    for (const DevBackend::StockMove& move : fixture->stockMoves())
        moved += move.delta;
    // Stays 0 if p1 has no record, so a lost record fails the comparison too, unless the moves
    // happen to add up to -100.
    double level = 0;
    for (const json::object& record : fixture->records("/onhand")) {
        if (record.at("pguid") == "p1")
            level = QString::fromUtf8(record.at("onhand").as_string().c_str()).toDouble();
    }
    // Stock on hand is where its movements took it, after every restart.
    QCOMPARE(level, 100.0 + moved);
}

// The stand-in's own process killed right after it answered: started again on the same file, it
// holds the record and counts the apply once.
void TestDevBackendJournal::aKilledProcessKeepsWhatItAnswered()
{
    const QString program = qEnvironmentVariable("TUVANE_BIN_DIR") + "/tuvane-dev-backend";
    QVERIFY(QFile::exists(program));
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    // The second round starts on the file that the first left after its kill and a later clean
    // stop, so both records must be there at the end.
    for (int round = 0; round < 2; ++round) {
        QProcess process;
        // Port 0 lets the system pick a free port; the process reports the address in its first
        // line of output.
        process.start(program, {"--port", "0", "--data", file});
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForReadyRead(10000));
        const QByteArray line = process.readLine().trimmed();
        QVERIFY2(line.startsWith("listening on "), line.constData());
        // The prefix "listening on " is 13 characters long, so the rest is the address. The port
        // can differ in each round, so the variable is set again before the client is made.
        qputenv("TUVANE_BACKEND_URL", line.mid(13));
        qputenv("TUVANE_LOOPBACK_ONLY", "1");
        auto client = createPerformanceHttpClient();
        const QString guid = QStringLiteral("cu%1").arg(round);
        post(*client, "/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "10.0"}});
        post(*client, "/cashups", {{"guid", guid}, {"sguid", "s1"}, {"total", "12.50"}});
        // kill() gives the process no chance to tidy up, unlike terminate(), so only what it had
        // already handed to the system when it answered can be found again.
        process.kill();
        // The data file is opened again below, so the process has to be gone first.
        QVERIFY(process.waitForFinished());
        // Drops connections kept open to the killed process, so the next round does not try to use
        // one.
        networkAccessManager().clearConnectionCache();
        // Unset before the check for failure, so a failed round does not leave a dead address to
        // later code.
        qunsetenv("TUVANE_BACKEND_URL");
        if (QTest::currentTestFailed())
            return;

        DevBackend started;
        QVERIFY(started.setDataFile(file));
        QCOMPARE(started.appliedCount("cashUp", guid), 1);
        // One cash-up in round 0 and two in round 1; the newest is expected last in the list.
        QCOMPARE(started.records("/cashups").size(), size_t(round + 1));
        QCOMPARE(started.records("/cashups").back().at("guid"), json::value(guid.toStdString()));
        // The same level is posted in both rounds, so it has to remain 10.0 and not grow to 20.0.
        QCOMPARE(started.openingStock("s1", "p1"), 10.0);
    }
}

// Runs the tests under a QCoreApplication: an event loop for network and processes, but no display
// needed. The generated moc code is included below because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestDevBackendJournal)
#include "test_dev_backend_journal.moc"
