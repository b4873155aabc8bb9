/*
 * Shows the form for one product and carries its edits, background refresh, picture upload, save
 * and delete. Name, SKU and description are written to the shared product object and stored as
 * they are typed, and the pickers send their choices through ProductBloc, so save() checks and
 * uploads a product that is already up to date instead of collecting fields. The type tabs swap
 * the lower form to suit the product's type. The first showing starts the downloads. Coroutines
 * hold their own reference to the product, and those that use the screen after a wait first check
 * that it still exists.
 */
#include "screens/products/product_editor.h"
#include "blocs/owner_guard.h"

#include "blocs/open_editors.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/brand_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/category_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_icons.h"
#include "components/v_number_check.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_sku.h"
#include "components/v_toast_error.h"
#include "flows/products/product_saver.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/v_category.h"
#include "screens/onboarding/quick_catalogue_editors.h"
#include "screens/onboarding/quick_screen_constants.h"
#include "screens/products/attribute_selector.h"
#include "screens/products/composite_editor.h"
#include "screens/products/product_editor_constants.h"
#include "screens/products/product_form_kit.h"
#include "screens/products/standard_editor.h"
#include "screens/settings/settings_picture.h"
#include "store/box.h"
#include "sync/retrieval_utility.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <qcoro/qcorotimer.h>

namespace PFK = ProductFormKit;
namespace PRS = ProductScreens;

namespace {

const QString kAllowAdd = QStringLiteral("Allow Add Products");
const QString kAllowEdit = QStringLiteral("Allow Edit or Delete Products");

// One entry of the type tabs; type is the number written to the product when the tab is chosen.
struct TabInfo
{
    const char* title;
    const char* subtitle;
    qint64 type;
};

// The order fixes the tab indexes: 0, 1 and 2 stand for types 1, 3 and 2. indexForType() repeats
// this mapping by hand, so the two have to change together.
const TabInfo kTabs[] {
    {"Standard", "Single item that has its own SKU and inventory", 1},
    {"Product with Variants", "Multiple variants of a product, each with its own SKU and inventory", 3},
    {"Composite Product",
        "Single item that is made up of 2 or more products, with its own SKU but the inventory levels of the products "
        "within it",
        2},
};

// Reverse lookup of kTabs: type 3 gives index 1 and type 2 gives index 2. Type 1, an unknown type
// and a missing one all give 0; the product itself is not changed.
int indexForType(const std::optional<qint64>& type)
{
    return type == 3 ? 1 : type == 2 ? 2 : 0;
}

// Keeps the records whose live mark is the text "1"; a record with any other value is left out.
// The pickers get their entries from here, so inactive records cannot be chosen.
template<class T> std::vector<std::shared_ptr<T>> liveRecords(Box* box)
{
    std::vector<std::shared_ptr<T>> out;
    for (auto& record : box->valuesAs<T>()) {
        if (record->live == QLatin1String("1"))
            out.push_back(std::move(record));
    }
    return out;
}

// Looks a record up by guid with a scan of the whole box. A blank guid, a guid without a match and
// a record without a name all give an empty text, which callers treat as nothing to show.
template<class T> QString nameOf(Box* box, const std::optional<QString>& guid)
{
    if (isEmptyText(guid))
        return {};
    for (const auto& record : box->valuesAs<T>()) {
        if (record->guid == guid)
            return record->name.value_or(QString());
    }
    return {};
}

// A tab button of the type tabs.
class TabButton : public QAbstractButton
{
public:
    TabButton(const TabInfo& info, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , m_info(info)
        , m_selected(selected)
    {
        setObjectName(QString::fromLatin1(info.title));
        setMinimumHeight(120);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Draws at fixed heights: the icon from 14 to 42, the title from 48 to 70 and the wrapped
    // subtitle from 72 down to 4 above the bottom edge. At the minimum height of 120 that leaves
    // the subtitle 44, so a longer text or larger font needs a larger minimum.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = VKit::accent();
        const QColor onPrimary = VPalette::roles().onSurface;
        painter.setPen(m_selected ? QPen(VKit::withAlpha(primary, 0.5), 2) : Qt::NoPen);
        painter.setBrush(m_selected ? VKit::withAlpha(primary, 0.1) : VKit::withAlpha(VKit::grey(), 0.1));
        // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the whole border
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        const VIcon icon = m_info.type == 1 ? VIcon::tag : m_info.type == 3 ? VIcon::archive : VIcon::basket;
        painter.drawPixmap(
            QRect(width() / 2 - 14, 14, 28, 28), VIcons::pixmap(icon, primary, 28, 1.8, devicePixelRatioF()));
        painter.setPen(m_selected ? primary : VKit::withAlpha(onPrimary, 0.7));
        painter.setFont(VKit::font(15, 600));
        painter.drawText(QRect(8, 48, width() - 16, 22), Qt::AlignCenter, QString::fromLatin1(m_info.title));
        painter.setPen(m_selected ? primary : VKit::withAlpha(onPrimary, 0.5));
        painter.setFont(VKit::font(12, 400));
        painter.drawText(QRect(12, 72, width() - 24, height() - 76), Qt::AlignHCenter | Qt::TextWordWrap,
            QString::fromLatin1(m_info.subtitle));
    }

private:
    TabInfo m_info;
    bool m_selected;
};

} // namespace

// The index is read from the m_product member because the parameter has been moved from by then.
// This needs m_product to be declared before m_index, as members are initialised in order of
// declaration.
ProductTypeTabs::ProductTypeTabs(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_index(indexForType(m_product->type))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("productTypeTabs"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(30);
    rebuild();
}

void ProductTypeTabs::selectTab(int index)
{
    // An index outside the table is brought back into it, for example 5 becomes 2, so the lookup
    // on the next line stays within the three entries.
    m_index = std::clamp(index, 0, 2);
    m_product->type = kTabs[m_index].type;
    // The new type is saved before the notice goes out, so a listener that reads the product finds
    // the type just chosen. The rebuild comes last and picks the form by that type.
    m_product->save();
    emit service<ProductBloc>().changed();
    rebuild();
}

void ProductTypeTabs::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width of the whole window decides between row and column, not the width of this widget;
    // rebuild() uses the same test. The direction is set only when it differs, which spares a new
    // layout pass on the other resizes.
    const auto direction = window()->width() > PRS::tabsInRowAbove ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_tabsLayout && m_tabsLayout->direction() != direction)
        m_tabsLayout->setDirection(direction);
}

// Deletes the tab row and the form below it and makes both again from the product. Whatever has to
// outlast a rebuild must therefore live in the product or in a member, as m_index and
// m_variantsRefreshing do, and pointers to the old widgets must not be kept.
void ProductTypeTabs::rebuild()
{
    delete m_tabs;
    delete m_content;
    m_tabs = new QWidget(this);
    auto* tabs = new QBoxLayout(
        window()->width() > PRS::tabsInRowAbove ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, m_tabs);
    m_tabsLayout = tabs;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(10);
    // While the product is new its type can still be changed, so all three tabs are offered.
    // Afterwards a single disabled card shows the type it has.
    if (ProductSaver::isNew(*m_product)) {
        for (int i = 0; i < 3; ++i) {
            auto* button = new TabButton(kTabs[i], i == m_index, m_tabs);
            connect(button, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
            tabs->addWidget(button, 1);
        }
    } else {
        auto* card = new TabButton(kTabs[m_index], true, m_tabs);
        card->setEnabled(false);
        tabs->addWidget(card, 1);
    }
    m_layout->addWidget(m_tabs);
    const std::optional<qint64> type = m_product->type;
    if (type == 1)
        m_content = new StandardEditor(m_product, this);
    else if (type == 2)
        m_content = new CompositeEditor(m_product, this);
    else if (type == 3) {
        auto* selector = new AttributeSelector(m_product, this);
        // The selector has just been made and knows nothing of a download already under way, so
        // the remembered state is passed on. Without this a rebuild during the refresh would lose
        // it.
        selector->setRefreshing(m_variantsRefreshing);
        m_content = selector;
    } else
        m_content = new QWidget(this);
    m_layout->addWidget(m_content);
}

// The state is kept even when another form is on show, since rebuild() hands it to a selector made
// later. For any other form the cast gives null and nothing more happens.
void ProductTypeTabs::setVariantsRefreshing(bool refreshing)
{
    m_variantsRefreshing = refreshing;
    if (auto* selector = qobject_cast<AttributeSelector*>(m_content))
        selector->setRefreshing(refreshing);
}

ProductsEditorScreen::ProductsEditorScreen(std::shared_ptr<Product> product, std::function<void()> onMenuPressed,
    std::function<void()> onBack, QWidget* parent)
    : ProductsEditorScreen(std::move(product), std::move(onMenuPressed), std::move(onBack), Options {}, parent)
{ }

// Runs while the base class is still waiting for its arguments, so it may use only the options and
// no member of the screen.
VEditorSpec ProductsEditorScreen::specFor(const Options& options)
{
    VEditorSpec spec;
    spec.margins = options.margins;
    spec.spacing = 20;
    spec.look = VEditorHeader::formLook();
    VScreenHeader::Look& look = spec.look;
    look.spacing = -1;
    look.actionSpacing = -1;
    look.menuIconSize = 25;
    look.backDisabledWhileBusy = true;
    look.titleName = QStringLiteral("editorTitle");
    look.menuIcon = options.sectionMenu;
    look.menuUpTo = PRS::sideMenuMaxWidth;
    look.compactBelow = options.compactHeader ? PRS::compactHeaderBelow : 0;
    // The product's own question before a delete.
    spec.ask = [](QWidget* over, const QString& title, const QString& text, const QString& yes,
                   std::function<void()> onYes) {
        auto* dialog = new QWidget;
        dialog->setObjectName(QStringLiteral("deleteDialog"));
        dialog->setAttribute(Qt::WA_StyledBackground);
        dialog->setStyleSheet(QStringLiteral("#deleteDialog { background: %1; border-radius: 22px; }")
                                  .arg(VPalette::roles().tertiaryContainer.name()));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(30, 30, 30, 30);
        layout->addWidget(PFK::label(title, 18, 500, dialog));
        auto* body = PFK::label(text, 14, 400, dialog, 0.8);
        body->setWordWrap(true);
        layout->addWidget(body);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(new VSecondaryButton(
            [dialog] { SlideUpModal::closeContaining(dialog); }, QStringLiteral("Cancel"), {}, dialog));
        // A confirmed delete closes the dialog first and then runs the action; Cancel closes it
        // without calling onYes.
        auto* confirm = new VPrimaryButton(
            [dialog, onYes = std::move(onYes)] {
                SlideUpModal::closeContaining(dialog);
                onYes();
            },
            QColor(0xE5, 0x39, 0x35), Qt::white, yes, {}, dialog);
        confirm->setObjectName(QStringLiteral("confirmDelete"));
        buttons->addWidget(confirm);
        layout->addLayout(buttons);
        SlideUpModal::open(over->window(), dialog, SlideUpModal::Dismiss::byTapOutside);
    };
    return spec;
}

ProductsEditorScreen::ProductsEditorScreen(std::shared_ptr<Product> product, std::function<void()> onMenuPressed,
    std::function<void()> onBack, Options options, QWidget* parent)
    : VEditorScreen(specFor(options), std::move(onMenuPressed), std::move(onBack), parent)
    , m_product(std::move(product))
    , m_options(options)
{
    setObjectName(QStringLiteral("productsEditorScreen"));
    // Leaving takes back what a new product left behind; a field that tidies its text on leaving
    // writes it first, while a new product is still stored.
    editorSpec().discard = [this]() -> QCoro::Task<void> {
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        // From here on the coroutine uses only its own locals, so the product stays alive until
        // the discard has finished, even if the screen is destroyed during the wait.
        const auto product = m_product;
        ProductSaver saver(CatalogueServices::current());
        co_await saver.discardChanges(product);
    };
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* body = buildGeneral();
    scroll->setWidget(body);
    content()->addWidget(scroll, 1);
    // The guid is noted as it was at opening. The destructor releases with this copy, so hold and
    // release name the same guid even if the product's own guid changes in between.
    m_heldGuid = m_product->guid.value_or(QString());
    OpenEditors::holdProduct(m_product.get(), m_heldGuid);
    // Its saves and deletes belong to the product: an editor opened again on it meanwhile waits.
    setRecord(m_product);
    header()->setActionSource([this](bool compact) { return actions(compact); });
    setStateSource([this] {
        // Delete depends on createdAt alone, while the title and the choice of permission follow
        // isExisting(), which may use the new-product test instead. The two answers can differ, so
        // they are kept apart here and in actions().
        const bool existing = m_product->createdAt.isValid();
        const bool allowed = mayEdit();
        // What the actions are made from: a change of any of these makes them again.
        return VEditorHeader::State {.title = title(),
            .isNew = !isExisting(),
            .deleteOffered = existing && allowed,
            .compactDeleteOffered = existing && allowed,
            .saveEnabled = allowed};
    });
    // The notice names the record whose work has ended. Only an editor on that very object reacts:
    // the comparison is by pointer, and a null record is ignored.
    connect(&OpenEditors::notifier(), &OpenEditors::Notifier::workEnded, this, [this](const Record* ended) {
        if (ended && ended == m_product.get())
            workEnded();
    });
}

void ProductsEditorScreen::workEnded()
{
    // The editor that started it has gone: this one takes over where it would have left off. One
    // that has closed (its own save's end) is about to go, and shows nothing more.
    if (isBusy() || isClosed())
        return;
    // A product that was deleted or is no longer in its box leaves nothing to edit, so the screen
    // closes. Otherwise the header and the tabs are made up to date, because the finished work may
    // have changed what they show.
    if (m_product->deletedAt.isValid() || !m_product->isInBox()) {
        close();
        return;
    }
    refreshHeader();
    if (m_tabs)
        m_tabs->refresh();
}

void ProductsEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, for instance after being hidden; the flag limits the
    // downloads to the first showing.
    if (m_refreshStarted)
        return;
    m_refreshStarted = true;
    runDetached(fetchData(), QStringLiteral("Product editor refresh"));
}

ProductsEditorScreen::~ProductsEditorScreen()
{
    OpenEditors::releaseProduct(m_product.get(), m_heldGuid);
}

QString ProductsEditorScreen::title() const
{
    return isExisting() ? QStringLiteral("Update Product") : QStringLiteral("Add Product");
}

// The option selects the test: either createdAt is set, or ProductSaver no longer calls the
// product new. The title, the permission asked for and the label of the save button all follow
// this answer.
bool ProductsEditorScreen::isExisting() const
{
    return m_options.existingByCreatedAt ? m_product->createdAt.isValid() : !ProductSaver::isNew(*m_product);
}

QLineEdit* ProductsEditorScreen::skuField() const
{
    return m_sku;
}

// A new product needs the add permission and an existing one the edit permission. The answer can
// thus change while the editor is open: a user who may only add can lose the save button once the
// first save has made the product an existing one. The cast is needed because checkPermission()
// takes a non-const widget.
bool ProductsEditorScreen::mayEdit() const
{
    return checkPermission(const_cast<ProductsEditorScreen*>(this), isExisting() ? kAllowEdit : kAllowAdd);
}

bool ProductsEditorScreen::skuTaken() const
{
    return service<ProductBloc>().isSkuTaken(m_sku->text(), m_product->guid);
}

// Waits for the connection check and then schedules the download after a short delay, whatever the
// check returned. The timer has this screen as its context object, so it does not fire once the
// screen is gone.
QCoro::Task<void> ProductsEditorScreen::fetchData()
{
    const OwnerGuard alive(this);
    QPointer<ProductsEditorScreen> self(this);
    auto context = VScreenContext::of(this);
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(context);
    co_await HttpUtility::checkConnection(connection);
    if (!alive)
        co_return;
    if (self)
        QTimer::singleShot(PRS::refreshDelayMs, this,
            [this] { runDetached(downloadData(), QStringLiteral("Product editor refresh")); });
}

QCoro::Task<void> ProductsEditorScreen::downloadData()
{
    const OwnerGuard alive(this);
    QPointer<ProductsEditorScreen> self(this);
    auto context = VScreenContext::of(this);
    // The loading state goes on before the first wait and comes off after the last download. The
    // selector's state goes through the tabs, so it also reaches a selector made while the
    // downloads run.
    m_loading = true;
    if (m_tabs)
        m_tabs->setVariantsRefreshing(true);
    RetrievalUtility retrieval;
    QStringList lists;
    lists << QStringLiteral("category") << QStringLiteral("brand") << QStringLiteral("productTag");
    // The lists are fetched one after another. The screen may be destroyed during any of these
    // waits, so each is followed by a check that leaves before a member is touched.
    for (const QString& name : lists) {
        co_await retrieval.fetchData(name, *context);
        if (!alive)
            co_return;
    }
    const QString barcodes = QStringLiteral("fetchUpsertBarcodes");
    co_await retrieval.fetchUpsert(barcodes, *context, QStringList {});
    if (!alive)
        co_return;
    // A composite's rows, and a parent's attributes, options and variant joins, as the backend
    // has them now; the forms rebuild on the services' notices.
    const auto product = m_product;
    // The type is read only now, after the earlier waits, so a type chosen meanwhile counts.
    // Composite rows are asked for by the product's guid, which is why a product without one is
    // skipped; the lists for type 3 are fetched without it.
    if (self && product->type == 2 && !isEmptyText(product->guid)) {
        const QString rows = QStringLiteral("fetchUpsertCompositeProducts");
        QStringList parameters;
        parameters << *product->guid;
        co_await retrieval.fetchUpsert(rows, *context, parameters);
        if (!alive)
            co_return;
    }
    if (self && product->type == 3) {
        QStringList kinds;
        kinds << QStringLiteral("attribute") << QStringLiteral("attributeLine") << QStringLiteral("variantJoin");
        for (const QString& name : kinds) {
            co_await retrieval.fetchData(name, *context);
            if (!alive)
                co_return;
        }
    }
    if (!self)
        co_return;
    m_loading = false;
    if (m_tabs)
        m_tabs->setVariantsRefreshing(false);
}

// Takes back both sync marks before storing, so that the stored product no longer counts as
// matching the backend. Callers set their field first, and the one save() then stores the field
// and the marks together.
void ProductsEditorScreen::changed()
{
    m_product->isSynced = false;
    m_product->isUploaded = false;
    m_product->save();
}

// Builds the form and fills it from the product, and connects the text listeners only at the end.
// Filling a field therefore does not run changed(), and merely opening a product leaves its sync
// marks alone.
QWidget* ProductsEditorScreen::buildGeneral()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("editorBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 12, 24);
    layout->setSpacing(15);
    auto* top = new PFK::FlexRow(m_options.stackedBodyBelow, body);
    if (m_options.showImage) {
        m_picture = new PictureCard(
            QSize(250, 250), QStringLiteral("Click to browse or drag to upload"),
            QStringLiteral("Recommended size: 500 x 500"), [this] { pickImage(); }, top);
        m_picture->setObjectName(QStringLiteral("imageBlock"));
        m_picture->setAddress(m_product->imagePath);
        top->add(m_picture);
    }
    auto* form = new QWidget(top);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(15);
    formLayout->addWidget(PFK::heading(QStringLiteral("General"), form));

    auto* pair = new PFK::FlexRow(m_options.stackedBodyBelow, form);
    m_name = new VTextField({.hintText = QStringLiteral("Enter...")}, form);
    m_name->setObjectName(QStringLiteral("productName"));
    m_name->setText(m_product->name.value_or(QString()));
    pair->add(PFK::labelled(QStringLiteral("Name *"), m_name, pair));
    auto* skuBox = new QWidget(pair);
    auto* skuLayout = new QVBoxLayout(skuBox);
    skuLayout->setContentsMargins(0, 0, 0, 0);
    skuLayout->setSpacing(6);
    auto* skuLabelRow = new QHBoxLayout;
    skuLabelRow->addWidget(PFK::label(QStringLiteral("SKU *"), 14, 500, skuBox));
    skuLabelRow->addStretch();
    m_skuTaken = PFK::label(QStringLiteral("Already exists"), 14, 500, skuBox);
    m_skuTaken->setObjectName(QStringLiteral("skuTaken"));
    m_skuTaken->setStyleSheet(QStringLiteral("color: #E53935;"));
    skuLabelRow->addWidget(m_skuTaken);
    skuLayout->addLayout(skuLabelRow);
    m_sku = new VTextFieldSKU(skuBox);
    m_sku->setObjectName(QStringLiteral("productSku"));
    m_sku->setMinimumHeight(40);
    m_sku->setStoredText(m_product->sku.value_or(QString()));
    skuLayout->addWidget(m_sku);
    pair->add(skuBox);
    formLayout->addWidget(pair);

    m_description = new VTextField({.hintText = QStringLiteral("Enter...")}, form);
    m_description->setObjectName(QStringLiteral("productDescription"));
    m_description->setText(m_product->description.value_or(QString()));
    formLayout->addWidget(PFK::labelled(QStringLiteral("Description"), m_description, form));

    ProductBloc& products = service<ProductBloc>();
    auto* pickers = new PFK::FlexRow(m_options.stackedBodyBelow, form);
    // The product stores a guid while the picker shows a name. When the lookup finds none, the
    // picker shows "Select..." instead.
    const QString categoryName = nameOf<VCategory>(service<CategoryBloc>().categoryBox(), m_product->categoryGuid);
    auto* category = new VDropdownCategories(
        categoryName.isEmpty() ? QStringLiteral("Select...") : categoryName,
        []() -> QCoro::Task<std::vector<std::shared_ptr<VCategory>>> {
            // The box is read when the picker asks for its entries, not when the form is built, so
            // records that arrived in between can be offered.
            co_return liveRecords<VCategory>(service<CategoryBloc>().categoryBox());
        },
        [this](const std::optional<QString>& guid) {
            // An answer without a value is ignored, so the category already stored stays as it is.
            if (guid)
                runDetached(
                    service<ProductBloc>().updateProduct(m_product, {.category = *guid}), QStringLiteral("Category"));
        },
        [this](const QString& text) { QuickCatalogueEditors::showAddCategoryModal(this, text); }, true, pickers);
    category->setObjectName(QStringLiteral("categoryPicker"));
    category->setMinimumHeight(40);
    pickers->add(PFK::labelled(QStringLiteral("Category"), category, pickers));
    const QString brandName = nameOf<Brand>(service<BrandBloc>().brandBox(), m_product->brandGuid);
    auto* brand = new VDropdownBrands(
        brandName.isEmpty() ? QStringLiteral("Select...") : brandName,
        []() -> QCoro::Task<std::vector<std::shared_ptr<Brand>>> {
            co_return liveRecords<Brand>(service<BrandBloc>().brandBox());
        },
        [this](const std::optional<QString>& guid) {
            if (guid)
                runDetached(service<ProductBloc>().updateProduct(m_product, {.brand = *guid}), QStringLiteral("Brand"));
        },
        [this](const QString& text) {
            runDetached(QuickCatalogueEditors::showAddBrandModal(this, text), QStringLiteral("Quick brand"));
        },
        true, pickers);
    brand->setObjectName(QStringLiteral("brandPicker"));
    brand->setMinimumHeight(40);
    pickers->add(PFK::labelled(QStringLiteral("Brand"), brand, pickers));
    formLayout->addWidget(pickers);

    // Tags: chips of the joined tags and a picker that adds one per pick.
    for (const auto& join : products.tagJoins(*m_product)) {
        const QString name = nameOf<ProductTag>(products.productTagBox(), join->tagGuid);
        // A join whose tag is not found or has no name is passed over, and a name joined twice is
        // taken once. The list thus holds distinct, non-empty names.
        if (!name.isEmpty() && !m_selectedTags.contains(name))
            m_selectedTags << name;
    }
    auto* tagsBox = new QWidget(form);
    auto* tagsLayout = new QVBoxLayout(tagsBox);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    tagsLayout->addWidget(PFK::label(QStringLiteral("Tags"), 14, 500, tagsBox));
    m_chips = new QWidget(tagsBox);
    new QHBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item and pushes the chips to the left; addTagChip() relies on it
    // when it works out where to insert.
    static_cast<QHBoxLayout*>(m_chips->layout())->addStretch();
    tagsLayout->addWidget(m_chips);
    for (const QString& name : m_selectedTags)
        addTagChip(name);
    auto* tags = new VDropdownTags(
        []() -> QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> {
            co_return liveRecords<ProductTag>(service<ProductTagBloc>().productTagBox());
        },
        [this](const std::optional<QString>& guid) {
            if (!guid)
                return;
            const QString name = nameOf<ProductTag>(service<ProductTagBloc>().productTagBox(), guid);
            // A tag that already has a chip is not added again, because removal works by name and
            // would take every chip of that name.
            if (name.isEmpty() || m_selectedTags.contains(name))
                return;
            m_selectedTags << name;
            addTagChip(name);
            // The update carries the full list of names, not only the new one, so m_selectedTags
            // has to be extended first.
            runDetached(service<ProductBloc>().updateProduct(m_product, {.productTags = m_selectedTags}),
                QStringLiteral("Tags"));
        },
        [this](const QString& text) { QuickCatalogueEditors::showAddProductTagModal(this, text); }, tagsBox);
    tags->setObjectName(QStringLiteral("tagPicker"));
    tags->setMinimumHeight(40);
    tagsLayout->addWidget(tags);
    formLayout->addWidget(tagsBox);

    auto* status = new QHBoxLayout;
    auto* statusLabel = PFK::label(
        m_product->live == QLatin1String("1") ? QStringLiteral("Active") : QStringLiteral("Inactive"), 14, 500, form);
    // The fixed width keeps the switch in place when the text changes between "Active" and
    // "Inactive".
    statusLabel->setFixedWidth(54);
    status->addWidget(statusLabel);
    auto* live = new VSwitch(
        m_product->live == QLatin1String("1"),
        [this, statusLabel](bool on) {
            statusLabel->setText(on ? QStringLiteral("Active") : QStringLiteral("Inactive"));
            // The state is kept as the text "1" or "0", the form liveRecords() also tests for. It
            // is stored at once, before the detached update runs.
            m_product->live = on ? QStringLiteral("1") : QStringLiteral("0");
            m_product->save();
            runDetached(
                service<ProductBloc>().updateProduct(m_product, {.live = m_product->live}), QStringLiteral("Status"));
        },
        form);
    live->setObjectName(QStringLiteral("liveSwitch"));
    status->addWidget(live);
    status->addStretch();
    formLayout->addLayout(status);
    top->add(form);
    layout->addWidget(top);

    layout->addWidget(PFK::divider(body));
    // m_tabs is made only under this option, so the other methods test the pointer before they use
    // it.
    if (m_options.showTypeTabs) {
        layout->addWidget(PFK::heading(QStringLiteral("Inventory Management"), body));
        m_tabs = new ProductTypeTabs(m_product, body);
        layout->addWidget(m_tabs);
    }
    layout->addStretch();

    // Runs on each change of the text, so the stored product follows the typing. save() depends on
    // this: validateForm() and the upload read the product, not the fields.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_product->name = text;
        changed();
    });
    connect(m_description, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_product->description = text;
        changed();
    });
    connect(m_sku, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_product->sku = text;
        changed();
        refreshSkuLabel();
    });
    // Sets the first state of the "Already exists" label for the stored SKU; after this only an
    // edit of the field refreshes it here.
    refreshSkuLabel();
    return body;
}

// Each chip is a button that removes its own tag: it takes the name out of m_selectedTags, drops
// the chip and has the service delete the tag from the product. Chips are found again by the
// object name "tag:" plus the tag's name.
void ProductsEditorScreen::addTagChip(const QString& name)
{
    auto* chip = new VSecondaryButton(
        [this, name] {
            m_selectedTags.removeAll(name);
            // The chip found here is the one whose click is being handled. deleteLater() puts its
            // end off until control is back in the event loop; an immediate delete would destroy
            // this lambda and its captured name, which is still needed below.
            for (auto* button : m_chips->findChildren<VSecondaryButton*>()) {
                if (button->objectName() == QStringLiteral("tag:") + name)
                    button->deleteLater();
            }
            runDetached(service<ProductBloc>().deleteProductTag(m_product, name), QStringLiteral("Tag removal"));
        },
        name + QStringLiteral("  ×"), {}, m_chips);
    chip->setObjectName(QStringLiteral("tag:") + name);
    // Inserts before the closing stretch. With two chips and the stretch the count is 3, so the
    // new chip goes to index 2, after the second chip.
    static_cast<QHBoxLayout*>(m_chips->layout())->insertWidget(m_chips->layout()->count() - 1, chip);
}

void ProductsEditorScreen::refreshSkuLabel()
{
    m_skuTaken->setVisible(skuTaken());
}

QList<VHeaderAction> ProductsEditorScreen::actions(bool compact) const
{
    const bool existing = m_product->createdAt.isValid();
    const bool allowed = mayEdit();
    QPointer<ProductsEditorScreen> self(const_cast<ProductsEditorScreen*>(this));
    // Wraps a method of the screen for use in a header action. Only a weak pointer is captured, so
    // an action triggered after the screen has gone does nothing.
    const auto run = [self](void (ProductsEditorScreen::*action)()) {
        return [self, action] {
            if (self)
                (self.data()->*action)();
        };
    };
    QList<VHeaderAction> out;
    if (existing && allowed) {
        VHeaderAction remove;
        remove.label = QStringLiteral("Delete");
        remove.icon = VIcon::trash;
        // The compact menu's entry is drawn as the others.
        remove.style = compact ? VHeaderAction::Style::secondary : VHeaderAction::Style::danger;
        remove.ground = QColor(0xE5, 0x39, 0x35, 0x1A);
        remove.iconOnButton = false;
        remove.run = run(&ProductsEditorScreen::deleteProduct);
        remove.name = QStringLiteral("deleteButton");
        remove.menuValue = 2;
        out.append(remove);
    }
    // Cancel is added without a test, so a user who may neither save nor delete can still leave
    // the form.
    out.append(VEditorHeader::cancelAction(run(&ProductsEditorScreen::cancel)));
    if (allowed) {
        VHeaderAction save;
        save.label = isExisting() ? QStringLiteral("Update") : QStringLiteral("Add");
        // The plus is used only when the product is new by both tests; a set createdAt is enough
        // for the check mark even if the label still says "Add".
        save.icon = existing || isExisting() ? VIcon::check : VIcon::plus;
        save.iconOnButton = false;
        save.run = run(&ProductsEditorScreen::save);
        save.name = QStringLiteral("saveButton");
        save.compactName = QStringLiteral("saveIcon");
        out.append(save);
    }
    return out;
}

// Runs the checks in a fixed order and stops at the first that fails, with a toast and nothing
// uploaded. The order decides which message appears when several would apply: permission, number
// fields, barcodes, SKU, then required fields.
void ProductsEditorScreen::save()
{
    if (isBusy())
        return;
    const auto product = m_product;
    // Asked again here, since the header's buttons only reflect the answer given when they were
    // made.
    if (!mayEdit()) {
        VToastError::showToast(this, QStringLiteral("You do not have permission to save products."),
            QStringLiteral("Permission Denied"), {.type = VToastType::error});
        return;
    }
    // The first field with an unusable number gets the focus, and its tooltip supplies the end of
    // the message.
    if (QLineEdit* field = vFirstInvalidNumberField(this)) {
        field->setFocus(Qt::OtherFocusReason);
        VToastError::showToast(this, QStringLiteral("Please correct the highlighted number: %1.").arg(field->toolTip()),
            QStringLiteral("Invalid Number"), {.type = VToastType::error});
        return;
    }
    ProductSaver saver(CatalogueServices::current());
    // With the barcode check switched off the result is an empty optional, which lets the save go
    // on.
    if (const auto code = m_options.checkBarcodes ? saver.duplicateBarcode(*product) : std::nullopt) {
        VToastError::showToast(this, QStringLiteral("Barcode \"%1\" already exists for this product.").arg(*code),
            QStringLiteral("Duplicate Barcode"), {.type = VToastType::error});
        return;
    }
    if (service<ProductBloc>().isSkuTaken(m_sku->text(), product->guid)) {
        VToastError::showToast(this, QStringLiteral("Please use a unique SKU, and try again."),
            QStringLiteral("SKU Already Exists"), {.type = VToastType::error});
        return;
    }
    if (!ProductSaver::validateForm(*product)) {
        VToastError::showToast(this, QStringLiteral("Please check that all required fields are filled."),
            QStringLiteral("Validation Error"), {.type = VToastType::error});
        return;
    }
    // Passes a function that makes the coroutine rather than a running one, so runSave() does not
    // begin before startSave() calls it.
    startSave([this] { return runSave(); }, QStringLiteral("Product save"));
}

// Uploads the product and tells the base class how to go on: abandoned when the screen has gone
// meanwhile, saved when the option asks to leave, kept when the editor stays open.
QCoro::Task<VEditorScreen::SaveOutcome> ProductsEditorScreen::runSave()
{
    QPointer<ProductsEditorScreen> self(this);
    auto product = m_product;
    const bool leaveAfterSave = m_options.leaveAfterSave;
    ProductSaver saver(CatalogueServices::current());
    // Taken before the upload, which can turn a new product into a stored one. If the answer
    // differs afterwards, the tabs are refreshed, because they offer all types only for a new
    // product.
    const bool wasNew = ProductSaver::isNew(*product);
    // The window is held weakly and separately from the screen, so a failure can still be reported
    // there if only the editor has closed during the upload.
    QPointer<QWidget> toastWindow(window());
    // A named notice: g++ 12 destroys a temporary in a co_await's arguments twice.
    ProductSaver::FailureNotice onFailure = [toastWindow](const QString& title, const QString& message) {
        if (toastWindow)
            VToastError::showToast(toastWindow, message, title, {.type = VToastType::error});
    };
    co_await saver.upsertProduct(product, std::move(onFailure));
    if (!self)
        co_return SaveOutcome::abandoned;
    // Nothing reached the backend (no answer, or refused): the upload pass sends it later.
    if (!product->isSynced && toastWindow)
        VToastError::showToast(
            toastWindow, QuickScreens::savedHereText(QStringLiteral("product")), QuickScreens::savedHereTitle());
    if (leaveAfterSave)
        co_return SaveOutcome::saved;
    // The editor stays on the product it has saved.
    if (m_tabs && wasNew != ProductSaver::isNew(*product))
        m_tabs->refresh();
    co_return SaveOutcome::kept;
}

// Only asks the question; the delete itself starts from the confirmation. A product named Mug
// gives the title Delete "Mug"?, and one without a name gives the general question.
void ProductsEditorScreen::deleteProduct()
{
    if (isBusy() || !mayEdit())
        return;
    const QString title = isEmptyText(m_product->name) ? QStringLiteral("Delete product?")
                                                       : QStringLiteral("Delete \"%1\"?").arg(*m_product->name);
    confirm(title, QStringLiteral("Are you sure you want to delete this product? This action cannot be undone."),
        [this] { startDelete([this] { return runDelete(); }, QString(), QStringLiteral("Product delete")); });
}

void ProductsEditorScreen::pickImage()
{
    // There is no picture card when the option hides it, and a second pick is refused while an
    // upload is running.
    if (!m_picture || m_picture->isUploading())
        return;
    runDetached(runPickImage(), QStringLiteral("Product picture"));
}

// Ends in one of three ways: an address is stored and shown, an exception is reported, or neither
// is present and only the uploading state is taken back.
QCoro::Task<void> ProductsEditorScreen::runPickImage()
{
    const OwnerGuard alive(this);
    QPointer<ProductsEditorScreen> self(this);
    auto product = m_product;
    m_picture->setUploading(true);
    std::optional<QString> failure;
    std::optional<QString> address;
    try {
        address = co_await pickAndUploadPicture(m_imagePicker, this, product->guid.value_or(QString()),
            product->cguid.value_or(QString()), QStringLiteral("Product"));
        if (!alive)
            co_return;
    } catch (const std::exception& e) {
        // The text is kept instead of being shown here, because the toast needs the screen and its
        // existence is checked only further down.
        failure = QString::fromUtf8(e.what());
    }
    if (address)
        co_await service<ProductBloc>().updateProductImage(*address, product);
    if (!alive)
        co_return;
    if (!self)
        co_return;
    // Reached after a failure as well as a success; while the uploading state is set, pickImage()
    // turns every further pick away.
    m_picture->setUploading(false);
    if (address)
        m_picture->setAddress(address);
    if (failure) {
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
        VToastError::showToast(this, QStringLiteral("The picture could not be uploaded. The previous picture is kept."),
            QStringLiteral("Picture"), {.type = VToastType::error});
    }
}

// Uses only locals, so it does not depend on the screen after the wait. It answers true once
// deleteProduct() has returned; an exception would pass on to the caller instead.
QCoro::Task<bool> ProductsEditorScreen::runDelete()
{
    // Offline, the DELETEs wait out their timeouts: nothing else is done with the product
    // meanwhile, here or in an editor opened again on it.
    const auto product = m_product;
    ProductSaver saver(CatalogueServices::current());
    co_await saver.deleteProduct(product);
    co_return true;
}
