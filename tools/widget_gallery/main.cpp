// Shows every widget of the kit in its states: tuvane-widget-gallery [--dark] [--screenshot FILE.png]
// [--shell-bars FOLDER] [--questions FOLDER]

#include "components/searchable_dropdown/button_dropdown.h"
#include "components/searchable_dropdown/chip_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_clearable.h"
#include "components/v_back_icon.h"
#include "components/v_button_chip.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_date_selection.h"
#include "components/v_date_time_selection.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_dropdown_plain.h"
#include "components/v_editor_screen.h"
#include "components/v_list_screen.h"
#include "components/v_map_user.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_rec_icon.h"
#include "components/v_sidebar_item.h"
#include "components/v_spinner.h"
#include "components/v_stepper.h"
#include "components/v_switch.h"
#include "components/v_table_customers.h"
#include "components/v_table_locations.h"
#include "components/v_table_users.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_discount.h"
#include "components/v_textfield_password.h"
#include "components/v_textfield_qty.h"
#include "components/v_textfield_value_discount.h"
#include "components/v_toast_error.h"
#include "models/community.h"
#include "question_shots.h"
#include "shell_bar_shots.h"

#include "store/record.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <clocale>

namespace {

// Offline by design: the map shows its grid, as it does when no tile can be fetched.
class NoTiles : public VTileLoader
{
public:
    // A null image is the answer for every tile. The coroutine never awaits anything, so the
    // result is ready as soon as the call returns.
    QCoro::Task<QImage> loadTile(int, int, int) override { co_return QImage(); }
};

// Reports the service as enabled and permission as granted, so the map goes straight to a position
// without asking the user. The position is a constant, which keeps pictures the same on every
// machine.
class DemoPosition : public VPositionSource
{
public:
    bool isLocationServiceEnabled() override { return true; }
    VLocationPermission checkPermission() override { return VLocationPermission::granted; }
    QCoro::Task<VLocationPermission> requestPermission() override { co_return VLocationPermission::granted; }
    QCoro::Task<VPosition> getCurrentPosition() override { co_return VPosition {-26.2041, 28.0473}; }
};

// A titled card for one group of widgets. The heading sits above an inner column, m_body, which
// addRow and addWidget fill from top to bottom in the order they are called.
class Section : public QWidget
{
public:
    // The heading's colour is written into a style sheet here and does not follow a later change
    // of theme, so the palette must be set before a section is built.
    Section(const QString& title, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_body(new QVBoxLayout)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 24);
        column->setSpacing(16);
        auto* heading = new QLabel(title, this);
        heading->setFont(VKit::font(13, 600));
        // HexArgb keeps the alpha in the colour's name; the default form would drop it and draw
        // the heading at full strength.
        heading->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 0.5px;")
                                   .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.55).name(QColor::HexArgb)));
        column->addWidget(heading);
        m_body->setSpacing(14);
        // m_body is created without a parent, and this call hands it to the section's layout.
        column->addLayout(m_body);
        // Cards in one grid row share the height of the tallest. The stretch takes up the spare
        // height, so the contents of a shorter card stay at the top.
        column->addStretch(1);
    }
    // With stretchLast the spare width goes to an empty stretch at the end, and the widgets stay
    // near their natural width. Passing false leaves it out, so the widgets share the whole row,
    // which suits text fields and dropdowns. The widgets need no parent beforehand, as the layout
    // gives them one.
    void addRow(const QList<QWidget*>& widgets, bool stretchLast = true)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (QWidget* widget : widgets)
            row->addWidget(widget);
        if (stretchLast)
            row->addStretch(1);
        m_body->addLayout(row);
    }
    void addWidget(QWidget* widget) { m_body->addWidget(widget); }

protected:
    // The roles are read again at each paint, so the card itself picks up the current palette
    // whenever it is redrawn.
    void paintEvent(QPaintEvent*) override
    {
        const VColorRoles& roles = VPalette::roles();
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 16, roles.surface, roles.tertiary);
    }

private:
    // Owned by the section's layout and kept here so that rows can be added after construction.
    QVBoxLayout* m_body;
};

// The label has no parent, so the caller must put it in a layout. Its colour is fixed when it is
// made.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(VKit::font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().hint.name()));
    return label;
}

// Each label fills the first two fields of its entry, so "Oak Barrel" becomes {"Oak Barrel", "Oak
// Barrel", {}}. An empty list gives no entries.
SearchableDropdownItems demoEntries(const QStringList& labels)
{
    SearchableDropdownItems items;
    for (const QString& label : labels)
        items.append({label, label, {}});
    return items;
}

// Returns the widget it was given, so a width can be fixed inside the list passed to addRow.
QWidget* sized(QWidget* widget, int width)
{
    widget->setFixedWidth(width);
    return widget;
}

// The smallest record the list frame can show: a Record with a name added. framesSection hands
// these out as Record pointers, and its cell function casts them back.
struct GalleryRow : Record
{
    explicit GalleryRow(QString text)
        : name(std::move(text))
    { }
    QString name;
};

// Finishes at once without contacting anything, so the list's refresh has a check to call where
// there is no backend.
QCoro::Task<void> noHealthCheck(QWidget*)
{
    co_return;
}

// The list and editor frames: a list's header, a short list, an editor's header, and one saving.
QWidget* framesSection()
{
    auto* section = new Section(QStringLiteral("LIST AND EDITOR FRAMES"));
    VListSpec spec;
    spec.title = QStringLiteral("Brands");
    spec.searchHint = QStringLiteral("Search Brands...");
    spec.margins = {};
    // Called with the search text and builds its rows afresh each time. An empty query gives both
    // brands, and "salt" gives just Sea Salt Bakery, as the match ignores case.
    spec.records = [](const QString& query) {
        std::vector<std::shared_ptr<Record>> rows;
        for (const QString& name : {QStringLiteral("Harbour Roasters"), QStringLiteral("Sea Salt Bakery")}) {
            if (query.isEmpty() || name.contains(query, Qt::CaseInsensitive))
                rows.push_back(std::make_shared<GalleryRow>(name));
        }
        return rows;
    };
    // There is one column whatever number is passed in, so the cell function below can ignore its
    // row and column.
    spec.columns = [](int) { return QList<VTable::Column> {{QStringLiteral("Brand Name"), 1}}; };
    // The static cast is valid because the records function above makes nothing but GalleryRow
    // objects. A different record type added there would need its own handling here. The label is
    // given the parent passed in, which then owns it.
    spec.cell = [](const std::shared_ptr<Record>& record, int, int, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(std::static_pointer_cast<GalleryRow>(record)->name, parent);
        label->setFont(VKit::font(14, 600));
        return label;
    };
    // The flag is ignored, so both actions are offered in either case. Fields that are not named,
    // such as the style of Create Brand, keep their defaults.
    spec.actions = [](bool) {
        return QList<VHeaderAction> {{.label = QStringLiteral("Export"),
                                         .icon = VIcon::download,
                                         .style = VHeaderAction::Style::secondary,
                                         .name = QStringLiteral("exportButton"),
                                         .menuValue = 1},
            {.label = QStringLiteral("Create Brand"), .name = QStringLiteral("createButton")}};
    };
    spec.refresh.healthCheck = noHealthCheck;
    auto* list = new VListScreen(spec, {});
    list->open();
    // A fixed height bounds the frame within the card, which has to leave room for the two editor
    // headers below it.
    list->setFixedHeight(300);
    section->addWidget(list);
    // The two headers differ in the saving flag alone, so the idle and the busy state can be
    // compared one above the other.
    for (const bool saving : {false, true}) {
        auto* editor = new VEditorHeader(VEditorHeader::catalogueLook(), {}, {});
        editor->setState({.title = QStringLiteral("Update Brand"),
            .isNew = false,
            .deleteOffered = true,
            .printOffered = true,
            .saving = saving});
        section->addWidget(editor);
    }
    return section;
}

// Builds the whole page and returns it without a parent; main gives it to the scroll area, which
// takes ownership. The window is used just as the host of the toasts. Many colours are copied into
// style sheets and options while building, so the theme must be chosen before this call.
QWidget* buildGallery(QWidget* window)
{
    const VColorRoles& roles = VPalette::roles();
    auto* page = new QWidget;
    // The grid has three columns. The title takes row 0, sections fill rows 1 to 4, and the wider
    // tables span two columns. A new section needs a free cell, since widgets given the same cell
    // are drawn over each other.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(32, 28, 32, 32);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(24);

    auto* title = new QLabel(QStringLiteral("Tuvane widget kit"));
    title->setFont(VKit::font(24, 700));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(roles.onSurface.name()));
    auto* subtitle
        = new QLabel(VPalette::instance().isDark() ? QStringLiteral("Dark theme") : QStringLiteral("Light theme"));
    subtitle->setFont(VKit::font(14));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(roles.hint.name()));
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(subtitle);
    grid->addLayout(header, 0, 0, 1, 3);

    // Buttons and icons
    auto* buttons = new Section(QStringLiteral("BUTTONS AND ICONS"));
    // Each options object changes one field and leaves the rest at their defaults, so every button
    // shows a single variation. The empty callbacks make the buttons clickable without any effect.
    VPrimaryButtonOptions withIcon;
    withIcon.icon = VIcon::plus;
    VPrimaryButtonOptions disabled;
    disabled.enabled = false;
    buttons->addRow({new VPrimaryButton([] {}, VKit::accent(), Qt::white, QStringLiteral("Save")),
        new VPrimaryButton([] {}, VKit::accent(), Qt::white, QStringLiteral("New product"), withIcon),
        new VPrimaryButton([] {}, VKit::accent(), Qt::white, QStringLiteral("Disabled"), disabled)});
    VSecondaryButtonOptions secondaryIcon;
    secondaryIcon.icon = VIcon::print;
    VSecondaryButtonOptions tinted;
    tinted.backgroundColor = VKit::withAlpha(VKit::accent(), 0.12);
    buttons->addRow({new VSecondaryButton([] {}, QStringLiteral("Cancel")),
        new VSecondaryButton([] {}, QStringLiteral("Reprint"), secondaryIcon),
        new VSecondaryButton([] {}, QStringLiteral("Tinted"), tinted)});
    auto* large = new VButtonPrimaryLarge([] {}, VKit::accent(), QStringLiteral("Charge R 245.00"));
    // The large button also accepts a widget in place of a text. This one holds a spinner with a
    // stretch on either side, which keeps it in the middle.
    auto* busyContent = new QWidget;
    auto* busyRow = new QHBoxLayout(busyContent);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto* busySpinner = new VSpinner(22, 3);
    // White, to stand out against the accent colour of the button it sits on.
    busySpinner->setColor(Qt::white);
    busyRow->addStretch(1);
    busyRow->addWidget(busySpinner);
    busyRow->addStretch(1);
    buttons->addRow({sized(large, 240), sized(new VButtonPrimaryLarge([] {}, VKit::accent(), busyContent), 120)});
    // Three looks of the icon button: disabled, tinted with the accent colour, and plain on the
    // card.
    VButtonIconOptions iconDisabled;
    iconDisabled.enabled = false;
    VButtonIconOptions iconTinted;
    iconTinted.backgroundColor = VKit::withAlpha(VKit::accent(), 0.12);
    iconTinted.iconColor = VKit::accent();
    VButtonIconOptions iconPlain;
    iconPlain.iconColor = roles.onSurface;
    VBackIconOptions menu;
    menu.iconData = VIcon::menu;
    menu.iconSize = 25;
    buttons->addRow({new VButtonIcon(
                         VIcon::edit, [] {}, iconTinted),
        new VButtonIcon(
            VIcon::trash, [] {}, iconPlain),
        new VButtonIcon(
            VIcon::trash, [] {}, iconDisabled),
        new VBackIcon([] {}), new VBackIcon([] {}, menu), new VRectangleIcon(roles.primary, VIcon::store),
        new VRectangleIcon(QColor(0x3B, 0x82, 0xF6), VIcon::user)});
    // Both menu buttons below are built from this list. Void is the one entry with a colour of its
    // own, a red.
    QList<VPopupMenuItem> menuItems {{VIcon::print, [] {}, QStringLiteral("Reprint"), 1},
        {VIcon::edit, [] {}, QStringLiteral("Edit"), 2},
        {VIcon::trash, [] {}, QStringLiteral("Void"), 3, QColor(0xE5, 0x3E, 0x3E)}};
    VPopupMenuButtonOptions hasText;
    hasText.hasText = true;
    buttons->addRow({new VPopupMenuButton(VIcon::moreVertical, QString(), menuItems),
        new VPopupMenuButton(VIcon::settings, QStringLiteral("Actions"), menuItems, hasText)});
    grid->addWidget(buttons, 1, 0);

    // Chips and switches
    auto* chips = new Section(QStringLiteral("CHIPS, SWITCHES AND MENUS"));
    // The first two chips differ in their last flag, and the third adds an icon, so each variation
    // can be compared with a plain chip.
    chips->addRow({new VChipButton([] {}, QStringLiteral("All"), std::nullopt, true),
        new VChipButton([] {}, QStringLiteral("Drinks"), std::nullopt, false),
        new VChipButton([] {}, QStringLiteral("Bakery"), VIcon::chevronDown, false)});
    chips->addRow({new VSwitch(true, [](bool) {}), caption(QStringLiteral("On")), new VSwitch(false, [](bool) {}),
        caption(QStringLiteral("Off"))});
    // The entries are stacked in a plain widget without margins or spacing, so they touch each
    // other; added to the section directly they would be 14 pixels apart.
    auto* sidebar = new QWidget;
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    sideColumn->addWidget(new VSidebarItem(QStringLiteral("Users"), QStringLiteral("People and permissions"),
        new VRectangleIcon(roles.primary, VIcon::user), true, [] {}));
    sideColumn->addWidget(new VSidebarItem(QStringLiteral("Locations"), QStringLiteral("Stores and tills"),
        new VRectangleIcon(QColor(0x3B, 0x82, 0xF6), VIcon::store), false, [] {}));
    // The last argument is passed for this entry alone, which sets it apart from the two above.
    sideColumn->addWidget(new VSidebarItem(
        QStringLiteral("Supplier orders"), QStringLiteral("2 waiting to be received"),
        new VRectangleIcon(QColor(0xF5, 0x9E, 0x0B), VIcon::bookmark), false, [] {}, true));
    chips->addWidget(sidebar);
    grid->addWidget(chips, 1, 1);

    // Text fields
    auto* fields = new Section(QStringLiteral("TEXT FIELDS"));
    VTextFieldOptions search;
    search.hintText = QStringLiteral("Search by Sale ID, Date, Total...");
    search.prefixIcon = VIcon::search;
    fields->addWidget(new VTextField(search));
    VTextFieldOptions name;
    name.hintText = QStringLiteral("Name...");
    auto* filled = new VTextField(name);
    filled->setText(QStringLiteral("Main Street Store"));
    VTextFieldOptions off;
    // A disabled field can still be filled from code, so it shows how a value and its suffix look
    // when the user cannot edit them.
    off.enabled = false;
    off.suffixText = QStringLiteral("kg");
    auto* disabledField = new VTextField(off);
    disabledField->setText(QStringLiteral("12.5"));
    // Without the trailing stretch the two fields share the full width of the card.
    fields->addRow({filled, disabledField}, false);
    VTextFieldCurrencyOptions amount;
    amount.hintText = QStringLiteral("0.00");
    auto* money = new VTextFieldCurrency(amount);
    money->setText(QStringLiteral("1250.00"));
    // This button is handed to the password field as its suffix. Its callback is empty, so
    // pressing it does not reveal the text here.
    auto* eye = new VButtonIcon(
        VIcon::eyeOff, [] {}, VButtonIconOptions::plain(VKit::grey(), 20));
    VPasswordTextFieldOptions passwordOptions;
    passwordOptions.hintText = QStringLiteral("Enter password...");
    passwordOptions.suffixButton = eye;
    auto* password = new VPasswordTextField(true, passwordOptions);
    password->setText(QStringLiteral("secret12"));
    fields->addRow({money, password}, false);
    auto* discount = new VTextFieldValueDiscount({.hintText = QStringLiteral("0.00")});
    discount->setText(QStringLiteral("10.00"));
    auto* quantity = new VTextFieldQty({.hintText = QStringLiteral("Enter Qty...")});
    // A preset amount, a discount given at construction, and a quantity left empty to show its
    // hint.
    fields->addRow({discount, new VTextFieldDiscount(QStringLiteral("0")), quantity}, false);
    grid->addWidget(fields, 1, 2);

    // Dates and stepper
    auto* dates = new Section(QStringLiteral("DATES AND QUANTITIES"));
    VDatePickerFieldOptions range;
    range.hintText = QStringLiteral("Select...");
    range.isRange = true;
    // An empty function still counts as a set callback, so the field is shown as one that has a
    // clear action.
    range.onClear = [] {};
    auto* rangeField = new VDatePickerField(range);
    // The text is put in directly, without going through a picker, so the field shows a filled
    // state from the start.
    rangeField->setText(QStringLiteral("2024-03-01 to 2024-03-07"));
    VDatePickerFieldOptions single;
    single.hintText = QStringLiteral("Select...");
    single.onClear = [] {};
    dates->addWidget(rangeField);
    dates->addWidget(new VDatePickerField(single));
    auto* dateTime = new VDateTimePickerField(QStringLiteral("Choose a Date..."));
    dateTime->setText(QStringLiteral("07/03/2024 14:05:09"));
    // The same kind of field as the one above, but passed false and left without a text.
    auto* dateTimeOff = new VDateTimePickerField(QStringLiteral("Enter..."), false);
    dates->addWidget(dateTime);
    dates->addWidget(dateTimeOff);
    // One whole and one fractional quantity, to show how the stepper writes each.
    dates->addRow({new VStepper(1, [](double) {}), new VStepper(2.5, [](double) {})});
    grid->addWidget(dates, 2, 0);

    // Dropdowns
    auto* dropdowns = new Section(QStringLiteral("SEARCHABLE DROPDOWNS"));
    // Makes a request function for a fixed list of labels. The labels are captured by value
    // because the request may run long after this function has returned. Captures live in the
    // lambda object and not in the coroutine's frame, so an await added here would need that
    // object to outlive the wait; as written, the coroutine finishes within the call.
    const auto loader = [](QStringList labels) {
        return [labels]() -> QCoro::Task<SearchableDropdownItems> { co_return demoEntries(labels); };
    };
    SearchableDropdownSettings base;
    base.hint = QStringLiteral("Select...");
    base.futureRequest = loader({QStringLiteral("Oak Barrel"), QStringLiteral("Pine Crate"),
        QStringLiteral("Birch Box"), QStringLiteral("Cedar Chest"), QStringLiteral("Maple Tray")});
    auto* baseDropdown = new SearchableDropdown(base);
    SearchableDropdownSettings chosen = base;
    auto* chosenDropdown = new SearchableDropdown(chosen);
    // The choice is set on the controller directly, without a pick from the menu, so this dropdown
    // shows a selected value while its twin beside it shows the hint.
    chosenDropdown->dropdownController()->setSelection(
        SearchableDropdownMenuItem {QStringLiteral("Cedar Chest"), "c", {}});
    dropdowns->addRow({baseDropdown, chosenDropdown}, false);
    SearchableDropdownSettings chip;
    chip.hint = QStringLiteral("Categories");
    chip.futureRequest = loader({QStringLiteral("Drinks"), QStringLiteral("Bakery"), QStringLiteral("Deli")});
    // A copy of the first chip, so both offer the same entries and differ just in the active flag
    // and the hint.
    SearchableDropdownSettings activeChip = chip;
    activeChip.isActive = true;
    activeChip.hint = QStringLiteral("Bakery");
    SearchableDropdownSettings button;
    // An empty list of labels gives a request that succeeds with no entries.
    button.futureRequest = loader({});
    dropdowns->addRow({new ChipDropdown(chip), new ChipDropdown(activeChip), new ButtonDropdown(button)});
    // The loaders for users and stores return empty lists, so these two dropdowns show their
    // labels and have no entries to offer.
    auto* users = new VDropdownUsers(
        QStringLiteral("All Cashiers"), []() -> QCoro::Task<QList<VUserItem>> { co_return QList<VUserItem> {}; },
        [](const std::optional<QString>&) {}, false);
    auto* stores = new VDropdownStores(
        QStringLiteral("All Stores"), []() -> QCoro::Task<QList<VSiteItem>> { co_return QList<VSiteItem> {}; },
        [](const std::optional<QString>&) {}, true);
    dropdowns->addRow({stores, users}, false);
    // Used by the plain dropdown here and by the users table below. The last person has no
    // surname, so both widgets also have to cope with a missing name part.
    const QList<VUserItem> people {{"u1", QStringLiteral("Ada"), QStringLiteral("Lovelace"), std::nullopt, true},
        {"u2", QStringLiteral("Ben"), QStringLiteral("Okafor"), std::nullopt, false},
        {"u3", QStringLiteral("Chloé"), std::nullopt, std::nullopt, true}};
    // first() needs a list with at least one entry, so people must not be emptied.
    dropdowns->addRow({new VDropdownPlainUsers(people.first(), people, [](const VUserItem&) {}),
                          new VDropdownPlain(QStringLiteral("Completed"),
                              {{"Completed", "Completed"}, {"Void", "Void"}}, [](const QString&) {})},
        false);
    // The second customer has no surname, number or balance, and differs from the first in type
    // and live, so the widgets also meet incomplete records. The dropdowns and the customers table
    // share these same objects through their pointers.
    const std::vector<std::shared_ptr<Community>> customers {std::make_shared<Community>(CommunityFields {.guid = "m1",
                                                                 .name = QStringLiteral("Corner Cafe"),
                                                                 .fname = QStringLiteral("Ann"),
                                                                 .sname = QStringLiteral("Lee"),
                                                                 .email = QStringLiteral("ann@cafe.test"),
                                                                 .number = QStringLiteral("021 555 0101"),
                                                                 .type = "0",
                                                                 .live = "1",
                                                                 .currentBalance = 125.5}),
        std::make_shared<Community>(CommunityFields {.guid = "m2",
            .name = QStringLiteral("Harbour Books"),
            .fname = QStringLiteral("Ben"),
            .email = QStringLiteral("ben@books.test"),
            .type = "2",
            .live = "0"})};
    // Each request copies the list of pointers and not the customers, so every widget works on the
    // same two records.
    const VCommunityLoader customerLoader
        = [customers]() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> { co_return customers; };
    dropdowns->addRow(
        {new VDropdownCustomerDetailed(customerLoader),
            new VDropdownCommunities(
                QStringLiteral("Choose a Supplier *"), customerLoader, [](const std::optional<QString>&) {}, true)},
        false);
    grid->addWidget(dropdowns, 2, 1);

    // Map
    auto* mapSection = new Section(QStringLiteral("USER LOCATION MAP"));
    auto* map = new UserLocationMap(std::make_shared<DemoPosition>(), std::make_shared<NoTiles>());
    map->setMinimumHeight(250);
    mapSection->addWidget(map);
    grid->addWidget(mapSection, 2, 2);

    // Tables
    auto* usersSection = new Section(QStringLiteral("USERS"));
    // The callback does nothing, so choosing a row has no effect in the gallery.
    auto* usersTable = new VTableUsers(people, [](const VUserItem&) {});
    usersTable->setMinimumHeight(236);
    usersSection->addWidget(usersTable);
    grid->addWidget(usersSection, 3, 0, 1, 2);
    auto* sitesSection = new Section(QStringLiteral("LOCATIONS"));
    // The last field takes the values 1, 0 and none, so the table shows how it treats each. The
    // one-letter name is the shortest a row can have.
    auto* sites = new VTableLocations({{"s1", QStringLiteral("Main Street Store"), std::nullopt, 1},
                                          {"s2", QStringLiteral("Harbour"), std::nullopt, 0},
                                          {"s3", QStringLiteral("x"), std::nullopt, std::nullopt}},
        [](const VSiteItem&) {});
    sites->setMinimumHeight(236);
    sitesSection->addWidget(sites);
    grid->addWidget(sitesSection, 3, 2);
    auto* customersSection = new Section(QStringLiteral("CUSTOMERS"));
    auto* customersTable = new VTableCustomers(customers, [](std::shared_ptr<Community>) {});
    customersTable->setMinimumHeight(236);
    customersSection->addWidget(customersTable);
    grid->addWidget(customersSection, 4, 0, 1, 2);
    grid->addWidget(framesSection(), 4, 2);
    // Equal stretch factors share the spare width evenly, so no column grows at the expense of the
    // others.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);

    // main calls this function before it resizes and shows the window. The zero timer holds the
    // toasts back until the event loop runs, when the window has its final size to place them in.
    // With the window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window] {
        VToastError::showSuccessToast(
            window, QStringLiteral("The sale was saved and sent to the backend."), QStringLiteral("Sale completed"));
        VToastError::showToast(window, QStringLiteral("Check that all required fields are filled, and try again."),
            QStringLiteral("Validation Error"));
        // Placed at the bottom right to show another alignment; the two toasts above use the
        // default one.
        VToastOptions error;
        error.type = VToastType::error;
        error.alignment = Qt::AlignBottom | Qt::AlignRight;
        VToastError::showToast(
            window, QStringLiteral("The card terminal did not answer."), QStringLiteral("Payment failed"), error);
    });
    return page;
}

} // namespace

// After the options are read, the two folder modes return their own exit codes before the gallery
// is built. Otherwise the gallery opens, and with --screenshot it saves one picture and ends by
// itself.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("tuvane-widget-gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every widget of the kit in its states."));
    parser.addHelpOption();
    QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Use the dark theme."));
    QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("Render to FILE and exit."), QStringLiteral("FILE"));
    QCommandLineOption shellBars(QStringLiteral("shell-bars"),
        QStringLiteral("Render the navigation bar, its menus and the pending uploads into FOLDER and exit."),
        QStringLiteral("FOLDER"));
    parser.addOption(dark);
    parser.addOption(screenshot);
    parser.addOption(shellBars);
    QCommandLineOption questions(QStringLiteral("questions"),
        QStringLiteral("Render the kit's question dialog and the not-opened toasts into FOLDER and exit."),
        QStringLiteral("FOLDER"));
    parser.addOption(questions);
    // Ends the process here for --help and for an unknown option, so the code below runs with
    // options that were understood.
    parser.process(app);

    // Fonts and theme come before any widget, because labels take their font and style sheet
    // colours at the moment they are built.
    VKit::registerFonts();
    VPalette::instance().setDark(parser.isSet(dark));
    app.setFont(VKit::font(14));
    // If both folder options are given, this one wins and the question pictures are not made.
    if (parser.isSet(shellBars))
        return grabShellBarShots(parser.value(shellBars));
    if (parser.isSet(questions))
        return grabQuestionShots(parser.value(questions));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tuvane widget kit"));
    window.setAutoFillBackground(true);
    // The window paints the theme's background itself. The viewport and the page are told below
    // not to fill theirs, so this colour shows between the cards.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, VPalette::roles().background);
    palette.setColor(QPalette::WindowText, VPalette::roles().onSurface);
    window.setPalette(palette);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the viewport, so the three columns widen and narrow with
    // the window.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(buildGallery(&window));
    // This has to come after setWidget, which turns the page's background filling on.
    scroll->widget()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // This is also the size of the screenshot: whatever lies below the visible part of the scroll
    // area is not in the picture.
    window.resize(1480, 1240);
    window.show();

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The timer starts counting now but can fire only once exec runs. The 400 ms leave time
        // for the layout and for the toasts from the zero timer to appear. The file name is
        // captured by value because this block ends before the timer fires, while the window lives
        // until main returns.
        QTimer::singleShot(400, &window, [&window, file] {
            const bool saved = window.grab().save(file);
            // The code given here becomes the return value of exec below, so a script sees 1 when
            // the picture could not be written.
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    // Without --screenshot this runs until the window is closed.
    return app.exec();
}
