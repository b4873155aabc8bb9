/*
 * Fills the tax type box from the built-in table and picks the types that suit the company's
 * country. Construction runs the seeding, which turns the table's rows into records and adds those
 * whose id the box does not hold yet. The offered types are read afresh from the box and the
 * current company on each call, so nothing here has to be refreshed when either changes.
 */
#include "blocs/tax_type_bloc.h"

#include "blocs/current_records.h"
#include "blocs/tax_types_data.h"
#include "models/company.h"
#include "store/box.h"

#include <QSet>
#include <QUuid>

namespace {

// The namespace of the tax types' name-based guids; never change it, every till relies on it.
const QUuid kTaxTypeNamespace(QStringLiteral("3d5b0c7e-6a41-4f1e-9c2b-8e7f5a9d1c34"));

// The text must not be null, as its first character is read; an empty one gives an invalid date.
QDateTime taxTypeLocalTime(const char* text)
{
    if (!*text)
        return {};
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

TaxTypeBloc::TaxTypeBloc(QObject* parent)
    : Bloc(parent)
    , m_taxTypeBox(bindBox(QStringLiteral("taxTypeBox")))
{
    notify();
    insertPredefinedTaxTypes(m_taxTypeBox);
}

std::vector<std::shared_ptr<TaxType>> TaxTypeBloc::predefinedTaxTypes()
{
    std::vector<std::shared_ptr<TaxType>> out;
    const auto rows = builtInTaxTypes();
    out.reserve(rows.size());
    for (const TaxTypeRow& row : rows) {
        const QString country = QString::fromLatin1(row.countryCode);
        // The guid is computed from the namespace and a text such as "XX/7" for row 7 of country
        // "XX", so changing a row's id or country code changes its guid.
        const QUuid guid = QUuid::createUuidV5(kTaxTypeNamespace, country + QLatin1Char('/') + QString::number(row.id));
        out.push_back(std::make_shared<TaxType>(TaxTypeFields {.id = row.id,
            .guid = guid.toString(QUuid::WithoutBraces),
            .countryCode = country,
            .name = QString::fromUtf8(row.name),
            .abbreviation = QString::fromLatin1(row.abbreviation),
            .noTax = row.noTax,
            .percentage = row.percentage,
            .createdAt = taxTypeLocalTime(row.createdAt),
            .updatedAt = taxTypeLocalTime(row.updatedAt)}));
    }
    return out;
}

void TaxTypeBloc::insertPredefinedTaxTypes(Box* box)
{
    // With 314 rows, a box of 310 records goes on to the id check, while one of 314 returns before
    // any record is built.
    if (box->length() >= int(builtInTaxTypes().size()))
        return;
    QSet<qint64> present;
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // A record without an id counts for no row.
        if (auto type = std::dynamic_pointer_cast<TaxType>(record); type && type->id)
            present.insert(*type->id);
    });
    std::vector<std::shared_ptr<Record>> missing;
    for (auto& type : predefinedTaxTypes()) {
        if (!present.contains(*type->id))
            missing.push_back(std::move(type));
    }
    if (!missing.empty())
        box->addAll(missing);
}

std::vector<std::shared_ptr<TaxType>> TaxTypeBloc::offeredTaxTypes() const
{
    const QString country = currentCompanyOrEmpty()->countryCode.value_or(QString()).trimmed();
    std::vector<std::shared_ptr<TaxType>> all = m_taxTypeBox->valuesAs<TaxType>();
    if (country.isEmpty())
        return all;
    std::vector<std::shared_ptr<TaxType>> ofCountry;
    for (const auto& type : all) {
        // The country is not empty here, so a type without a country code never matches.
        if (type->countryCode.value_or(QString()).compare(country, Qt::CaseInsensitive) == 0)
            ofCountry.push_back(type);
    }
    return ofCountry.empty() ? all : ofCountry;
}
