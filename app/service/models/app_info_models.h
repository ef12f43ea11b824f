// The service's application versions, running promotions and help entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"

namespace zantaro::models {

// The change log of one version in one language.
struct ContentUpdate {
    // Each member is optional, so a record can stand with any of its keys absent.
    std::optional<std::string> language;
    std::optional<std::string> changeLog;

    // Pairs each JSON key with its member. Self is a template parameter, so the same list can be
    // walked over a const record or a mutable one; f decides what happens to each pair.
    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("language", self.language);
        f("change_log", self.changeLog);
    }
};

// One released version: its download and update links, release time, forced-update flag and a
// change log per language. Every member is optional.
struct VersionModel {
    std::optional<int64_t> id;
    std::optional<std::string> urlDownload;
    std::optional<std::string> urlUpdate;
    std::optional<int64_t> releasedAt;
    std::optional<int64_t> forceUpdate;  // an integer flag, as the service sends it
    // One entry per language, each as a ContentUpdate.
    std::optional<std::vector<ContentUpdate>> contents;
    std::optional<std::string> versionCode;
    std::optional<std::string> name;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("id", self.id);
        f("url_download", self.urlDownload);
        f("url_update", self.urlUpdate);
        f("released_at", self.releasedAt);
        f("force_update", self.forceUpdate);
        f("contents", self.contents);
        f("version_code", self.versionCode);
        f("name", self.name);
    }
};

// The version check's reply: forceUpdateVersionLatest as one version, and latestVersions as a list
// of them. Either may be absent.
struct AppVersionResult {
    std::optional<VersionModel> forceUpdateVersionLatest;
    std::optional<std::vector<VersionModel>> latestVersions;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("force_update_version_latest", self.forceUpdateVersionLatest);
        f("latest_versions", self.latestVersions);
    }
};

// One banner of a promotion, in one language.
struct ContentsPromotion {
    // The link the banner leads to, apart from bannerUrl, the banner's image address.
    std::optional<std::string> targetUrl;
    std::optional<std::string> language;
    std::optional<std::string> name;
    std::optional<std::string> bannerUrl;
    std::optional<int64_t> promotionId;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("target_url", self.targetUrl);
        f("language", self.language);
        f("name", self.name);
        f("banner_url", self.bannerUrl);
        f("promotion_id", self.promotionId);
    }
};

// A promotion with its run bounded by startTime and endTime, and its banners per language in
// contents.
struct PromotionDetail {
    std::optional<int64_t> startTime;
    std::optional<std::vector<ContentsPromotion>> contents;
    std::optional<int64_t> id;
    std::optional<int64_t> endTime;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("start_time", self.startTime);
        f("contents", self.contents);
        f("id", self.id);
        f("end_time", self.endTime);
    }
};

// The promotions reply; a missing "promotions" key leaves the list empty rather than an empty
// vector.
struct PromotionResult {
    std::optional<std::vector<PromotionDetail>> promotions;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("promotions", self.promotions);
    }
};

// One help entry. The help list uses the whole record as an entry's identity,
// hence equality and hashing over every field.
struct FAQModel {
    std::optional<int64_t> id;
    std::optional<std::string> urlWeb;
    std::optional<std::string> descriptionValue;  // the member "description"
    std::optional<std::string> icon;
    std::optional<std::string> name;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("id", self.id);
        f("url_web", self.urlWeb);
        f("description", self.descriptionValue);
        f("icon", self.icon);
        f("name", self.name);
    }

    // Defaulted equality compares all five members. Two optionals are equal only when both are
    // empty or both hold equal values, so a missing icon differs from an empty one.
    bool operator==(const FAQModel&) const = default;
};

}  // namespace zantaro::models

// Lets FAQModel key unordered containers. It must agree with operator==: entries equal in every
// field have to hash the same.
template <>
struct std::hash<zantaro::models::FAQModel> {
    size_t operator()(const zantaro::models::FAQModel& entry) const noexcept;
};
