/*
 * Asks the service for the English FAQ when the model is made, hands the reply to
 * CacheConfig::cacheResponse with FaqCacheSeconds, decodes it and keeps the entries in entries_.
 * The subscriber holds the model only by QPointer, so a reply that comes after the model is gone
 * still turns the loading flag off but stores nothing. listFAQ and learnMore both index entries_,
 * so the card at position i and learnMore(i) speak of the same entry.
 */
#include "account/help_view_model.h"

#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "service/reply_decoding.h"
#include "service/service_error.h"
#include "service/service_urls.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/state/global_app_states.h"
#include "shell/state/web_pages.h"

#include <QPointer>

#include <cmath>

namespace zantaro::account {
namespace {

constexpr double FaqCacheSeconds = 300;

// A missing field shows the literal as it stands: card gives "F.A.Q" for a name and a single space
// for a description.
QString textOf(const std::optional<std::string>& field, const char* missing) {
    return field ? QString::fromStdString(*field) : QString::fromLatin1(missing);
}

void setLoading(bool on) {
    // Queued, as the flag follows the list a turn later.
    shell::runOnMainThread([on] { shell::GlobalAppStates::shared().setIsShowLoading(on); });
}

}  // namespace

HelpViewModel::HelpViewModel(QObject* parent) : QObject(parent) {
    loadFAQ();
}

void HelpViewModel::loadFAQ() {
    setLoading(true);
    QPointer<HelpViewModel> self(this);
    service::APIServiceManager::shared()
        .request(service::APIService::getFAQ(QStringLiteral("en")))
        .flatMap(
            [](service::Reply reply) { return service::CacheConfig::cacheResponse(std::move(reply), FaqCacheSeconds); })
        .map(service::decodeWith(models::decodeFAQ))
        .subscribe([self](service::Outcome<std::vector<models::FAQModel>> reply) {
            setLoading(false);
            if (!reply) {
                shell::console::printRequestError(reply.error());
                return;
            }
            if (!self) return;
            self->entries_ = std::move(*reply);
            emit self->listFAQChanged();
        });
}

QVariantList HelpViewModel::listFAQ() const {
    QVariantList cards;
    cards.reserve(static_cast<qsizetype>(entries_.size()));
    for (const auto& entry : entries_) cards.append(card(entry));
    return cards;
}

QVariantMap HelpViewModel::card(const models::FAQModel& entry) {
    // hasIcon follows whether the entry names an icon, not whether webLink made an address of it.
    const QString icon = entry.icon ? service::webLink(QString::fromStdString(*entry.icon)).toString() : QString();
    const QString link = entry.urlWeb ? service::webLink(QString::fromStdString(*entry.urlWeb)).toString() : QString();
    return {
        {QStringLiteral("name"), textOf(entry.name, "F.A.Q")},
        {QStringLiteral("description"), textOf(entry.descriptionValue, " ")},
        {QStringLiteral("hasIcon"), entry.icon.has_value()},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("link"), link},
    };
}

int HelpViewModel::columnCount(double width) {
    // Each column counts one spacing after it, so the width gains one spacing for the last column:
    // width 540 gives floor(570 / 285) = 2; width 200 gives 0 and so 1; a NaN or infinite width
    // also gives 1.
    const double fits = std::floor((width + ColumnSpacing) / (ColumnMinimumWidth + ColumnSpacing));
    return fits < 1 || !std::isfinite(fits) ? 1 : static_cast<int>(fits);
}

bool HelpViewModel::learnMore(int index) const {
    // An index outside entries_ returns false before the vector is read.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
    const auto& page = entries_[static_cast<size_t>(index)].urlWeb;
    const QUrl link = page ? service::webLink(QString::fromStdString(*page)) : QUrl();
    if (link.isEmpty()) return false;
    return shell::WebPages::shared().open(link);
}

}  // namespace zantaro::account
