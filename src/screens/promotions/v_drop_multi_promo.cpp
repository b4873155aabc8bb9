/*
 * Shows a promotion's chosen customers or sites as chips in a field, and opens a searchable
 * checklist to change them. The selection, a list of guids, is read from the promotion at
 * construction and is shared by chips and checklist. A tick in the list and a click on a chip both
 * go through toggle(), which redraws the chips and then hands the whole selection to
 * PromotionBloc. The checklist keeps no selection of its own but asks the field for matches and
 * ticks.
 */
#include "screens/promotions/v_drop_multi_promo.h"

#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/customer_style.h"
#include "components/slide_up_modal.h"
#include "components/v_button_primary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "models/community.h"
#include "models/promotion.h"
#include "models/site.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Copies guid and name of what can be chosen. The field calls this once, at construction, so
// records that arrive later don't appear until a new field is built.
std::vector<VDropMultiPromo::Item> promoItemsOf(VDropMultiPromo::Kind kind)
{
    std::vector<VDropMultiPromo::Item> items;
    if (kind == VDropMultiPromo::Kind::customers) {
        for (const auto& community : service<CommunityBloc>().communityBox()->valuesAs<Community>()) {
            // Deleted communities and those of type "1" are not offered; sites have no such
            // filter.
            if (community->deletedAt.isValid() || community->type == QStringLiteral("1"))
                continue;
            items.push_back(
                {community->guid.value_or(QString()), community->name.value_or(QStringLiteral("Unknown Community"))});
        }
    } else {
        for (const auto& site : service<SiteBloc>().siteBox()->valuesAs<Site>())
            items.push_back({site->guid.value_or(QString()), site->name.value_or(QStringLiteral("Unknown Site"))});
    }
    return items;
}

// One chosen entry. The whole chip is the remove button and the cross is just a picture on it.
class PromoChip : public QWidget
{
public:
    PromoChip(const QString& text, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent)
        , m_onRemove(std::move(onRemove))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 6, 4);
        row->setSpacing(6);
        row->addWidget(CustomerStyle::label(text, 13, 500, this));
        auto* cross = new QLabel(this);
        cross->setPixmap(VIcons::pixmap(VIcon::close, VKit::grey(), 14, 2.0, devicePixelRatioF()));
        row->addWidget(cross);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Remove"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(VPalette::roles().tertiary, 1));
        painter.setBrush(VKit::withAlpha(VKit::accent(), 0.10));
        // The half-pixel inset keeps the 1 px outline inside the widget: on a chip 100 wide the
        // path runs from 0.5 to 99.5, so the stroke covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The event isn't passed to the base class, which would ignore it and let it travel up to
        // the field, opening the list as well.
        if (event->button() == Qt::LeftButton && m_onRemove)
            m_onRemove();
    }

private:
    std::function<void()> m_onRemove;
};

// The list to choose from: a search field over checkable entries.
class PromoChoiceList : public QWidget
{
public:
    PromoChoiceList(VDropMultiPromo* owner, const QString& searchHint)
        : m_owner(owner)
    {
        setObjectName(QStringLiteral("multiSelectList"));
        setFixedSize(420, 480);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        auto* search = new VTextField({.hintText = searchHint, .prefixIcon = VIcon::search}, this);
        search->setObjectName(QStringLiteral("multiSelectSearch"));
        layout->addWidget(search);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area has to be transparent for the card painted in paintEvent to show behind
        // the entries.
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
            + CustomerStyle::scrollBars());
        auto* entries = new QWidget;
        m_entries = new QVBoxLayout(entries);
        m_entries->setContentsMargins(0, 0, 0, 0);
        m_entries->setSpacing(4);
        scroll->setWidget(entries);
        layout->addWidget(scroll, 1);
        auto* done = new VPrimaryButton([this] { SlideUpModal::closeContaining(this); }, VKit::accent(), Qt::white,
            QStringLiteral("Done"), {}, this);
        layout->addWidget(done, 0, Qt::AlignRight);
        connect(search, &QLineEdit::textChanged, this, [this](const QString& text) { fill(text); });
        // Connecting the search field emits nothing, so the first fill is done by hand; an empty
        // text matches all labels.
        fill(QString());
    }

private:
    // Builds the rows anew for the typed text. Ticks survive filtering because they are read from
    // the owner and not from the old boxes.
    void fill(const QString& text)
    {
        while (QLayoutItem* item = m_entries->takeAt(0)) {
            // The stretch at the end is a layout item without a widget. takeAt gives up ownership
            // of the item, so it is deleted here.
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        const QColor textColor = VPalette::roles().onSurface;
        for (const auto& item : m_owner->matching(text)) {
            auto* box = new QCheckBox(item.label);
            box->setFont(VKit::font(14, 400));
            box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; padding: 6px 2px; }").arg(textColor.name()));
            // Must come before the connect below: ticking a chosen entry would otherwise emit
            // toggled and take it out of the selection again.
            box->setChecked(m_owner->selected().contains(item.guid));
            const QString guid = item.guid;
            QPointer<VDropMultiPromo> owner(m_owner);
            connect(box, &QCheckBox::toggled, box, [owner, guid] {
                if (owner)
                    owner->toggle(guid);
            });
            m_entries->addWidget(box);
        }
        // Keeps a short result at the top instead of spreading it over the height.
        m_entries->addStretch();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 16, VPalette::roles().surface, VPalette::roles().tertiary);
    }

    // Not owned; the field holds the entries and the selection.
    VDropMultiPromo* m_owner;
    QVBoxLayout* m_entries;
};

} // namespace

VDropMultiPromo::VDropMultiPromo(Kind kind, std::shared_ptr<Promotion> promotion, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_promotion(std::move(promotion))
    , m_items(promoItemsOf(kind))
{
    setObjectName(kind == Kind::customers ? QStringLiteral("promoCustomers") : QStringLiteral("promoSites"));
    // An absent list counts like an empty one: nothing is selected and the "All" hint shows. It is
    // read through m_promotion because the parameter has been moved from.
    const std::optional<QStringList>& chosen
        = kind == Kind::customers ? m_promotion->internalLinks : m_promotion->sguids;
    for (const Item& item : m_items) {
        if (chosen && chosen->contains(item.guid))
            m_selected << item.guid;
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(6);
    m_chips = new QWidget(this);
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    layout->addWidget(m_chips);
    m_hint = CustomerStyle::label(
        kind == Kind::customers ? QStringLiteral("All customers") : QStringLiteral("All sites"), 14, 400, this, 0.55);
    layout->addWidget(m_hint);
    layout->addStretch();
    auto* arrow = new QLabel(this);
    arrow->setPixmap(VIcons::pixmap(VIcon::chevronDown, VKit::grey(), 18, 2.0, devicePixelRatioF()));
    layout->addWidget(arrow);
    setMinimumHeight(48);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    // A QWidget subclass paints its style sheet background only with this attribute. The selector
    // uses the object name, set above, so that chips and labels don't inherit the fill.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 11px; }")
                      .arg(objectName(), VPalette::roles().inputFill.name()));
    rebuildChips();
}

// Finds the text anywhere in the label, ignoring case: "ort" finds "North". Results keep the order
// of m_items.
std::vector<VDropMultiPromo::Item> VDropMultiPromo::matching(const QString& text) const
{
    std::vector<Item> out;
    for (const Item& item : m_items) {
        if (item.label.toLower().contains(text.toLower()))
            out.push_back(item);
    }
    return out;
}

// Adds the guid if it is missing and removes it if present, so calling it twice restores the
// selection. The save gets the selection as it stands after the change.
void VDropMultiPromo::toggle(const QString& guid)
{
    if (m_selected.contains(guid))
        m_selected.removeAll(guid);
    else
        m_selected << guid;
    rebuildChips();
    writeSelection();
}

void VDropMultiPromo::openList()
{
    SlideUpModal::open(this,
        new PromoChoiceList(this,
            m_kind == Kind::customers ? QStringLiteral("Search customers...") : QStringLiteral("Search sites...")),
        SlideUpModal::Dismiss::byTapOutside, SlideUpModal::Motion::none);
}

// Chips follow the order of m_items, not the order of picking.
void VDropMultiPromo::rebuildChips()
{
    QLayout* row = m_chips->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const Item& item : m_items) {
        if (!m_selected.contains(item.guid))
            continue;
        const QString guid = item.guid;
        row->addWidget(new PromoChip(
            item.label, [this, guid] { toggle(guid); }, m_chips));
    }
    m_hint->setVisible(m_selected.isEmpty());
}

// Sends the full list, not the difference, so removing the last entry sends an empty list. The
// write runs detached and the field doesn't wait for its outcome.
void VDropMultiPromo::writeSelection()
{
    PromotionBloc& promotions = service<PromotionBloc>();
    if (m_kind == Kind::customers)
        runDetached(
            promotions.updatePromotionCustomers(m_promotion, m_selected), QStringLiteral("Promotion customers"));
    else
        runDetached(promotions.updatePromotionSites(m_promotion, m_selected), QStringLiteral("Promotion sites"));
}

// Clicks on the hint and the arrow arrive here too, since plain labels ignore mouse events and
// pass them to their parent.
void VDropMultiPromo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        openList();
}
