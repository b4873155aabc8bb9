/*
 * Wraps the customer editor view in a card-shaped dialog sized from the window it covers. For a
 * new customer, a detached coroutine creates the record, puts the typed name on it and passes it
 * to open(), which builds the dialog and shows it as a slide-up modal. From there the view's
 * signals drive it: saved closes the picker's card and reports the guid, finished closes the
 * modal.
 */
#include "screens/customers/customers_editor_modal.h"

#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/slide_up_modal.h"
#include "components/v_palette.h"
#include "screens/customers/customer_editor_view.h"
#include "screens/customers/customer_screen_constants.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace CUS = CustomerScreens;

CustomersEditorModal::CustomersEditorModal(std::shared_ptr<Community> customer, QWidget* parent)
    : QWidget(parent)
    , m_view(new CustomerEditorView(CustomerEditorView::Mode::tillDialog, std::move(customer), this))
{
    setObjectName(QStringLiteral("customersEditorModal"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addWidget(m_view);
    // The dropdown may be gone by the time of the save, in which case the QPointer is null and
    // closing its card is skipped. The callback is not called for a missing or empty guid.
    connect(m_view, &CustomerEditorView::saved, this, [this] {
        if (m_picker)
            m_picker->closeCard();
        const auto customer = m_view->form().customer();
        if (m_onSaved && customer && customer->guid && !customer->guid->isEmpty())
            m_onSaved(*customer->guid);
    });
    // Queued, so that the view's emitting code has returned before the modal around it starts to
    // close.
    connect(
        m_view, &CustomerEditorView::finished, this, [this] { SlideUpModal::closeContaining(this); },
        Qt::QueuedConnection);
}

// A 600 wide window gives 570, which leaves 15 on either side, the same figure marginFor returns
// there.
int CustomersEditorModal::widthFor(int windowWidth)
{
    return windowWidth < CUS::modalNarrowBelow ? windowWidth - 30 : CUS::modalWidth;
}

int CustomersEditorModal::marginFor(int windowWidth)
{
    return windowWidth < CUS::modalNarrowBelow ? 15 : 30;
}

// Without a parent window() is the dialog itself, whose width says nothing about the space to
// fill, so the margins stay as they are.
void CustomersEditorModal::fitWindow()
{
    const QWidget* top = window();
    if (!top || top == this)
        return;
    const int margin = marginFor(top->width());
    layout()->setContentsMargins(margin, margin, margin, margin);
    updateGeometry();
}

QSize CustomersEditorModal::sizeHint() const
{
    // The modal layer covering the window sizes the dialog from the window's size.
    const QWidget* space = parentWidget() ? parentWidget() : window();
    if (!space || space == this)
        return {CUS::modalWidth, 720};
    // The height leaves 60 of the window free but does not fall below 320: a 700 high window gives
    // 640, a 350 high one 320.
    return {widthFor(space->width()), std::max(320, space->height() - 60)};
}

bool CustomersEditorModal::event(QEvent* event)
{
    // These are the moments when the dialog may find itself in another window, so the margins are
    // worked out again.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        fitWindow();
    return QWidget::event(event);
}

CustomersEditorModal* CustomersEditorModal::open(
    QWidget* over, std::shared_ptr<Community> customer, SearchableDropdown* picker)
{
    auto* modal = new CustomersEditorModal(std::move(customer));
    modal->m_picker = picker;
    SlideUpModal::open(over, modal, SlideUpModal::Dismiss::never, SlideUpModal::Motion::slideUp);
    modal->fitWindow();
    return modal;
}

void CustomersEditorModal::openForNewCustomer(
    QWidget* over, SearchableDropdown* picker, QString typedName, std::function<void(const QString& guid)> onSaved)
{
    // The lambda captures nothing and takes its data as parameters, because parameters are kept in
    // the coroutine's frame while captures would die with this local lambda at the first
    // suspension.
    auto run = [](QPointer<QWidget> over, QPointer<SearchableDropdown> picker, QString typedName,
                   std::function<void(const QString& guid)> onSaved) -> QCoro::Task<void> {
        const std::shared_ptr<Community> customer = co_await service<CommunityBloc>().createAndRetreiveCustomer();
        if (!over || !customer)
            co_return;
        // What the cashier typed in the search is the customer they meant to add.
        if (const QString name = typedName.trimmed(); !name.isEmpty())
            customer->name = name;
        CustomersEditorModal* modal = open(over, customer, picker);
        modal->m_onSaved = std::move(onSaved);
    };
    runDetached(
        run(QPointer<QWidget>(over), QPointer<SearchableDropdown>(picker), std::move(typedName), std::move(onSaved)),
        QStringLiteral("New customer"));
}

void CustomersEditorModal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 20, roles.surface, roles.tertiary);
}
