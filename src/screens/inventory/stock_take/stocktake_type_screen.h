#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;
class VButtonBase;

// The start of a stock take: a full count or a partial one of a category and/or a brand. Start
// needs the till to be online and no take in progress; the started callback runs once the take
// is stored, and the modal closes.
class StocktakeTypeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit StocktakeTypeScreen(std::function<void()> onStarted, QWidget* parent = nullptr);

    int chosenType() const { return m_type; }
    std::optional<QString> brandGuid() const { return m_brand; }
    std::optional<QString> categoryGuid() const { return m_category; }
    bool isLoading() const { return m_loading; }
    bool validateForm() const;
    void toggleStocktakeType();
    void chooseBrand(const std::optional<QString>& guid);
    void chooseCategory(const std::optional<QString>& guid);
    void start();
    VButtonBase* startButton() const { return m_start; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> runStart();
    void rebuild();

    std::function<void()> m_onStarted;
    int m_type = 0;
    std::optional<QString> m_brand;
    std::optional<QString> m_category;
    bool m_online = true;
    bool m_loading = false;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    VButtonBase* m_start = nullptr;
};
