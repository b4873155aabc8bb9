#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Community;
class QVBoxLayout;

// The customers section of the settings screen: the list, replaced by the editor on a chosen or
// added customer, and the list again (built anew) when the editor closes.
class CustomersSection : public QWidget
{
    Q_OBJECT

public:
    explicit CustomersSection(std::function<void()> onSideMenu = {}, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    void showList();
    void showEditor(std::shared_ptr<Community> customer);

private:
    void replacePage(QWidget* page);

    std::function<void()> m_onSideMenu;
    QVBoxLayout* m_layout;
    QWidget* m_page = nullptr;
};
