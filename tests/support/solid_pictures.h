#pragma once

#include "components/v_image_fetcher.h"

#include <QStringList>
#include <chrono>
#include <qcoro/qcorotimer.h>

// Answers each picture address later, as the network would, with a solid picture: dark green when
// the address names "green", red otherwise, and none at all when it names "broken". Keeps what
// was asked.
class SolidPictures : public VImageFetcher
{
public:
    QStringList asked;
    QCoro::Task<QImage> fetch(QUrl url) override
    {
        asked << url.toString();
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (url.path().contains(QLatin1String("broken")))
            co_return QImage();
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(url.path().contains(QLatin1String("green")) ? Qt::darkGreen : Qt::red);
        co_return picture;
    }
};
