#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class Promotion;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// A multi-select of the promotion's customers or sites: the chosen ones as removable chips, and a
// searchable list to choose from. Every change of the selection is written into the promotion.
class VDropMultiPromo : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { customers, sites };
    struct Item
    {
        QString guid;
        QString label;
    };

    VDropMultiPromo(Kind kind, std::shared_ptr<Promotion> promotion, QWidget* parent = nullptr);

    const std::vector<Item>& items() const { return m_items; }
    QStringList selected() const { return m_selected; }
    // Chooses or drops one item, as a tap in the list or on a chip's cross does.
    void toggle(const QString& guid);
    void openList();
    // Items whose label contains the text, in lower case.
    std::vector<Item> matching(const QString& text) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildChips();
    void writeSelection();

    Kind m_kind;
    std::shared_ptr<Promotion> m_promotion;
    std::vector<Item> m_items;
    QStringList m_selected;
    QWidget* m_chips;
    QLabel* m_hint;
};
