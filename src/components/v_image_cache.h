#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

// The pictures of products, customers and users, fetched once per address through the default
// image fetcher and kept for the rest of the run. Widgets paint their initials until the picture
// is there, and for good when it cannot be had: a failed address is not asked again.
namespace VImageCache {

// The picture of the address once it came back; null while loading, after a failure, or without an
// address.
QImage find(const QString& address);
// Starts the fetch when nothing is known of the address yet, and calls loaded on the receiver's
// thread once a picture came back (never after the receiver is gone).
void request(const QString& address, QObject* receiver, std::function<void()> loaded);
// Forgets every picture and failure (tests, a changed fetcher).
void clear();

} // namespace VImageCache
