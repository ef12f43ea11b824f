// Which addresses an update may be downloaded from: https anywhere, plain
// http only from this machine (the testbed).
#pragma once

#include <QUrl>

namespace zantaro::update {

bool isAllowedDownloadUrl(const QUrl& url);

}  // namespace zantaro::update
