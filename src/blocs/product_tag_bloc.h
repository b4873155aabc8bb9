/*
 * Declares a bloc whose coroutines cover three separate paths for a product tag: local creation,
 * sending and download. They share one indexed box, and both senders build their body with
 * productTagForm. Tags are passed as shared pointers, so a tag stays alive while a request for it
 * is out.
 */
#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/product_tag.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The product tags.
class ProductTagBloc : public Bloc
{
    Q_OBJECT

public:
    explicit ProductTagBloc(QObject* parent = nullptr);
    ~ProductTagBloc() override;

    Box* productTagBox() const { return m_tags.box(); }
    std::shared_ptr<ProductTag> tagByGuid(const std::optional<QString>& guid) const;
    std::shared_ptr<ProductTag> tagByName(const std::optional<QString>& name) const;

    QCoro::Task<void> createProductTag(std::shared_ptr<ProductTag> tag);

    static FormFields productTagForm(const ProductTag& tag);
    QCoro::Task<void> insertProductTagConveyan(std::shared_ptr<ProductTag> tag);
    QCoro::Task<void> updateProductTagConveyan(std::shared_ptr<ProductTag> tag);
    QCoro::Task<void> updateTagSync(std::shared_ptr<ProductTag> tag);

    QCoro::Task<void> createProductTagFromDB(std::shared_ptr<ProductTag> tag);
    // The downloaded tag is read before the first suspension, so the reference need not outlive
    // the call.
    QCoro::Task<void> updateProducTagFromDB(std::shared_ptr<ProductTag> local, const ProductTag& downloaded);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<ProductTag> m_tags; // guid, name
};
