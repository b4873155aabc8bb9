#pragma once

#include "blocs/bloc.h"
#include "models/tax_type.h"

#include <memory>
#include <vector>

// The built-in tax types in "taxTypeBox", seeded at start-up; nothing downloads or sends them.
class TaxTypeBloc : public Bloc
{
    Q_OBJECT

public:
    explicit TaxTypeBloc(QObject* parent = nullptr);

    Box* taxTypeBox() const { return m_taxTypeBox; }

    // The built-in rows as records, in id order. Each guid is a name-based UUID of its country
    // and id, so that every till gives a row the same guid.
    static std::vector<std::shared_ptr<TaxType>> predefinedTaxTypes();
    // Adds, in one batch, the built-in rows the box lacks while it holds fewer than all of them;
    // the write is done when it returns. Rows already there are left as they are.
    static void insertPredefinedTaxTypes(Box* box);

    // The tax types the product editors offer: those of the signed-in company's country (letter
    // case aside), every one when the company has no country or none of the types is of it.
    std::vector<std::shared_ptr<TaxType>> offeredTaxTypes() const;

private:
    Box* m_taxTypeBox;
};
