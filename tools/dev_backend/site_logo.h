#pragma once

#include <QString>

class DevBackend;

// How the stand-in answers a request for a site's logo.
enum class LogoAnswer { image, notFound, notAnImage, never };

// Serves a small PNG logo for the site and returns the address to put in its imagePath; the
// answer can be made a 404, a 200 whose body is not an image, or no answer at all.
QString serveSiteLogo(DevBackend& backend, const QString& siteGuid, LogoAnswer answer = LogoAnswer::image);
