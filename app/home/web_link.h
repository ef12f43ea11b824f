// Addresses that come from the service (promotion banners and their targets)
// open, and load, only as web pages.
#pragma once

#include <QString>
#include <QUrl>

namespace zantaro::home {

// The address when it is a valid http or https URL with a host; otherwise an
// empty QUrl, which opens and loads nothing.
QUrl webLink(const QString& text);

}  // namespace zantaro::home
