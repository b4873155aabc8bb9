#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Community;
class CustomerEditorView;

// The customer editor as a page of the settings screen's customers section.
class CustomerEditorScreen : public QWidget
{
    Q_OBJECT

public:
    CustomerEditorScreen(std::shared_ptr<Community> customer, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);

    CustomerEditorView* view() const { return m_view; }

private:
    CustomerEditorView* m_view;
};
