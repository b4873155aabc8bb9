// The customer, user, site and settings editors of the back office, on the whole application,
// pressed through their own buttons while the backend is slow to answer: Delete (and Delete again),
// Update (and Update again), Cancel, and the sidebar to another section before the answer. Each
// write reaches the stand-in once, the editor is gone safely, and nothing is left owed. A user's
// rights saved through a cut in the network reach it once, beside another till's.

#include "e2e_fixture.h"
#include "support/person.h"

#include "app/upload_pass.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_editor_screen.h"
#include "components/v_toast_service.h"
#include "models/community.h"
#include "models/site.h"
#include "models/user.h"
#include "screens/customers/customer_editor_view.h"
#include "screens/settings/general/general_settings_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_sections.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace e2e;

namespace {

namespace Section = SettingsSectionIndex;

SettingsScreen* openSettings(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(5);
    auto* hub = qobject_cast<SettingsScreen*>(main->currentNavigator()->firstScreen());
    if (!hub || !waitUntil([hub] { return hub->isVisible(); }, 10000))
        return nullptr;
    return hub;
}

// A tap on the section's entry in the hub's sidebar.
bool goToSection(SettingsScreen* hub, int index)
{
    const QPointer<QWidget> before = hub->content();
    const bool shownAlready = hub->selectedSection() == index && before;
    // The sidebar is made again when a grant changes (a user just deleted): the person taps the
    // entry that is there then.
    const bool tapped = waitUntil(
        [&] {
            auto* entry = hub->findChild<QWidget*>(QStringLiteral("section%1").arg(index));
            return entry && person::click(entry);
        },
        10000);
    if (!tapped)
        return false;
    // Another section's page is made anew; the one shown stays as it is.
    return waitUntil(
        [&] {
            return hub->selectedSection() == index && hub->content()
                && (shownAlready ? hub->content() == before : hub->content() != before) && hub->content()->isVisible();
        },
        10000);
}

// The cell of a shown list under root that reads text, as the list now stands.
std::optional<std::pair<QAbstractItemView*, QModelIndex>> cellReading(QWidget* root, const QString& text)
{
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model())
            continue;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (index.data(Qt::DisplayRole).toString() == text)
                    return std::pair {view, index};
            }
        }
    }
    return std::nullopt;
}

// A shown label of a list's row under root that reads text.
QLabel* labelReading(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text)
            return label;
    }
    return nullptr;
}

// The section's list loads, the row that reads text is tapped, and its editor comes up.
VEditorScreen* openRowOf(SettingsScreen* hub, const QString& text)
{
    std::optional<std::pair<QAbstractItemView*, QModelIndex>> cell;
    QPointer<QLabel> label;
    if (!waitUntil(
            [&] {
                return (cell = cellReading(hub->content(), text)).has_value()
                    || (label = labelReading(hub->content(), text));
            },
            10000)) {
        QStringList shown;
        for (QLabel* shownLabel : hub->content()->findChildren<QLabel*>()) {
            if (shownLabel->isVisible() && !shownLabel->text().isEmpty())
                shown << shownLabel->text();
        }
        for (QAbstractItemView* view : hub->content()->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                for (int column = 0; column < view->model()->columnCount(); ++column)
                    shown << view->model()->index(row, column).data(Qt::DisplayRole).toString();
            }
        }
        qWarning("no row reads %s (shown: %s)", qPrintable(text), qPrintable(shown.join(QStringLiteral(" | "))));
        return nullptr;
    }
    if (cell) {
        QAbstractItemView* view = cell->first;
        view->scrollTo(cell->second);
        if (!person::clickAt(view->viewport(), view->visualRect(cell->second).center()))
            return nullptr;
    } else if (!person::click(label)) {
        return nullptr;
    }
    VEditorScreen* editor = nullptr;
    const bool opened = waitUntil(
        [&] {
            QWidget* page = hub->content();
            QList<VEditorScreen*> editors = page ? page->findChildren<VEditorScreen*>() : QList<VEditorScreen*>();
            if (auto* own = qobject_cast<VEditorScreen*>(page))
                editors.prepend(own);
            editor = editors.size() == 1 && editors.first()->isVisible() ? editors.first() : nullptr;
            return editor != nullptr;
        },
        10000);
    if (!opened)
        qWarning(
            "a tap on %s opened no editor (shown: %s)", qPrintable(text), hub->content()->metaObject()->className());
    return editor;
}

// The requests of a verb to a path that name the guid (in the form or the query).
int requestsNaming(DevBackend& backend, const QString& path, const QByteArray& method, const QString& guid)
{
    int count = 0;
    for (const auto& recorded : backend.requestsTo(path)) {
        if (recorded.request.method == method
            && (formGuid(recorded.form) == guid || recorded.request.queryValue(QStringLiteral("guid")) == guid))
            ++count;
    }
    return count;
}

int requestsNamingAny(DevBackend& backend, const QString& path, const QString& guid)
{
    int count = 0;
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("PATCH"), QByteArray("PUT"), QByteArray("DELETE")})
        count += requestsNaming(backend, path, method, guid);
    return count;
}

// What went to the path, and the toasts shown, for the log of a failure.
QString writesTo(DevBackend& backend, const QString& path)
{
    QStringList out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (VToastCard* card : top->findChildren<VToastCard*>())
            out << QStringLiteral("toast \"%1: %2\"").arg(card->content().title, card->content().message);
    }
    for (const auto& recorded : backend.requestsTo(path)) {
        if (recorded.request.method != "GET")
            out << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ')
                    + QString::fromLatin1(recorded.request.target) + QLatin1Char(' ') + formGuid(recorded.form);
    }
    return out.join(QStringLiteral("; "));
}

const boost::json::object* held(DevBackend& backend, const QString& path, const QString& guid)
{
    for (const auto& record : backend.records(path)) {
        if (jsonText(record, "guid") == guid)
            return &record;
    }
    return nullptr;
}

// The record of that guid in the box: a customer, a user or a site.
std::shared_ptr<Record> recordIn(Store& store, const QString& boxName, const QString& guid)
{
    for (const auto& record : store.box(boxName)->values()) {
        if (const auto community = std::dynamic_pointer_cast<Community>(record); community && community->guid == guid)
            return record;
        if (const auto user = std::dynamic_pointer_cast<User>(record); user && user->guid == guid)
            return record;
        if (const auto site = std::dynamic_pointer_cast<Site>(record); site && site->guid == guid)
            return record;
    }
    return nullptr;
}

// Whether the local record is as the backend's answer leaves it: nothing of it waits for a pass.
bool settledHere(Store& store, const QString& boxName, const QString& guid)
{
    const std::shared_ptr<Record> record = recordIn(store, boxName, guid);
    if (const auto community = std::dynamic_pointer_cast<Community>(record))
        return community->isUploaded && community->isSynced;
    if (const auto user = std::dynamic_pointer_cast<User>(record))
        return user->isUploaded && user->isSynced;
    if (const auto site = std::dynamic_pointer_cast<Site>(record))
        return !site->pendingUpload.value_or(false);
    return false;
}

QWidget* fieldOf(VEditorScreen* editor, const QString& name)
{
    if (auto* customer = qobject_cast<CustomerEditorView*>(editor);
        customer && name.startsWith(QLatin1String("customer:")))
        return customer->field(CustomerField(name.section(QLatin1Char(':'), 1).toInt()));
    return editor->findChild<QLineEdit*>(name);
}

struct EditorCase
{
    int section = 0;
    QString row; // what the editor's row in the list reads
    QString path; // the backend path of its records
    QString box;
    QString guid;
    // For an update: the fields typed into (after what they hold) and the backend key that then
    // reads the field's new text.
    QList<QPair<QString, QString>> typed;
    QString heldKey;
    QString heldText;
};

} // namespace

Q_DECLARE_METATYPE(EditorCase)

class TestEditorsRequestOut : public QObject
{
    Q_OBJECT

private slots:
    void deleteWhileTheDeleteIsOut_data();
    void deleteWhileTheDeleteIsOut();
    void updateWhileTheSaveIsOut_data();
    void updateWhileTheSaveIsOut();
    void settingSavedWhileItsWriteIsOut();
    void theOwnerUpdatesEveryUser_data();
    void theOwnerUpdatesEveryUser();
    void aUsersRightsReachTheBackendOnceThroughACut_data();
    void aUsersRightsReachTheBackendOnceThroughACut();
    void aTapOnTheShownSectionKeepsWhatIsTyped_data();
    void aTapOnTheShownSectionKeepsWhatIsTyped();
    void aCustomerDeleteNamesTheCustomerAlone_data();
    void aCustomerDeleteNamesTheCustomerAlone();
};

void TestEditorsRequestOut::deleteWhileTheDeleteIsOut_data()
{
    QTest::addColumn<EditorCase>("edited");
    QTest::newRow("customer") << EditorCase {.section = Section::customers,
        .row = QStringLiteral("Harbour Cafe"),
        .path = QStringLiteral("/communities"),
        .box = QStringLiteral("communityBox"),
        .guid = QStringLiteral("demo-customer-cafe")};
    QTest::newRow("user") << EditorCase {.section = Section::users,
        .row = QStringLiteral("Carla Cashier"),
        .path = QStringLiteral("/users"),
        .box = QStringLiteral("userBox"),
        .guid = QStringLiteral("demo-user-cashier")};
    QTest::newRow("site") << EditorCase {.section = Section::locations,
        .row = QStringLiteral("Demo Harbour Kiosk"),
        .path = QStringLiteral("/sites"),
        .box = QStringLiteral("siteBox"),
        .guid = QStringLiteral("demo-site-0002")};
}

// The manager presses Delete and the dialog's Delete; with the answer still out they press
// Delete again and Cancel, then go to another section. The record goes once, is deleted here and
// at the stand-in, and the next upload pass has nothing of it to send.
void TestEditorsRequestOut::deleteWhileTheDeleteIsOut()
{
    QFETCH(EditorCase, edited);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, edited.section));
    QPointer<VEditorScreen> editor = openRowOf(hub, edited.row);
    QVERIFY(editor);

    backend.clearRequests();
    DevBackend::Fault slow = DevBackend::delayFault(1500);
    backend.setFault(edited.path, slow);
    QVERIFY(person::press(editor, QStringLiteral("Delete")));
    QVERIFY(waitUntil([&] { return person::press(world.window(), QStringLiteral("Delete")); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(requestsNaming(backend, edited.path, "DELETE", edited.guid), 1, 10000);
    // Out: a second Delete and Cancel, as an impatient person does (each may be refused while the
    // delete runs), then away to another section before the answer.
    if (editor && editor->isVisible())
        person::press(editor, QStringLiteral("Delete"));
    if (auto* dialog = world.window()->findChild<QWidget*>(QStringLiteral("customerConfirmDialog"));
        dialog && dialog->isVisible())
        person::press(dialog, QStringLiteral("Delete"));
    if (editor && editor->isVisible())
        person::press(editor, QStringLiteral("Cancel"));
    QVERIFY(goToSection(hub, Section::support));
    QTRY_VERIFY(!editor);
    // Away before the answer, which goes out now rather than at the end of its delay.
    backend.releaseHeldAnswers();

    QVERIFY(waitUntil(
        [&] {
            const boost::json::object* record = held(backend, edited.path, edited.guid);
            return !record || !jsonText(*record, "deleted_at").isEmpty();
        },
        10000));
    QTRY_COMPARE_WITH_TIMEOUT(backend.pendingLateAnswers(), 0, 10000);
    QVERIFY2(
        requestsNaming(backend, edited.path, "DELETE", edited.guid) == 1, qPrintable(writesTo(backend, edited.path)));
    QTRY_VERIFY(
        settledHere(world.store(), edited.box, edited.guid) || !recordIn(world.store(), edited.box, edited.guid));
    backend.clearFaults();

    // Nothing owed: the next pass sends nothing of it.
    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(requestsNamingAny(backend, edited.path, edited.guid), 0);
}

void TestEditorsRequestOut::updateWhileTheSaveIsOut_data()
{
    QTest::addColumn<EditorCase>("edited");
    QTest::newRow("customer") << EditorCase {.section = Section::customers,
        .row = QStringLiteral("Harbour Cafe"),
        .path = QStringLiteral("/communities"),
        .box = QStringLiteral("communityBox"),
        .guid = QStringLiteral("demo-customer-cafe"),
        .typed = {{QStringLiteral("customer:%1").arg(int(CustomerField::city)), QStringLiteral(" North")}},
        .heldKey = QStringLiteral("city"),
        .heldText = QStringLiteral("North")};
    QTest::newRow("user") << EditorCase {.section = Section::users,
        .row = QStringLiteral("Olivia Owner"),
        .path = QStringLiteral("/users"),
        .box = QStringLiteral("userBox"),
        .guid = QStringLiteral("demo-user-owner"),
        .typed = {{QStringLiteral("lastNameField"), QStringLiteral("-Jones")}},
        .heldKey = QStringLiteral("sname"),
        .heldText = QStringLiteral("Owner-Jones")};
    QTest::newRow("site") << EditorCase {.section = Section::locations,
        .row = QStringLiteral("Dock Depot"),
        .path = QStringLiteral("/sites"),
        .box = QStringLiteral("siteBox"),
        .guid = QStringLiteral("e2e-site-depot"),
        .typed = {{QStringLiteral("phoneField"), QStringLiteral("0215550100")}},
        .heldKey = QStringLiteral("phone_number"),
        .heldText = QStringLiteral("0215550100")};
}

// Typed, then Update; with the answer still out the person presses Update again and Cancel, and
// goes to another section. The change reaches the stand-in in one write, and nothing is owed.
void TestEditorsRequestOut::updateWhileTheSaveIsOut()
{
    QFETCH(EditorCase, edited);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    // A site with its whole address, which its editor asks for before an update.
    backend.addRecord(QStringLiteral("/sites"),
        {{"guid", "e2e-site-depot"}, {"cguid", "demo-company-0001"}, {"name", "Dock Depot"}, {"live", 1},
            {"address1", "2 Dock Road"}, {"address2", "Unit 5"}, {"city", "Cape Town"}, {"states", "Western Cape"},
            {"zip", "8001"}, {"country_code", "ZA"}});
    QVERIFY(world.signInToTheTill());
    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, edited.section));
    QPointer<VEditorScreen> editor = openRowOf(hub, edited.row);
    QVERIFY(editor);
    for (const auto& [name, text] : edited.typed) {
        QWidget* field = fieldOf(editor, name);
        QVERIFY2(field, qPrintable(name));
        QVERIFY(person::typeInto(field, text));
    }
    QVERIFY(person::leaveByTab());

    backend.clearRequests();
    DevBackend::Fault slow = DevBackend::delayFault(1500);
    backend.setFault(edited.path, slow);
    // Offered once the editor has its grants; a person presses again until it takes.
    QVERIFY(waitUntil([&] { return person::press(editor, QStringLiteral("Update")); }, 10000));
    QTRY_VERIFY2_WITH_TIMEOUT(
        requestsNamingAny(backend, edited.path, edited.guid) == 1, qPrintable(writesTo(backend, edited.path)), 10000);
    if (editor && editor->isVisible())
        person::press(editor, QStringLiteral("Update"));
    if (editor && editor->isVisible())
        person::press(editor, QStringLiteral("Cancel"));
    QVERIFY(goToSection(hub, Section::support));
    QTRY_VERIFY(!editor);
    // Away before the answer, which goes out now rather than at the end of its delay.
    backend.releaseHeldAnswers();

    QTRY_COMPARE_WITH_TIMEOUT(backend.pendingLateAnswers(), 0, 10000);
    const boost::json::object* record = nullptr;
    QTRY_VERIFY((record = held(backend, edited.path, edited.guid))
        && jsonText(*record, qPrintable(edited.heldKey)).contains(edited.heldText));
    QVERIFY2(requestsNamingAny(backend, edited.path, edited.guid) == 1, qPrintable(writesTo(backend, edited.path)));
    QTRY_VERIFY(settledHere(world.store(), edited.box, edited.guid));
    backend.clearFaults();

    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(requestsNamingAny(backend, edited.path, edited.guid), 0);
}

// The document prefix typed and saved in the general settings; Save pressed again while its write
// is out, then away to another section. One write of the setting, the stand-in holds the prefix,
// and the next pass sends nothing more.
void TestEditorsRequestOut::settingSavedWhileItsWriteIsOut()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, Section::general));
    QPointer<GeneralSettingsScreen> screen;
    QTRY_VERIFY((screen = hub->content()->findChild<GeneralSettingsScreen*>())
        || (screen = qobject_cast<GeneralSettingsScreen*>(hub->content())));
    auto* prefix = screen->findChild<QLineEdit*>(QStringLiteral("prefixField"));
    QVERIFY(prefix);
    QVERIFY(person::typeInto(prefix, QStringLiteral("X")));
    auto* save = screen->findChild<QAbstractButton*>(QStringLiteral("doc_no_prefixSave"));
    QVERIFY(save);
    QTRY_VERIFY(save->isVisible());

    backend.clearRequests();
    DevBackend::Fault slow = DevBackend::delayFault(1500);
    backend.setFault(QStringLiteral("/settings"), slow);
    QVERIFY(person::press(save));
    QTRY_COMPARE_WITH_TIMEOUT(
        requestsNamingAny(backend, QStringLiteral("/settings"), QStringLiteral("demo-setting-prefix")), 1, 10000);
    if (save->isVisible() && save->isEnabled())
        person::press(save);
    QVERIFY(goToSection(hub, Section::support));
    QTRY_VERIFY(!screen);
    // Away before the answer, which goes out now rather than at the end of its delay.
    backend.releaseHeldAnswers();

    QTRY_COMPARE_WITH_TIMEOUT(backend.pendingLateAnswers(), 0, 10000);
    const boost::json::object* record = nullptr;
    QTRY_VERIFY((record = held(backend, QStringLiteral("/settings"), QStringLiteral("demo-setting-prefix")))
        && jsonText(*record, "value") == QLatin1String("SX"));
    QVERIFY2(requestsNamingAny(backend, QStringLiteral("/settings"), QStringLiteral("demo-setting-prefix")) == 1,
        qPrintable(writesTo(backend, QStringLiteral("/settings"))));
    const auto stored = service<GeneralSettingBloc>().findSetting(QStringLiteral("doc_no_prefix"));
    QVERIFY(stored);
    QCOMPARE(stored->value, std::optional<QString>(QStringLiteral("SX")));
    QTRY_VERIFY_WITH_TIMEOUT(stored->isUploaded && stored->isSynced, 10000);
    backend.clearFaults();

    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(requestsNamingAny(backend, QStringLiteral("/settings"), QStringLiteral("demo-setting-prefix")), 0);
}

void TestEditorsRequestOut::theOwnerUpdatesEveryUser_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("guid");
    // A right the user holds and the owner does not, and whether the owner takes it away.
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("takenAway");
    QTest::newRow("cashier, freed of the manager's PIN")
        << QStringLiteral("Carla Cashier") << QStringLiteral("demo-user-cashier")
        << QStringLiteral("Require Manager PIN") << true;
    QTest::newRow("manager") << QStringLiteral("Mandla Manager") << QStringLiteral("demo-user-manager")
                             << QStringLiteral("Manager Actions") << false;
}

// The owner of the demo company holds neither "Require Manager PIN" nor "Manager Actions"; the
// cashier holds the one, the manager the other. The owner opens each, types a new last name,
// (frees the cashier of the manager's PIN) and presses Update: the stand-in gets the change and the
// user's grants as the editor left them.
void TestEditorsRequestOut::theOwnerUpdatesEveryUser()
{
    QFETCH(QString, row);
    QFETCH(QString, guid);
    QFETCH(QString, right);
    QFETCH(bool, takenAway);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    QString rightGuid;
    for (const auto& record : backend.records(QStringLiteral("/permissions"))) {
        if (jsonText(record, "name") == right)
            rightGuid = jsonText(record, "guid");
    }
    QVERIFY(!rightGuid.isEmpty());
    const auto holdsAtTheBackend = [&](const QString& permissionGuid) {
        for (const auto& record : backend.records(QStringLiteral("/userpermissions"))) {
            if (jsonText(record, "uguid") == guid && jsonText(record, "pguid") == permissionGuid
                && jsonText(record, "deleted_at").isEmpty())
                return true;
        }
        return false;
    };
    const auto grantsAtTheBackend = [&] {
        QStringList out;
        for (const auto& record : backend.records(QStringLiteral("/userpermissions"))) {
            if (jsonText(record, "uguid") == guid && jsonText(record, "deleted_at").isEmpty())
                out << jsonText(record, "pguid");
        }
        out.sort();
        out.removeDuplicates();
        return out;
    };
    QVERIFY(holdsAtTheBackend(rightGuid));
    QStringList expected = grantsAtTheBackend();
    if (takenAway)
        expected.removeAll(rightGuid);

    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, Section::users));
    QPointer<VEditorScreen> editor = openRowOf(hub, row);
    QVERIFY(editor);
    QWidget* lastName = fieldOf(editor, QStringLiteral("lastNameField"));
    QVERIFY(lastName);
    QTRY_VERIFY(lastName->isEnabled());
    QVERIFY(person::typeInto(lastName, QStringLiteral("-Smith")));
    QVERIFY(person::leaveByTab());
    if (takenAway) {
        QCheckBox* box = nullptr;
        QTRY_VERIFY((box = editor->findChild<QCheckBox*>(right)) && box->isEnabled() && box->isChecked());
        // On its tick box, at the row's left end.
        QVERIFY(person::clickAt(box, QPoint(8, box->height() / 2)));
        // The rows are made again after a change: the one shown now.
        QTRY_VERIFY((box = editor->findChild<QCheckBox*>(right)) && !box->isChecked());
    }
    backend.clearRequests();
    // Offered once the editor has its grants; a person presses again until it takes.
    QVERIFY(waitUntil([&] { return person::press(editor, QStringLiteral("Update")); }, 10000));
    QTRY_VERIFY(!editor);
    const boost::json::object* record = nullptr;
    QTRY_VERIFY((record = held(backend, QStringLiteral("/users"), guid))
        && jsonText(*record, "sname").endsWith(QStringLiteral("-Smith")));
    QCOMPARE(requestsNaming(backend, QStringLiteral("/users"), "PATCH", guid), 1);
    QTRY_COMPARE(grantsAtTheBackend(), expected);
    QCOMPARE(holdsAtTheBackend(rightGuid), !takenAway);
    QTRY_VERIFY(settledHere(world.store(), QStringLiteral("userBox"), guid));
}

void TestEditorsRequestOut::aUsersRightsReachTheBackendOnceThroughACut_data()
{
    QTest::addColumn<bool>("takenAway");
    QTest::addColumn<int>("faultKind");
    QTest::newRow("a right given, the network cut after the read")
        << false << int(DevBackend::FaultKind::dropConnection);
    QTest::newRow("a right given and one taken away, the network cut after the delete")
        << true << int(DevBackend::FaultKind::dropConnection);
    QTest::newRow("a right given and one taken away, an insert applied and its answer lost")
        << true << int(DevBackend::FaultKind::loseReply);
}

// The owner gives Carla "Allow Reports" (and frees her of the manager's PIN) while another till
// gives her "Allow Stock Takes" and Mandla the manager's PIN. The network is cut in the middle of
// the save; the till stops there and starts again, and its upload pass finishes the save. The
// stand-in ends with exactly the rights chosen here and the other till's, each once, and Mandla's
// as the other till left them.
void TestEditorsRequestOut::aUsersRightsReachTheBackendOnceThroughACut()
{
    QFETCH(bool, takenAway);
    QFETCH(int, faultKind);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    const QString carla = QStringLiteral("demo-user-cashier");
    const QString mandla = QStringLiteral("demo-user-manager");
    const auto permissionGuid = [&](const QString& name) {
        for (const auto& record : backend.records(QStringLiteral("/permissions"))) {
            if (jsonText(record, "name") == name)
                return jsonText(record, "guid");
        }
        return QString();
    };
    // Every grant of the user at the stand-in, a grant held twice listed twice.
    const auto grantsAtTheBackend = [&](const QString& user) {
        QStringList out;
        for (const auto& record : backend.records(QStringLiteral("/userpermissions"))) {
            if (jsonText(record, "uguid") == user && jsonText(record, "deleted_at").isEmpty())
                out << jsonText(record, "pguid");
        }
        out.sort();
        return out;
    };
    const QString reports = permissionGuid(QStringLiteral("Allow Reports"));
    const QString stockTakes = permissionGuid(QStringLiteral("Allow Stock Takes"));
    const QString managerPin = permissionGuid(QStringLiteral("Require Manager PIN"));
    QVERIFY(!reports.isEmpty() && !stockTakes.isEmpty() && !managerPin.isEmpty());
    QStringList expected = grantsAtTheBackend(carla);
    QVERIFY(expected.contains(managerPin) && !expected.contains(reports) && !expected.contains(stockTakes));
    expected << reports << stockTakes;
    if (takenAway)
        expected.removeAll(managerPin);
    expected.sort();
    QStringList expectedOfMandla = grantsAtTheBackend(mandla) << managerPin;
    expectedOfMandla.sort();

    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, Section::users));
    QPointer<VEditorScreen> editor = openRowOf(hub, QStringLiteral("Carla Cashier"));
    QVERIFY(editor);
    QCheckBox* box = nullptr;
    QTRY_VERIFY((box = editor->findChild<QCheckBox*>(QStringLiteral("Allow Reports"))) && box->isEnabled());
    // The other till, while this editor is open.
    QVERIFY(backend.applyWriteFromElsewhere(QStringLiteral("/userpermissions"), "POST",
                {{QStringLiteral("uguid"), carla}, {QStringLiteral("pguid"), stockTakes}})
        < 300);
    QVERIFY(backend.applyWriteFromElsewhere(QStringLiteral("/userpermissions"), "POST",
                {{QStringLiteral("uguid"), mandla}, {QStringLiteral("pguid"), managerPin}})
        < 300);
    // On its tick box, at the row's left end; the rows are made again after each change.
    QVERIFY(person::clickAt(box, QPoint(8, box->height() / 2)));
    QTRY_VERIFY((box = editor->findChild<QCheckBox*>(QStringLiteral("Allow Reports"))) && box->isChecked());
    if (takenAway) {
        QTRY_VERIFY((box = editor->findChild<QCheckBox*>(QStringLiteral("Require Manager PIN"))) && box->isEnabled()
            && box->isChecked());
        QVERIFY(person::clickAt(box, QPoint(8, box->height() / 2)));
        QTRY_VERIFY((box = editor->findChild<QCheckBox*>(QStringLiteral("Require Manager PIN"))) && !box->isChecked());
    }

    // The read (and the delete) get through; the inserts meet the cut.
    DevBackend::Fault cut = DevBackend::fault(DevBackend::FaultKind(faultKind));
    cut.method = "POST";
    backend.setFault(QStringLiteral("/userpermissions"), cut);
    backend.clearRequests();
    QVERIFY(waitUntil([&] { return person::press(editor, QStringLiteral("Update")); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!backend.requestsTo(QStringLiteral("/userpermissions")).isEmpty()
            && backend.requestsTo(QStringLiteral("/userpermissions")).last().request.method == "POST",
        10000);
    QTest::qWait(300);
    QCOMPARE(backend.requestsTo(QStringLiteral("/userpermissions")).first().request.method, QByteArray("GET"));
    // The save's own delete, before its inserts met the cut (an upload pass that follows the failure
    // may read the backend again and send its own).
    int deletes = 0;
    for (const auto& recorded : backend.requestsTo(QStringLiteral("/userpermissions"))) {
        if (recorded.request.method == "POST")
            break;
        deletes += recorded.request.method == "DELETE" ? 1 : 0;
    }
    QCOMPARE(deletes, takenAway ? 1 : 0);
    QVERIFY(service<UserPermissionBloc>().hasPendingUserPermissions(carla));

    // The till stops there and starts again with the network back; its upload pass finishes the save.
    backend.clearFaults();
    QVERIFY(world.restart());
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QTRY_COMPARE_WITH_TIMEOUT(grantsAtTheBackend(carla), expected, 15000);
    QTRY_VERIFY(!service<UserPermissionBloc>().hasPendingUserPermissions(carla));
    QCOMPARE(grantsAtTheBackend(mandla), expectedOfMandla);
    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(grantsAtTheBackend(carla), expected);
}

void TestEditorsRequestOut::aTapOnTheShownSectionKeepsWhatIsTyped_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("sidebar beside the editor") << 1280;
    QTest::newRow("sidebar over the editor") << 1100;
}

// The owner types a new last name for Carla and, before Update, taps "Users" in the sidebar (the
// section already shown; on a narrow window through the menu's sidebar): the editor stays with what
// was typed, and Update sends it.
void TestEditorsRequestOut::aTapOnTheShownSectionKeepsWhatIsTyped()
{
    QFETCH(int, width);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    world.app().resize(width, 800);
    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    if (width < 1200) {
        QVERIFY(person::click(hub->findChild<QWidget*>(QStringLiteral("menuIcon"))));
        QTRY_VERIFY(hub->isOverlayShown());
    }
    QVERIFY(goToSection(hub, Section::users));
    // The list is drawn again when its refresh lands: a row that went under the finger is tapped again.
    QPointer<VEditorScreen> editor;
    for (int attempt = 0; attempt < 3 && !editor; ++attempt)
        editor = openRowOf(hub, QStringLiteral("Carla Cashier"));
    QVERIFY(editor);
    QPointer<QWidget> lastName = fieldOf(editor, QStringLiteral("lastNameField"));
    QVERIFY(lastName);
    QTRY_VERIFY(lastName->isEnabled());
    QVERIFY(person::typeInto(lastName, QStringLiteral("-Smith")));
    QCOMPARE(qobject_cast<QLineEdit*>(lastName.data())->text(), QStringLiteral("Cashier-Smith"));

    if (width < 1200) {
        QPointer<QWidget> menu = editor->findChild<QWidget*>(QStringLiteral("menuIcon"));
        QVERIFY(menu && menu->isVisible());
        QVERIFY(person::click(menu));
        QTRY_VERIFY(hub->isOverlayShown());
    }
    QWidget* entry = hub->findChild<QWidget*>(QStringLiteral("section%1").arg(Section::users));
    QVERIFY(entry);
    QVERIFY(person::click(entry));
    // The overlay closes; the editor and the typed text stay.
    QTRY_VERIFY(!hub->isOverlayShown());
    QTest::qWait(100);
    QVERIFY(editor);
    QVERIFY(lastName);
    QCOMPARE(qobject_cast<QLineEdit*>(lastName.data())->text(), QStringLiteral("Cashier-Smith"));

    backend.clearRequests();
    // Offered once the editor has its grants; a person presses again until it takes.
    QVERIFY(waitUntil([&] { return person::press(editor, QStringLiteral("Update")); }, 10000));
    QTRY_VERIFY(!editor);
    const boost::json::object* record = nullptr;
    QTRY_VERIFY((record = held(backend, QStringLiteral("/users"), QStringLiteral("demo-user-cashier")))
        && jsonText(*record, "sname") == QStringLiteral("Cashier-Smith"));
    QCOMPARE(requestsNaming(backend, QStringLiteral("/users"), "PATCH", QStringLiteral("demo-user-cashier")), 1);
}

void TestEditorsRequestOut::aCustomerDeleteNamesTheCustomerAlone_data()
{
    QTest::addColumn<bool>("refusedFirst");
    QTest::newRow("taken at once") << false;
    QTest::newRow("refused, then sent by the upload pass") << true;
}

// Harbour Cafe deleted in its editor: every DELETE the stand-in gets names the customer by its guid
// and nothing else (a flag beside it would match no record there), and the stand-in holds the
// customer as deleted, also when the first DELETE was refused and the upload pass sent it again.
void TestEditorsRequestOut::aCustomerDeleteNamesTheCustomerAlone()
{
    QFETCH(bool, refusedFirst);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    SettingsScreen* hub = openSettings(world);
    QVERIFY(hub);
    QVERIFY(goToSection(hub, Section::customers));
    QPointer<VEditorScreen> editor;
    for (int attempt = 0; attempt < 3 && !editor; ++attempt)
        editor = openRowOf(hub, QStringLiteral("Harbour Cafe"));
    QVERIFY(editor);
    backend.clearRequests();
    if (refusedFirst) {
        DevBackend::Fault refused = DevBackend::statusFault(503);
        refused.times = 1;
        backend.setFault(QStringLiteral("/communities"), refused);
    }
    QVERIFY(person::press(editor, QStringLiteral("Delete")));
    QVERIFY(waitUntil([&] { return person::press(world.window(), QStringLiteral("Delete")); }, 10000));
    QTRY_VERIFY(!editor);
    QTRY_COMPARE(
        requestsNaming(backend, QStringLiteral("/communities"), "DELETE", QStringLiteral("demo-customer-cafe")), 1);
    if (refusedFirst) {
        QTRY_VERIFY(!settledHere(world.store(), QStringLiteral("communityBox"), QStringLiteral("demo-customer-cafe")));
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QTRY_COMPARE(
            requestsNaming(backend, QStringLiteral("/communities"), "DELETE", QStringLiteral("demo-customer-cafe")), 2);
    }
    for (const auto& recorded : backend.requestsTo(QStringLiteral("/communities"))) {
        if (recorded.request.method != "DELETE")
            continue;
        QCOMPARE(recorded.form, TextPairs({{QStringLiteral("guid"), QStringLiteral("demo-customer-cafe")}}));
        QCOMPARE(recorded.request.target, QByteArray("/communities"));
    }
    const boost::json::object* record = nullptr;
    QTRY_VERIFY((record = held(backend, QStringLiteral("/communities"), QStringLiteral("demo-customer-cafe")))
        && !jsonText(*record, "deleted_at").isEmpty());
    QTRY_VERIFY(settledHere(world.store(), QStringLiteral("communityBox"), QStringLiteral("demo-customer-cafe")));
}

QTEST_MAIN(TestEditorsRequestOut)
#include "test_editors_request_out.moc"
