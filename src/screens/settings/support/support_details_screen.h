#pragma once

#include "platform/device_info.h"

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QGridLayout;
class QVBoxLayout;

// Support: temporary access for the support team (asked for first, and only for users who may
// change settings), the remote-support tool, the help centre's collections, contact details and
// this device's details with product keys left out and identifiers masked.
class SupportDetailsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SupportDetailsScreen(std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~SupportDetailsScreen() override;

    // The rows of the device panel as shown: key and value text.
    static QList<QPair<QString, QString>> deviceRows(const DeviceInfoMap& info);
    static QString formatDeviceInfoValue(const QVariant& value);
    static int columnsFor(int width);

    bool isShareOffered() const;
    bool isSharing() const { return m_sharing; }
    QList<QPair<QString, QString>> shownDeviceRows() const { return m_rows; }
    // Asks first (the kit's question over the window); sends on "Share Access".
    void shareAccess();
    void openHelp(int collection);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runShare();
    void layoutCards();

    bool m_sharing = false;
    QWidget* m_share;
    QWidget* m_shareSpinner;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<QWidget*> m_cards;
    QList<QPair<QString, QString>> m_rows;
    int m_columns = 0;
};
