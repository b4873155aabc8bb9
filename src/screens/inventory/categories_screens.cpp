/*
 * Lists the categories, edits one of them and provides the colour picker used for it.
 * categoriesKind() feeds the shared list frame; a tapped row passes its category to onOpen, while
 * "Create Category" passes null, which the editor takes as a new one. CategoryEditorScreen writes
 * each edit straight into its VCategory and saves it locally if it is already stored. A picked
 * colour travels from the dialog through selectColor() into the text field, whose change signal
 * then stores it like typed text. Saving and deleting are coroutines that may outlast the editor
 * and check for that before using it.
 */
#include "screens/inventory/categories_screens.h"

#include "backend/detached_task.h"
#include "blocs/catalogue_write.h"
#include "blocs/category_bloc.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/customer_style.h"
#include "components/slide_up_modal.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_screen_context.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "models/v_category.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "sync/clean_up_utility.h"
#include "sync/retrieval_utility.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

namespace CF = CatalogueForm;

// Deleted categories stay in the box with a valid deletedAt, so they have to be left out here.
std::vector<std::shared_ptr<VCategory>> listedCategories()
{
    std::vector<std::shared_ptr<VCategory>> out;
    for (const auto& category : service<CategoryBloc>().categoryBox()->valuesAs<VCategory>()) {
        if (!category->deletedAt.isValid())
            out.push_back(category);
    }
    return out;
}

CatalogueListKind categoriesKind()
{
    CatalogueListKind kind;
    kind.title = QStringLiteral("Categories");
    kind.loadingText = QStringLiteral("Loading New Categories...");
    kind.searchHint = QStringLiteral("Search Categories...");
    kind.emptyTitle = QStringLiteral("No Categories Yet");
    kind.emptyText = QStringLiteral("Create your first Category, or reload the Till to get the latest data.");
    kind.emptyIcon = VIcon::archive;
    kind.createLabel = QStringLiteral("Create Category");
    kind.createPermission = QStringLiteral("Allow Add Categories");
    kind.records = [](const QString& query) {
        // The opening list (a null query) holds every category; a search only named ones.
        const auto categories = listedCategories();
        std::vector<std::shared_ptr<Record>> out;
        for (const auto& category : categories) {
            if (query.isNull() || CF::nameMatches(category->name, query))
                out.push_back(category);
        }
        // Stable, so categories whose names compare equal keep their order from the box.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return CF::nameLess(
                std::static_pointer_cast<VCategory>(a)->name, std::static_pointer_cast<VCategory>(b)->name);
        });
        return out;
    };
    kind.columns = [](int) {
        return QList<VTable::Column> {{QStringLiteral("Category Name"), 3}, {QStringLiteral("Status"), 1}};
    };
    // Each record in this list comes from the function above and is a VCategory, which is what
    // makes the unchecked cast valid. A category without a live value is not equal to "1" and gets
    // the pill for false.
    kind.cell = [](const std::shared_ptr<Record>& record, int column, int, QWidget* parent) -> QWidget* {
        const auto category = std::static_pointer_cast<VCategory>(record);
        if (column == 0)
            return CF::nameCell(category->name.value_or(QString()), true, parent);
        return CF::statusPill(category->live == QStringLiteral("1"), parent);
    };
    kind.mayOpen = [] { return checkPermission(nullptr, QStringLiteral("Allow Edit or Delete Categories")); };
    kind.cleanUp = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(QStringLiteral("cleanCategories"), *context);
    };
    // The context and the utility belong to the coroutine and so live until the download it awaits
    // has ended.
    kind.download = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        RetrievalUtility retrieval;
        co_await retrieval.fetchData(QStringLiteral("category"), *context);
    };
    return kind;
}

// The colour dialog: the palette as a grid of swatches, the chosen one ringed.
class CategoryColorDialog : public QWidget
{
public:
    // Works on its own copy of the colour. "Cancel" just closes the dialog, so the caller learns
    // of a new colour only through "Select". onSelect is called without a test and must be set.
    CategoryColorDialog(QColor choice, std::function<void(QColor)> onSelect)
        : m_choice(choice)
        , m_onSelect(std::move(onSelect))
    {
        setObjectName(QStringLiteral("categoryColorDialog"));
        setFixedWidth(400);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(16);
        layout->addWidget(CustomerStyle::label(QStringLiteral("Select Color"), 18, 600, this));
        auto* grid = new QGridLayout;
        grid->setSpacing(10);
        int index = 0;
        for (const CategorySwatch& swatch : categoryPalette()) {
            // The palette's numbers have no alpha byte; fromRgb() ignores alpha and gives an
            // opaque colour.
            auto* cell = new SwatchCell(QColor::fromRgb(swatch.rgb), this);
            cell->setObjectName(QStringLiteral("swatch_%1").arg(QLatin1String(swatch.name)));
            m_cells.push_back(cell);
            // Fills rows of five: index 7, cyan, goes to row 1, column 2, and the 20 colours make
            // four rows.
            grid->addWidget(cell, index / 5, index % 5);
            ++index;
        }
        layout->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(
            new VSecondaryButton([this] { SlideUpModal::closeContaining(this); }, QStringLiteral("Cancel"), {}, this));
        auto* select = new VPrimaryButton(
            [this] {
                // The button that runs this sits inside the dialog being closed, so the colour and
                // the callback are copied first and nothing of the dialog is used after
                // closeContaining().
                const QColor chosen = m_choice;
                auto onSelect = m_onSelect;
                SlideUpModal::closeContaining(this);
                onSelect(chosen);
            },
            VKit::accent(), Qt::white, QStringLiteral("Select"), {}, this);
        select->setObjectName(QStringLiteral("selectButton"));
        buttons->addWidget(select);
        layout->addLayout(buttons);
    }

    void choose(const QColor& color)
    {
        m_choice = color;
        // Each cell is repainted, since the one that was chosen has to lose its ring as the new
        // one gains it.
        for (QWidget* cell : m_cells)
            cell->update();
    }
    QColor choice() const { return m_choice; }

private:
    // A cell does not remember whether it is chosen; it asks the dialog each time it paints. The
    // dialog is its parent and so outlives it, which keeps the plain pointer valid.
    class SwatchCell : public QWidget
    {
    public:
        SwatchCell(QColor color, CategoryColorDialog* dialog)
            : QWidget(dialog)
            , m_color(color)
            , m_dialog(dialog)
        {
            setFixedSize(56, 56);
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // rgb() leaves alpha out of the comparison. A starting colour that is not in the
            // palette matches no cell, so nothing is ringed until the user taps one.
            const bool chosen = m_dialog->choice().rgb() == m_color.rgb();
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            // In the 56 pixel cell the swatch is inset by 4 and measures 48. The ring further down
            // is inset by only 1, which leaves a narrow gap between the two.
            painter.drawRoundedRect(rect().adjusted(4, 4, -4, -4), 10, 10);
            if (chosen) {
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(VPalette::roles().onSurface, 2.5));
                painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 12, 12);
                painter.setPen(QPen(m_color.lightness() > 160 ? Qt::black : Qt::white, 2.5));
                const QPointF c = QRectF(rect()).center();
                painter.drawPolyline(QPolygonF {{c.x() - 8, c.y()}, {c.x() - 2, c.y() + 6}, {c.x() + 9, c.y() - 6}});
            }
        }
        // A tap only moves the choice; the dialog stays open until a button or a tap outside
        // closes it.
        void mouseReleaseEvent(QMouseEvent* event) override
        {
            if (event->button() == Qt::LeftButton)
                m_dialog->choose(m_color);
        }

    private:
        QColor m_color;
        CategoryColorDialog* m_dialog;
    };

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 16, roles.surface, roles.tertiary);
    }

    QColor m_choice;
    std::function<void(QColor)> m_onSelect;
    std::vector<QWidget*> m_cells;
};

// A small square that shows a colour it does not store. It calls m_color at each paint, so whoever
// changes the colour must call update() on the box afterwards. The colour function must be set,
// while onTap may be empty.
class CategorySwatchBox : public QWidget
{
public:
    CategorySwatchBox(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
        , m_onTap(std::move(onTap))
    {
        setFixedSize(38, 38);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("colorSwatch"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(VKit::grey(), 1));
        painter.setBrush(m_color());
        // The half pixel inset centres the one pixel outline inside the widget; without it half of
        // the line would be cut off at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
    }

private:
    std::function<QColor()> m_color;
    std::function<void()> m_onTap;
};

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers. The order here is the order in the dialog's grid, and each name ends up in a cell's
// object name, such as swatch_red.
const std::vector<CategorySwatch>& categoryPalette()
{
    static const std::vector<CategorySwatch> palette {
        {"red", 0xF44336},
        {"pink", 0xE91E63},
        {"purple", 0x9C27B0},
        {"deepPurple", 0x673AB7},
        {"indigo", 0x3F51B5},
        {"blue", 0x2196F3},
        {"lightBlue", 0x03A9F4},
        {"cyan", 0x00BCD4},
        {"teal", 0x009688},
        {"green", 0x4CAF50},
        {"lightGreen", 0x8BC34A},
        {"lime", 0xCDDC39},
        {"yellow", 0xFFEB3B},
        {"amber", 0xFFC107},
        {"orange", 0xFF9800},
        {"deepOrange", 0xFF5722},
        {"brown", 0x795548},
        {"grey", 0x9E9E9E},
        {"blueGrey", 0x607D8B},
        {"black", 0x000000},
    };
    return palette;
}

// Gives six upper-case hex digits without a "#". Opaque red is fff44336 in eight digits; mid(2)
// drops the two for alpha, leaving F44336. The zero fill matters: with a low alpha the number
// would otherwise be shorter and mid(2) would cut into the colour.
QString categoryColorText(const QColor& color)
{
    return QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).mid(2).toUpper();
}

// The dialog is created without a parent and handed to SlideUpModal, which shows it over the given
// widget. A tap outside closes it without calling onSelect.
void openCategoryColorDialog(QWidget* over, const QColor& choice, std::function<void(QColor)> onSelect)
{
    SlideUpModal::open(over, new CategoryColorDialog(choice, std::move(onSelect)), SlideUpModal::Dismiss::byTapOutside,
        SlideUpModal::Motion::none);
}

// Lets other code use the swatch box, whose class is local here. The caller gets a plain QWidget
// and has to call update() on it when the colour changes.
QWidget* categorySwatch(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent)
{
    return new CategorySwatchBox(std::move(color), std::move(onTap), parent);
}

// Creating passes null and makes no record at this point; the editor builds the blank category
// itself. The object name is set in the body so that it replaces the one from the base
// constructor.
CategoriesManageScreen::CategoriesManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : CatalogueListScreen(
        categoriesKind(),
        [onOpen](std::shared_ptr<Record> record) {
            if (onOpen)
                onOpen(std::static_pointer_cast<VCategory>(record));
        },
        [onOpen] {
            if (onOpen)
                onOpen(nullptr);
        },
        std::move(onSideMenu), parent)
{
    setObjectName(QStringLiteral("categoriesManageScreen"));
}

// The argument is copied into m_category and not moved, so that m_isNew can still test whether it
// was null. Whether the category is new thus depends on what the caller passed, not on its guid.
CategoryEditorScreen::CategoryEditorScreen(std::shared_ptr<VCategory> category, std::function<void()> onSideMenu,
    std::function<void()> onClose, QWidget* parent)
    : VEditorScreen({}, std::move(onSideMenu), std::move(onClose), parent)
    , m_category(category ? category : std::make_shared<VCategory>())
    , m_isNew(!category)
{
    setObjectName(QStringLiteral("categoryEditorScreen"));
    setRecord(m_category);
    editorSpec().ask = confirmDialogAsk();

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    CF::Card* general = CF::section(QStringLiteral("General"), body);
    auto* generalLayout = static_cast<QVBoxLayout*>(general->layout());
    // Name and colour stand side by side when the window is wider than 1200 and one above the
    // other at 1200 or less. The width is read once, while the editor is built.
    auto* fields = new QBoxLayout(
        window()->width() > CatalogueScreens::sideMenuMaxWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    fields->setSpacing(12);
    m_name = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_name->setObjectName(QStringLiteral("nameField"));
    fields->addWidget(CF::labelled(QStringLiteral("Name *"), m_name, general), 1);
    auto* colorHolder = new QWidget(general);
    auto* colorRow = new QHBoxLayout(colorHolder);
    colorRow->setContentsMargins(0, 0, 0, 0);
    colorRow->setSpacing(10);
    // The box reads m_swatchColor through the lambda when it paints, so setting the member and
    // calling update() is enough to recolour it.
    m_swatch = new CategorySwatchBox([this] { return m_swatchColor; }, [this] { openColorPicker(); }, colorHolder);
    colorRow->addWidget(m_swatch);
    m_color = new VTextField({.hintText = QStringLiteral("Enter..."), .suffixText = QStringLiteral("#")}, colorHolder);
    m_color->setObjectName(QStringLiteral("colorField"));
    colorRow->addWidget(m_color, 1);
    fields->addWidget(CF::labelled(QStringLiteral("Colour *"), colorHolder, general), 1);
    generalLayout->addLayout(fields);
    // A missing live value counts as "1", so a new category starts switched on.
    m_status = new CF::StatusRow(
        m_category->live.value_or(QStringLiteral("1")) == QStringLiteral("1"), [this](bool) { handleInputChange(); },
        general);
    generalLayout->addWidget(m_status);
    bodyLayout->addWidget(general);
    bodyLayout->addStretch();
    content()->addWidget(CF::scrollBody(body, this), 1);

    // Loaded before the listeners are attached: opening is not an edit.
    m_name->setText(m_category->name.value_or(QString()));
    m_color->setText(m_category->color.value_or(QString()));
    // The stored text is read as hex: F44336 gives that colour, and in FFF44336 the mask removes
    // the leading alpha byte with the same result. Text that is not hex, such as one starting with
    // "#", fails to parse; it stays in the field, and the swatch keeps the colour it had.
    if (m_category->color && !m_category->color->isEmpty()) {
        bool ok = false;
        const quint32 rgb = m_category->color->toUInt(&ok, 16);
        if (ok)
            m_swatchColor = QColor::fromRgb(rgb & 0xFFFFFFu);
        else
            qCDebug(lcBlocs).noquote() << QStringLiteral("Error parsing color: ") + *m_category->color;
    }
    connect(m_name, &QLineEdit::textChanged, this, &CategoryEditorScreen::handleInputChange);
    connect(m_color, &QLineEdit::textChanged, this, &CategoryEditorScreen::handleInputChange);
    setStateSource([this] {
        return VEditorHeader::State {
            .title = m_isNew ? QStringLiteral("Add Category") : QStringLiteral("Update Category"),
            .isNew = m_isNew,
            .deleteOffered = !m_isNew,
            // A category that was never saved has nothing to delete.
            .compactDeleteOffered = !m_isNew};
    });
}

CategoryEditorScreen::~CategoryEditorScreen() = default;

// Called for each change of the name, colour or status, and copies all three into the category
// whichever one changed. Both flags are cleared because the category now differs from what was
// uploaded and synced. A new category changes only in memory; a stored one is saved at once, and a
// failure there is logged while the edit stays in memory.
void CategoryEditorScreen::handleInputChange()
{
    m_category->name = m_name->text();
    m_category->color = m_color->text();
    m_category->live = m_status->toggle()->value() ? QStringLiteral("1") : QStringLiteral("0");
    m_category->isUploaded = false;
    m_category->isSynced = false;
    if (!m_isNew && m_category->box()) {
        try {
            m_category->save();
        } catch (const std::exception& error) {
            logBlocError(QStringLiteral("Error updating category: "), error);
        }
    }
}

void CategoryEditorScreen::openColorPicker()
{
    // The callback holds a QPointer because the dialog could still be open when the editor is
    // destroyed; in that case the chosen colour is dropped.
    QPointer<CategoryEditorScreen> self(this);
    openCategoryColorDialog(this, m_swatchColor, [self](QColor chosen) {
        if (self)
            self->selectColor(chosen);
    });
}

// There is no save call here because setText() emits textChanged, which runs handleInputChange().
// Choosing the colour whose text is already in the field emits nothing, so the category is not
// marked as edited.
void CategoryEditorScreen::selectColor(const QColor& color)
{
    m_swatchColor = color;
    m_swatch->update();
    m_color->setText(categoryColorText(color));
}

void CategoryEditorScreen::save()
{
    // Ignores a second press while a save is still running, which would otherwise write the
    // category twice.
    if (isSaving())
        return;
    // Both fields are required. With either one empty the editor shows the validation error and
    // starts no save.
    if (m_name->text().isEmpty() || m_color->text().isEmpty()) {
        showValidationError();
        return;
    }
    startSave([this] { return upsertCategory(); }, QStringLiteral("Save category"));
}

// Reads its members before the first suspension and then uses only locals, as the editor may be
// destroyed while a write is pending. It returns saved when both writes succeed and kept when one
// throws, but abandoned in either case if the editor is gone.
QCoro::Task<VEditorScreen::SaveOutcome> CategoryEditorScreen::upsertCategory()
{
    QPointer<CategoryEditorScreen> self(this);
    CategoryBloc& categories = service<CategoryBloc>();
    const auto category = m_category;
    try {
        // A new category gets its guid, company and time before the first write, so that both
        // calls work on the same complete record. The calls run one after the other, and an
        // exception in the first skips the second.
        if (m_isNew) {
            category->guid = newGuid();
            category->cguid = guidOr0000(currentCompany()->guid);
            category->updatedAt = QDateTime::currentDateTime();
            co_await categories.createCategory(category);
            co_await categories.insertCategoryConveyan(category);
        } else {
            co_await categories.updateCategory(category);
            co_await categories.updateCategoryConveyan(category);
        }
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error saving category to cloud: "), error);
        co_return self ? SaveOutcome::kept : SaveOutcome::abandoned;
    }
    co_return self ? SaveOutcome::saved : SaveOutcome::abandoned;
}

void CategoryEditorScreen::requestDelete()
{
    // A new category has not been saved, so there is nothing to delete and no question is asked.
    if (m_isNew)
        return;
    const QString name = m_category->name.value_or(QString());
    // A category named Drinks gives: Delete "Drinks"? Without a name the general wording avoids a
    // pair of empty quotes.
    const QString title
        = name.isEmpty() ? QStringLiteral("Delete category?") : QStringLiteral("Delete \"%1\"?").arg(name);
    confirm(title, QStringLiteral("Are you sure you want to delete this category? This action cannot be undone."),
        [this] { runDetached(deleteCategory(), QStringLiteral("Delete category")); });
}

// Marks the category as deleted and keeps the record: listedCategories() skips it from then on
// because deletedAt is valid. The local save comes before the backend call, so the mark is stored
// even if that call throws.
QCoro::Task<void> CategoryEditorScreen::deleteCategory()
{
    QPointer<CategoryEditorScreen> self(this);
    const auto category = m_category;
    try {
        category->deletedAt = QDateTime::currentDateTime();
        category->live = QStringLiteral("0");
        if (category->box())
            category->save();
        co_await service<CategoryBloc>().deleteCategoryConveyan(category);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error deleting in cloud: "), error);
    }
    // The editor may have been closed during the call above; self is then null and close() must
    // not be called.
    if (self)
        close();
}
