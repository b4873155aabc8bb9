#pragma once

#include "components/v_editor_screen.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ImageFilePicker;
class PictureCard;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class Site;
class VSwitch;
class VTextField;

// Adds or edits one location. The fields are the editor's own until Save: Cancel leaves the
// stored site as it was, and a new site enters the store at its first Save and counts as created
// only when the backend has accepted it.
class LocationEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    // The twelve fields in form order.
    enum Field { name, phone, email, taxNumber, registration, street1, street2, street3, city, states, zip, country };

    LocationEditorScreen(std::shared_ptr<Site> site, std::function<void()> onSideMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);
    ~LocationEditorScreen() override;

    bool isNewLocation() const;
    bool isSignedInSite() const;
    QString titleText() const;
    QStringList offeredActions() const { return header()->offeredActions(); }
    VTextField* field(Field which) const { return m_fields.at(size_t(which)); }
    VSwitch* statusSwitch() const { return m_switch; }
    QString statusLabel() const;

    void save() override;
    void requestDelete() override { confirmDelete(); }
    void cancel() { leave(); }
    void confirmDelete();
    void deleteSite();
    void discard();
    // The picture: picked and uploaded at once, stored with the site at once.
    void pickImage();
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<void> runPickImage();
    void relayout();

    std::shared_ptr<Site> m_site;
    std::vector<VTextField*> m_fields;
    VSwitch* m_switch;
    QLabel* m_statusLabel;
    QGridLayout* m_details;
    QGridLayout* m_top;
    QGridLayout* m_address;
    std::vector<QWidget*> m_detailBlocks;
    QWidget* m_generalFields;
    QWidget* m_picture;
    QWidget* m_addressFields;
    QWidget* m_map;
    PictureCard* m_pictureBox = nullptr;
    ImageFilePicker* m_imagePicker = nullptr;
};
