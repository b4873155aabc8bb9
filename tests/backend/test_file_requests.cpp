/*
 * Runs HttpUtility's file import and export, its PDF and cash-up e-mails and its image fetch
 * against a backend fixture, and checks the helpers that name, clean and save a file directly. A
 * test that wants a failure sets a fault on a path first, then awaits the task. It then compares
 * what the backend recorded with what the fake picker, folders and opener, the snack bar sink and
 * the log capture received. Slots share no state: whatever fixture or fake a slot needs, it builds
 * itself.
 */
#include "backend/download_file.h"
#include "backend/http_utility.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

struct SnackBars
{
    QStringList shown;
    // The returned function keeps a pointer to this object, so the SnackBars must stay alive and
    // in place until the task it was handed to has ended.
    SnackBar sink()
    {
        return [this](const QString& text) { shown << text; };
    }
};

// Keeps the recorded order, so comparing one string catches a missing, an extra and a reordered
// part alike.
QString partNames(const DevBackend::RecordedRequest& recorded)
{
    QStringList names;
    for (const MultipartPart& part : recorded.parts)
        names << part.name;
    return names.join(',');
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. A new test has to be declared
// under the private slots, or it is not run.
class TestFileRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void importOutcomes_data();
    void importOutcomes();
    void exportIsSavedUnderASafeName();
    void exportFailureShowsTheError();
    void exportFileNameFormat();
    void safeNames_data();
    void safeNames();
    void downloadFileFallbacks();
    void pdfEmailFields_data();
    void pdfEmailFields();
    void pdfEmailReportsFailure();
    void pdfEmailTakesAnySuccess_data();
    void pdfEmailTakesAnySuccess();
    void cashUpEmails();
    void imageBytes();
};

void TestFileRequests::importOutcomes_data()
{
    QTest::addColumn<int>("status"); // 0: the backend's own answer (201)
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<QString>("snackBar");
    QTest::newRow("imported") << 0 << false << false << QStringLiteral("File imported successfully");
    // For the import a success status other than 201 still counts as an error, and the reply's
    // body is shown after "Error: ".
    QTest::newRow("200 is not 201") << 200 << false << false
                                    << QStringLiteral("Error: {\"error\":\"Injected failure\"}");
    QTest::newRow("cancelled") << 0 << true << false << QStringLiteral("File selection cancelled");
    QTest::newRow("unreadable file") << 0 << false << true << QStringLiteral("Error uploading file: Cannot read");
}

void TestFileRequests::importOutcomes()
{
    QFETCH(int, status);
    QFETCH(bool, cancel);
    QFETCH(bool, missingFile);
    QFETCH(QString, snackBar);
    BackendFixture fixture;
    if (status)
        fixture->setFault("/impex", DevBackend::statusFault(status));
    QTemporaryDir dir;
    // gone.csv is never created, so the picker names a path that cannot be opened. The blank in
    // the other name checks that the file name reaches the backend unchanged.
    const QString path = dir.filePath(missingFile ? "gone.csv" : "stock list.csv");
    if (!missingFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("sku,name\n1,Tea\n");
    }
    FakeFilePicker picker;
    // A picker left without an answer plays the user who cancels.
    if (!cancel)
        picker.answer = path;
    SnackBars snackBars;
    HttpUtility http;
    awaitTask(http.uploadFile(picker, snackBars.sink(), "c1", "s1", "Products"));

    QCOMPARE(picker.askedExtensions, QStringList({"csv", "xls", "xlsx"}));
    QCOMPARE(snackBars.shown.size(), 1);
    // Only the start is compared, because the row for the unreadable file gives just the beginning
    // of its message.
    QVERIFY2(snackBars.shown[0].startsWith(snackBar), qPrintable(snackBars.shown[0]));
    // Both cases end before the network: one snack bar, and no request recorded.
    if (cancel || missingFile) {
        QVERIFY(fixture->requestsTo("/impex").isEmpty());
        return;
    }
    const auto sent = fixture.last("/impex");
    // This check must come before the indexing below: QCOMPARE leaves the slot on a mismatch, so
    // parts 2 and 3 are known to exist and to be type and impex.
    QCOMPARE(partNames(sent), QStringLiteral("cguid,sguid,type,impex"));
    QCOMPARE(sent.parts[2].bytes, QByteArray("Products"));
    QCOMPARE(sent.parts[3].fileName, QStringLiteral("stock list.csv"));
    QCOMPARE(sent.parts[3].bytes, QByteArray("sku,name\n1,Tea\n"));
}

void TestFileRequests::exportIsSavedUnderASafeName()
{
    BackendFixture fixture;
    QTemporaryDir dir;
    FakeFolders folders;
    folders.downloads = dir.path();
    FakeFileOpener opener;
    SnackBars snackBars;
    HttpUtility http;
    awaitTask(http.downloadAndSaveFile("c 1", "s&1", "Customers", snackBars.sink(), folders, opener));

    QVERIFY(snackBars.shown.isEmpty());
    // The ids were picked to need escaping: "c 1" becomes c%201 and "s&1" becomes s%261. A bare &
    // would end the sguid value after "s".
    QCOMPARE(
        fixture.last("/impex").request.target, QByteArray("/impex?cguid=c%201&sguid=s%261&type=Customers&file=XLSX"));
    QCOMPARE(opener.openedWithDefault.size(), 1);
    const QFileInfo saved(opener.openedWithDefault[0]);
    QCOMPARE(saved.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // The name carries the time of the export, which the test cannot know, so only its shape is
    // matched. exportFileNameFormat pins the digits with a fixed time.
    QVERIFY2(QRegularExpression("^Customers-Export-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.xlsx$")
                 .match(saved.fileName())
                 .hasMatch(),
        qPrintable(saved.fileName()));
    QFile file(saved.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // An xlsx file is a ZIP archive, and those begin with the letters PK.
    QVERIFY(file.readAll().startsWith("PK"));
}

void TestFileRequests::exportFailureShowsTheError()
{
    BackendFixture fixture;
    fixture->setFault("/impex", DevBackend::statusFault(404));
    FakeFolders folders;
    FakeFileOpener opener;
    SnackBars snackBars;
    BackendLogCapture log;
    HttpUtility http;
    awaitTask(http.downloadAndSaveFile("c", "s", "Suppliers", snackBars.sink(), folders, opener));
    // One error text goes to two places, each with its own lead-in: "Error downloading file: " in
    // the snack bar and "Error: " in the log.
    const QString error = QStringLiteral("Exception: Failed to download the file. Status: 404");
    QCOMPARE(snackBars.shown, QStringList({"Error downloading file: " + error}));
    QVERIFY(log.contains("Error: " + error));
    QVERIFY(opener.openedWithDefault.isEmpty());
}

void TestFileRequests::exportFileNameFormat()
{
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30));
    QCOMPARE(exportFileName("Customers", at), QStringLiteral("Customers-Export-2024-05-01_10-20-30.xlsx"));
}

void TestFileRequests::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // Separators are replaced while the dots stay, so "../../x.xlsx" turns into the single file
    // name ".._.._x.xlsx".
    QTest::newRow("climbs out") << "../../x.xlsx"
                                << ".._.._x.xlsx";
    QTest::newRow("colon") << "a:b.xlsx"
                           << "a_b.xlsx";
    QTest::newRow("export name") << "Customers-Export-2024-05-01 10:20:30.xlsx"
                                 << "Customers-Export-2024-05-01 10_20_30.xlsx";
    // Covers eight characters, each replaced by one underscore; the colon has rows of its own
    // above.
    QTest::newRow("every reserved character") << "a\\b/c*d?e\"f<g>h|i"
                                              << "a_b_c_d_e_f_g_h_i";
    QTest::newRow("control character") << QStringLiteral("a\nb") << "a_b";
    // "." and ".." name directories, so a name of nothing but dots falls back to "download", just
    // as an empty one does.
    QTest::newRow("only dots") << ".."
                               << "download";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("plain") << "report é.pdf"
                           << "report é.pdf";
}

void TestFileRequests::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeDownloadFileName(name), safe);
}

void TestFileRequests::downloadFileFallbacks()
{
    QTemporaryDir dir;
    FakeFolders folders;
    // Only documents is set, so with no downloads folder the file has to land here.
    folders.documents = dir.filePath("documents");
    FakeFileOpener opener;
    opener.defaultFailure = QStringLiteral("no handler");
    opener.shellFailure = QStringLiteral("no shell");
    BackendLogCapture log;

    // Both ways of opening the file fail, yet the call returns the saved path instead of throwing.
    // The default opener is tried first and the shell second, as the order of the log lines shows.
    const QString path = platformSpecificDownloadFile("bytes", "../a:b.xlsx", folders, opener);
    QCOMPARE(path, QDir(folders.documents).filePath(".._a_b.xlsx"));
    QCOMPARE(opener.openedWithShell, QStringList({path}));
    QCOMPARE(log.lines(),
        QStringList({QStringLiteral("❌ Failed to open file: no handler"),
            QStringLiteral("Windows fallback failed: no shell")}));

    // With neither folder set there is nowhere to save, and that does throw.
    FakeFolders none;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, platformSpecificDownloadFile("x", "y", none, opener));
}

void TestFileRequests::pdfEmailFields_data()
{
    QTest::addColumn<bool>("taxInvoice");
    QTest::addColumn<QString>("fields");
    QTest::newRow("tax invoice carries the basket, not the site") << true << "guid,email,name,report,pdf";
    QTest::newRow("pro forma carries the site, not a basket") << false << "email,name,report,sguid,pdf";
}

void TestFileRequests::pdfEmailFields()
{
    QFETCH(bool, taxInvoice);
    QFETCH(QString, fields);
    BackendFixture fixture;
    BackendLogCapture log;
    HttpUtility http;
    // Each row sets exactly one of basket and site; the one left as nullopt must be absent from
    // the parts, not sent empty.
    const bool sent = awaitTask(
        http.sendPdfToApi("%PDF-1.4 test", taxInvoice ? std::optional<QString>("b1") : std::nullopt, "a@b.test", "Ann",
            taxInvoice ? "Tax Invoice" : "Pro Forma", taxInvoice ? std::nullopt : std::optional<QString>("s1")));
    QVERIFY(sent);
    const auto request = fixture.last("/invoice_email");
    QCOMPARE(partNames(request), fields);
    QCOMPARE(request.parts.last().fileName, QStringLiteral("invoice.pdf"));
    QVERIFY(log.contains("PDF sent to API successfully!"));
}

void TestFileRequests::pdfEmailReportsFailure()
{
    BackendFixture fixture;
    fixture->setFault("/invoice_email", DevBackend::statusFault(500));
    BackendLogCapture log;
    HttpUtility http;
    QVERIFY(!awaitTask(http.sendPdfToApi("%PDF", "b", "a@b.test", "Ann", "Refund", std::nullopt)));
    QVERIFY(log.contains("Failed to send PDF to API. Status code: 500"));

    // A dropped connection brings no status code, so it takes the other log line. The result is
    // still false and not an exception, which would fail the slot.
    fixture->setFault("/invoice_email", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    QVERIFY(!awaitTask(http.sendPdfToApi("%PDF", "b", "a@b.test", "Ann", "Refund", std::nullopt)));
    QVERIFY(log.anyContains("Error sending PDF to API: "));
}

void TestFileRequests::pdfEmailTakesAnySuccess_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    QTest::newRow("201") << 201 << true;
    QTest::newRow("202 queued") << 202 << true;
    QTest::newRow("204 no body") << 204 << true;
    // A redirect counts as a failure, so success means the 2xx range and not merely a status below
    // 400.
    QTest::newRow("301 is no success") << 301 << false;
    QTest::newRow("400") << 400 << false;
}

void TestFileRequests::pdfEmailTakesAnySuccess()
{
    QFETCH(int, status);
    QFETCH(bool, sent);
    BackendFixture fixture;
    fixture->setFault("/invoice_email", DevBackend::statusFault(status));
    HttpUtility http;
    QCOMPARE(awaitTask(http.sendPdfToApi("%PDF", "b", "a@b.test", "Ann", "Tax Invoice", std::nullopt)), sent);
    // One call makes one request, whatever the status: a retry could send the customer the same
    // e-mail twice.
    QCOMPARE(fixture->requestsTo("/invoice_email").size(), 1);
}

void TestFileRequests::cashUpEmails()
{
    BackendFixture fixture;
    HttpUtility http;
    awaitTask(http.sendCashUpDiffEmail("cu1", "m@b.test", "Mo", "Cas", "Main St & Co"));
    // The @ stays as it is in a query value, while "Main St & Co" becomes Main%20St%20%26%20Co.
    QCOMPARE(fixture.last("/cashup_diff_email").request.target,
        QByteArray(
            "/cashup_diff_email?guid=cu1&email=m@b.test&name=Mo&cashier_name=Cas&site_name=Main%20St%20%26%20Co"));

    fixture->setFault("/cashup_cancel_email", DevBackend::statusFault(502, "down"));
    // Created after the first e-mail, so the exact comparison at the end sees only the lines of
    // the failing call: the status, then the body.
    BackendLogCapture log;
    try {
        awaitTask(http.sendCashUpCancelledEmail("cu1", "m@b.test", "Mo", "Cas", "Main"));
        // QFAIL leaves the slot, so a call that throws nothing cannot pass. Unlike sendPdfToApi,
        // which returns false, this call reports failure by HttpException.
        QFAIL("the e-mail did not fail");
    } catch (const HttpException& e) {
        QCOMPARE(e.message(), QStringLiteral("Failed to send cashup cancellation email"));
    }
    QCOMPARE(log.lines(), QStringList({"502", "down"}));
}

void TestFileRequests::imageBytes()
{
    BackendFixture fixture;
    // The escape ends at \x89 because P is not a hex digit.
    const QString url = fixture->addFile("logo.png", "\x89PNG bytes", "image/png");
    // 1024 bytes above the limit, so the fetch must give up on size although the backend has the
    // file and calls it an image.
    const QString large
        = fixture->addFile("huge.bin", QByteArray(HttpUtility::kMaxImageBytes + 1024, 'x'), "image/png");
    BackendLogCapture log;
    HttpUtility http;
    QCOMPARE(awaitTask(http.fetchImageAsUint8List(url)), std::optional<QByteArray>("\x89PNG bytes"));
    QCOMPARE(awaitTask(http.fetchImageAsUint8List(fixture->baseUrl() + "/files/none.png")), std::nullopt);
    QVERIFY(log.contains("Failed to load image. Status code: 404"));
    // An address with the file scheme yields nullopt too, not the content of a local file.
    QCOMPARE(awaitTask(http.fetchImageAsUint8List("file:///etc/passwd")), std::nullopt);
    QCOMPARE(awaitTask(http.fetchImageAsUint8List(large)), std::nullopt);
    QVERIFY(log.anyContains("Error fetching image: Reply too large"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFileRequests)
#include "test_file_requests.moc"
