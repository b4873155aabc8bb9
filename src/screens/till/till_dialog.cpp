/*
 * Covers a window with a dimming overlay and centres a card on it. Callers fill the card's column
 * and then call open(), which fits the overlay to its parent and takes the focus. An event filter
 * on the parent refits both whenever the parent resizes. Closing runs through dismiss() or
 * destruction, and the shared m_closed flag makes closed() fire once on either path.
 */
#include "screens/till/till_dialog.h"

#include "components/v_palette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class TillDialogCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), VKit::radius * 2, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
    }
};

} // namespace

// Without a parent the overlay becomes a child of the window itself; topOf() searches only the
// window's direct children, so it misses a dialog given a deeper parent.
TillDialog::TillDialog(QWidget* anyWidgetOfWindow, int cardWidth, OutsideTap outsideTap, QWidget* parent)
    : QWidget(parent ? parent : anyWidgetOfWindow->window())
    , m_outsideTap(outsideTap)
    , m_cardWidth(cardWidth)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    m_card = new TillDialogCard(this);
    m_column = new QVBoxLayout(m_card);
    m_column->setContentsMargins(24, 24, 24, 20);
    m_column->setSpacing(14);
    parentWidget()->installEventFilter(this);
    hide();
}

TillDialog::~TillDialog()
{
    // Reports a dialog destroyed without dismiss(), for example along with its parent.
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}

void TillDialog::addHeading(const QString& title, const QString& text)
{
    auto* heading = new QLabel(title, m_card);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(VKit::font(20, 600));
    // A long title takes a second line rather than losing its end.
    heading->setWordWrap(true);
    m_column->addWidget(heading);
    if (!text.isEmpty()) {
        auto* body = new QLabel(text, m_card);
        body->setFont(VKit::font(14));
        body->setWordWrap(true);
        QPalette palette = body->palette();
        palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.7));
        body->setPalette(palette);
        m_column->addWidget(body);
    }
}

void TillDialog::open()
{
    // Content added since construction changes the card's height, so it is measured again here.
    followWindow();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void TillDialog::dismiss()
{
    if (m_closed)
        return;
    // Set before the signal, so a slot that calls dismiss() again returns at once.
    m_closed = true;
    emit closed();
    close();
}

TillDialog* TillDialog::topOf(QWidget* anyWidgetOfWindow)
{
    const auto dialogs = anyWidgetOfWindow->window()->findChildren<TillDialog*>(Qt::FindDirectChildrenOnly);
    // Qt keeps child widgets in stacking order and raise() moves one to the end, so the walk
    // starts there.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if ((*it)->isVisible() && !(*it)->m_closed)
            return *it;
    }
    return nullptr;
}

void TillDialog::followWindow()
{
    if (QWidget* window = parentWidget())
        setGeometry(window->rect());
    // A 420 card in a 400 wide window shrinks to 370; in a 220 wide one it stops at 200.
    const int width = std::min(m_cardWidth, std::max(200, this->width() - 30));
    m_card->setFixedWidth(width);
    m_card->adjustSize();
    const int height = std::min(m_card->sizeHint().height(), std::max(200, this->height() - 40));
    m_card->resize(width, height);
    m_card->move((this->width() - width) / 2, (this->height() - height) / 2);
}

bool TillDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followWindow();
    return QWidget::eventFilter(watched, event);
}

void TillDialog::paintEvent(QPaintEvent*)
{
    // One dimming for a stack of dialogs: a dialog over another leaves the barrier to it.
    for (QObject* sibling : parentWidget()->children()) {
        auto* below = qobject_cast<TillDialog*>(sibling);
        // Siblings after this one lie above it and do not matter here.
        if (below == this)
            break;
        if (below && below->isVisible() && !below->m_closed)
            return;
    }
    QPainter painter(this);
    VKit::fillInBands(painter, rect(), QColor(0, 0, 0, 120));
}

void TillDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()) && m_outsideTap == OutsideTap::closes)
        dismiss();
    // Accepted even when the tap closes nothing, so the press never reaches the window beneath.
    event->accept();
}

void TillDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_outsideTap == OutsideTap::closes) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}
