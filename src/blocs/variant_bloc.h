#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

// Keeps the variant children of a product and their joins in step with the attributes and
// options the user adds to it or removes from it. A generating operation writes what it made in
// one batch per box and announces one change when it is done, however many records it made.
class VariantBloc : public Bloc
{
    Q_OBJECT

public:
    using Join = ProductVariantAttributeJoin;

    explicit VariantBloc(QObject* parent = nullptr);
    ~VariantBloc() override;

    // The type-4 products of the product that are not deleted, in box order.
    std::vector<std::shared_ptr<Product>> children(const Product& product) const;
    // The joins of a child that are not deleted, in box order.
    std::vector<std::shared_ptr<Join>> liveJoins(const Product& child) const;
    // The options of an attribute that are not deleted, in box order.
    std::vector<std::shared_ptr<AttributeLine>> liveOptions(const Attribute& attribute) const;

    QCoro::Task<std::shared_ptr<Attribute>> createAttributeFromShell();
    QCoro::Task<std::shared_ptr<AttributeLine>> createAttributeLineFromShell(std::shared_ptr<Attribute> attribute);
    QCoro::Task<std::shared_ptr<Product>> createVariantFromShell(std::shared_ptr<Product> parent);
    QCoro::Task<std::shared_ptr<Join>> createProductVariantAttributeJoinFromShell(std::shared_ptr<Attribute> attribute,
        std::shared_ptr<AttributeLine> attributeLine, std::shared_ptr<Product> parent, std::shared_ptr<Product> child);

    QCoro::Task<void> createVariantFromAttribute(std::shared_ptr<Product> product);
    QCoro::Task<void> createVariantsFromExistingAttribute(
        std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> createVariantFromAttributeLine(
        std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> deleteVariantFromAttributeLine(
        std::shared_ptr<Product> product, std::shared_ptr<AttributeLine> attributeLine);
    QCoro::Task<void> deleteVariantFromAttribute(
        std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute);

    QCoro::Task<void> deleteProductConveyan(std::shared_ptr<Product> product);
    // Names the join by its own guid, so that the variant's joins to other attributes stay.
    QCoro::Task<void> deleteVariantJoinConveyan(std::shared_ptr<Join> join);

private:
    std::shared_ptr<Attribute> makeAttribute();
    std::shared_ptr<AttributeLine> makeAttributeLine(const Attribute& attribute);
    // The records an operation makes wait here and go to their boxes in one write each at its end.
    struct Pending
    {
        std::vector<std::shared_ptr<Product>> variants;
        std::vector<std::shared_ptr<Join>> joins;
    };
    void writePending(Pending& pending);

    std::shared_ptr<Product> makeVariant(const Product& parent, Pending& pending);
    std::shared_ptr<Join> makeJoin(const Attribute& attribute, const AttributeLine& line, const Product& parent,
        const Product& child, Pending& pending);
    bool isJoinedTo(const Product& child, const Attribute& attribute) const;
    // Joins the new child to what each join names (both found by guid; a join naming something missing is left out).
    void copyJoins(
        const std::vector<std::shared_ptr<Join>>& joins, const Product& parent, const Product& child, Pending& pending);
    QCoro::Task<void> deleteJoin(std::shared_ptr<Join> join);
    QCoro::Task<void> deleteChild(std::shared_ptr<Product> child);

    enum { byGuid = 0, bySecond = 1 };
    IndexedBox<Attribute> m_attributes; // guid
    IndexedBox<AttributeLine> m_lines; // guid, attributeGuid
    IndexedBox<Product> m_products; // guid, parent
    IndexedBox<Join> m_joins; // variantProductGuid, parentProductGuid
    Box* m_companyBox;
};
