#pragma once

#include "flows/till/variant_narrowing.h"
#include "models/product.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TillDialog;

// Leads the cashier through a product's attributes one at a time and hands the chosen variant to
// the callback. Reads the variant joins, attributes and options from the store; writes nothing.
class VariantSelectionScreen : public QObject
{
    Q_OBJECT

public:
    using OnSelected = std::function<void(std::shared_ptr<Product>)>;
    VariantSelectionScreen(QWidget* anyWidgetOfWindow, std::shared_ptr<Product> product,
        std::vector<std::shared_ptr<Product>> variants, OnSelected onSelected);
    ~VariantSelectionScreen() override;

    // Shows the screen and starts the flow once.
    void open();
    TillDialog* openPicker() const { return m_picker; }
    // A tap on the picker's entry, by its text (tests and screenshots).
    bool chooseEntry(const QString& text);

private:
    void show(const VariantStep& step);
    void showAttributePicker(const VariantStep& step);
    void showCandidateList(const VariantStep& step, bool fallback);
    void select(const std::shared_ptr<Product>& variant);
    void closeAll();
    QString productLine() const;
    int dialogWidth(int wanted) const;

    QPointer<QWidget> m_owner;
    std::shared_ptr<Product> m_product;
    VariantNarrowing m_narrowing;
    OnSelected m_onSelected;
    QPointer<TillDialog> m_picker;
    bool m_started = false;
    bool m_done = false;
};

// The records the narrowing reads, from the store.
VariantCatalogue variantCatalogueFromStore();
