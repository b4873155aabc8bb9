#pragma once

#include "http_message.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

class DevBackend;

struct ImpexAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// "/impex" for the kinds "Suppliers", "Customers" and "Products": a multipart POST whose field
// "impex" holds a csv or xlsx sheet (a heading row of record keys, then one record a row) adds the
// rows to the company's records and moves their change stamp; a GET with "file=XLSX" answers a
// workbook of the company's records of that kind. Nothing for another path or kind.
std::optional<ImpexAnswer> answerImpex(
    DevBackend& backend, const HttpRequest& request, const QList<MultipartPart>& parts);

// The readers of an uploaded sheet, on their own for tests: the rows of a csv text (quoted cells,
// doubled quotes, CRLF or LF) and of the first worksheet of an xlsx workbook. Nothing when the
// bytes are not such a sheet.
std::optional<QList<QStringList>> readCsvRows(const QByteArray& bytes);
std::optional<QList<QStringList>> readXlsxRows(const QByteArray& bytes);
