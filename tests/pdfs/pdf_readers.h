#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Independent readers of our PDFs: poppler's pdftotext/pdfinfo/pdftoppm and zbar's zbarimg.
namespace pdf_readers {

inline QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return QStringLiteral("<cannot start %1>").arg(program);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PdfFile
{
public:
    explicit PdfFile(const QByteArray& bytes)
    {
        m_path = m_dir.filePath(QStringLiteral("doc.pdf"));
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    const QString& path() const { return m_path; }

    // The text of one page (from 1), or of the whole file for 0, in reading layout.
    QString text(int page = 0) const
    {
        QStringList arguments {QStringLiteral("-layout")};
        if (page > 0)
            arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        return run(QStringLiteral("pdftotext"), arguments << m_path << QStringLiteral("-"));
    }
    int pageCount() const
    {
        const QString info = run(QStringLiteral("pdfinfo"), {m_path});
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    QString fonts() const { return run(QStringLiteral("pdffonts"), {m_path}); }
    int imageCount() const
    {
        const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), m_path})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return int(std::max<qsizetype>(0, lines.size() - 2));
    }
    // One page rendered as a PNG file beside the PDF; its path.
    QString renderedPage(int page = 1, int dpi = 300) const
    {
        const QString prefix = m_dir.filePath(QStringLiteral("page%1-%2").arg(page).arg(dpi));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), m_path,
                prefix});
        return prefix + QStringLiteral(".png");
    }
    // The barcodes zbar reads on a page rendered at 300 dpi. zbar reads grey levels: the page is
    // rendered in grey, as an uncompressed bitmap (packing the page as a PNG took longer than all
    // the rest of a document's check).
    QStringList barcodes(int page = 1) const
    {
        const QString prefix = m_dir.filePath(QStringLiteral("grey%1").arg(page));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"), QStringLiteral("-singlefile"),
                QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), m_path,
                prefix});
        return run(
            QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), prefix + QStringLiteral(".pgm")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Collapses runs of blanks, so that assertions do not depend on column spacing.
inline QString squeezed(const QString& text)
{
    return QString(text).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// TUVANE_PDF_DUMP=<folder> keeps the document, named after the running test and its row, for a look.
inline void keepForALook(const QByteArray& bytes)
{
    const QString folder = qEnvironmentVariable("TUVANE_PDF_DUMP");
    if (folder.isEmpty())
        return;
    const QString name
        = QStringLiteral("%1-%2.pdf")
              .arg(QString::fromLatin1(QTest::currentTestFunction()),
                  QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QFile out(QDir(folder).filePath(name));
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

} // namespace pdf_readers
