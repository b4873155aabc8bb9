#pragma once

#include <QString>
#include <memory>
#include <vector>

class Barcode;
class BarcodeBloc;
class Product;
class ProductBloc;

// One product of a received document with the codes its labels carry: its barcode records, or,
// when it has none, one unsaved barcode holding its SKU. Not stored.
struct ProductWithBarcodes
{
    std::shared_ptr<Product> product;
    std::vector<std::shared_ptr<Barcode>> barcodes;
};

// A line of the received document as the labels need it.
struct ReceivedLabelLine
{
    QString productGuid;
    double quantity = 0;
};

// One entry per line whose product is in the store, in line order; a product on two lines is
// listed twice. Deleted barcodes are left out. The quantities do not change what is listed: each
// "Print" makes one label.
std::vector<ProductWithBarcodes> productsWithBarcodes(
    const std::vector<ReceivedLabelLine>& lines, const ProductBloc& products, const BarcodeBloc& barcodes);
