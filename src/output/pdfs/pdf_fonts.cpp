/*
 * Turns a text style into a QFont from one of two bundled families, and measures any font in
 * points. The first call of font() registers the four font files and keeps their family names;
 * later calls only read them. metrics() measures against a tiny 72-dpi image instead of a screen,
 * so widths share the unit of the page layout.
 */
#include "output/pdfs/pdf_fonts.h"

#include <QFontDatabase>
#include <QImage>
#include <mutex>
#include <stdexcept>

// Stays outside every namespace because Q_INIT_RESOURCE declares an external function, which would
// otherwise be looked up inside the namespace.
static void initPdfFontResources()
{
    Q_INIT_RESOURCE(pdf_fonts);
}

namespace pdf {
namespace {

struct Families
{
    QString sans;
    QString mono;
};

QString loadFamily(const char* regular, const char* bold)
{
    const int regularId = QFontDatabase::addApplicationFont(QString::fromLatin1(regular));
    const int boldId = QFontDatabase::addApplicationFont(QString::fromLatin1(bold));
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    // addApplicationFont gives -1 on failure. The bold file is required too, because setBold would
    // otherwise be met by some other or synthetic face.
    if (regularId < 0 || boldId < 0 || families.isEmpty())
        throw std::runtime_error(std::string("Cannot load the bundled font ") + regular);
    return families.first();
}

const Families& families()
{
    static std::once_flag once;
    static Families loaded;
    // If loading throws, call_once leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        initPdfFontResources();
        loaded.sans = loadFamily(":/pdf/LiberationSans-Regular.ttf", ":/pdf/LiberationSans-Bold.ttf");
        loaded.mono = loadFamily(":/pdf/LiberationMono-Regular.ttf", ":/pdf/LiberationMono-Bold.ttf");
    });
    return loaded;
}

// A 72-dpi device, so that a point-sized font measures in points.
const QPaintDevice& pointDevice()
{
    thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // 2835 dots per metre times 0.0254 is 72.009, which Qt rounds to 72 dpi.
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

} // namespace

QFont font(const TextStyle& style)
{
    QFont result(style.mono ? families().mono : families().sans);
    result.setPointSizeF(style.size);
    result.setBold(style.bold);
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setKerning(false);
    return result;
}

QFontMetricsF metrics(const QFont& font)
{
    return QFontMetricsF(font, const_cast<QPaintDevice*>(&pointDevice()));
}

} // namespace pdf
