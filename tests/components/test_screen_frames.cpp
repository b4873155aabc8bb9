// The list, editor and hub frames: what every back-office list, editor and hub shares.
#include "components/v_editor_screen.h"
#include "components/v_hub_screen.h"
#include "components/v_list_body.h"
#include "components/v_list_screen.h"
#include "components/v_sidebar_item.h"
#include "store/record.h"
#include "support/person.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <qcoro/qcorotimer.h>

namespace {

// The one kind of record that FakeStore hands out, which is what lets the cell function in
// listSpec cast down to it without a check.
struct Row : Record
{
    explicit Row(QString text)
        : name(std::move(text))
    { }
    QString name;
};

// The store a test list reads: names, searched by prefix.
struct FakeStore
{
    QStringList names;
    int reads = 0;
    // One query is logged per read, so this list and the read counter grow together. Tests use the
    // counter as an index into the list.
    QStringList queries;

    // Logs the query and builds new rows on each call. An empty query returns all names; otherwise
    // the match is a case-sensitive prefix, so "b" finds "b0" but not "ab".
    std::vector<std::shared_ptr<Record>> read(const QString& query)
    {
        ++reads;
        queries << query;
        std::vector<std::shared_ptr<Record>> out;
        for (const QString& name : names) {
            if (query.isEmpty() || name.startsWith(query))
                out.push_back(std::make_shared<Row>(name));
        }
        return out;
    }
};

// Counts from zero: numbered("a", 3) gives a0, a1, a2, and a count of 0 gives an empty list.
QStringList numbered(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(i);
    return out;
}

// Ends at once without suspending; the co_return is what makes it a coroutine.
QCoro::Task<void> noHealthCheck(QWidget*)
{
    co_return;
}

// A list on `store` whose refresh waits `waitMs` and then runs `download`.
VListSpec listSpec(FakeStore& store, std::vector<VListRefresh::Step> download = {}, int waitMs = 10)
{
    VListSpec spec;
    spec.title = QStringLiteral("Things");
    spec.loadingText = QStringLiteral("Loading New Things...");
    spec.searchHint = QStringLiteral("Search Things...");
    spec.emptyTitle = QStringLiteral("No Things Yet");
    // The store is held by reference, so it must outlive the spec and the lists built from it. The
    // tests declare it first for that reason.
    spec.records = [&store](const QString& query) { return store.read(query); };
    spec.columns = [](int) { return QList<VTable::Column> {{QStringLiteral("Name"), 1}}; };
    spec.cell = [](const std::shared_ptr<Record>& record, int, int, QWidget* parent) -> QWidget* {
        // The label gets the passed parent, which owns and deletes it.
        return new QLabel(std::static_pointer_cast<Row>(record)->name, parent);
    };
    spec.actions = [](bool) {
        VHeaderAction add;
        add.label = QStringLiteral("Add Thing");
        add.name = QStringLiteral("addThingButton");
        add.compactName = QStringLiteral("addThingIcon");
        VHeaderAction import;
        import.label = QStringLiteral("Import");
        import.style = VHeaderAction::Style::secondary;
        import.menuValue = 1;
        // The order of this list is the order in which the header offers the actions, and
        // headerFollowsTheWidth compares it.
        return QList<VHeaderAction> {import, add};
    };
    spec.refresh.start = VListRefresh::Start::afterFirstRead;
    spec.refresh.healthCheck = noHealthCheck;
    // Tests that want no download in their way pass 60000 here, a wait longer than they run.
    spec.refresh.waitMs = waitMs;
    spec.refresh.download = std::move(download);
    // After the download the list reads the store again, which is how names added by a step reach
    // the screen.
    spec.refresh.afterDownload = VListRefresh::After::reread;
    return spec;
}

// Makes a download step that sleeps for the given time without blocking the event loop and then
// runs the callback, if there is one.
VListRefresh::Step sleepingStep(int ms, std::function<void()> then = {})
{
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine. Whoever
    // starts the step must therefore keep the step object until its task has ended, since `then`
    // is read after the sleep.
    return [ms, then](QWidget*) -> QCoro::Task<void> {
        const std::chrono::milliseconds wait(ms);
        co_await QCoro::sleepFor(wait);
        if (then)
            then();
    };
}

// A hub of two sections and an entry that leaves it; it counts the pages it makes.
class TwoSectionHub : public VHubScreen
{
public:
    explicit TwoSectionHub(VHubLook look)
        : VHubScreen(std::move(look), nullptr)
    {
        // The first two entries bring a page through content. The third has an action instead, so
        // it selects nothing, and listed = false keeps it out of sidebarTitles() while the bar
        // still shows it.
        setSections({
            {.id = 0,
                .title = QStringLiteral("Orders"),
                .subtitle = QStringLiteral("Order stock"),
                .content = [this] { return page(0); }},
            {.id = 1,
                .title = QStringLiteral("Returns"),
                .subtitle = QStringLiteral("Return stock"),
                .offered = [this] { return returnsOffered; },
                .attention = [this] { return returnsWaiting; },
                .content = [this] { return page(1); }},
            {.title = QStringLiteral("Back"),
                .subtitle = QStringLiteral("Leave the hub"),
                .action = [this] { ++leaves; },
                .objectName = QStringLiteral("leaveHub"),
                .listed = false},
        });
        // The sections must be set before this, because rebuilding makes the first section's page
        // and so counts as the first page made.
        rebuild();
    }
    using VHubScreen::rebuildSidebar;

    // This and the next flag are read through the lambdas above whenever the bar is built. A
    // change shows only after rebuildSidebar().
    bool returnsOffered = true;
    bool returnsWaiting = false;
    int leaves = 0;
    int pagesMade = 0;

private:
    // Makes a new label on each call, parented to the hub, so pagesMade tells whether the hub kept
    // a page or made it again.
    QWidget* page(int section)
    {
        ++pagesMade;
        auto* label = new QLabel(section == 0 ? QStringLiteral("orders page") : QStringLiteral("returns page"), this);
        label->setObjectName(QStringLiteral("page"));
        return label;
    }
};

// A hub whose first section opens an editor of one field; the editor's question is recorded, and
// answered by the test (or never, as a Cancel).
class EditorHub : public VHubScreen
{
public:
    EditorHub()
        : VHubScreen(VHubLook {}, nullptr)
    {
        setSections({
            {.id = 0, .title = QStringLiteral("Orders"), .content = [this] { return ordersPage(); }},
            {.id = 1,
                .title = QStringLiteral("Returns"),
                .content = [this]() -> QWidget* { return new QLabel(QStringLiteral("returns page"), this); }},
        });
        // Members with initialisers are set before this body runs. editing is therefore already
        // true here, and the hub opens on the editor.
        rebuild();
    }

    // Decides what the orders section makes: the editor while true, the plain list label
    // otherwise. Closing the editor sets it to false.
    bool editing = true;
    // The record the editor works on; the field reaches it only by a save.
    QString saved;
    QStringList asked;
    // The yes callbacks in the order of the questions. Not calling one is how a test plays a
    // Cancel.
    std::vector<std::function<void()>> answers;
    int discarded = 0;
    // The hub deletes the editor when it shows another page. The guarded pointers then turn null,
    // so a test can look at them without touching a deleted widget.
    QPointer<VEditorScreen> editor;
    QPointer<QLineEdit> field;

private:
    // Builds a new editor for each visit while editing is true, and repoints editor and field at
    // it.
    QWidget* ordersPage()
    {
        if (!editing)
            return new QLabel(QStringLiteral("orders list"), this);
        VEditorSpec spec;
        // Only notes the title and stores the yes. Nothing goes on until the test calls it, so the
        // state during an open question can be examined.
        spec.ask = [this](QWidget*, const QString& title, const QString&, const QString&, std::function<void()> yes) {
            asked << title;
            answers.push_back(std::move(yes));
        };
        // Back asks whatever the field holds. Going to another section depends on holdsUnsaved
        // instead: with an untouched field no question comes.
        spec.mustConfirmLeave = [] { return true; };
        spec.leaveTitle = QStringLiteral("Discard Order?");
        spec.discardConfirmed = [this]() -> QCoro::Task<void> {
            ++discarded;
            co_return;
        };
        // With saved empty, typing "REF-1" makes this true. Once the field is gone it is false, as
        // there is nothing left to lose.
        spec.holdsUnsaved = [this] { return field && field->text() != saved; };
        // The callbacks hold a guarded pointer, so one that runs after the hub has gone finds null
        // and does nothing.
        QPointer<EditorHub> self(this);
        const auto menu = [self] {
            if (self)
                self->toggleSidebar();
        };
        editor = new VEditorScreen(
            spec, menu,
            [self] {
                // The closing is put off to the next turn of the event loop, because the rebuild
                // replaces the editor whose own code is still running this callback. With the hub
                // as context, the timer is dropped if the hub goes first.
                QTimer::singleShot(0, self, [self] {
                    if (!self)
                        return;
                    // Must come before rebuild(), or ordersPage() would make another editor
                    // instead of the list.
                    self->editing = false;
                    self->setSelectedSection(0);
                    self->rebuild();
                });
            },
            this);
        editor->setStateSource([] { return VEditorHeader::State {.title = QStringLiteral("Add Order")}; });
        field = new QLineEdit(editor);
        field->setObjectName(QStringLiteral("referenceField"));
        // Starting from the saved text means that a freshly built editor holds nothing unsaved.
        field->setText(saved);
        editor->content()->addWidget(field);
        return editor;
    }
};

// Several widgets can carry one name, since the docked bar and the sliding bar both have entries
// such as section_1. The first one really on show is returned, or null when none is.
QWidget* shownNamed(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Null both when nothing of that name is on show and when it is not a sidebar item; qobject_cast
// passes a null through.
VSidebarItem* shownItem(QWidget* root, const QString& name)
{
    return qobject_cast<VSidebarItem*>(shownNamed(root, name));
}

// Gives an empty text when the content is not a label, for example the editor, so waiting for a
// page's text also waits until the editor has been replaced.
QString pageText(VHubScreen& hub)
{
    auto* label = qobject_cast<QLabel*>(hub.content());
    return label ? label->text() : QString();
}

} // namespace

// List cases run a VListScreen on a FakeStore or on a model of their own, editor cases call a
// VEditorScreen directly, and hub cases use the two hubs above. The class has no fields, so a case
// sets up all it needs.
class TestScreenFrames : public QObject
{
    Q_OBJECT

private slots:
    void searchWaitsForTheDebounce();
    void pageStaysInRangeAfterAReread_data();
    void pageStaysInRangeAfterAReread();
    void searchIsKeptAfterADownload();
    void goneScreenIsNotUpdated();
    void headerFollowsTheWidth_data();
    void headerFollowsTheWidth();
    void listOpenedOverAnotherScreen();
    void modelPagedTable();
    void disabledActionsInEveryForm_data();
    void disabledActionsInEveryForm();
    void editorRefusesLeavingWhileSaving_data();
    void editorRefusesLeavingWhileSaving();
    void editorAsksBeforeDiscarding();
    void hubSwitchesSectionsFromItsBar();
    void hubBarDocksAndSlidesIn_data();
    void hubBarDocksAndSlidesIn();
    void hubPagesFollowTheirWidthClass();
    void hubKeepsOrRemakesThePageOnReselect_data();
    void hubKeepsOrRemakesThePageOnReselect();
    void hubAsksTheEditorBeforeAnotherSection();
    void slidingBarMakesWayForTheQuestion();
};

void TestScreenFrames::searchWaitsForTheDebounce()
{
    // Five names: a0, a1, a2, b0 and b1. The search for "b1" therefore ends with a count of 1.
    FakeStore store {numbered(QStringLiteral("a"), 3) + numbered(QStringLiteral("b"), 2)};
    VListSpec spec = listSpec(store, {}, 60000);
    VListScreen list(spec, {});
    list.open();
    QCOMPARE(list.countText(), QStringLiteral("Count: 5"));
    const int before = store.reads;
    const int debounce = spec.searchDebounceMs;
    // Queries logged before typing began are cut off, so this holds just the searches that the
    // typing caused.
    const auto searched = [&] { return store.queries.mid(before); };
    // Each pause is timed from before its key: the debounce starts with the key.
    QElapsedTimer sinceKey;
    sinceKey.start();
    QTest::keyClicks(list.searchField(), QStringLiteral("b"));
    QTest::qWait(100);
    // A busy machine may let the pause run past the debounce: then the "b" may be searched on its own.
    const bool firstPauseLong = sinceKey.elapsed() >= debounce;
    // The accepted sequences of searches: "b1" alone, or "b" and then "b1" if the first pause
    // outlasted the debounce. Anything else fails, a repeated "b1" included.
    const QList<QStringList> allowed = firstPauseLong
        ? QList<QStringList> {{QStringLiteral("b1")}, {QStringLiteral("b"), QStringLiteral("b1")}}
        : QList<QStringList> {{QStringLiteral("b1")}};
    sinceKey.restart();
    QTest::keyClicks(list.searchField(), QStringLiteral("1"));
    QTest::qWait(150);
    // 250 ms of typing with no 300 ms pause: nothing read yet.
    if (sinceKey.elapsed() < debounce)
        QVERIFY2(searched().isEmpty() || (firstPauseLong && searched() == QStringList {QStringLiteral("b")}),
            qPrintable(searched().join(QLatin1Char(','))));
    QTRY_VERIFY_WITH_TIMEOUT(!searched().isEmpty() && searched().last() == QLatin1String("b1"), 10000);
    QVERIFY2(allowed.contains(searched()), qPrintable(searched().join(QLatin1Char(','))));
    QCOMPARE(list.countText(), QStringLiteral("Count: 1"));
    // Kept to be compared after a wait longer than the debounce, which would reveal a second
    // search arriving late.
    const QStringList done = searched();
    QTest::qWait(400);
    QCOMPARE(searched(), done);
}

void TestScreenFrames::pageStaysInRangeAfterAReread_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("pageText");
    // With 50 rows to a page, 160 rows make four pages and three steps forward reach the last. 60
    // rows leave two pages, so the index falls from 3 to 1.
    QTest::newRow("the list shrinks under the page") << 160 << 3 << 60 << 1 << "Page 2 of 2";
    // 120 rows still make three pages, so index 2 stays valid and must not be reset.
    QTest::newRow("the page is still there") << 160 << 2 << 120 << 2 << "Page 3 of 3";
    // An empty list has no pages, but the index stops at 0 and not below it, which reads as "Page
    // 1 of 0".
    QTest::newRow("the list empties") << 120 << 2 << 0 << 0 << "Page 1 of 0";
    // Index 1 is still valid when two pages become four, so growing moves nothing.
    QTest::newRow("the list grows") << 60 << 1 << 200 << 1 << "Page 2 of 4";
}

void TestScreenFrames::pageStaysInRangeAfterAReread()
{
    QFETCH(int, before);
    QFETCH(int, forward);
    QFETCH(int, after);
    QFETCH(int, page);
    QFETCH(QString, pageText);
    FakeStore store {numbered(QStringLiteral("r"), before)};
    VListScreen list(listSpec(store, {}, 60000), {});
    list.open();
    for (int i = 0; i < forward; ++i)
        list.goForward();
    // The store changes behind the screen's back; the list learns of it only through reread().
    store.names = numbered(QStringLiteral("r"), after);
    list.reread();
    QCOMPARE(list.pageIndex(), page);
    QCOMPARE(list.pageText(), pageText);
    // The label drawn under the table has to agree with the text the screen itself computes.
    QCOMPARE(list.body()->pageText()->text(), pageText);
    // What the page should hold: 60 rows on index 1 leave 10, 120 on index 2 leave 20, 200 on
    // index 1 are capped at 50, and an empty list gives 0.
    QCOMPARE(int(list.page().size()), std::min(50, std::max(0, after - page * 50)));
    QCOMPARE(list.isEmptyCardShown(), after == 0);
}

void TestScreenFrames::searchIsKeptAfterADownload()
{
    FakeStore store {QStringList {QStringLiteral("apple"), QStringLiteral("banana")}};
    // The download adds a matching and a non-matching record; it takes long enough to be seen loading.
    auto download
        = sleepingStep(1000, [&store] { store.names << QStringLiteral("apricot") << QStringLiteral("cherry"); });
    VListScreen list(listSpec(store, {download}, 10), {});
    list.open();
    list.show();
    // Typed before the download has finished, so the reread that follows has a search to keep.
    list.searchField()->setText(QStringLiteral("ap"));
    // While loading, the loading text stands where the count is otherwise shown.
    QTRY_COMPARE_WITH_TIMEOUT(list.countText(), QStringLiteral("Loading New Things..."), 10000);
    QVERIFY(list.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!list.isLoading(), 10000);
    // "apple" and the downloaded "apricot" match; "banana" and "cherry" do not.
    QCOMPARE(list.countText(), QStringLiteral("Count: 2"));
    // The reread must use the text in the search field. An empty last query would mean that the
    // download had reset the search.
    QCOMPARE(store.queries.last(), QStringLiteral("ap"));
    QCOMPARE(list.searchField()->text(), QStringLiteral("ap"));
}

void TestScreenFrames::goneScreenIsNotUpdated()
{
    FakeStore store {numbered(QStringLiteral("x"), 3)};
    // The steps write to these flags by reference. The test waits for stepRan before it goes on,
    // so the step that outlives the screen still finds the variable alive.
    bool stepRan = false;
    bool secondStepRan = false;
    // Long enough that the screen is still loading when it goes, however late the test looks.
    auto first = sleepingStep(1000, [&stepRan] { stepRan = true; });
    auto second = sleepingStep(1, [&secondStepRan] { secondStepRan = true; });
    // Created with new because the test deletes it in the middle of a download.
    auto* list = new VListScreen(listSpec(store, {first, second}, 10), {});
    list->open();
    list->show();
    QTRY_VERIFY_WITH_TIMEOUT(list->isLoading(), 10000);
    // Taken before the delete, so that a reread made for the vanished screen would raise the
    // count.
    const int reads = store.reads;
    delete list;
    // The running step ends; nothing after it touches the screen or runs the next step.
    QTRY_VERIFY_WITH_TIMEOUT(stepRan, 10000);
    // The second step would need 1 ms, so 100 ms is ample for it to show if it had been started.
    QTest::qWait(100);
    QVERIFY(!secondStepRan);
    QCOMPARE(store.reads, reads);

    // Gone during the wait before the download: no download at all, past the time it would have
    // started. The wait is long enough that the screen goes within it however late this test runs.
    bool downloaded = false;
    const int waitMs = 1000;
    auto* waiting
        = new VListScreen(listSpec(store, {sleepingStep(1, [&downloaded] { downloaded = true; })}, waitMs), {});
    waiting->open();
    // Lets the event loop run so that the wait before the download has begun. 20 ms is well within
    // its 1000.
    QTest::qWait(20);
    delete waiting;
    // 1200 ms from here is past the moment at which the download would have started.
    QTest::qWait(waitMs + 200);
    QVERIFY(!downloaded);
}

void TestScreenFrames::headerFollowsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("menuIcon");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("addName");
    QTest::newRow("wide") << 1300 << false << false << "addThingButton";
    // The two breaks treat their own number differently: at exactly 1200 the menu icon is already
    // shown, while at exactly 580 the header is not yet compact and 579 is the first width that
    // is.
    QTest::newRow("at the hub breakpoint") << 1200 << true << false << "addThingButton";
    QTest::newRow("at the compact breakpoint") << 580 << true << false << "addThingButton";
    QTest::newRow("compact") << 579 << true << true << "addThingIcon";
}

void TestScreenFrames::headerFollowsTheWidth()
{
    QFETCH(int, width);
    QFETCH(bool, menuIcon);
    QFETCH(bool, compact);
    QFETCH(QString, addName);
    FakeStore store {numbered(QStringLiteral("x"), 3)};
    VListScreen list(listSpec(store, {}, 60000), {});
    list.open();
    list.resize(width, 700);
    list.show();
    // Polled, since the header takes its form from the width it gets when the screen is shown.
    QTRY_COMPARE(list.isCompact(), compact);
    QCOMPARE(list.header()->isMenuIconShown(), menuIcon);
    // The same actions are offered in both forms. Only the widgets that present them differ.
    QCOMPARE(list.offeredActions(), (QStringList {QStringLiteral("Import"), QStringLiteral("Add Thing")}));
    QTRY_VERIFY(list.findChild<QWidget*>(addName) && list.findChild<QWidget*>(addName)->isVisible());
    // The menu that collects actions exists in the compact form alone; in the wide form it is
    // absent, not hidden.
    QCOMPARE(bool(list.findChild<QWidget*>(QStringLiteral("actionsMenu"))), compact);
}

void TestScreenFrames::listOpenedOverAnotherScreen()
{
    FakeStore store {numbered(QStringLiteral("x"), 3)};
    // A list of the hub has no back arrow.
    VListScreen plain(listSpec(store, {}, 60000), {});
    plain.open();
    QVERIFY(!plain.backButton());
    QVERIFY(!plain.findChild<QWidget*>(QStringLiteral("backIcon")));

    int backs = 0;
    int healthChecks = 0;
    // A wait of 0 would let a refresh begin at once, so it is Start::never below that must hold it
    // back.
    VListSpec spec = listSpec(store, {}, 0);
    spec.back = [&backs] { ++backs; };
    spec.showsCount = false;
    // Nothing to refresh: not even the health check runs when it is shown.
    spec.refresh.start = VListRefresh::Start::never;
    spec.refresh.healthCheck = [&healthChecks](QWidget*) -> QCoro::Task<void> {
        ++healthChecks;
        co_return;
    };
    VListScreen list(spec, {});
    auto* banner = new QLabel(QStringLiteral("Stock moved"), &list);
    list.setAboveSearch(banner);
    list.open();
    list.resize(1300, 700);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(list.backButton(), Qt::LeftButton);
    QCOMPARE(backs, 1);
    // With showsCount off the count text is empty, though the store has three records.
    QVERIFY(list.countText().isEmpty());
    // Header, the screen's own content, then the search field.
    QVERIFY(banner->isVisible());
    QVERIFY(banner->geometry().top() >= list.header()->geometry().bottom());
    QVERIFY(banner->geometry().bottom() <= list.searchField()->geometry().top());
    // A guarded pointer shows when the banner is deleted. Setting another widget above the search
    // must dispose of the old one, and the check polls because the deletion may come later.
    QPointer<QLabel> replaced(banner);
    auto* summary = new QLabel(QStringLiteral("Figures"), &list);
    list.setAboveSearch(summary);
    QTRY_VERIFY(!replaced);
    QCOMPARE(list.aboveSearch(), summary);

    // A panel stands in for the search, the filters and the table while the screen works.
    auto* panel = new QLabel(QStringLiteral("Loading..."), &list);
    // The panel hides the search field and the body but leaves the widget above the search in
    // place.
    list.showInPlaceOfList(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(!list.searchField()->isVisible());
    QVERIFY(!list.body()->isVisible());
    QVERIFY(summary->isVisible());
    QPointer<QLabel> gone(panel);
    // Passing null brings the list back and deletes the panel, so the caller must not go on using
    // it.
    list.showInPlaceOfList(nullptr);
    QTRY_VERIFY(!gone);
    QVERIFY(list.searchField()->isVisible());
    QVERIFY(list.body()->isVisible());
    // Gives a refresh that was wrongly started the time to reach its health check.
    QTest::qWait(50);
    QCOMPARE(healthChecks, 0);
}

void TestScreenFrames::modelPagedTable()
{
    // A table of its own that pages ten rows itself: the frame draws its pager and runs its search.
    struct Model
    {
        QStringList all = numbered(QStringLiteral("line"), 23);
        QStringList shown;
        int page = 0;
        QStringList filters;
        // Rounds up: 23 lines give 32 / 10 = 3 pages, 11 give 2, and none gives 0.
        int pages() const { return int((shown.size() + 9) / 10); }
    } model;
    FakeStore unused;
    VListSpec spec = listSpec(unused, {}, 60000);
    // Without a records function the frame has nothing to read by itself, so count, paging and
    // search go through the pager, firstRead and filter set below.
    spec.records = {};
    // The model checks no limits when it moves, so the frame has to ask canGoBack and canGoForward
    // first. With 23 lines, index 1 may go on since 20 < 23, and index 2 may not since 30 is not.
    spec.pager = VListPager {.count = [&model] { return int(model.shown.size()); },
        .pageText = [&model] { return QStringLiteral("Page %1 of %2").arg(model.page + 1).arg(model.pages()); },
        .canGoBack = [&model] { return model.page >= 1; },
        .canGoForward = [&model] { return (model.page + 1) * 10 < model.shown.size(); },
        .goBack = [&model] { --model.page; },
        .goForward = [&model] { ++model.page; }};
    spec.firstRead = [&model] { model.shown = model.all; };
    spec.filter = [&model](const QString& query) {
        model.filters << query;
        model.shown.clear();
        for (const QString& line : model.all) {
            if (line.contains(query))
                model.shown << line;
        }
        // A shorter result may not reach the page shown before, so a search starts again at the
        // first one.
        model.page = 0;
    };
    VListScreen list(spec, {});
    auto* table = new QLabel(QStringLiteral("rows"), list.body());
    // The table is handed over before open(), so the frame uses it and does not build its own.
    list.setTable(table);
    list.open();
    QCOMPARE(list.tableWidget(), table);
    QCOMPARE(list.countText(), QStringLiteral("Count: 23"));
    QCOMPARE(list.body()->pageText()->text(), QStringLiteral("Page 1 of 3"));
    list.goForward();
    list.goForward();
    QCOMPARE(list.body()->pageText()->text(), QStringLiteral("Page 3 of 3"));
    QVERIFY(!list.canGoForward());
    // Already on the last page: the call must be swallowed by the frame, leaving the model's index
    // at 2.
    list.goForward();
    QCOMPARE(model.page, 2);

    // Typed, then searched at once: the debounce that was pending runs no second search.
    QTest::keyClicks(list.searchField(), QStringLiteral("line1"));
    list.reload();
    QCOMPARE(model.filters, QStringList {QStringLiteral("line1")});
    // "line1" is contained in line1 and in line10 to line19, which makes 11 matches on two pages.
    QCOMPARE(list.countText(), QStringLiteral("Count: 11"));
    QCOMPARE(list.body()->pageText()->text(), QStringLiteral("Page 1 of 2"));
    // Longer than the debounce, so a search still pending from the typing would have been logged
    // by now.
    QTest::qWait(450);
    QCOMPARE(model.filters.size(), 1);
    QCOMPARE(list.tableWidget(), table);
}

void TestScreenFrames::disabledActionsInEveryForm_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("plain");
    // One width on either side of the compact break at 580, each combined with three styles. The
    // style travels as an int and is cast back where the action is built.
    for (const auto& [form, width] : {std::pair {"wide", 1300}, std::pair {"compact", 500}}) {
        QTest::addRow("%s primary", form) << width << int(VHeaderAction::Style::primary) << false;
        QTest::addRow("%s secondary", form) << width << int(VHeaderAction::Style::secondary) << false;
        QTest::addRow("%s danger, plain icon", form) << width << int(VHeaderAction::Style::dangerTinted) << true;
    }
}

// A screen that holds its actions while it works builds them disabled, in every style and form.
void TestScreenFrames::disabledActionsInEveryForm()
{
    QFETCH(int, width);
    QFETCH(int, style);
    QFETCH(bool, plain);
    FakeStore store {numbered(QStringLiteral("x"), 3)};
    bool enabled = true;
    int runs = 0;
    VListSpec spec = listSpec(store, {}, 60000);
    // The lambda reads enabled when the actions are built. Changing the variable does nothing to
    // buttons that exist already, which is why refreshActions() follows each change.
    spec.actions = [&](bool) {
        return QList<VHeaderAction> {{.label = QStringLiteral("Complete"),
            .style = VHeaderAction::Style(style),
            .run = [&runs] { ++runs; },
            .name = QStringLiteral("completeButton"),
            .compactName = QStringLiteral("completeIcon"),
            .enabled = enabled,
            .plainCompactIcon = plain}};
    };
    VListScreen list(spec, {});
    list.open();
    list.resize(width, 700);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The button goes by another name in the compact form, so the lookup needs the same break at
    // 580 as the header.
    const QString name = width < 580 ? QStringLiteral("completeIcon") : QStringLiteral("completeButton");
    QTRY_VERIFY(list.findChild<QWidget*>(name));
    enabled = false;
    list.refreshActions();
    // Looked up again after the refresh, because a pointer taken earlier could belong to a button
    // that has been replaced.
    QWidget* button = list.findChild<QWidget*>(name);
    QVERIFY(button);
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(runs, 0);
    enabled = true;
    list.refreshActions();
    // Enabled again, the rebuilt button must run its action, so the count of 0 above was due to
    // the disabling and not to a lost callback.
    QTest::mouseClick(list.findChild<QWidget*>(name), Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void TestScreenFrames::editorRefusesLeavingWhileSaving_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("closes");
    QTest::newRow("saved") << int(VEditorScreen::SaveOutcome::saved) << true;
    // "kept" stands for a save that leaves the editor open, so the user can go on or leave by
    // hand.
    QTest::newRow("kept") << int(VEditorScreen::SaveOutcome::kept) << false;
}

void TestScreenFrames::editorRefusesLeavingWhileSaving()
{
    QFETCH(int, outcome);
    QFETCH(bool, closes);
    int closed = 0;
    int saves = 0;
    VEditorScreen editor({}, {}, [&closed] { ++closed; });
    editor.setStateSource([] { return VEditorHeader::State {.title = QStringLiteral("Add Thing"), .isNew = true}; });
    editor.resize(1300, 700);
    editor.show();
    // Takes 100 ms, so the checks below find the editor in the middle of saving. The count goes up
    // before the sleep, which is why saves can be compared without waiting.
    const auto save = [&saves, outcome]() -> QCoro::Task<VEditorScreen::SaveOutcome> {
        ++saves;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return VEditorScreen::SaveOutcome(outcome);
    };
    QCOMPARE(editor.header()->offeredActions(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Add")}));
    editor.startSave(save, QStringLiteral("Save thing"));
    QVERIFY(editor.isSaving());
    // While saving, the header offers nothing to press.
    QVERIFY(editor.header()->offeredActions().isEmpty());
    // Both calls must have no effect during a save: the leave does not close the editor, and the
    // second startSave does not run the save again.
    editor.leave();
    editor.startSave(save, QStringLiteral("Save thing"));
    QCOMPARE(saves, 1);
    QCOMPARE(closed, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isSaving(), 10000);
    // A saved outcome closes the editor by itself.
    QCOMPARE(closed, closes ? 1 : 0);
    if (!closes) {
        // After a kept outcome the actions are back and leaving works as usual.
        QCOMPARE(editor.header()->offeredActions(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Add")}));
        editor.leave();
        QCOMPARE(closed, 1);
    }
    // Once closed, another leave must not call the close callback a second time.
    editor.leave();
    QCOMPARE(closed, 1);
}

void TestScreenFrames::editorAsksBeforeDiscarding()
{
    int closed = 0;
    int discarded = 0;
    std::function<void()> yes;
    QString asked;
    VEditorSpec spec;
    // Stores the yes instead of calling it, so the test can see that the editor stays open until
    // the answer comes.
    spec.ask = [&](QWidget*, const QString& title, const QString&, const QString&, std::function<void()> onYes) {
        asked = title;
        yes = std::move(onYes);
    };
    bool isNew = true;
    // isNew is captured by reference and asked when leaving, so changing the variable later
    // changes the answer.
    spec.mustConfirmLeave = [&isNew] { return isNew; };
    spec.leaveTitle = QStringLiteral("Discard Thing?");
    spec.discardConfirmed = [&discarded]() -> QCoro::Task<void> {
        ++discarded;
        co_return;
    };
    VEditorScreen editor(spec, {}, [&closed] { ++closed; });
    editor.leave();
    QCOMPARE(asked, QStringLiteral("Discard Thing?"));
    QCOMPARE(closed, 0);
    // Yes runs the discard first and closes afterwards. The discard is a coroutine, so the closing
    // is polled for.
    yes();
    QTRY_COMPARE(closed, 1);
    QCOMPARE(discarded, 1);

    // A record that is not new leaves without the question and without a discard.
    isNew = false;
    asked.clear();
    // A second editor is needed because the first has already closed. Both count into the same
    // variables, so closed goes on to 2 while discarded stays at 1.
    VEditorScreen kept(spec, {}, [&closed] { ++closed; });
    kept.leave();
    QVERIFY(asked.isEmpty());
    QCOMPARE(closed, 2);
    QCOMPARE(discarded, 1);
}

// Needs just the class declaration above, so test functions may be defined after it.
QTEST_MAIN(TestScreenFrames)
void TestScreenFrames::hubSwitchesSectionsFromItsBar()
{
    TwoSectionHub hub(VHubLook {});
    hub.resize(1300, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    // The third entry, "Back", is in the bar but marked as not listed, so two titles are expected.
    QCOMPARE(hub.sidebarTitles(), QStringList({QStringLiteral("Orders"), QStringLiteral("Returns")}));
    QCOMPARE(pageText(hub), QStringLiteral("orders page"));

    QTest::mouseClick(shownNamed(&hub, QStringLiteral("section_1")), Qt::LeftButton);
    QTRY_COMPARE(pageText(hub), QStringLiteral("returns page"));
    QCOMPARE(hub.selectedSection(), 1);
    // The bar is made again with the new section marked.
    QTRY_VERIFY(
        shownItem(&hub, QStringLiteral("section_1")) && shownItem(&hub, QStringLiteral("section_1"))->isSelected());
    // Exactly one section may be marked; the one left must have lost its mark in the new bar.
    QVERIFY(!shownItem(&hub, QStringLiteral("section_0"))->isSelected());

    // An entry that acts leaves the section as it is.
    QTest::mouseClick(shownItem(&hub, QStringLiteral("leaveHub")), Qt::LeftButton);
    QCOMPARE(hub.leaves, 1);
    QCOMPARE(hub.selectedSection(), 1);
    QCOMPARE(pageText(hub), QStringLiteral("returns page"));

    // What the bar offers and marks is asked again at each build; the page shown stays.
    hub.returnsWaiting = true;
    hub.rebuildSidebar();
    QTRY_VERIFY(
        shownItem(&hub, QStringLiteral("section_1")) && shownItem(&hub, QStringLiteral("section_1"))->hasAttention());
    hub.returnsOffered = false;
    hub.rebuildSidebar();
    // The titles change as soon as the bar is rebuilt, while the old entry's widget may vanish a
    // little later and is polled for.
    QCOMPARE(hub.sidebarTitles(), QStringList({QStringLiteral("Orders")}));
    QTRY_VERIFY(!shownNamed(&hub, QStringLiteral("section_1")));
    // The section is no longer offered, yet its page stays: rebuilding the bar never replaces the
    // content.
    QCOMPARE(pageText(hub), QStringLiteral("returns page"));
}

void TestScreenFrames::hubBarDocksAndSlidesIn_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dockedClosed");
    QTest::addColumn<bool>("dockedOpen");
    QTest::addColumn<bool>("overlayOpen");
    // Above 1200 the bar is docked and a toggle does not take it away. At 1200 it starts closed
    // and docks when opened, and at 900 it opens as a layer over the page.
    QTest::newRow("wide") << 1300 << true << true << false;
    QTest::newRow("at the break") << 1200 << false << true << false;
    QTest::newRow("narrow") << 900 << false << false << true;
}

void TestScreenFrames::hubBarDocksAndSlidesIn()
{
    QFETCH(int, width);
    QFETCH(bool, dockedClosed);
    QFETCH(bool, dockedOpen);
    QFETCH(bool, overlayOpen);
    // A short slide keeps the wait for the closing animation brief.
    TwoSectionHub hub(VHubLook {.slideMs = 10});
    hub.resize(width, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    QWidget* docked = hub.findChild<QWidget*>(QStringLiteral("dockedSidebar"));
    QWidget* overlay = hub.findChild<QWidget*>(QStringLiteral("overlaySidebar"));
    QTRY_COMPARE(docked->isVisible(), dockedClosed);
    QVERIFY(!overlay->isVisible());

    hub.toggleSidebar();
    QCOMPARE(docked->isVisible(), dockedOpen);
    QCOMPARE(overlay->isVisible(), overlayOpen);
    QCOMPARE(hub.overlayLayer()->isVisible(), overlayOpen);
    if (!overlayOpen)
        return;
    // Only the sliding bar has its own way back; a tap beside it closes it too.
    QVERIFY(shownNamed(overlay, QStringLiteral("sidebarBack")));
    // For the narrow row this is the point (880, 400), to the right of the bar and so on the layer
    // behind it.
    QTest::mouseClick(hub.overlayLayer(), Qt::LeftButton, {}, QPoint(width - 20, 400));
    QVERIFY(!hub.isSidebarOpen());
    QVERIFY(!hub.overlayLayer()->isVisible());
    // It slides out as it came in, then hides.
    QVERIFY(overlay->isVisible());
    QTRY_VERIFY(!overlay->isVisible());
    // At rest the bar sits exactly its own width left of the edge, ready to slide in from there.
    QCOMPARE(overlay->x(), -overlay->width());
}

void TestScreenFrames::hubPagesFollowTheirWidthClass()
{
    TwoSectionHub hub(VHubLook {.contentBreaks = {580}, .pageFollowsWidthClass = true});
    hub.resize(1300, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    QTest::qWait(20);
    // The first width class is no change.
    QCOMPARE(hub.pagesMade, 1);
    // A width to go to and the total number of pages made by then, not the number made by that
    // step.
    struct Step
    {
        int width;
        int pages;
    };
    // A page is made anew when the width crosses a break and not otherwise. 1300 to 1200 and 1200
    // to 900 each cross one, 900 to 700 crosses none, 700 to 500 crosses 580, 500 to 560 stays
    // below it, and the jump back to 1300 crosses several at once but makes a single page.
    for (const Step& step :
        {Step {1200, 2}, Step {900, 3}, Step {700, 3}, Step {500, 4}, Step {560, 4}, Step {1300, 5}}) {
        hub.resize(step.width, 800);
        QTRY_COMPARE_WITH_TIMEOUT(hub.pagesMade, step.pages, 10000);
        // The count is compared again after a pause, so that a second page made by the same resize
        // would be noticed.
        QTest::qWait(20);
        QCOMPARE(hub.pagesMade, step.pages);
    }

    // A hub whose pages adapt on their own keeps them across every width.
    TwoSectionHub steady(VHubLook {});
    steady.resize(1300, 800);
    steady.show();
    QVERIFY(QTest::qWaitForWindowExposed(&steady));
    for (const int width : {1200, 900, 500, 1300})
        steady.resize(width, 800);
    QTest::qWait(20);
    QCOMPARE(steady.pagesMade, 1);
    QCOMPARE(steady.sidebarTitles().size(), 2);
}

void TestScreenFrames::hubKeepsOrRemakesThePageOnReselect_data()
{
    QTest::addColumn<bool>("keeps");
    QTest::newRow("remade") << false;
    QTest::newRow("kept") << true;
}

void TestScreenFrames::hubKeepsOrRemakesThePageOnReselect()
{
    QFETCH(bool, keeps);
    TwoSectionHub hub(VHubLook {.keepsPageOnReselect = keeps});
    hub.resize(1300, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    // Turns null if the page is deleted, which separates a kept page from a new one with the same
    // text.
    QPointer<QWidget> first = hub.content();
    QTest::mouseClick(shownNamed(&hub, QStringLiteral("section_0")), Qt::LeftButton);
    QTRY_COMPARE(hub.pagesMade, keeps ? 1 : 2);
    QTest::qWait(20);
    // In the "remade" row the old page is gone and the pointer null, so the content cannot be
    // equal to it.
    QCOMPARE(hub.content() == first.data(), keeps);
    QCOMPARE(bool(first), keeps);
    QCOMPARE(pageText(hub), QStringLiteral("orders page"));
}

#include "test_screen_frames.moc"

// A section tapped while the editor holds typing asks the editor's own question first: no answer
// keeps the editor and what was typed, and only that question's yes brings the section. With
// nothing typed the section follows at once and the editor is found again on the way back.
void TestScreenFrames::hubAsksTheEditorBeforeAnotherSection()
{
    EditorHub hub;
    hub.resize(1300, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    // The bar is made again after each switch: the entry is tapped once it shows.
    const auto tap = [&hub](const char* entry) {
        return QTest::qWaitFor([&] { return shownNamed(&hub, QLatin1String(entry)) != nullptr; })
            && person::click(shownNamed(&hub, QLatin1String(entry)));
    };
    // The hub opens on the editor with an empty field, so this first switch needs no question.
    QVERIFY(tap("section_1"));
    QTRY_COMPARE(pageText(hub), QStringLiteral("returns page"));
    QVERIFY(hub.asked.isEmpty());
    QVERIFY(tap("section_0"));
    // Coming back builds a new editor. The guarded pointer must name that one before the field is
    // typed into.
    QTRY_VERIFY(hub.editor && hub.content() == hub.editor.data());

    QVERIFY(person::typeInto(hub.field, QStringLiteral("REF-1")));
    QVERIFY(person::leaveByTab());
    QVERIFY(tap("section_1"));
    QTRY_COMPARE(hub.asked, QStringList {QStringLiteral("Discard Order?")});
    // Unanswered: the editor stays with its typing; a second tap asks again.
    QTest::qWait(50);
    QCOMPARE(hub.content(), hub.editor.data());
    QCOMPARE(hub.selectedSection(), 0);
    QCOMPARE(hub.field->text(), QStringLiteral("REF-1"));
    // The entry of the section already on show asks too, since the editor still holds typing.
    QVERIFY(tap("section_0"));
    QTRY_COMPARE(hub.asked.size(), 2);
    QCOMPARE(hub.content(), hub.editor.data());
    QCOMPARE(hub.field->text(), QStringLiteral("REF-1"));

    // Back's own question, answered yes, closes the editor onto its list and no other section.
    QVERIFY(person::click(shownNamed(hub.editor, QStringLiteral("backIcon"))));
    QTRY_COMPARE(hub.asked.size(), 3);
    // Answers the latest question, the one from Back. The two earlier ones, raised by the section
    // entries, stay unanswered and must not take effect.
    hub.answers.back()();
    QTRY_COMPARE(pageText(hub), QStringLiteral("orders list"));
    QTest::qWait(50);
    // The section once asked for must not be opened by the answer to another question.
    QCOMPARE(hub.selectedSection(), 0);
    QCOMPARE(hub.discarded, 1);

    // The section's question, answered yes: the editor goes and then the section shows.
    hub.editing = true;
    hub.selectSection(0);
    QTRY_VERIFY(hub.editor && hub.content() == hub.editor.data());
    QVERIFY(person::typeInto(hub.field, QStringLiteral("REF-2")));
    QVERIFY(person::leaveByClick(shownNamed(&hub, QStringLiteral("editorTitle"))));
    QVERIFY(tap("section_1"));
    QTRY_COMPARE(hub.asked.size(), 4);
    hub.answers.back()();
    QTRY_COMPARE(pageText(hub), QStringLiteral("returns page"));
    // The editor's own close callback selects section 0. Ending on section 1 shows that the chosen
    // section is applied after that callback, not before it.
    QCOMPARE(hub.selectedSection(), 1);
    QCOMPARE(hub.discarded, 2);
    // Confirms that the close callback ran on the way, so the editor was closed properly and not
    // just covered by the next page.
    QVERIFY(!hub.editing);
}

// On a narrow window the bar slides in over the editor: a tap on another section closes it, so that
// the question stands over the editor and its typing.
void TestScreenFrames::slidingBarMakesWayForTheQuestion()
{
    // At a width of 900 the bar is the sliding one, and the hub starts on the editor.
    EditorHub hub;
    hub.resize(900, 800);
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    QTRY_VERIFY(hub.editor && hub.content() == hub.editor.data());
    QVERIFY(person::typeInto(hub.field, QStringLiteral("REF-3")));
    QVERIFY(person::leaveByTab());
    // The icon in the editor's header, wired to toggleSidebar() through the menu callback that
    // EditorHub passes.
    QVERIFY(person::click(shownNamed(&hub, QStringLiteral("menuIcon"))));
    QWidget* overlay = hub.findChild<QWidget*>(QStringLiteral("overlaySidebar"));
    // Searching inside the overlay makes sure that the entry tapped is the sliding bar's own.
    QTRY_VERIFY(overlay->isVisible() && shownNamed(overlay, QStringLiteral("section_1")));
    QVERIFY(person::click(shownNamed(overlay, QStringLiteral("section_1"))));
    QTRY_COMPARE(hub.asked, QStringList {QStringLiteral("Discard Order?")});
    // The bar counts as closed at once, while its widget stays visible until the slide has ended,
    // hence the polling on the next line.
    QVERIFY(!hub.isSidebarOpen());
    QTRY_VERIFY(!overlay->isVisible());
    // The question is still unanswered here, so neither the page nor the typing may have changed.
    QCOMPARE(hub.content(), hub.editor.data());
    QCOMPARE(hub.field->text(), QStringLiteral("REF-3"));
}
