#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/v_category.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The product categories.
class CategoryBloc : public Bloc
{
    Q_OBJECT

public:
    explicit CategoryBloc(QObject* parent = nullptr);
    ~CategoryBloc() override;

    Box* categoryBox() const { return m_categories.box(); }
    std::shared_ptr<VCategory> categoryByGuid(const std::optional<QString>& guid) const;
    std::shared_ptr<VCategory> categoryByName(const std::optional<QString>& name) const;

    QCoro::Task<void> createCategory(std::shared_ptr<VCategory> category);
    // Stores the edited category where its record is (by key, else by guid), or adds it when it
    // is new: an editor's save.
    QCoro::Task<void> updateCategory(std::shared_ptr<VCategory> category);
    // An abandoned editor: takes out a category the backend never had.
    QCoro::Task<void> discardCategory(std::shared_ptr<VCategory> category);

    static FormFields categoryForm(const VCategory& category);
    QCoro::Task<void> insertCategoryConveyan(std::shared_ptr<VCategory> category);
    QCoro::Task<void> updateCategoryConveyan(std::shared_ptr<VCategory> category);
    QCoro::Task<void> updateCategorySync(std::shared_ptr<VCategory> category);
    QCoro::Task<void> deleteCategoryConveyan(std::shared_ptr<VCategory> category);

    QCoro::Task<void> createCategoryFromDB(std::shared_ptr<VCategory> category);
    QCoro::Task<void> updateCategoryFromDB(std::shared_ptr<VCategory> local, const VCategory& downloaded);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<VCategory> m_categories; // guid, name
};
