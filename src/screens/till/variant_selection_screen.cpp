/*
 * Guides a choice from a product to one of its variants through a chain of dialogs. open() queues
 * the start of m_narrowing, and show() turns the VariantStep it gets into a picker, a selection or
 * the end. Tapping an attribute option passes it to choose(), and the resulting step goes back
 * into show(). m_picker follows the current dialog, while m_done makes the ending happen once,
 * whether it comes through select() or closeAll(). The object schedules its own deletion when it
 * ends, so a holder should keep no owning pointer to it.
 */
#include "screens/till/variant_selection_screen.h"

#include "blocs/bloc.h"
#include "components/v_avatar.h"
#include "components/v_button_base.h"
#include "components/v_button_chip.h"
#include "components/v_button_secondary.h"
#include "components/v_display_helpers.h"
#include "components/v_palette.h"
#include "screens/till/till_dialog.h"
#include "store/box.h"
#include "store/store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A box the store does not have yields an empty vector, so callers need no null check.
template<class T> std::vector<std::shared_ptr<T>> variantBoxValues(const char* name)
{
    Box* box = localStore().box(QString::fromLatin1(name));
    return box ? box->valuesAs<T>() : std::vector<std::shared_ptr<T>> {};
}

// With an opacity below 1.0 the label gets the onSurface colour with that alpha in its own
// palette; at 1.0 its palette stays untouched.
QLabel* variantLabel(const QString& text, int size, int weight, QWidget* parent, double opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    // Lets a tap on the text reach the entry underneath instead of stopping at the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (opacity < 1.0) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
        label->setPalette(palette);
    }
    return label;
}

// One tappable entry of a picker list.
class VariantEntry : public VButtonBase
{
public:
    // The pickers create the content without a parent and hand it over here; the press callback is
    // moved in, so it must hold by value whatever it needs later.
    VariantEntry(QWidget* content, std::function<void()> onPressed, QWidget* parent)
        : VButtonBase(parent)
    {
        setRadius(VKit::radius);
        setBackground(VKit::withAlpha(VPalette::roles().onSurface, 0.04));
        setForeground(VPalette::roles().onSurface);
        setInsets(QMargins(12, 10, 12, 10));
        setContentWidget(content);
        setPressCallback(std::move(onPressed));
    }
};

// Returns the scroll area and hands back through `column`, which must not be null, the layout that
// the caller fills with rows.
QScrollArea* variantScroll(QWidget* parent, QVBoxLayout** column)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("variantList"));
    // The selector names the host by its object name, so the transparent background does not
    // spread to the entries inside it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#variantList { background: transparent; }"));
    host->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    *column = new QVBoxLayout(host);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(8);
    // The host gets its layout before it is handed over, as QScrollArea requires; a layout added
    // later would leave the content invisible.
    scroll->setWidget(host);
    // Longer lists scroll inside this height instead of stretching the dialog.
    scroll->setMaximumHeight(420);
    return scroll;
}

} // namespace

// The lists are given by position: joins, then attributes, then attribute lines. A missing box
// leaves its list empty.
VariantCatalogue variantCatalogueFromStore()
{
    return {variantBoxValues<ProductVariantAttributeJoin>("productVariantAttributeJoinBox"),
        variantBoxValues<Attribute>("attributeBox"), variantBoxValues<AttributeLine>("attributeLineBox")};
}

// The widget becomes the QObject parent, so the screen goes at the latest with it. The catalogue
// is read from the store here, once, not at each step. The product must not be null, since
// productLine() and showCandidateList() dereference it.
VariantSelectionScreen::VariantSelectionScreen(QWidget* anyWidgetOfWindow, std::shared_ptr<Product> product,
    std::vector<std::shared_ptr<Product>> variants, OnSelected onSelected)
    : QObject(anyWidgetOfWindow)
    , m_owner(anyWidgetOfWindow)
    , m_product(product)
    , m_narrowing(product, std::move(variants), variantCatalogueFromStore())
    , m_onSelected(std::move(onSelected))
{ }

// The dialog is created with m_owner and not with this object, so it has to be removed explicitly.
// m_picker is a QPointer and reads as null if the dialog is already gone.
VariantSelectionScreen::~VariantSelectionScreen()
{
    if (m_picker)
        m_picker->deleteLater();
}

void VariantSelectionScreen::open()
{
    if (!m_owner)
        return;
    // One dialog at a time: each step's dialog names the product and replaces the one before.
    QTimer::singleShot(0, this, [this] {
        // Calling open() twice before the event loop runs queues two timers; the second one stops
        // here. With `this` as the timer's context, neither fires once the object is destroyed.
        if (m_started || m_done)
            return;
        m_started = true;
        show(m_narrowing.start());
    });
}

QString VariantSelectionScreen::productLine() const
{
    const QString name
        = m_product->name && !m_product->name->isEmpty() ? *m_product->name : QStringLiteral("your product");
    return QStringLiteral("Select options for ") + name + QStringLiteral("...");
}

// Keeps 30 pixels of the window free when it is too narrow: for a wanted 420, a 440 wide window
// gives 410, while one of 450 or more gives the full 420. Without an owner the wanted width
// stands.
int VariantSelectionScreen::dialogWidth(int wanted) const
{
    const int available = m_owner ? m_owner->window()->width() : wanted;
    return available < wanted + 30 ? available - 30 : wanted;
}

// Runs once for the first step and again after each chosen option. A `selected` step needs no
// dialog of its own, and `closed` ends the flow without calling the callback.
void VariantSelectionScreen::show(const VariantStep& step)
{
    switch (step.kind) {
    case VariantStep::Kind::selected:
        select(step.variant);
        break;
    case VariantStep::Kind::askAttribute:
        showAttributePicker(step);
        break;
    case VariantStep::Kind::confirmCandidates:
        showCandidateList(step, false);
        break;
    case VariantStep::Kind::fallback:
        showCandidateList(step, true);
        break;
    case VariantStep::Kind::closed:
        closeAll();
        break;
    }
}

void VariantSelectionScreen::showAttributePicker(const VariantStep& step)
{
    // This can run inside the press callback of an entry in the old dialog, so the deletion waits
    // for the event loop; deleting at once would destroy the button whose handler is still
    // running.
    if (m_picker)
        m_picker->deleteLater();
    m_picker = new TillDialog(m_owner, dialogWidth(420), TillDialog::OutsideTap::ignored);
    m_picker->setObjectName(QStringLiteral("attributePicker"));
    const QString title = step.attribute ? step.attribute->name.value_or(QString()) : QStringLiteral("Select Option");
    m_picker->addHeading(title, productLine());
    QVBoxLayout* list = nullptr;
    m_picker->column()->addWidget(variantScroll(m_picker->card(), &list));
    if (!step.selection.empty()) {
        list->addWidget(variantLabel(QStringLiteral("SELECTED OPTIONS"), 12, 600, m_picker->card(), 0.55));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        // A chip reads like "Size: M"; a missing attribute or option name leaves its side of the
        // colon empty.
        for (const auto& [attribute, option] : step.selection) {
            const QString text = (attribute ? attribute->name.value_or(QString()) : QString()) + QStringLiteral(": ")
                + (option ? option->name.value_or(QString()) : QString());
            auto* chip = new VChipButton(nullptr, text, std::nullopt, true, m_picker->card());
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        list->addLayout(chips);
        auto* divider = new QFrame(m_picker->card());
        divider->setFrameShape(QFrame::HLine);
        // HexArgb keeps the alpha in the colour text; the default format of name() would drop it
        // and draw the line opaque.
        divider->setStyleSheet(
            QStringLiteral("color: %1;").arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
        list->addWidget(divider);
    }
    list->addWidget(variantLabel(QStringLiteral("AVAILABLE OPTIONS"), 12, 600, m_picker->card(), 0.55));
    for (const auto& option : step.options) {
        // Each option shows what the variants it leads to sell for.
        auto* content = new QWidget;
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // The stretch gives the name all spare width and so pushes the price to the right edge.
        line->addWidget(variantLabel(option->name.value_or(QString()), 14, 600, content), 1);
        auto* price = variantLabel(variantPriceText(m_narrowing.candidatesWith(option)), 13, 400, content, 0.6);
        price->setObjectName(QStringLiteral("optionPrice"));
        line->addWidget(price);
        // The option is captured by value because `step` is only a reference and may be gone by
        // the time of the tap.
        auto* entry = new VariantEntry(
            content,
            [this, option] {
                // Dismissing must come before show(): that call puts the next dialog into
                // m_picker, and a later dismiss would close the new one.
                if (m_picker)
                    m_picker->dismiss();
                show(m_narrowing.choose(option));
            },
            m_picker->card());
        // chooseEntry() finds the entry by this name.
        entry->setObjectName(option->name.value_or(QString()));
        list->addWidget(entry);
    }
    list->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Back leaves the whole flow here; it does not return to the previous attribute.
    row->addWidget(new VSecondaryButton([this] { closeAll(); }, QStringLiteral("Back"), {}, m_picker->card()));
    m_picker->column()->addLayout(row);
    m_picker->open();
}

// Both uses share the rows and differ in object name, heading, avatar shape and what Back does.
// Tapping a row goes straight to select(), without asking m_narrowing again.
void VariantSelectionScreen::showCandidateList(const VariantStep& step, bool fallback)
{
    if (m_picker)
        m_picker->deleteLater();
    m_picker = new TillDialog(m_owner, dialogWidth(420), TillDialog::OutsideTap::ignored);
    m_picker->setObjectName(fallback ? QStringLiteral("fallbackList") : QStringLiteral("candidateList"));
    m_picker->addHeading(
        fallback ? QStringLiteral("Select Variant") : QStringLiteral("Confirm Variant"), productLine());
    QVBoxLayout* list = nullptr;
    m_picker->column()->addWidget(variantScroll(m_picker->card(), &list));
    // One colour, taken from the product, serves the avatars of all its variants.
    const QColor badge = categoryColor(nullptr, *m_product);
    for (const auto& variant : step.candidates) {
        auto* content = new QWidget;
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* avatar = new VAvatar(variantInitials(variant->name), badge, QSize(40, 40),
            fallback ? VAvatar::Shape::roundedBox : VAvatar::Shape::circle, content);
        if (variant->imagePath && !variant->imagePath->isEmpty())
            avatar->loadPicture(variant->imagePath);
        row->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name
            = variant->name && !variant->name->isEmpty() ? *variant->name : QStringLiteral("Unknown Variant");
        texts->addWidget(variantLabel(name, 14, 600, content));
        texts->addWidget(variantLabel(variantPriceText({variant}), 13, 400, content, 0.6));
        row->addLayout(texts, 1);
        auto* entry = new VariantEntry(
            content, [this, variant] { select(variant); }, m_picker->card());
        // Variants without a name all carry the placeholder here, so chooseEntry() reaches just
        // the first of them.
        entry->setObjectName(name);
        list->addWidget(entry);
    }
    list->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new VSecondaryButton(
        [this, fallback] {
            // The fallback list leaves with the screen; the confirm list leaves the screen open.
            if (fallback) {
                closeAll();
            } else if (m_picker) {
                m_picker->dismiss();
            }
        },
        QStringLiteral("Back"), {}, m_picker->card()));
    m_picker->column()->addLayout(row);
    m_picker->open();
}

// Compares the whole text, case included, with the object names the pickers set. Returns false
// without a picker or a match.
bool VariantSelectionScreen::chooseEntry(const QString& text)
{
    if (!m_picker)
        return false;
    for (auto* entry : m_picker->findChildren<VButtonBase*>()) {
        if (entry->objectName() == text) {
            entry->click();
            // The click may dismiss or replace the picker, so the loop must not go on to its other
            // buttons.
            return true;
        }
    }
    return false;
}

// Closes first and calls back afterwards, so the callback finds the picker already dismissed. A
// null variant closes the screen without a callback.
void VariantSelectionScreen::select(const std::shared_ptr<Product>& variant)
{
    if (m_done)
        return;
    // The local copy keeps the callable alive independently of this object, whose deletion
    // closeAll() schedules.
    auto onSelected = m_onSelected;
    closeAll();
    if (onSelected && variant)
        onSelected(variant);
}

void VariantSelectionScreen::closeAll()
{
    if (m_done)
        return;
    // Set before dismissing, so that any path leading back here or into select() returns at once.
    m_done = true;
    if (m_picker)
        m_picker->dismiss();
    // Deferred because button callbacks and select() are still on the call stack.
    deleteLater();
}
