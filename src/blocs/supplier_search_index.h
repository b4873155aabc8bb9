#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class Box;
class Community;

// The listed suppliers (type "1", not deleted, inactive ones too) in name order, and their
// searched fields (name, first and last name, e-mail, number) in lower case, kept until the box
// changes. The same answers as the shared supplier filter, from texts made once, so that a search
// over thousands of suppliers is a scan of ready lines.
class SupplierSearchIndex : public QObject
{
    Q_OBJECT

public:
    explicit SupplierSearchIndex(Box* communityBox, QObject* parent = nullptr);

    const std::vector<std::shared_ptr<Community>>& listed();
    // Makes the searched texts now (while a search field's pause runs).
    void prepare();
    // The listed suppliers whose searched fields hold the text, ignoring case; all for an empty text.
    std::vector<std::shared_ptr<Community>> filter(const QString& text);

private:
    Box* m_box;
    std::vector<std::shared_ptr<Community>> m_listed;
    std::vector<QString> m_haystacks; // lower case, the fields one a line
    bool m_listedDirty = true;
    bool m_haystacksDirty = true;
};
