/*
 * Holds one list's filter choices and their dropdown options, loading the options from the service
 * through cached requests. Each option list has its own generation: every load raises it, and a
 * reply is applied only while its generation is still the newest. A country change resets the
 * dependent choices and reloads cities, states, ISPs and ZIP codes in turn, each load starting
 * when the one before has finished. loadFilterOptions starts all five loads at once and counts
 * them down.
 */
#include "lists/proxy_filters.h"

#include "kit/base/assign_if_changed.h"
#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "service/reply_decoding.h"
#include "shell/base/console.h"

#include <QPointer>

namespace zantaro::lists {

namespace {

using service::APIService;
using Texts = std::vector<std::string>;

// The option replies change rarely; a repeated load within this time is
// answered from the reply cache.
constexpr double OptionCacheSeconds = 300;

// The country is ignored for the country list itself. ZIP codes decode as records whose data
// fields become the texts; the other lists decode straight to texts.
service::Single<Texts> optionRequest(ProxyFilters::Option option, const QString& country) {
    auto request = [&] {
        switch (option) {
            case ProxyFilters::Option::country:
                return APIService::getListCountry();
            case ProxyFilters::Option::state:
                return APIService::getListState(country);
            case ProxyFilters::Option::city:
                return APIService::getListCity(country);
            case ProxyFilters::Option::isp:
                return APIService::getListISP(country);
            case ProxyFilters::Option::zip:
                // ZIP leaves the switch so that the single return after it covers that case.
                break;
        }
        return APIService::getListZipCode(country);
    }();
    auto cached = service::APIServiceManager::shared().request(std::move(request)).flatMap([](service::Reply reply) {
        // Every reply passes through the reply cache for 300 s before it is decoded.
        return service::CacheConfig::cacheResponse(std::move(reply), OptionCacheSeconds);
    });
    if (option != ProxyFilters::Option::zip) return cached.map(service::decodeWith(models::decodeBaseCodable));
    return cached.map(service::decodeWith(models::decodeStringCodable))
        .map([](std::vector<models::StringCodable> records) {
            Texts texts;
            texts.reserve(records.size());
            for (auto& record : records) texts.push_back(std::move(record.data));
            return service::Outcome<Texts>(std::move(texts));
        });
}

}  // namespace

ProxyFilters::ProxyFilters(models::ProxyListKind kind, QObject* parent) : QObject(parent), kind_(kind) {}

QVariantList ProxyFilters::variants(Option option) const {
    QVariantList list;
    for (const auto& item : options(option)) list.append(item.toVariant());
    return list;
}

void ProxyFilters::setItemIP(const QString& ip) {
    // Notifies only when the IP text changes, so setting the same text emits nothing.
    if (kit::assignIfChanged(selection_.ip, ip)) emit selectionChanged();
}

void ProxyFilters::selectCountry(const QVariant& item) {
    selectCountryItem(kit::DropDownItemModel::fromVariant(item));
}

void ProxyFilters::selectCountryItem(const kit::DropDownItemModel& item) {
    selection_.country = item;
    // The dependent choices are reset, emitting selectionChanged once for the whole change, before
    // their options reload under the new country.
    resetDependentChoices();
    reloadDependentOptions();
}

void ProxyFilters::clearCountry() {
    selectCountryItem(countryPlaceholder());
}

void ProxyFilters::selectState(const QVariant& item) {
    // Choosing a state reloads nothing; the city, ISP and ZIP options stay as they are.
    selection_.state = kit::DropDownItemModel::fromVariant(item);
    emit selectionChanged();
}

void ProxyFilters::selectCity(const QVariant& item) {
    selection_.city = kit::DropDownItemModel::fromVariant(item);
    emit selectionChanged();
}

void ProxyFilters::selectISP(const QVariant& item) {
    selection_.isp = kit::DropDownItemModel::fromVariant(item);
    emit selectionChanged();
}

void ProxyFilters::selectZip(const QVariant& item) {
    selection_.zip = kit::DropDownItemModel::fromVariant(item);
    emit selectionChanged();
}

void ProxyFilters::clearState() {
    selection_.state = statePlaceholder();
    emit selectionChanged();
}

void ProxyFilters::clearCity() {
    selection_.city = cityPlaceholder();
    emit selectionChanged();
}

void ProxyFilters::clearISP() {
    selection_.isp = ispPlaceholder();
    emit selectionChanged();
}

void ProxyFilters::clearZip() {
    selection_.zip = zipPlaceholder();
    emit selectionChanged();
}

void ProxyFilters::resetDependentChoices() {
    // A state, city, ISP or ZIP code of the former country would filter the
    // new one down to nothing.
    selection_.state = statePlaceholder();
    selection_.city = cityPlaceholder();
    selection_.isp = ispPlaceholder();
    selection_.zip = zipPlaceholder();
    emit selectionChanged();
}

void ProxyFilters::reloadDependentOptions() {
    QPointer<ProxyFilters> self(this);
    // Each load starts from the previous one's done callback, and the chain stops once the object
    // is gone.
    loadCities([self] {
        if (!self) return;
        self->loadStates([self] {
            if (!self) return;
            self->loadISPs([self] {
                if (self) self->loadZipCodes();
            });
        });
    });
}

void ProxyFilters::loadFilterOptions(Done done) {
    // The counter shared by all five callbacks starts at 5 and `done` runs when it reaches 0. Each
    // load calls its callback exactly once, even when its reply is dropped or there is no country,
    // so the count always reaches 0.
    auto remaining = std::make_shared<int>(5);
    auto leave = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    loadCountries(leave);
    loadCities(leave);
    loadStates(leave);
    loadISPs(leave);
    loadZipCodes(leave);
}

bool ProxyFilters::emptiesAtRequest(Option option) const {
    // The country list always empties when it is requested; other lists keep showing their former
    // options until the reply comes.
    if (option == Option::country) return true;
    // The Proxy list offers no stale ISP or ZIP codes while new ones load.
    return kind_ == models::ProxyListKind::proxyList && (option == Option::isp || option == Option::zip);
}

void ProxyFilters::load(Option option, Done done) {
    OptionList& list = options_[index(option)];
    // The generation is raised before the early return, so a reply still on its way for this list
    // is dropped.
    const quint64 generation = ++list.generation;
    const QString country = filterValue(selection_.country);
    if (option != Option::country && country.isEmpty()) {
        // The service lists states, cities, ISPs and ZIP codes of one country
        // only: without a country there is nothing to ask (an older reply
        // still on its way is dropped by the new generation).
        setOptions(option, {});
        if (done) done();
        return;
    }
    // Clearing the list here makes setOptions emit only when the list held items.
    if (emptiesAtRequest(option)) setOptions(option, {});
    QPointer<ProxyFilters> self(this);
    optionRequest(option, country)
        .subscribe([self, option, generation, done = std::move(done)](service::Outcome<Texts> reply) {
            if (!self) return;
            // A stale reply changes nothing, but its `done` still runs, so the chains and the
            // countdown go on.
            if (self->options_[index(option)].generation == generation) {
                if (reply) {
                    self->setOptions(option, optionItems(*reply, option == Option::zip));
                } else {
                    // A failure empties the list and logs the error.
                    self->setOptions(option, {});
                    shell::console::printRequestError(reply.error());
                }
            }
            if (done) done();
        });
}

void ProxyFilters::setOptions(Option option, kit::DropDownItemList items) {
    OptionList& list = options_[index(option)];
    // Emptying a list that is already empty sends no optionsChanged; any other change notifies,
    // even when the new items equal the old ones.
    if (list.items.isEmpty() && items.isEmpty()) return;
    list.items = std::move(items);
    emit optionsChanged();
}

}  // namespace zantaro::lists
