#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <string_view>
#include <unordered_set>
#include <vector>

// Texts looked for in a box's stored bytes, as UTF-8, which is how the file stores them.
struct StoredTexts
{
    explicit StoredTexts(const QSet<QString>& wanted)
        : texts(wanted)
    {
        utf8.reserve(std::size_t(wanted.size()));
        for (const QString& text : wanted)
            utf8.push_back(text.toUtf8());
        for (const QByteArray& bytes : utf8)
            views.emplace(bytes.constData(), std::size_t(bytes.size()));
    }
    StoredTexts(const StoredTexts&) = delete;
    StoredTexts& operator=(const StoredTexts&) = delete;

    QSet<QString> texts;
    std::vector<QByteArray> utf8;
    std::unordered_set<std::string_view> views;
};
