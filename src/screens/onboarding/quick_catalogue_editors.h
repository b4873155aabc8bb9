#pragma once

#include "components/v_editor_screen.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class Brand;
class ProductTag;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class VCategory;
class VTextField;
namespace CatalogueForm {
class StatusRow;
}

// The small forms the product editors open to add a category, brand or tag their pickers do not
// offer yet, on the editor frame. They share one save: the required fields, then an identity, the local store, the
// write-through, and the close. The record is stored only by that save; leaving (the back chevron
// or "Cancel") stores nothing. A record the backend did not take stays stored, not uploaded, for
// the next upload pass, and the user hears of it.
class QuickCatalogueEditor : public VEditorScreen
{
    Q_OBJECT

public:
    ~QuickCatalogueEditor() override;

    QString title() const;
    QLineEdit* nameField() const;
    CatalogueForm::StatusRow* statusRow() const { return m_status; }
    // "1" active, "0" inactive.
    QString statusText() const { return m_statusText; }

    void toggleSwitch(bool on);
    // The primary button.
    void save() override;

    QSize sizeHint() const override;

protected:
    struct Form
    {
        QString title;
        QString primaryLabel;
        // The space below which the card narrows.
        int narrowBelow;
        // The record's kind in the log and the user's messages ("category").
        QString kind;
        // The toast of a save that failed before it could close.
        QString failureTitle;
        // The tag form stays open until the backend has taken the tag.
        bool staysOpenUntilTaken = false;
    };

    QuickCatalogueEditor(Form form, QWidget* parent);
    // The frame: header, the "General" card with the name, `extra` beside it, and the status.
    void build(QWidget* extra);
    void setInitialName(const QString& name);
    void setStatusText(const QString& text);
    QString nameText() const;
    virtual void layoutChanged(bool narrow);
    QBoxLayout* fieldsLayout() const { return m_fields; }

    // Copies the fields into the record edited, without storing it.
    virtual void handleInputChange() = 0;
    virtual bool requiredFilled() const;
    // Identity, local store and write-through. True when the backend took the record. Throws when
    // the record could not be given an identity (nobody signed in).
    virtual QCoro::Task<bool> upsert() = 0;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static VEditorSpec specFor();
    QList<VHeaderAction> actions() const;
    QCoro::Task<SaveOutcome> runSave();
    void fitWindow();

    Form m_form;
    bool m_narrow = false;
    QString m_statusText = QStringLiteral("1");
    VTextField* m_name = nullptr;
    QBoxLayout* m_fields = nullptr;
    CatalogueForm::StatusRow* m_status = nullptr;
    QPointer<QWidget> m_watchedWindow;
};

// A new category: its name, colour (the palette dialog or typed hexadecimal) and status.
class CategoryEditorOnboardingScreen : public QuickCatalogueEditor
{
    Q_OBJECT

public:
    explicit CategoryEditorOnboardingScreen(const QString& initialName, QWidget* parent = nullptr);

    std::shared_ptr<VCategory> category() const { return m_category; }
    QLineEdit* colorField() const;
    QColor swatchColor() const { return m_swatchColor; }
    // The colour dialog; "Select" puts the choice into the swatch and the colour field.
    void openColorPicker();
    void selectColor(const QColor& color);

protected:
    void handleInputChange() override;
    bool requiredFilled() const override;
    QCoro::Task<bool> upsert() override;

private:
    std::shared_ptr<VCategory> m_category;
    QColor m_swatchColor = Qt::white;
    QWidget* m_swatch = nullptr;
    VTextField* m_color = nullptr;
};

// A brand the caller made (in no box yet, or one already stored): its name and status.
class BrandEditorOnboardingScreen : public QuickCatalogueEditor
{
    Q_OBJECT

public:
    BrandEditorOnboardingScreen(std::shared_ptr<Brand> brand, const QString& initialName, QWidget* parent = nullptr);

    std::shared_ptr<Brand> brand() const { return m_brand; }

protected:
    void handleInputChange() override;
    QCoro::Task<bool> upsert() override;

private:
    std::shared_ptr<Brand> m_brand;
};

// A new product tag: its name and status. The form closes once the backend has the tag; a save
// that did not reach it keeps the form open on the same tag, so "Add" again retries that tag.
class ProductTagEditorScreen : public QuickCatalogueEditor
{
    Q_OBJECT

public:
    explicit ProductTagEditorScreen(const QString& initialName, QWidget* parent = nullptr);

    std::shared_ptr<ProductTag> tag() const { return m_tag; }

protected:
    void handleInputChange() override;
    QCoro::Task<bool> upsert() override;

private:
    std::shared_ptr<ProductTag> m_tag;
};

// How the product editors open the quick editors: a slide-up modal over the window of `over`
// that a tap outside does not close.
namespace QuickCatalogueEditors {

CategoryEditorOnboardingScreen* showAddCategoryModal(QWidget* over, const QString& text);
// A new empty brand from the brand service first, then its editor; null when that failed.
QCoro::Task<void> showAddBrandModal(QWidget* over, QString text);
ProductTagEditorScreen* showAddProductTagModal(QWidget* over, const QString& text);

} // namespace QuickCatalogueEditors
