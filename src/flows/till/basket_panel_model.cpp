/*
 * Keeps the figures of the basket panel in step with the basket and its lines. Each change signal
 * from the bloc, and each new basket, runs reload, which fetches the lines and then calls
 * recompute for the totals. For an open basket recompute also writes the totals into the basket
 * and saves it when they moved; other baskets are merely displayed. Discount and tip edits set
 * their amounts on the basket and go through commit, which recomputes before it stores. Most entry
 * points first ask isShowing, as there may be no basket, or one already deleted.
 */
#include "flows/till/basket_panel_model.h"

#include "rules/typed_number.h"

#include "backend/detached_task.h"
#include "blocs/basket_bloc.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"

#include <cmath>

namespace {

bool isRefundCopy(const Basket& basket)
{
    return basket.originalGuid && !basket.originalGuid->isEmpty();
}

// A figure that was never stored counts as different, so the first computed value gets saved; the
// tolerance ignores floating-point noise far below a cent.
bool panelDiffers(const std::optional<double>& stored, double value)
{
    return !stored || std::abs(*stored - value) > 1e-9;
}

} // namespace

std::optional<double> parseTillNumber(const QString& text)
{
    // Money either way, with the precision of the prices the engine computes.
    return readTypedNumber(text, {-99'999'999.99, 99'999'999.99, 15}).value;
}

// Halves round away from zero on both sides: 0.125 gives 13 and -0.125 gives -13, so a refund
// mirrors its sale.
qint64 tillCents(double amount)
{
    return std::llround(amount * 100);
}

QString tillPlainNumber(double value)
{
    return QString::number(value, 'g', 15);
}

BasketPanelModel::BasketPanelModel(BasketBloc& baskets, QObject* parent)
    : QObject(parent)
    , m_baskets(baskets)
{
    connect(&m_baskets, &BasketBloc::changed, this, [this] {
        reload();
        emit changed();
    });
}

void BasketPanelModel::setBasket(std::shared_ptr<Basket> basket)
{
    m_basket = std::move(basket);
    reload();
    emit changed();
}

bool BasketPanelModel::isShowing() const
{
    return m_basket && m_basket->isInBox() && !m_basket->deletedAt.isValid();
}

void BasketPanelModel::reload()
{
    m_lines.clear();
    m_topLevel.clear();
    if (m_basket && isShowing()) {
        m_lines = m_baskets.linesOf(*m_basket);
        for (const auto& line : m_lines) {
            // Lines with a parent stay in m_lines but out of m_topLevel, which the totals are
            // built from; the parts of a line are therefore not added on top of the line itself.
            if (!line->parent || line->parent->isEmpty())
                m_topLevel.push_back(line);
        }
    }
    recompute();
}

void BasketPanelModel::recompute()
{
    m_subtotal = m_vat = m_total = 0;
    if (!isShowing())
        return;
    // A refund's sale discount and tip follow the lines it keeps.
    bool tipMoved = false;
    if (m_basket->status == BasketStatus::open && isRefundCopy(*m_basket)) {
        if (const auto refund = m_baskets.refundDiscountAndTip(*m_basket, m_topLevel)) {
            m_basket->discount = money::amount(refund->discountCents);
            m_basket->tip = money::amount(refund->tipCents);
        }
    } else if (m_basket->status == BasketStatus::open && tillCents(m_basket->tipPercentage.value_or(0.0)) != 0) {
        // The tip is the share of the lines the cashier gave: when they change under it (a
        // promotion's answer landing after the tip was typed, a line added), it follows them.
        const double tip = money::amount(money::percentOfCents(tipBaseCents(), *m_basket->tipPercentage));
        // Compared before the assignment below, after which the old tip is gone and no change
        // could be seen.
        tipMoved = panelDiffers(m_basket->tip, tip);
        m_basket->tip = tip;
    }
    const qint64 discount = money::cents(m_basket->discount);
    const qint64 tip = money::cents(m_basket->tip);
    double excl = 0;
    double vat = 0;
    // Without lines this is the whole total: a tip of 2.00 and a discount of 0.50 give 1.50. The
    // stored excl and vat are then left as they were.
    double total = money::amount(tip - discount);
    if (!m_topLevel.empty()) {
        const money::SaleFigures figures = money::saleFigures(money::figureLines(m_topLevel), discount, tip);
        excl = money::amount(figures.exclCents);
        vat = money::amount(figures.vatCents);
        total = money::amount(figures.inclCents);
        m_subtotal = excl;
        m_vat = vat;
    }
    m_total = total;
    // Only the open basket follows its lines; a completed or parked one keeps what it was given.
    if (m_basket->status != BasketStatus::open)
        return;
    // The comparisons come before the stored figures are overwritten. Without them each reload
    // would save the basket again, even with nothing changed.
    bool dirty = tipMoved || panelDiffers(m_basket->incl, total);
    if (!m_topLevel.empty()) {
        dirty = dirty || panelDiffers(m_basket->excl, excl) || panelDiffers(m_basket->vat, vat);
        m_basket->excl = excl;
        m_basket->vat = vat;
    }
    m_basket->incl = total;
    if (dirty)
        m_baskets.saveOpenBasket(m_basket);
}

// Unlike recompute this saves without comparing, and it also writes the zero subtotal and VAT of a
// basket that has no lines.
void BasketPanelModel::storeRoundedTotals()
{
    if (!isShowing() || m_basket->status != BasketStatus::open)
        return;
    m_basket->excl = m_subtotal;
    m_basket->vat = m_vat;
    m_basket->incl = m_total;
    m_baskets.saveOpenBasket(m_basket);
}

bool BasketPanelModel::showsNoteRow() const
{
    if (!isShowing() || !m_basket->note)
        return false;
    const QString& note = *m_basket->note;
    // The literal text "null" counts as no note.
    return !note.isEmpty() && note != QStringLiteral("null");
}

bool BasketPanelModel::showsDiscountRow() const
{
    if (!isShowing())
        return false;
    double perUnit = 0;
    for (const auto& line : m_lines)
        perUnit += line->discount.value_or(0.0);
    return tillCents(m_basket->discount.value_or(0.0)) != 0 || tillCents(perUnit) != 0;
}

double BasketPanelModel::discountTotal() const
{
    if (!isShowing())
        return 0;
    return money::amount(money::discountTotalCents(*m_basket, m_lines));
}

QString BasketPanelModel::discountRowText() const
{
    if (!isShowing())
        return {};
    double perUnit = 0;
    for (const auto& line : m_lines)
        perUnit += line->discount.value_or(0.0);
    // The amount gets a minus sign in front when it is a reduction, so 5 reads "-5.00"; a refund's
    // -5 already reads that way and would otherwise get two.
    const double amount = discountTotal();
    // A refund's discounts are already negative: they keep their own sign.
    const bool off = tillCents(amount) >= 0 && (m_basket->discount.value_or(0.0) > 0 || perUnit > 0);
    const QString text = QString::number(amount, 'f', 2);
    return off ? QStringLiteral("-") + text : text;
}

bool BasketPanelModel::isRefund() const
{
    return isShowing() && tillCents(m_basket->excl.value_or(0.0)) < 0;
}

// The base of a sale discount is the lines before their own discounts, whereas tipBaseCents takes
// them after. A line of 10.00 reduced by 2.00 counts as 10.00 here and as 8.00 for the tip.
qint64 BasketPanelModel::discountBaseCents() const
{
    qint64 base = 0;
    for (const auto& line : m_topLevel)
        base += money::lineInclCents(*line) + money::lineDiscountCents(*line);
    return base;
}

qint64 BasketPanelModel::tipBaseCents() const
{
    qint64 base = 0;
    for (const auto& line : m_topLevel)
        base += money::lineInclCents(*line);
    return base;
}

bool BasketPanelModel::validateDiscount(const QString& text, DiscountMode mode, QString* message) const
{
    const auto t = parseTillNumber(text);
    if (!t)
        return false;
    if (mode == DiscountMode::percentage) {
        if (*t >= 0 && *t <= 100)
            return true;
        if (message)
            *message = QStringLiteral("Discount can only be between 0 - 100");
        return false;
    }
    // The discount in force is already taken off incl, so it is added back: 45.00 with a discount
    // of 5.00 allows up to 50.00. With no basket showing the cap is 0.
    const double cap = isShowing() ? m_basket->incl.value_or(0.0) + m_basket->discount.value_or(0.0) : 0.0;
    if (*t >= 0 && tillCents(*t) <= tillCents(cap))
        return true;
    if (message)
        *message = QStringLiteral("Discount can only be between 0 - ") + tillPlainNumber(cap);
    return false;
}

QString BasketPanelModel::discountText(DiscountMode mode) const
{
    if (!isShowing())
        return QStringLiteral("0.00");
    const auto value = mode == DiscountMode::percentage ? m_basket->discountPercentage : m_basket->discount;
    return QString::number(value.value_or(0.0), 'f', 2);
}

bool BasketPanelModel::applyDiscountText(const QString& text, DiscountMode mode)
{
    if (!isShowing() || m_basket->status != BasketStatus::open)
        return false;
    if (!validateDiscount(text, mode))
        return false;
    const double p = parseTillNumber(text).value_or(0.0);
    const qint64 base = discountBaseCents();
    // Whole cents when set: every place that shows the sale reads these cents.
    if (mode == DiscountMode::percentage) {
        m_basket->discount = money::amount(money::percentOfCents(base, p));
        // The amount is fixed at this moment. Later line changes make recompute work out a
        // percentage tip anew, but not this discount.
        m_basket->discountPercentage = p;
    } else {
        m_basket->discount = money::amount(money::cents(p));
        // A value of 5.00 on a base of 50.00 is kept as 10 percent; a zero base gives 0 instead of
        // a division by zero.
        m_basket->discountPercentage = base != 0 ? p / money::amount(base) * 100 : 0.0;
    }
    commit();
    return true;
}

bool BasketPanelModel::applyTipText(const QString& text)
{
    if (!isShowing() || m_basket->status != BasketStatus::open)
        return false;
    // The text is a percentage, not an amount. Text that is no number reads as 0 and so clears the
    // tip, while a negative one is refused and changes nothing.
    const double p = parseTillNumber(text).value_or(0.0);
    if (p < 0)
        return false;
    m_basket->tip = money::amount(money::percentOfCents(tipBaseCents(), p));
    m_basket->tipPercentage = p;
    commit();
    return true;
}

// More than a query, since it can change and save the basket. It answers true when the first line
// has no discount percentage. Otherwise it answers false and, on an open basket that is no refund,
// first sets the sale discount to zero. The other lines are not looked at.
bool BasketPanelModel::hasBasketLineDiscount()
{
    if (!hasLines())
        return false;
    if (tillCents(m_lines.front()->discountPercentage.value_or(0.0)) == 0)
        return true;
    // A completed or parked basket keeps the discount it was sold with, and a refund the one that
    // makes it pay back the sale's total.
    if (m_basket->status != BasketStatus::open || (m_basket->originalGuid && !m_basket->originalGuid->isEmpty()))
        return false;
    if (tillCents(m_basket->discount.value_or(0.0)) != 0
        || tillCents(m_basket->discountPercentage.value_or(0.0)) != 0) {
        m_basket->discount = 0.0;
        m_basket->discountPercentage = 0.0;
        // Runs before the save so that the stored totals no longer have the dropped discount in
        // them.
        recompute();
        m_baskets.saveOpenBasket(m_basket);
    }
    return false;
}

void BasketPanelModel::commit()
{
    // Has to come first, so that the basket handed to updateBasket carries totals that match the
    // new discount or tip.
    recompute();
    runDetached(m_baskets.updateBasket(m_basket), QStringLiteral("Basket update"));
}
