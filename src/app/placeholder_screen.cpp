/*
 * Shows a title and a fixed note in a centred column, with a card painted behind them. The labels
 * are placed by the layout and the card by paintEvent from the widget's size alone, so nothing but
 * matching proportions keeps the text on the card.
 */
#include "app/placeholder_screen.h"

#include "components/themes.h"
#include "components/v_palette.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("placeholder:") + title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    // Stretches of 2 here and 3 at the end put two fifths of the spare height above the text, the
    // same share the card gets.
    layout->addStretch(2);

    const Theme& theme = currentTheme();
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(VKit::font(28, 600));
    heading->setAlignment(Qt::AlignCenter);
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, theme.textStrong);
    heading->setPalette(headingPalette);

    auto* note = new QLabel(tr("This part of Tuvane is on its way."), this);
    note->setFont(VKit::font(14));
    note->setAlignment(Qt::AlignCenter);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, theme.inputHint);
    note->setPalette(notePalette);

    layout->addWidget(heading);
    layout->addSpacing(8);
    layout->addWidget(note);
    layout->addStretch(3);
}

void PlaceholderScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Theme& theme = currentTheme();
    painter.fillRect(rect(), theme.pageBackground);
    const int w = qMin(width() - 48, 560);
    const int h = qMin(height() - 48, 220);
    if (w <= 0 || h <= 0)
        return;
    // At 1000×700 the card is 560×220 at (220, 192): 440 / 2 across, and 480 * 2 / 5 down.
    const QRect card((width() - w) / 2, (height() - h) * 2 / 5, w, h);
    VKit::paintCard(painter, card, VKit::radius * 2, theme.card, theme.divider);
}
