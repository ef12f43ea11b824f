#include "mgr/restore.h"

#include "app_channel.h"
#include "mgr/data_file.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/logger.h"
#include "utils/uuid.h"

namespace zantaro::core {

namespace asio = boost::asio;

asio::awaitable<void> RestoreData() {
    auto guard = co_await Registry::instance().managerLock().lock();
    auto& settings = Settings::instance();
    auto saved = loadDataFile(settings.dataFilePath.get(), settings.dataFileKey.get());
    if (!saved) {
        log::line("Restore: no readable data file, nothing to restore");
        channel::SendRestoreDone();
        co_return;
    }
    for (const ProxyConfig& record : *saved) {
        log::line("Restore at index " + std::to_string(record.Index));
        api::ProxyInfo info{record.ProxyId,  record.PublicIp, record.CountryCode,
                            record.ProxyURL, newUuid(),       clock::nowMs()};
        auto creating =
            Registry::instance().CreateInstance(record.Index, record.ProxyURL, record.Username, record.Password,
                                                record.Address, record.BindingType, std::move(info));
        auto created = co_await std::move(creating);
        if (!created.ok) continue;  // dropped; the next write leaves it out
        const int64_t now = clock::nowMs();
        ProxyConfig restored = record;
        restored.LastAutoRefresh = now;
        restored.CountAutoRefresh = 0;
        restored.PrepareStartDate = now + kRefreshQuietMs;
        Registry::instance().putRecord(record.Index, std::move(restored));
    }
    channel::SendRestoreDone();
}

}  // namespace zantaro::core
