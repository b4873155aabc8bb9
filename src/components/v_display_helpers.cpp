/*
 * Turns stored category colours into QColor values and payment icon keys into scalable icons. For
 * an icon, the key selects an SVG fragment, paymentIconSvg wraps it with the stroke colour, and
 * the icon engine keeps the finished SVG and renders it on each paint. The colour is therefore
 * fixed when the icon is made; another colour needs a new icon.
 */
#include "components/v_display_helpers.h"

#include "flows/display_helpers.h"
#include "models/v_category.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// One payment icon as an SVG fragment without a stroke colour or width of its own; it inherits
// those from the group that paymentIconSvg puts around it.
struct PaymentIcon
{
    const char* key;
    const char* body; // SVG elements on a 24 by 24 grid
};

// clang-format off
const PaymentIcon paymentIcons[] = {
    // banknote
    {"banknotes", R"(<rect x="2" y="6" width="20" height="12" rx="2"/><circle cx="12" cy="12" r="2.5"/><path d="M2 9a3 3 0 0 0 3-3M19 6a3 3 0 0 0 3 3M22 15a3 3 0 0 0-3 3M5 18a3 3 0 0 0-3-3"/>)"},
    // bank card
    {"credit_card", R"(<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M2 10h20M6 15h4M12 15h2"/>)"},
    // wallet
    {"wallet", R"(<path d="M19 7V5a1 1 0 0 0-1-1H5a2 2 0 0 0 0 4h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a2 2 0 0 1-2-2V6"/><path d="M21 11h-4a2 2 0 0 0 0 4h4z"/>)"},
    // bank
    {"bank", R"(<path d="M3 10l9-6 9 6z"/><circle cx="12" cy="7.5" r="0.6"/><path d="M5 10v8M9.5 10v8M14.5 10v8M19 10v8M3 21h18M4 18h16"/>)"},
    // smartphone with signal waves
    {"smartphone", R"(<rect x="4" y="3" width="10" height="18" rx="2"/><path d="M8 18h2"/><path d="M17 9a4 4 0 0 1 0 6M19.5 6.5a7.5 7.5 0 0 1 0 11"/>)"},
    // QR code
    {"qr_code", R"(<rect x="3" y="3" width="6" height="6" rx="1"/><rect x="15" y="3" width="6" height="6" rx="1"/><rect x="3" y="15" width="6" height="6" rx="1"/><path d="M15 15h2M19 15h2M15 19h2M19 19v2M12 3v3M12 9v3M3 12h3M9 12h3M15 12h6"/>)"},
    // open hand below two coins
    {"tips", R"(<circle cx="9" cy="5" r="2.5"/><circle cx="15" cy="7" r="2.5"/><path d="M2 15h3l4 3h6a2 2 0 0 0 0-4h-4M5 15v6M9 14h2l6-2a2 2 0 0 1 2 3l-4 3"/>)"},
    // loyalty card with a heart
    {"loyalty_card", R"(<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M8 15.5l-2.6-2.6a1.6 1.6 0 0 1 2.6-1.9 1.6 1.6 0 0 1 2.6 1.9z"/><path d="M14 12h5"/>)"},
};
const char* defaultPaymentIcon = R"(<rect x="3" y="3" width="18" height="18" rx="4"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01"/>)";
// clang-format on

QByteArray paymentIconSvg(const QString& key, const QColor& color)
{
    // Stays in place when no key matches, so an unknown or empty key still gives a drawable icon.
    const char* body = defaultPaymentIcon;
    for (const PaymentIcon& icon : paymentIcons) {
        if (key == QLatin1String(icon.key))
            body = icon.body;
    }
    // HexRgb leaves out the alpha, so that travels separately as stroke-opacity: a colour with
    // alpha 128 gives #rrggbb and about 0.502.
    const QByteArray colour = color.name(QColor::HexRgb).toLatin1();
    const QByteArray opacity = QByteArray::number(color.alphaF());
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"" + colour
        + "\" stroke-opacity=\"" + opacity
        + "\" stroke-width=\"1.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + body + "</g></svg>";
}

// Draws the vector at whatever size the icon is asked for, so it stays sharp.
class PaymentIconEngine : public QIconEngine
{
public:
    PaymentIconEngine(QByteArray svg, double size)
        : m_svg(std::move(svg))
        , m_size(size)
    { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // Mode and state are ignored, so the engine draws a disabled or selected icon like a
        // normal one.
        QSvgRenderer renderer(m_svg);
        renderer.render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap has undefined contents; without this fill, the gaps between the strokes
        // would show them.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The nominal size is an upper limit: at 20, a request for 32 by 32 gives 20 by 20, while
        // 16 by 16 stays as it is.
        const int side = qRound(m_size);
        return size.boundedTo(QSize(side, side));
    }
    QIconEngine* clone() const override { return new PaymentIconEngine(m_svg, m_size); }
    QString key() const override { return QStringLiteral("tuvane-payment-icon"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        const int side = qRound(m_size);
        return {QSize(side, side)};
    }

private:
    QByteArray m_svg;
    double m_size;
};

} // namespace

QColor categoryColorFromCategory(const VCategory& category)
{
    return QColor::fromRgba(categoryRgbFromColorText(category.color));
}

QColor categoryColor(HelperContext context, const Product& product)
{
    return QColor::fromRgba(categoryRgbOfProduct(context, product));
}

QIcon getIconData(const QString& iconKey, const QColor& color, double size)
{
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new PaymentIconEngine(paymentIconSvg(iconKey, color), size));
}
