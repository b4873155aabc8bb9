#pragma once

#include "models/promotion.h"
#include "models/promotion_product.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class CommunityBloc;
class CompanyBloc;
class LogoFetcher;
class ProductBloc;
class SiteBloc;

// One product with its own discount rate in a promotion.
struct PromotionProductDTO
{
    QString productName; // "Unknown Product"
    QString sku; // "Unknown SKU"
    double sell = 0;
    double discount = 0; // percent
    double newSell = 0; // sell less sell × discount / 100, to the cent
};

struct PromotionDTO
{
    QString guid;
    QString companyName; // "Unknown Company"
    std::optional<QByteArray> logo;
    QString name; // "Unknown Promotion"
    QString summary; // the editor's sentence
    double discountValue = 0; // percent
    QString couponCode;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    QStringList customers; // names in box order; empty: all customers
    QStringList locations; // names in box order; empty: all locations
    std::vector<PromotionProductDTO> products; // in the order given
};

// The sheet data of a promotion from its record, its override rows and the editor's summary,
// reading the site, company, product and customer boxes. The logo download (through `logos`, the
// sale documents' shared fetcher when none is given) is the only wait.
QCoro::Task<PromotionDTO> preparePromotionData(Promotion promotion,
    std::vector<std::shared_ptr<PromotionProduct>> promotionProducts, const SiteBloc& siteBloc,
    const CompanyBloc& companyBloc, const ProductBloc& productBloc, const CommunityBloc& communityBloc, QString summary,
    LogoFetcher* logos = nullptr);
