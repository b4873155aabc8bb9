#pragma once

#include <QString>

// Folders the OS gives the user. An empty text means there is none.
class Folders
{
public:
    virtual ~Folders() = default;
    virtual QString downloadsFolder() const = 0;
    virtual QString documentsFolder() const = 0;
};

class SystemFolders : public Folders
{
public:
    QString downloadsFolder() const override;
    QString documentsFolder() const override;
};

Folders& systemFolders();
