/*
 * Puts a small card editor for a category, a brand or a product tag in a slide-up modal, on one
 * shared base. A concrete editor's constructor creates or takes its record, calls build() for the
 * common fields and then setInitialName(), which needs those fields. Edits flow through
 * handleInputChange() into the record, so the record is current before a save begins. save()
 * checks the required fields and starts runSave(), which awaits the editor's own upsert() and
 * turns its result, or its exception, into a toast and a save outcome.
 */
#include "screens/onboarding/quick_catalogue_editors.h"

#include "backend/detached_task.h"
#include "blocs/brand_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/category_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/service_registry.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_style.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/brand.h"
#include "models/product_tag.h"
#include "models/v_category.h"
#include "screens/inventory/categories_screens.h"
#include "screens/onboarding/quick_screen_constants.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace CF = CatalogueForm;

namespace {

void logQuickEditorLine(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

// Evaluated for the base class's constructor, before m_form exists, so it holds only what the
// three forms share. The title and button label are supplied later by build() and actions().
VEditorSpec QuickCatalogueEditor::specFor()
{
    VEditorSpec spec;
    spec.margins = QMargins(30, 26, 30, 30);
    spec.spacing = 20;
    spec.validationTitle = QuickScreens::validationTitle();
    spec.validationText = QuickScreens::validationText();
    spec.look = VEditorHeader::formLook();
    VScreenHeader::Look& look = spec.look;
    look.spacing = 10;
    look.actionSpacing = 10;
    look.menuIcon = false;
    look.titleName = QStringLiteral("quickEditorTitle");
    // The ring stands where the buttons were, in their width.
    look.keepWideWidth = true;
    look.compactBelow = 0;
    return spec;
}

QuickCatalogueEditor::QuickCatalogueEditor(Form form, QWidget* parent)
    : VEditorScreen(
        specFor(), {}, [this] { SlideUpModal::closeContaining(this); }, parent)
    , m_form(std::move(form))
{ }

QuickCatalogueEditor::~QuickCatalogueEditor()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

QList<VHeaderAction> QuickCatalogueEditor::actions() const
{
    // The handlers call leave() and save(), which change the editor, hence the cast in a const
    // method. They hold it weakly so that one run after the editor is gone does nothing.
    QPointer<QuickCatalogueEditor> self(const_cast<QuickCatalogueEditor*>(this));
    // Wide only: the header never turns compact.
    VHeaderAction cancel = VEditorHeader::cancelAction([self] {
        if (self)
            self->leave();
    });
    cancel.compact = false;
    VHeaderAction primary;
    primary.label = m_form.primaryLabel;
    primary.iconOnButton = false;
    primary.compact = false;
    primary.run = [self] {
        if (self)
            self->save();
    };
    primary.name = QStringLiteral("saveButton");
    return {cancel, primary};
}

// Called once from the concrete editor's constructor, not from the base's, because the second
// field is made there. The status text must be set before this call if the switch is to start from
// it. Without `extra` the name field has the row to itself.
void QuickCatalogueEditor::build(QWidget* extra)
{
    header()->setActionSource([this](bool) { return actions(); });
    setStateSource([this] { return VEditorHeader::State {.title = m_form.title}; });

    CF::Card* general = CF::section(QStringLiteral("General"), this);
    // The cast is unchecked: it relies on section() giving its card a vertical box layout.
    auto* generalLayout = static_cast<QVBoxLayout*>(general->layout());
    // A plain box layout rather than a fixed row, so that layoutChanged() can turn it into a
    // column in a narrow window.
    m_fields = new QBoxLayout(QBoxLayout::LeftToRight);
    m_fields->setSpacing(12);
    m_name = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setMinimumHeight(40);
    m_fields->addWidget(CF::labelled(QStringLiteral("Name *"), m_name, general), 1);
    if (extra)
        m_fields->addWidget(CF::labelled(QStringLiteral("Colour *"), extra, general), 1);
    generalLayout->addLayout(m_fields);
    m_status = new CF::StatusRow(
        m_statusText == QLatin1String("1"), [this](bool on) { toggleSwitch(on); }, general);
    m_status->setObjectName(QStringLiteral("statusRow"));
    generalLayout->addWidget(m_status);
    content()->addWidget(general);
    connect(m_name, &QLineEdit::textChanged, this, [this] { handleInputChange(); });
}

QString QuickCatalogueEditor::title() const
{
    return m_form.title;
}

QLineEdit* QuickCatalogueEditor::nameField() const
{
    return m_name;
}

QString QuickCatalogueEditor::nameText() const
{
    return m_name->text();
}

void QuickCatalogueEditor::setInitialName(const QString& name)
{
    m_name->setText(name);
    // setText reports nothing when the text is unchanged: the record gets the fields all the same.
    handleInputChange();
}

// Works on both sides of build(): earlier there is no switch and the text is only kept for build()
// to read; later the switch is moved as well. Only "1" counts as on.
void QuickCatalogueEditor::setStatusText(const QString& text)
{
    m_statusText = text;
    if (m_status)
        m_status->setActive(text == QLatin1String("1"));
}

void QuickCatalogueEditor::toggleSwitch(bool on)
{
    m_statusText = on ? QStringLiteral("1") : QStringLiteral("0");
    // The switch is moved only when it shows the other value, so a call that comes from a switch
    // already showing it does not set it again.
    if (m_status->toggle()->value() != on)
        m_status->setActive(on);
    handleInputChange();
}

bool QuickCatalogueEditor::requiredFilled() const
{
    return !m_name->text().isEmpty();
}

// A second press during a running save is ignored. requiredFilled() is asked through the concrete
// editor, so a category without a colour stops here and upsert() is not reached.
void QuickCatalogueEditor::save()
{
    if (isBusy())
        return;
    if (!requiredFilled()) {
        showValidationError();
        return;
    }
    startSave([this] { return runSave(); }, QStringLiteral("Quick %1 save").arg(m_form.kind));
}

QCoro::Task<VEditorScreen::SaveOutcome> QuickCatalogueEditor::runSave()
{
    // upsert() may outlast the editor. After the wait this pointer is tested before anything of
    // the editor is touched, and the window is remembered separately for the last toast.
    QPointer<QuickCatalogueEditor> self(this);
    QPointer<QWidget> toastWindow(window());
    bool taken = false;
    QString error;
    try {
        taken = co_await upsert();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        // The text also serves as the failure flag below, so an exception that carries no message
        // still needs a non-empty one.
        error = QStringLiteral("unknown error");
    }
    if (!self)
        co_return SaveOutcome::abandoned;
    if (!error.isEmpty()) {
        logQuickEditorLine(QStringLiteral("Error saving %1: %2").arg(m_form.kind, error));
        VToastError::showToast(
            this, QStringLiteral("Please try again."), m_form.failureTitle, {.type = VToastType::error});
        co_return SaveOutcome::kept;
    }
    // Not taken means that upsert() finished without an exception but the record is not marked as
    // synced. A form with staysOpenUntilTaken treats that as a failure and keeps the editor; the
    // others go on to the notice that the record is saved here and report it as saved.
    if (!taken && m_form.staysOpenUntilTaken) {
        logQuickEditorLine(QStringLiteral("Error saving %1: the backend did not take it").arg(m_form.kind));
        VToastError::showToast(
            this, QStringLiteral("Please try again."), m_form.failureTitle, {.type = VToastType::error});
        co_return SaveOutcome::kept;
    }
    if (!taken && toastWindow)
        VToastError::showToast(toastWindow, QuickScreens::savedHereText(m_form.kind), QuickScreens::savedHereTitle());
    co_return SaveOutcome::saved;
}

void QuickCatalogueEditor::layoutChanged(bool narrow)
{
    m_fields->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// With no surrounding widget the available width is taken as catalogueCardWidth + 30, which gives
// exactly catalogueCardWidth on either branch. In a narrow space of 400 the card gets at most 370,
// and in one of 250 the 220 left over is raised to 240. From narrowBelow upwards the full card
// width is used without comparing it to the space, so a form's narrowBelow has to leave room for
// it.
QSize QuickCatalogueEditor::sizeHint() const
{
    const QWidget* space = parentWidget() ? parentWidget() : window();
    const int available = space && space != this ? space->width() : QuickScreens::catalogueCardWidth + 30;
    const int width = available < m_form.narrowBelow ? std::min(available - 30, QuickScreens::catalogueCardWidth)
                                                     : QuickScreens::catalogueCardWidth;
    // Wrapped text makes the height depend on the width, so the layout is asked for its height at
    // the chosen width when it can answer that.
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                                 : QWidget::sizeHint().height();
    return {std::max(240, width), height};
}

// Keeps the editor tied to the window it currently stands in. The event filter moves along when
// the window changes, so that a former window no longer triggers a relayout, and the fields are
// rearranged only when the narrow state flips. An editor without a parent is its own window: it is
// not watched and counts as wide.
void QuickCatalogueEditor::fitWindow()
{
    QWidget* top = window();
    if (top && top != this && top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    const bool narrow = top && top != this && top->width() < m_form.narrowBelow;
    if (narrow != m_narrow || !layout()) {
        m_narrow = narrow;
        // The fields do not exist until build() has run.
        if (m_fields)
            layoutChanged(narrow);
        updateGeometry();
    }
}

bool QuickCatalogueEditor::event(QEvent* event)
{
    // Being put into the modal gives the editor a different window, so the watch and the narrow
    // state are worked out again on reparenting as well as on showing.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        fitWindow();
    return QWidget::event(event);
}

bool QuickCatalogueEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Before the modal resizes itself to the window, so that its new size reads the new layout.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitWindow();
    return QWidget::eventFilter(watched, event);
}

void QuickCatalogueEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 22, roles.surface, roles.tertiary);
}

// The colour field is created before build(), which places it beside the name. setInitialName()
// comes last because it copies all the fields into the category. The colour field starts empty, so
// even with a name passed in, saving is refused until a colour is picked or typed.
CategoryEditorOnboardingScreen::CategoryEditorOnboardingScreen(const QString& initialName, QWidget* parent)
    : QuickCatalogueEditor({.title = QStringLiteral("Add Category"),
                               .primaryLabel = QStringLiteral("Add"),
                               .narrowBelow = QuickScreens::categoryNarrowBelow,
                               .kind = QStringLiteral("category"),
                               .failureTitle = QStringLiteral("Failed to save category")},
        parent)
    , m_category(std::make_shared<VCategory>())
{
    setObjectName(QStringLiteral("categoryEditorOnboardingScreen"));
    auto* colour = new QWidget;
    auto* row = new QHBoxLayout(colour);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_swatch = categorySwatch([this] { return m_swatchColor; }, [this] { openColorPicker(); }, colour);
    row->addWidget(m_swatch);
    m_color = new VTextField({.hintText = QStringLiteral("Enter..."), .suffixText = QStringLiteral("#")}, colour);
    m_color->setObjectName(QStringLiteral("colorField"));
    m_color->setMinimumHeight(40);
    row->addWidget(m_color, 1);
    build(colour);
    connect(m_color, &QLineEdit::textChanged, this, [this] { handleInputChange(); });
    setInitialName(initialName);
}

QLineEdit* CategoryEditorOnboardingScreen::colorField() const
{
    return m_color;
}

void CategoryEditorOnboardingScreen::handleInputChange()
{
    m_category->name = nameText();
    m_category->live = statusText();
    m_category->color = m_color ? m_color->text() : QString();
}

bool CategoryEditorOnboardingScreen::requiredFilled() const
{
    return QuickCatalogueEditor::requiredFilled() && !m_color->text().isEmpty();
}

void CategoryEditorOnboardingScreen::openColorPicker()
{
    // The dialog's answer may come after the editor has closed; the choice is then dropped.
    QPointer<CategoryEditorOnboardingScreen> self(this);
    openCategoryColorDialog(this, m_swatchColor, [self](QColor chosen) {
        if (self)
            self->selectColor(chosen);
    });
}

void CategoryEditorOnboardingScreen::selectColor(const QColor& color)
{
    // The swatch reads this member through the callback it got in the constructor, so a repaint is
    // enough to show the new colour. The text set afterwards reaches the category through
    // textChanged.
    m_swatchColor = color;
    m_swatch->update();
    m_color->setText(categoryColorText(color));
}

QCoro::Task<bool> CategoryEditorOnboardingScreen::upsert()
{
    // The coroutine holds its own share of the record, so the category survives even if the editor
    // is destroyed during a wait. Nothing after the first wait uses a member of the editor.
    auto category = m_category;
    const QString cguid = signedInCompanyGuid();
    category->guid = newGuid();
    category->cguid = cguid;
    category->updatedAt = QDateTime::currentDateTime();
    CategoryBloc& categories = service<CategoryBloc>();
    // Local storage comes first: if it throws, the insert below is not attempted and runSave()
    // reports the failure. If the insert returns with the category still unsynced, the result is
    // false although the local copy exists.
    co_await categories.createCategory(category);
    logQuickEditorLine(QStringLiteral("Category stored locally"));
    co_await categories.insertCategoryConveyan(category);
    logQuickEditorLine(QStringLiteral("Category created in DB"));
    co_return category->isSynced;
}

// A brand with a non-empty guid is an existing one and gets the "Update" wording; a null brand or
// one without a guid gets "Add". The base is initialised before m_brand, so these tests read
// `brand` before it is moved from.
BrandEditorOnboardingScreen::BrandEditorOnboardingScreen(
    std::shared_ptr<Brand> brand, const QString& initialName, QWidget* parent)
    : QuickCatalogueEditor(
        {.title = brand && brand->guid && !brand->guid->isEmpty() ? QStringLiteral("Update Brand")
                                                                  : QStringLiteral("Add Brand"),
            .primaryLabel
            = brand && brand->guid && !brand->guid->isEmpty() ? QStringLiteral("Update") : QStringLiteral("Add"),
            .narrowBelow = QuickScreens::narrowBelow,
            .kind = QStringLiteral("brand"),
            .failureTitle = QStringLiteral("Failed to save brand")},
        parent)
    , m_brand(brand ? std::move(brand) : std::make_shared<Brand>())
{
    setObjectName(QStringLiteral("brandEditorOnboardingScreen"));
    const QString stored = m_brand->name.value_or(QString());
    // A brand with no stored status starts as active. This precedes build(), which creates the
    // switch from the text.
    setStatusText(m_brand->live.value_or(QStringLiteral("1")));
    build(nullptr);
    nameField()->setText(stored);
    // The typed text wins over the stored name, but an empty one does not blank a named brand.
    setInitialName(initialName.isEmpty() ? stored : initialName);
}

void BrandEditorOnboardingScreen::handleInputChange()
{
    m_brand->name = nameText();
    m_brand->live = statusText();
}

QCoro::Task<bool> BrandEditorOnboardingScreen::upsert()
{
    auto brand = m_brand;
    // Decided before the guid is filled in, because the choice between insert and update further
    // down still depends on it and the guid alone would by then say "existing".
    const bool isNew = !brand->guid || brand->guid->isEmpty();
    if (isNew) {
        const QString cguid = signedInCompanyGuid();
        brand->guid = newGuid();
        brand->cguid = cguid;
        brand->createdAt = {};
        brand->updatedAt = QDateTime::currentDateTime();
    }
    BrandBloc& brands = service<BrandBloc>();
    // New and existing brands take the same local write; only the call to the backend differs.
    co_await brands.updateBrand(brand);
    if (isNew) {
        co_await brands.insertBrandConveyan(brand);
        logQuickEditorLine(QStringLiteral("Brand created in DB"));
    } else {
        co_await brands.updateBrandConveyan(brand);
        logQuickEditorLine(QStringLiteral("Brand updated in DB"));
    }
    co_return brand->isSynced;
}

// The one form here that sets staysOpenUntilTaken: a tag the backend did not take leaves the
// editor open on the same record, and pressing "Add" again repeats upsert() with it.
ProductTagEditorScreen::ProductTagEditorScreen(const QString& initialName, QWidget* parent)
    : QuickCatalogueEditor({.title = QStringLiteral("Add Product Tag"),
                               .primaryLabel = QStringLiteral("Add"),
                               .narrowBelow = QuickScreens::narrowBelow,
                               .kind = QStringLiteral("productTag tag"),
                               .failureTitle = QStringLiteral("Failed to save productTag tag"),
                               .staysOpenUntilTaken = true},
        parent)
    , m_tag(std::make_shared<ProductTag>())
{
    setObjectName(QStringLiteral("productTagEditorScreen"));
    build(nullptr);
    setInitialName(initialName);
}

void ProductTagEditorScreen::handleInputChange()
{
    m_tag->name = nameText();
    m_tag->live = statusText();
    // An edit makes the tag unsent again. upsert() returns isSynced, so a mark left from before
    // the edit would otherwise pass for the result of the new save.
    m_tag->isUploaded = false;
    m_tag->isSynced = false;
}

QCoro::Task<bool> ProductTagEditorScreen::upsert()
{
    auto tag = m_tag;
    ProductTagBloc& tags = service<ProductTagBloc>();
    // A retry after a failed write sends the same tag again: its identity is given once and it is
    // stored once.
    if (!tag->guid || tag->guid->isEmpty()) {
        const QString cguid = signedInCompanyGuid();
        tag->guid = newGuid();
        tag->cguid = cguid;
    }
    // Tells a first save from a retry. At first the tag belongs to no box or another one and is
    // created; if the backend then does not take it, the next press finds it in the box and only
    // saves the changed fields.
    if (tag->box() == tags.productTagBox()) {
        tag->save();
    } else {
        co_await tags.createProductTag(tag);
        // Creation can return without having stored the tag, so its box is checked. The exception
        // ends up in runSave() as a failed save, and the backend is not sent a tag that is missing
        // locally.
        if (tag->box() != tags.productTagBox())
            throw std::runtime_error("the tag could not be stored");
    }
    logQuickEditorLine(QStringLiteral("ProductTag stored locally"));
    co_await tags.insertProductTagConveyan(tag);
    logQuickEditorLine(QStringLiteral("ProductTag created in DB"));
    co_return tag->isSynced;
}

namespace QuickCatalogueEditors {

CategoryEditorOnboardingScreen* showAddCategoryModal(QWidget* over, const QString& text)
{
    auto* editor = new CategoryEditorOnboardingScreen(text);
    SlideUpModal::open(over, editor);
    return editor;
}

// Unlike the other two, this waits for a brand record before there is a panel, so nothing can be
// returned to the caller. The text is taken by value because a reference could dangle across the
// wait, and the host is tested again afterwards. When making the brand throws, no panel opens; a
// null brand still opens one, as the editor then creates its own empty record.
QCoro::Task<void> showAddBrandModal(QWidget* over, QString text)
{
    QPointer<QWidget> host(over);
    std::shared_ptr<Brand> brand;
    try {
        brand = co_await service<BrandBloc>().createAndRetrieveBrand();
    } catch (...) {
        co_return;
    }
    if (host)
        SlideUpModal::open(host, new BrandEditorOnboardingScreen(brand, text));
}

ProductTagEditorScreen* showAddProductTagModal(QWidget* over, const QString& text)
{
    auto* editor = new ProductTagEditorScreen(text);
    SlideUpModal::open(over, editor);
    return editor;
}

} // namespace QuickCatalogueEditors
