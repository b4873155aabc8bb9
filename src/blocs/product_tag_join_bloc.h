#pragma once

#include "blocs/bloc.h"

// Holds the box of product-to-tag joins, which the product service creates and sends and the
// product editor and the upload pass read and change.
class ProductTagJoinBloc : public Bloc
{
    Q_OBJECT

public:
    explicit ProductTagJoinBloc(QObject* parent = nullptr);

    Box* productTagJoinBox() const { return m_productTagJoinBox; }

private:
    Box* m_productTagJoinBox;
};
