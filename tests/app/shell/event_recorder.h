// Records every notification posted while it lives.
#pragma once

#include "shell/base/app_events.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace zantaro::test {

// Connects in its constructor to the shared AppEvents posted signal, so only notifications posted
// after construction are kept, in posting order; receiver_ is declared after events, so it is
// destroyed first and the connection ends before events goes away.
class EventRecorder {
public:
    EventRecorder() {
        QObject::connect(&shell::AppEvents::shared(), &shell::AppEvents::posted, &receiver_,
                         [this](const QString& name, const QVariantMap& info) { events.emplace_back(name, info); });
    }

    // Exact, case-sensitive name match; returns the matching infos in posting order, or an empty
    // vector when none match.
    std::vector<QVariantMap> named(const QString& name) const {
        std::vector<QVariantMap> infos;
        for (const auto& [posted, info] : events) {
            if (posted == name) infos.push_back(info);
        }
        return infos;
    }

    std::vector<std::pair<QString, QVariantMap>> events;

private:
    QObject receiver_;
};

}  // namespace zantaro::test
