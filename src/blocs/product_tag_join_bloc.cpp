/*
 * Binds the box of product tag joins, then notifies once.
 */
#include "blocs/product_tag_join_bloc.h"

ProductTagJoinBloc::ProductTagJoinBloc(QObject* parent)
    : Bloc(parent)
    , m_productTagJoinBox(bindBox(QStringLiteral("productTagJoinBox")))
{
    notify();
}
