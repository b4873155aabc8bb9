#pragma once

#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/promotion_data.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

// The promotion sheet: summary, discount and how it applies, period, customers, locations and
// the override rules, with the promotion's name as the footer's Code 128.
QCoro::Task<QByteArray> generatePromotionPdf(PromotionDTO data);
// Writes "promotion.pdf" and opens it; completes with the path written (empty when it could not
// be made; never raising).
QCoro::Task<QString> viewPromotionPdf(PromotionDTO data, BackOfficeOutput output = {});
