/*
 * Edits one `Site` in a form whose texts and status stay in the widgets until Save copies them to
 * the record. `save()` checks permission and required fields, then `runSave()` stores the site
 * locally before sending it, so a failed send still leaves the changes on the till. The picture
 * takes a separate path and is stored without Save. Whether the site counts as new decides the
 * title and whether it can be discarded or deleted. `relayout()` arranges the same widgets in one
 * or two columns depending on the width.
 */
#include "screens/settings/locations/locations_editor.h"

#include "backend/detached_task.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_image_fetcher.h"
#include "components/v_map_user.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/check_sum.h"
#include "models/site.h"
#include "platform/network_access.h"
#include "platform/position_source.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/settings_picture.h"
#include <QMouseEvent>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using LocField = LocationEditorScreen::Field;

// No outside traffic where the machine is held to loopback (the tests): the map stays grey.
class NoMapTiles : public VTileLoader
{
public:
    QCoro::Task<QImage> loadTile(int, int, int) override { co_return QImage(); }
};

// Returns a reference to one function-local static, empty at first. A loader placed in it takes
// precedence over the other choices in `mapTiles()`.
std::shared_ptr<VTileLoader>& mapTilesSlot()
{
    static std::shared_ptr<VTileLoader> slot;
    return slot;
}

// Chooses in a fixed order: the loader in the slot, then the empty one for loopback, then the tile
// service. The slot's loader is shared between maps, whereas the other two are created afresh for
// each call.
std::shared_ptr<VTileLoader> mapTiles()
{
    if (auto tiles = mapTilesSlot())
        return tiles;
    // An unset or non-numeric variable reads as 0, so only the value 1 turns the outside traffic
    // off.
    if (qEnvironmentVariableIntValue("TUVANE_LOOPBACK_ONLY") == 1)
        return std::make_shared<NoMapTiles>();
    // The installation's tile service, the kit's default where none is set.
    const QString address = qEnvironmentVariable("TUVANE_MAP_TILES", VUrlTileLoader::defaultTemplate());
    return std::make_shared<VUrlTileLoader>(std::make_shared<VNetworkImageFetcher>(&networkAccessManager()), address);
}

// The map beside the address, 290 high with rounded corners.
class LocationMapFrame : public QWidget
{
public:
    // Reads the site's coordinates once, here, and keeps no reference to `site`. Later changes to
    // the record do not reach the map through this class.
    LocationMapFrame(const Site& site, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("locationMap"));
        setFixedHeight(290);
        setMinimumWidth(220);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_map = new UserLocationMap(PositionSource::forSite(siteCoordinates(site.lat, site.long_)), mapTiles(), this);
        layout->addWidget(m_map);
    }
    UserLocationMap* map() const { return m_map; }

protected:
    // The mask is in widget coordinates and does not scale with the widget, so it is rebuilt at
    // each size. A mask also clips child widgets, which is what rounds the corners of the map
    // inside.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }

private:
    UserLocationMap* m_map;
};

} // namespace

// The location's picture, fitted inside a rounded box with an "Edit" strip, or the invitation to
// add one; a spinner while one uploads. A tap asks for a picture.

namespace {

// A new site that never reached the backend leaves the store.
void discardSite(const std::shared_ptr<Site>& site)
{
    // Failures are logged and not passed on, so a caller such as `discard()` still gets to close
    // the editor. The `isInBox()` test skips a site that was never stored.
    try {
        if (site->isInBox())
            site->delete_();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error discarding site: %1").arg(QString::fromUtf8(e.what()));
    }
}

// Puts a field under its caption and makes the new block its parent, so the field is destroyed
// with the block. With an empty label the block holds the field alone.
QWidget* siteLabelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!label.isEmpty())
        layout->addWidget(SettingsStyle::label(label, 13, 500, block, 0.8));
    field->setParent(block);
    layout->addWidget(field);
    return block;
}

} // namespace

// Builds the form in dependency order: the fields and their texts first, then the blocks that
// adopt them, then the header's state source, and `relayout()` last. `m_site` is shared with the
// caller, so changes made to the record here are seen there too.
LocationEditorScreen::LocationEditorScreen(
    std::shared_ptr<Site> site, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(settingsEditorSpec(), std::move(onSideMenu), std::move(onClose), parent)
    , m_site(std::move(site))
{
    setObjectName(QStringLiteral("locationEditorScreen"));
    // A site that was never created is discarded, after the question.
    editorSpec().mustConfirmLeave = [this] { return isNewLocation() && m_site->isInBox(); };
    editorSpec().leaveTitle = QStringLiteral("Discard Location?");
    editorSpec().leaveText
        = QStringLiteral("Are you sure you want to discard this Location? This action cannot be undone.");
    // The body has no `co_await`, so `this` is used before the screen can go away. If a suspension
    // is ever added, what is needed after it must be copied into the coroutine first.
    editorSpec().discardConfirmed = [this]() -> QCoro::Task<void> {
        discardSite(m_site);
        co_return;
    };
    QVBoxLayout* outer = content();

    // The order here must match that of the `Field` enum and of `values` below, as all three are
    // used as positions in one list. For example "states" is entry 9, is filled from `values[9]`,
    // and is read back in `runSave()` as `texts[LocField::states]`.
    const std::vector<std::pair<QString, QString>> specs {{QStringLiteral("name"), QStringLiteral("Enter...")},
        {QStringLiteral("phone"), QStringLiteral("Enter...")}, {QStringLiteral("email"), QStringLiteral("Enter...")},
        {QStringLiteral("taxNumber"), QStringLiteral("Enter...")},
        {QStringLiteral("registration"), QStringLiteral("Enter...")},
        {QStringLiteral("street1"), QStringLiteral("Street")}, {QStringLiteral("street2"), QStringLiteral("Street")},
        {QStringLiteral("street3"), QStringLiteral("Street")}, {QStringLiteral("city"), QStringLiteral("City")},
        {QStringLiteral("states"), QStringLiteral("Province / State")}, {QStringLiteral("zip"), QStringLiteral("ZIP")},
        {QStringLiteral("country"), QStringLiteral("Country")}};
    for (const auto& [id, hint] : specs) {
        // Created without a parent; each field is adopted further down by the block that shows it.
        // A field added to the list must also be placed in a block, or nothing would own it.
        auto* field = new VTextField({.hintText = hint});
        field->setObjectName(id + QStringLiteral("Field"));
        field->setFixedHeight(40);
        m_fields.push_back(field);
    }
    const Site& s = *m_site;
    // The loop below runs over `m_fields`, so this array needs at least as many entries, at
    // present twelve each. One spec more without its value would read past the end.
    const std::optional<QString> values[] = {s.name, s.phoneNumber, s.email, s.taxNumber, s.registrationNumber,
        s.address1, s.address2, s.address3, s.city, s.states, s.zip, s.countryCode};
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(values[i].value_or(QString()));
    // Connected only after the texts are set, so that filling the form does not refresh the header
    // before its state source exists.
    connect(field(LocField::name), &QLineEdit::textChanged, this, [this] { refreshHeader(); });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new SettingsPanel;
    auto* body = new QVBoxLayout(panel);
    body->setContentsMargins(24, 22, 24, 24);
    body->setSpacing(14);

    body->addWidget(SettingsStyle::label(QStringLiteral("General"), 17, 700, panel));
    auto* generalRow = new QWidget(panel);
    m_top = new QGridLayout(generalRow);
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setHorizontalSpacing(20);
    m_picture = new QWidget(generalRow);
    auto* pictureLayout = new QVBoxLayout(m_picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_pictureBox = new PictureCard(
        QSize(250, 125), QStringLiteral("Click to browse and upload"), {}, [this] { pickImage(); }, m_picture);
    m_pictureBox->setObjectName(QStringLiteral("sitePicture"));
    m_pictureBox->setAddress(m_site->imagePath);
    pictureLayout->addWidget(m_pictureBox);
    pictureLayout->addWidget(
        SettingsStyle::label(QStringLiteral("Recommended size: 500 x 250"), 12, 400, m_picture, 0.55));
    m_generalFields = new QWidget(generalRow);
    auto* generalLayout = new QVBoxLayout(m_generalFields);
    generalLayout->setContentsMargins(0, 0, 0, 0);
    generalLayout->addWidget(siteLabelled(QStringLiteral("Location Name *"), field(LocField::name), m_generalFields));
    auto* statusRow = new QHBoxLayout;
    m_statusLabel = SettingsStyle::label(statusLabel(), 14, 500, m_generalFields);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusRow->addWidget(m_statusLabel);
    // The callback is empty because `runSave()` reads the switch when it needs it. A site without
    // a `live` value starts switched off.
    m_switch = new VSwitch(
        m_site->live.value_or(0) == 1, [](bool) {}, m_generalFields);
    m_switch->setObjectName(QStringLiteral("statusSwitch"));
    statusRow->addWidget(m_switch);
    statusRow->addStretch();
    generalLayout->addLayout(statusRow);
    generalLayout->addStretch();
    body->addWidget(generalRow);

    body->addWidget(SettingsStyle::divider(panel));
    body->addWidget(SettingsStyle::label(QStringLiteral("Location Details"), 17, 700, panel));
    auto* details = new QWidget(panel);
    m_details = new QGridLayout(details);
    m_details->setContentsMargins(0, 0, 0, 0);
    m_details->setHorizontalSpacing(14);
    m_details->setVerticalSpacing(12);
    // The order is the display order, since `relayout()` derives each block's cell from its index.
    m_detailBlocks = {siteLabelled(QStringLiteral("Phone Number *"), field(LocField::phone), details),
        siteLabelled(QStringLiteral("Email Address *"), field(LocField::email), details),
        siteLabelled(QStringLiteral("Tax Number *"), field(LocField::taxNumber), details),
        siteLabelled(QStringLiteral("Registration Number *"), field(LocField::registration), details)};
    body->addWidget(details);

    body->addWidget(SettingsStyle::divider(panel));
    body->addWidget(SettingsStyle::label(QStringLiteral("Address"), 17, 700, panel));
    auto* addressRow = new QWidget(panel);
    m_address = new QGridLayout(addressRow);
    m_address->setContentsMargins(0, 0, 0, 0);
    m_address->setHorizontalSpacing(20);
    m_addressFields = new QWidget(addressRow);
    auto* addressLayout = new QVBoxLayout(m_addressFields);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->setSpacing(10);
    addressLayout->addWidget(SettingsStyle::label(QStringLiteral("Physical Address"), 13, 500, m_addressFields, 0.8));
    // These fields get no caption of their own, only their hints, so they are adopted directly
    // instead of going through `siteLabelled()`. The loop order is the order from top to bottom.
    for (LocField street : {LocField::street1, LocField::street2, LocField::street3, LocField::city}) {
        field(street)->setParent(m_addressFields);
        addressLayout->addWidget(field(street));
    }
    auto* stateRow = new QHBoxLayout;
    field(LocField::states)->setParent(m_addressFields);
    field(LocField::zip)->setParent(m_addressFields);
    field(LocField::zip)->setFixedWidth(100);
    // The stretch of 1 gives the province or state field whatever width the fixed 100 of the ZIP
    // field leaves over.
    stateRow->addWidget(field(LocField::states), 1);
    stateRow->addWidget(field(LocField::zip));
    addressLayout->addLayout(stateRow);
    field(LocField::country)->setParent(m_addressFields);
    addressLayout->addWidget(field(LocField::country));
    m_map = new LocationMapFrame(*m_site, addressRow);
    body->addWidget(addressRow);
    body->addStretch();
    scroll->setWidget(panel);
    panel->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // The header's state is computed when asked for, not stored, so it follows changes of the site
    // and of the signed-in site at the next refresh. Deletion is offered neither for a new
    // location, which is discarded instead, nor for the one the till is signed in to.
    setStateSource([this] {
        const bool canDelete = !isNewLocation() && !isSignedInSite();
        return VEditorHeader::State {.title = titleText(),
            .isNew = isNewLocation(),
            .deleteOffered = canDelete,
            .compactDeleteOffered = canDelete};
    });
    // Comes last because it places the widgets built above and ends in `refreshHeader()`, which
    // relies on the state source.
    relayout();
}

LocationEditorScreen::~LocationEditorScreen() = default;

// Goes by `createdAt` alone. Being in the local store does not end a location's newness, which is
// why the question on leaving tests both conditions.
bool LocationEditorScreen::isNewLocation() const
{
    return !m_site->createdAt.isValid();
}

// The empty check matters: without it, a missing guid on both sides would compare equal, and an
// unsent site would pass for the signed-in one.
bool LocationEditorScreen::isSignedInSite() const
{
    const QString signedIn = currentSiteOrEmpty()->guid.value_or(QString());
    return !signedIn.isEmpty() && signedIn == m_site->guid.value_or(QString());
}

// A site named "Harbour" gives "Edit Harbour"; one with no name or an empty one gives "Edit
// Location".
QString LocationEditorScreen::titleText() const
{
    if (isNewLocation())
        return QStringLiteral("New Location");
    const QString name = m_site->name.value_or(QString());
    return QStringLiteral("Edit %1").arg(name.isEmpty() ? QStringLiteral("Location") : name);
}

// Reads the stored value, not the switch, and treats a missing value as inactive.
QString LocationEditorScreen::statusLabel() const
{
    return m_site->live.value_or(0) == 1 ? QStringLiteral("Active") : QStringLiteral("Inactive");
}

// Empties the three grids and places the existing widgets again, so it can run at each resize
// without losing typed text or focus targets. It needs all blocks, the picture and the map to have
// been built.
void LocationEditorScreen::relayout()
{
    const bool sideBySide = width() >= SettingsScreens::sideBySideFrom;
    for (QGridLayout* grid : {m_top, m_address}) {
        // `takeAt()` hands over the layout item, which the caller must delete. The widget it
        // refers to is not deleted with it and keeps its parent.
        while (grid->count())
            delete grid->takeAt(0);
    }
    m_top->addWidget(m_picture, 0, 0, Qt::AlignTop);
    m_top->addWidget(m_generalFields, sideBySide ? 0 : 1, sideBySide ? 1 : 0);
    // Column stretch stays set when a grid is emptied, so it is written in both cases. Side by
    // side the fields take the spare width and the picture column gets none; stacked, column 1 is
    // unused.
    m_top->setColumnStretch(1, sideBySide ? 1 : 0);
    m_address->addWidget(m_addressFields, 0, 0);
    m_address->addWidget(m_map, sideBySide ? 0 : 1, sideBySide ? 1 : 0);
    // Side by side the address and the map share the width 1 to 1. Stacked, the factors are 1 and
    // 0, so column 0 gets everything.
    for (int c = 0; c < 2; ++c)
        m_address->setColumnStretch(c, sideBySide ? 1 : (c == 0 ? 1 : 0));
    while (m_details->count())
        delete m_details->takeAt(0);
    for (size_t i = 0; i < m_detailBlocks.size(); ++i) {
        // In two columns index 2 lands in row 1, column 0 and index 3 in row 1, column 1. In one
        // column the index is simply the row.
        if (sideBySide)
            m_details->addWidget(m_detailBlocks[i], int(i / 2), int(i % 2));
        else
            m_details->addWidget(m_detailBlocks[i], int(i), 0);
    }
    refreshHeader();
}

void LocationEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void LocationEditorScreen::save()
{
    if (isBusy())
        return;
    // Asked again here: the editor stays open through a lost connection and a changed grant.
    if (!checkPermission({}, QStringLiteral("Allow Locations"))) {
        showError(QStringLiteral("Not Allowed"), QStringLiteral("You no longer have permission to manage locations."));
        return;
    }
    // Stops at the first empty field with one general message. Nothing has been written to the
    // site at this point, so the user can correct the form and press Save again.
    for (LocField required : {LocField::name, LocField::street1, LocField::street2, LocField::city, LocField::states,
             LocField::zip, LocField::country}) {
        if (field(required)->text().isEmpty()) {
            showError(QStringLiteral("Validation Error"),
                QStringLiteral("Check that all required fields are filled, and try again."));
            return;
        }
    }
    startSave([this] { return runSave(); }, QStringLiteral("Save location"));
}

// Stores, updates, then sends. Each `co_await` may outlast the editor, so `self` is checked after
// both, and a closed editor ends the run as `abandoned`.
QCoro::Task<VEditorScreen::SaveOutcome> LocationEditorScreen::runSave()
{
    QPointer<LocationEditorScreen> self(this);
    SiteBloc& sites = service<SiteBloc>();
    // A new site is added to the store only now, at its first save. A failure to add it is logged
    // and the save carries on; on a repeated Save a site already stored is not added again.
    if (!m_site->isInBox()) {
        try {
            sites.siteBox()->add(m_site);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Error creating site: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    // The texts and the switch are read before the first suspension, so the save carries the form
    // as it was when Save was pressed, whatever is typed meanwhile.
    QStringList texts;
    for (VTextField* edit : m_fields)
        texts.append(edit->text());
    const qint64 live = m_switch->value() ? 1 : 0;
    co_await sites.updateSite(m_site, texts[LocField::name], texts[LocField::phone], texts[LocField::email],
        texts[LocField::taxNumber], texts[LocField::registration], live, texts[LocField::street1],
        texts[LocField::street2], texts[LocField::street3], texts[LocField::city], texts[LocField::states],
        texts[LocField::zip], texts[LocField::country]);
    // If the editor has gone by now the local update has finished, but this run does not send it.
    if (!self)
        co_return SaveOutcome::abandoned;
    const bool sent = co_await sites.sendChangedSite(m_site);
    if (!self)
        co_return SaveOutcome::abandoned;
    if (!sent) {
        // The outcome is `kept`, not `saved`, so the status text is brought in line with the
        // record here while the form is still in use.
        m_statusLabel->setText(statusLabel());
        showNotSaved(QStringLiteral("Not Saved to the Server"),
            QStringLiteral("The location is kept on this till but the server did not take it. Check the connection "
                           "and press Save again."));
        co_return SaveOutcome::kept;
    }
    co_return SaveOutcome::saved;
}

// Only for a new location, and it puts no question itself. The record leaves the store before the
// editor closes.
void LocationEditorScreen::discard()
{
    if (!isNewLocation() || isBusy())
        return;
    discardSite(m_site);
    close();
}

// Checks the same conditions as `deleteSite()`, so that no question is put for a site that could
// not be deleted. For a site named "Harbour" it reads: Delete "Harbour"?
void LocationEditorScreen::confirmDelete()
{
    if (isNewLocation() || isSignedInSite())
        return;
    const QString name = m_site->name.value_or(QString());
    confirm(name.isEmpty() ? QStringLiteral("Delete site?") : QStringLiteral("Delete \"%1\"?").arg(name),
        QStringLiteral("Are you sure you want to delete this site? This action cannot be undone."),
        [this] { deleteSite(); });
}

void LocationEditorScreen::deleteSite()
{
    // Checked again because time passes while the question is open: a save may have started or the
    // signed-in site may have changed.
    if (isNewLocation() || isSignedInSite() || isBusy())
        return;
    // The lambda holds the site itself instead of `this`, so the deletion does not depend on the
    // editor for its subject.
    startDelete([subject = m_site]() { return service<SiteBloc>().deleteSite(subject); },
        QStringLiteral("The location is deleted on this till; the server hears of it with the next upload."),
        QStringLiteral("Delete location"));
}

void LocationEditorScreen::pickImage()
{
    // A tap during an upload is ignored, so a second picture cannot overtake the first.
    if (m_pictureBox->isUploading())
        return;
    runDetached(runPickImage(), QStringLiteral("Location picture"));
}

// Gives `pickEditorPicture()` two separate ways to report back: `view` changes the picture box,
// while `keep` writes the address to the site. `keep` holds the shared site and not the screen, so
// storing does not need the form.
QCoro::Task<void> LocationEditorScreen::runPickImage()
{
    EditorPictureView view {.setUploading = [box = m_pictureBox](bool uploading) { box->setUploading(uploading); },
        .setAddress = [box = m_pictureBox](const std::optional<QString>& address) { box->setAddress(address); }};
    // Stored at once: the picture is the backend's whatever becomes of the form.
    std::function<QCoro::Task<void>(QString)> keep = [site = m_site](QString address) {
        return service<SiteBloc>().updateSiteLogoImage(std::move(address), site);
    };
    // Named first: a temporary inside a co_await's arguments is destroyed twice by this compiler.
    QString guid = m_site->guid.value_or(QString());
    QString cguid = m_site->cguid.value_or(QString());
    QString type = QStringLiteral("Site");
    // The named values are moved in because they are not used again here. Either id is passed as
    // an empty string when the site has none.
    co_await pickEditorPicture(
        this, m_imagePicker, std::move(guid), std::move(cguid), std::move(type), std::move(view), std::move(keep));
}
