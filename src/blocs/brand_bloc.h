#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/brand.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The product brands.
class BrandBloc : public Bloc
{
    Q_OBJECT

public:
    explicit BrandBloc(QObject* parent = nullptr);
    ~BrandBloc() override;

    Box* brandBox() const { return m_brands.box(); }
    std::shared_ptr<Brand> brandByGuid(const std::optional<QString>& guid) const;
    std::shared_ptr<Brand> brandByName(const std::optional<QString>& name) const;

    // A blank brand for the editor, not yet in the box: updateBrand stores it.
    QCoro::Task<std::shared_ptr<Brand>> createAndRetrieveBrand();
    // Stores the edited brand where its record is (by key, else by guid), or adds it when it
    // is new: an editor's save.
    QCoro::Task<void> updateBrand(std::shared_ptr<Brand> brand);
    // An abandoned editor: takes out a brand the backend never had.
    QCoro::Task<void> discardBrand(std::shared_ptr<Brand> brand);

    static FormFields brandForm(const Brand& brand);
    QCoro::Task<void> insertBrandConveyan(std::shared_ptr<Brand> brand);
    QCoro::Task<void> updateBrandConveyan(std::shared_ptr<Brand> brand);
    QCoro::Task<void> updateBrandSync(std::shared_ptr<Brand> brand);
    QCoro::Task<void> deleteBrandConveyan(std::shared_ptr<Brand> brand);

    QCoro::Task<void> createBrandFromDB(std::shared_ptr<Brand> brand);
    QCoro::Task<void> updateBrandFromDB(std::shared_ptr<Brand> local, const Brand& downloaded);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Brand> m_brands; // guid, name
};
