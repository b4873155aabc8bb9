/*
 * Tests avatars, the user and location tables, the plain dropdowns, the tile arithmetic, the tile
 * map and the map of the user's location. Fakes take the place of pictures, tiles and the position
 * source, so results do not depend on a network or a device. Most table cases build a table, read
 * the texts and colours of its rows and click one to see which record is reported. The map cases
 * let the event loop run, because tiles and positions arrive through coroutines.
 */
#include "components/v_avatar.h"
#include "components/v_dropdown_plain.h"
#include "components/v_icons.h"
#include "components/v_image_fetcher.h"
#include "components/v_map_user.h"
#include "components/v_status_pill.h"
#include "components/v_table_locations.h"
#include "components/v_table_users.h"
#include "components/v_table_users_onboarding.h"
#include "components/v_tile_map.h"
#include "models/role.h"
#include "models/site.h"
#include "models/user.h"

#include <QLabel>
#include <QScrollBar>
#include <QtTest>

namespace {

// Answers each request with a null image, which the map counts as a failed tile.
class FailingTiles : public VTileLoader
{
public:
    QCoro::Task<QImage> loadTile(int zoom, int x, int y) override
    {
        ++requests;
        co_return QImage();
    }
    // Lets a test see whether painting again asks for the same tiles once more.
    int requests = 0;
};

class FailingPictures : public VImageFetcher
{
public:
    QCoro::Task<QImage> fetch(QUrl) override { co_return QImage(); }
};

// Plays the device's location service. The permission field is what a check finds and answer is
// what a request returns, so a refusal can be turned into a grant by asking.
class FakePositions : public VPositionSource
{
public:
    bool enabled = true;
    VLocationPermission permission = VLocationPermission::granted;
    VLocationPermission answer = VLocationPermission::granted;
    bool fail = false;
    int asked = 0;

    bool isLocationServiceEnabled() override { return enabled; }
    VLocationPermission checkPermission() override { return permission; }
    QCoro::Task<VLocationPermission> requestPermission() override
    {
        ++asked;
        co_return answer;
    }
    QCoro::Task<VPosition> getCurrentPosition() override
    {
        // Thrown inside a coroutine, so the error reaches whoever awaits the task and not the call
        // that creates it.
        if (fail)
            throw std::runtime_error("timeout");
        co_return VPosition {-26.2041, 28.0473};
    }
};

// Lists label texts first and pill texts after them, whatever their place in the row. The header
// therefore reads "User", "Status".
QStringList texts(QWidget* row)
{
    QStringList found;
    for (QLabel* label : row->findChildren<QLabel*>())
        found << label->text();
    for (VStatusPill* pill : row->findChildren<VStatusPill*>())
        found << pill->text();
    return found;
}

} // namespace

class TestTablesAndMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initials_data();
    void initials();
    void usersTable();
    void recordsAsItems();
    void locationsTable();
    void onboardingTableWidthRule();
    void emptyTableShowsHeader();
    void plainUsers();
    void plainStrings();
    void tileNumbers_data();
    void tileNumbers();
    void pixelRoundTrip();
    void mapDrawsGridWithoutTiles();
    void locationMap_data();
    void locationMap();
    void networkFetcherRefusesPlainHttp();
};

void TestTablesAndMap::initials_data()
{
    // The kind selects the function under test. The second name is used for users and plain users;
    // sites have a single name.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user without surname") << "user"
                                          << "anna"
                                          << ""
                                          << "A";
    QTest::newRow("user both") << "user"
                               << "john"
                               << "smith"
                               << "JS";
    // Three words still give two letters, "MS" and not "MSS".
    QTest::newRow("site of three words") << "site"
                                         << "Main Street Store"
                                         << ""
                                         << "MS";
    QTest::newRow("site single letter") << "site"
                                        << "x"
                                        << ""
                                        << "X";
    QTest::newRow("site single word") << "site"
                                      << "Harbour"
                                      << ""
                                      << "H";
    // A site without a name gets an empty badge, whereas the plain user list in the next row falls
    // back to "?".
    QTest::newRow("site blank") << "site"
                                << ""
                                << ""
                                << "";
    QTest::newRow("plain no names") << "plain"
                                    << ""
                                    << ""
                                    << "?";
}

void TestTablesAndMap::initials()
{
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // The columns hold plain strings, so an empty one stands for an absent name.
    const auto opt = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    QString result;
    if (kind == "user")
        result = VAvatar::userInitials(opt(first), opt(second));
    else if (kind == "site")
        result = VAvatar::siteBadgeText(opt(first));
    else
        result = VDropdownPlainUsers::badgeText(VUserItem {"g", opt(first), opt(second), std::nullopt, false});
    QTEST(result, "expected");
}

void TestTablesAndMap::usersTable()
{
    QList<QString> picked;
    const QList<VUserItem> users {{"u1", QStringLiteral("anna"), std::nullopt, std::nullopt, true},
        {"u2", QStringLiteral("Ben"), QStringLiteral("Ox"), QStringLiteral("https://example.invalid/b.png"), false}};
    // Set before the table is built, because the second user has a picture address and its avatar
    // would otherwise turn to the regular fetcher.
    VImageFetcher::setDefault(std::make_shared<FailingPictures>());
    VTableUsers table(users, [&](const VUserItem& user) { picked << user.guid; });
    table.resize(900, 400);
    table.show();
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(texts(table.headerWidget()), (QStringList {"User", "Status"}));
    // First name and surname are joined by a space that stays when the surname is absent, hence
    // the trailing blank.
    QCOMPARE(table.rowWidget(0)->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("anna "));
    QCOMPARE(table.rowWidget(0)->findChild<VAvatar*>()->initials(), QStringLiteral("A"));
    QCOMPARE(table.rowWidget(0)->findChild<VStatusPill*>()->text(), QStringLiteral("Active"));
    VStatusPill* inactive = table.rowWidget(1)->findChild<VStatusPill*>();
    QCOMPARE(inactive->text(), QStringLiteral("Inactive"));
    QCOMPARE(inactive->color(), VStatusPill::grey());
    // A picture that cannot be loaded leaves the initials.
    QTest::qWait(20);
    QVERIFY(!table.rowWidget(1)->findChild<VAvatar*>()->hasPicture());
    QTest::mouseClick(table.rowWidget(1), Qt::LeftButton);
    QCOMPARE(picked, QList<QString> {"u2"});
    // The default is shared beyond this case, so it is put back.
    VImageFetcher::setDefault(nullptr);
}

void TestTablesAndMap::recordsAsItems()
{
    const VUserItem user
        = vUserItem(User({.guid = QStringLiteral("u9"), .fname = QStringLiteral("Thandi"), .live = false}));
    QCOMPARE(user.guid, QStringLiteral("u9"));
    QCOMPARE(vFullName(user), QStringLiteral("Thandi "));
    QVERIFY(!user.live);
    // A user record without a live value counts as live. A site without one keeps it absent, as
    // checked further down.
    QVERIFY(vUserItem(User()).live);

    const VSiteItem site
        = vSiteItem(Site({.guid = QStringLiteral("s1"), .name = QStringLiteral("Harbour"), .live = 0}));
    QCOMPARE(site.name, std::optional<QString>(QStringLiteral("Harbour")));
    // Zero is a value of its own here and must not be confused with an absent one.
    QCOMPARE(site.live, std::optional<int>(0));
    QCOMPARE(vSiteItem(Site()).live, std::nullopt);

    QCOMPARE(vRoleItem(Role({.guid = QStringLiteral("r1"), .name = QStringLiteral("Manager")})).name,
        std::optional<QString>(QStringLiteral("Manager")));
}

void TestTablesAndMap::locationsTable()
{
    QList<QString> picked;
    // The last field takes its three possible forms: 1, absent and 0.
    const QList<VSiteItem> sites {{"s1", QStringLiteral("Main Street Store"), std::nullopt, 1},
        {"s2", std::nullopt, std::nullopt, std::nullopt}, {"s3", QStringLiteral("x"), std::nullopt, 0}};
    VTableLocations table(sites, [&](const VSiteItem& site) { picked << site.guid; });
    table.resize(900, 400);
    table.show();
    QCOMPARE(table.rowWidget(0)->findChild<VAvatar*>()->initials(), QStringLiteral("MS"));
    QCOMPARE(table.rowWidget(1)->findChild<VAvatar*>()->initials(), QString());
    QCOMPARE(table.rowWidget(1)->findChild<QLabel*>(QStringLiteral("name"))->text(), QString());
    QCOMPARE(table.rowWidget(2)->findChild<VAvatar*>()->initials(), QStringLiteral("X"));
    // An absent and a zero live value both read "Inactive". The pill is orange here, while the
    // users table shows the same word in grey.
    for (int row : {1, 2}) {
        QCOMPARE(table.rowWidget(row)->findChild<VStatusPill*>()->text(), QStringLiteral("Inactive"));
        QCOMPARE(table.rowWidget(row)->findChild<VStatusPill*>()->color(), VStatusPill::orange());
    }
    QCOMPARE(table.rowWidget(0)->findChild<VAvatar*>()->size(), QSize(80, 40));
    QTest::mouseClick(table.rowWidget(0), Qt::LeftButton);
    QCOMPARE(picked, QList<QString> {"s1"});
}

// Checks a width rule that is not monotonic: at 760 the content is held at 840 or more and scrolls
// sideways, while at 600 the minimum is lifted and the content fits.
void TestTablesAndMap::onboardingTableWidthRule()
{
    QList<QString> opened;
    const QList<VUserItem> users {{"u1", QStringLiteral("Ada"), QStringLiteral("Lovelace"), std::nullopt, false}};
    VTableUsersOnboarding table(users, [&](const VUserItem& user) { opened << user.guid; });
    table.resize(760, 300);
    table.show();
    // Lets the resize be delivered, so that the rule has been applied before the minimum width is
    // read.
    QCoreApplication::processEvents();
    QVERIFY(table.widget()->minimumWidth() >= 840);
    QTRY_VERIFY(table.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(texts(table.rowWidget(0)).contains(QStringLiteral("Owner")), true);
    QCOMPARE(table.rowWidget(0)->findChildren<VStatusPill*>().last()->color(), VStatusPill::orange());
    table.resize(600, 300);
    QCoreApplication::processEvents();
    QCOMPARE(table.widget()->minimumWidth(), 0);
    QTRY_COMPARE(table.horizontalScrollBar()->maximum(), 0);
    QTest::mouseClick(table.rowWidget(0), Qt::LeftButton);
    QCOMPARE(opened, QList<QString> {"u1"});
}

void TestTablesAndMap::emptyTableShowsHeader()
{
    // Built with neither users nor a callback: the header is still there, and asking for a row
    // beyond the end gives null.
    VTableUsers table({}, {});
    QCOMPARE(table.rowCount(), 0);
    QVERIFY(table.headerWidget());
    QVERIFY(!table.rowWidget(0));
}

void TestTablesAndMap::plainUsers()
{
    QList<QString> chosen;
    const QList<VUserItem> users {{"u1", QStringLiteral("Ada"), std::nullopt, std::nullopt, true},
        {"u2", std::nullopt, std::nullopt, std::nullopt, true}};
    VDropdownPlainUsers dropdown(std::nullopt, users, [&](const VUserItem& user) { chosen << user.guid; });
    QCOMPARE(dropdown.itemText(0), QStringLiteral("Ada"));
    QCOMPARE(dropdown.itemText(1), QString());
    // No user was given as chosen, so the index is -1 and the first name is not preselected.
    QCOMPARE(dropdown.currentIndex(), -1);
    QCOMPARE(dropdown.height(), 40);
    // Emitted by hand in place of a user's pick. The second user has no name, yet the guid must
    // still be reported.
    Q_EMIT dropdown.activated(1);
    QCOMPARE(chosen, QList<QString> {"u2"});
}

void TestTablesAndMap::plainStrings()
{
    QStringList chosen;
    // The first argument is a value, not a label: "b" makes "Beta" the current text, and picking
    // "Alpha" reports "a".
    VDropdownPlain dropdown(
        QStringLiteral("b"), {{"a", "Alpha"}, {"b", "Beta"}}, [&](const QString& value) { chosen << value; });
    QCOMPARE(dropdown.currentText(), QStringLiteral("Beta"));
    Q_EMIT dropdown.activated(0);
    QCOMPARE(chosen, QStringList {"a"});
}

void TestTablesAndMap::tileNumbers_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("tile");
    // Zoom 1 has two by two tiles. The origin is the corner where they meet and belongs to the
    // lower right one.
    QTest::newRow("origin") << 0.0 << 0.0 << 1 << QPoint(1, 1);
    // For x, (13.405 + 180) / 360 is about 0.5372; times the 1024 tiles of zoom 10 that is 550.1,
    // cut to 550.
    QTest::newRow("Berlin") << 52.52 << 13.405 << 10 << QPoint(550, 335);
    QTest::newRow("Cape Town") << -33.9249 << 18.4241 << 15 << QPoint(18061, 19669);
    QTest::newRow("Johannesburg close up") << -26.2041 << 28.0473 << 18 << QPoint(151495, 150855);
    // Web Mercator ends near 85 degrees, so a latitude of 89.9 is held at the top row instead of
    // giving a negative number.
    QTest::newRow("beyond the pole clamps") << 89.9 << -180.0 << 3 << QPoint(0, 0);
}

void TestTablesAndMap::tileNumbers()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zoom);
    QTEST(VTileMath::tileOf(latitude, longitude, zoom), "tile");
}

void TestTablesAndMap::pixelRoundTrip()
{
    const QPointF pixel = VTileMath::worldPixel(-26.2041, 28.0473, 18);
    const QPointF back = VTileMath::latLonOf(pixel, 18);
    // The point carries the latitude in x and the longitude in y. The latitude is negative, so
    // adding 26.2041 should give almost zero.
    QVERIFY(qAbs(back.x() + 26.2041) < 1e-9);
    QVERIFY(qAbs(back.y() - 28.0473) < 1e-9);
    // Building an address sends nothing, so a null first argument is enough here.
    VUrlTileLoader loader(nullptr, QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    QCOMPARE(loader.addressOf(18, 151495, 150855), QStringLiteral("https://tiles.example/18/151495/150855.png"));
}

void TestTablesAndMap::mapDrawsGridWithoutTiles()
{
    auto tiles = std::make_shared<FailingTiles>();
    VTileMap map(tiles);
    map.resize(400, 300);
    map.setZoom(18);
    map.setCenter(-26.2041, 28.0473);
    map.addMarker(-26.2041, 28.0473, VIcons::pixmap(VIcon::mapPin, Qt::black, 40, 2, 1), QSize(80, 80));
    // The marker sits at the centre of the map, which is the middle of the 400 by 300 widget.
    QCOMPARE(map.positionOf(-26.2041, 28.0473), QPointF(200, 150));
    // Painting is what requests the tiles, so the widget is drawn once before the failures are
    // awaited.
    map.grab();
    QTRY_VERIFY(map.failedTileCount() > 0);
    QCOMPARE(map.loadedTileCount(), 0);
    const int requests = tiles->requests;
    const QImage shot = map.grab().toImage();
    QCOMPARE(tiles->requests, requests); // failed tiles are not asked for again on every paint
    // Background with grid lines, and the black pin in the middle.
    QCOMPARE(shot.pixelColor(3, 3).rgb() == VTileMap::backgroundColor().rgb()
            || shot.pixelColor(3, 3).rgb() == QColor(0xC8, 0xC8, 0xC8).rgb(),
        true);
    // One horizontal scan over the full width is enough to cross a vertical grid line, wherever
    // the centre has shifted the grid.
    bool gridSeen = false;
    for (int x = 0; x < shot.width() && !gridSeen; ++x)
        gridSeen = shot.pixelColor(x, 100).rgb() == QColor(0xC8, 0xC8, 0xC8).rgb();
    QVERIFY(gridSeen);
    // Ten pixels above the centre lies on the black pin, so the marker is drawn over the
    // background even though no tile has loaded.
    QVERIFY(shot.pixelColor(200, 140).lightness() < 60);
    // Dragging moves the view.
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(&map, QPoint(150, 150));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(150, 150));
    // The drag goes 50 pixels to the left and the map follows the pointer, so the marker's place
    // moves below 200. Just the direction is checked.
    QVERIFY(map.positionOf(-26.2041, 28.0473).x() < 200);
}

void TestTablesAndMap::locationMap_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("permission");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<bool>("showsMap");
    QTest::addColumn<int>("asked");
    const int granted = int(VLocationPermission::granted);
    const int denied = int(VLocationPermission::denied);
    const int deniedAlways = int(VLocationPermission::deniedForever);
    QTest::newRow("granted") << true << granted << granted << false << true << 0;
    QTest::newRow("asked and granted") << true << denied << granted << false << true << 1;
    QTest::newRow("refused") << true << denied << denied << false << false << 1;
    // The answer is set to granted, so a map that asked anyway would be displayed and counted; a
    // permanent denial must do neither.
    QTest::newRow("denied for ever, not asked") << true << deniedAlways << granted << false << false << 0;
    // The permission is granted, but a location service that is switched off comes first and
    // leaves no map.
    QTest::newRow("services off") << false << granted << granted << false << false << 0;
    QTest::newRow("position fails") << true << granted << granted << true << false << 0;
}

void TestTablesAndMap::locationMap()
{
    auto positions = std::make_shared<FakePositions>();
    QFETCH(bool, enabled);
    QFETCH(int, permission);
    QFETCH(int, answer);
    QFETCH(bool, fail);
    // The fake is filled in before the map is built, so the map finds the row's values however
    // early it asks.
    positions->enabled = enabled;
    positions->permission = VLocationPermission(permission);
    positions->answer = VLocationPermission(answer);
    positions->fail = fail;
    // The message is announced for the failing row alone, because Qt Test fails a case whose
    // expected message does not come.
    if (fail)
        QTest::ignoreMessage(QtDebugMsg, "Error fetching location (mobile): timeout");
    UserLocationMap map(positions, std::make_shared<FailingTiles>());
    QTest::qWait(20);
    QTEST(map.isShowingMap(), "showsMap");
    QTEST(positions->asked, "asked");
    // Zoom and centre are read just when the map is showing; the rows without one end here.
    if (map.isShowingMap()) {
        QCOMPARE(map.map()->zoom(), 18);
        QVERIFY(qAbs(map.map()->center().x() + 26.2041) < 1e-6);
    }
}

// Asks the address rule directly, without a request: https to a remote host passes, plain http
// passes for the loopback host but not for a remote one, and a file address is refused.
void TestTablesAndMap::networkFetcherRefusesPlainHttp()
{
    QVERIFY(VNetworkImageFetcher::isAllowed(QUrl(QStringLiteral("https://tile.example/1/2/3.png"))));
    QVERIFY(VNetworkImageFetcher::isAllowed(QUrl(QStringLiteral("http://127.0.0.1:8080/a.png"))));
    QVERIFY(!VNetworkImageFetcher::isAllowed(QUrl(QStringLiteral("http://tile.example/1/2/3.png"))));
    QVERIFY(!VNetworkImageFetcher::isAllowed(QUrl(QStringLiteral("file:///etc/passwd"))));
}

QTEST_MAIN(TestTablesAndMap)
#include "test_tables_and_map.moc"
