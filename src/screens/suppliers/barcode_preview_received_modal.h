#pragma once

#include "output/pdfs/pdf_mobile.h"
#include "screens/suppliers/product_with_barcodes.h"

#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <vector>

class QVBoxLayout;

// "Print Barcodes" for the products of a received document: a label size and a barcode type, one
// preview per code, and a "Print" beside each that makes one label PDF of that code.
class BarcodePreviewReceivedModal : public QWidget
{
    Q_OBJECT

public:
    explicit BarcodePreviewReceivedModal(std::vector<ProductWithBarcodes> products, QWidget* parent = nullptr);

    // Opens the modal over the window for the document's lines; nothing opens when no line's
    // product is in the store. The modal, or null.
    static BarcodePreviewReceivedModal* openForLines(QWidget* over, const std::vector<ReceivedLabelLine>& lines);

    QString title() const;
    QString labelSize() const { return m_size; }
    int labelWidthMm() const { return m_widthMm; }
    int labelHeightMm() const { return m_heightMm; }
    QString barcodeType() const { return m_type; }
    void setLabelSize(const QString& size);
    void setBarcodeType(const QString& type);
    // One text per preview: the code, or "Incompatible barcode type".
    QStringList previewTexts() const;
    // Whether the previews carry the name and price line (29 mm labels).
    bool previewsShowNameAndPrice() const { return m_heightMm == 29; }
    // The "Print" of the preview at this index (previews in the order shown).
    void printPreview(int index);
    // The help link: only an https address is opened; the failure's text otherwise.
    static std::optional<QString> openHelp(const QUrl& address);
    static QUrl helpAddress();
    // Where the label PDFs go in place of the documents folder and the system's viewer (tests).
    static void setPdfOutput(std::optional<PdfOutput> output);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isNarrow() const;
    struct Preview
    {
        std::shared_ptr<Product> product;
        QString code;
    };
    void rebuildPreviews();
    void print(const Preview& preview);

    std::vector<ProductWithBarcodes> m_products;
    std::vector<Preview> m_previews;
    QStringList m_previewTexts;
    QString m_size = QStringLiteral("29x90");
    int m_widthMm = 90;
    int m_heightMm = 29;
    QString m_type = QStringLiteral("Code128 (Standard Barcode)");
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QVBoxLayout* m_list = nullptr;
};

// The help link of the modal: primary colour, underlined while the pointer is over it.
class VHelpLink : public QLabel
{
    Q_OBJECT

public:
    VHelpLink(const QString& text, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }

signals:
    void tapped();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();
    bool m_hovered = false;
};
