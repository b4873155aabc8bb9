#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class Community;
class CustomerEditorView;
class SearchableDropdown;

// The customer editor as a dialog over the till, on a blank customer its picker's add entry made.
class CustomersEditorModal : public QWidget
{
    Q_OBJECT

public:
    explicit CustomersEditorModal(std::shared_ptr<Community> customer, QWidget* parent = nullptr);

    // Shows the dialog over the window of `over`. After a save it closes itself and then the
    // picker's open list beneath it; leaving any other way closes only the dialog.
    static CustomersEditorModal* open(
        QWidget* over, std::shared_ptr<Community> customer, SearchableDropdown* picker = nullptr);
    // The picker's add entry: a blank customer through the community service, then the dialog.
    // `typedName` (what was typed in the picker) starts the customer's name; `onSaved` gets the new
    // customer's guid once it is saved, so that the caller can put it on its sale.
    static void openForNewCustomer(QWidget* over, SearchableDropdown* picker = nullptr, QString typedName = {},
        std::function<void(const QString& guid)> onSaved = {});

    CustomerEditorView* view() const { return m_view; }
    static int widthFor(int windowWidth);
    static int marginFor(int windowWidth);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitWindow();

    CustomerEditorView* m_view;
    QPointer<SearchableDropdown> m_picker;
    std::function<void(const QString& guid)> m_onSaved;
};
