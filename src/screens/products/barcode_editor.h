#pragma once

#include <QHash>
#include <QWidget>
#include <memory>

class Product;
class QLineEdit;
class QBoxLayout;
class QVBoxLayout;
class QLabel;

// The "Barcode" section of the product forms: one editable row per code of the product, the
// duplicate warnings, add, remove and the label preview.
class BarcodeEditor : public QWidget
{
    Q_OBJECT

public:
    explicit BarcodeEditor(std::shared_ptr<Product> product, QWidget* parent = nullptr);

    // The codes typed more than once in the whole store, in row order.
    QStringList duplicateBarcodes() const;
    QList<QLineEdit*> rows() const;
    void addRow();
    void removeRow(int index);
    // The codes the preview opens for: the rows' texts, or the SKU when there are none.
    QStringList printCodes() const;
    void print();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addRowFor(const QString& guid, const QString& text);
    void refreshWarnings();

    std::shared_ptr<Product> m_product;
    QVBoxLayout* m_rowsLayout;
    QVBoxLayout* m_warnings;
    QWidget* m_addButtonHolder;
    // The weighted-barcode panel's picture and texts: side by side on a wide window.
    QBoxLayout* m_infoLayout = nullptr;
    struct Row
    {
        QString guid;
        QLineEdit* field;
        QWidget* row;
    };
    QList<Row> m_rows;
    QWidget* m_addButton = nullptr;
};

// The label preview: one card per code in the chosen size and barcode type.
class BarcodePreviewModal : public QWidget
{
    Q_OBJECT

public:
    BarcodePreviewModal(QString productName, QString price, QStringList barcodes, QWidget* parent = nullptr);

    QString title() const;
    QString productName() const { return m_productName; }
    // The help centre's article on label printers, which the help link opens.
    static QString helpLink() { return QStringLiteral("https://help.tuvane.app/articles/label-printers"); }
    void setLabelSize(const QString& size);
    void setBarcodeType(const QString& type);
    // The cards' texts: the code, or "Incompatible barcode type".
    QStringList cardTexts() const;

    static void open(QWidget* over, QString productName, QString price, QStringList barcodes);
    // The label PDF of the codes, opened in the PDF viewer; a failure shows "PDF error: ...".
    void print(const QStringList& codes, const QString& filePrefix);

private:
    void rebuildCards();

    QString m_productName;
    QString m_price;
    QStringList m_barcodes;
    QString m_size = QStringLiteral("29x90");
    QString m_type = QStringLiteral("Code128 (Standard Barcode)");
    QVBoxLayout* m_cards;
    QStringList m_cardTexts;
    QLabel* m_title;
};
