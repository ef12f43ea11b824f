// Versions, promotions and help entries.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "app/service/models/decode_cases.h"
#include "service/models/app_info_models.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

const DecodeCase VersionCases[] = {
    {"Full",
     R"({"id":3,"url_download":"https://d","url_update":"https://u","released_at":1700000000,"force_update":1,
         "contents":[{"language":"en","change_log":"Fixes"}],"version_code":"1.2.3","name":"Zantaro 1.2.3","beta":true})",
     R"({"id":3,"url_download":"https://d","url_update":"https://u","released_at":1700000000,"force_update":1,
         "contents":[{"language":"en","change_log":"Fixes"}],"version_code":"1.2.3","name":"Zantaro 1.2.3"})"},
    {"ForceUpdateAsBoolean", R"({"id":3,"force_update":true})", fails()},
    {"ForceUpdateNull", R"({"id":3,"force_update":null})", R"({"id":3})"},
    {"VersionCodeAsNumber", R"({"version_code":123})", fails()},
    {"EmptyContentsKept", R"({"contents":[]})", R"({"contents":[]})"},
};
ZANTARO_DECODE_TABLE(VersionModelDecoding, VersionModel, VersionCases);

const DecodeCase AppVersionCases[] = {
    {"OnlyLatest", R"({"latest_versions":[{"id":1}]})", R"({"latest_versions":[{"id":1}]})"},
    {"Neither", R"({})", R"({})"},
    {"Both", R"({"force_update_version_latest":{"id":2,"force_update":1},"latest_versions":[]})",
     R"({"force_update_version_latest":{"id":2,"force_update":1},"latest_versions":[]})"},
    {"ForcedVersionOfWrongType", R"({"force_update_version_latest":{"id":2,"force_update":true}})", fails()},
    {"BadLatestVersionIsSkipped", R"({"latest_versions":[{"force_update":true},{"id":5}]})",
     R"({"latest_versions":[{"id":5}]})"},
};
ZANTARO_DECODE_TABLE(AppVersionResultDecoding, AppVersionResult, AppVersionCases);

const DecodeCase ContentUpdateCases[] = {
    {"Full", R"({"language":"vi","change_log":"Sửa lỗi"})", R"({"language":"vi","change_log":"Sửa lỗi"})"},
    {"CamelCaseIgnored", R"({"changeLog":"x"})", R"({})"},
    {"LogAsList", R"({"change_log":["x"]})", fails()},
};
ZANTARO_DECODE_TABLE(ContentUpdateDecoding, ContentUpdate, ContentUpdateCases);

const DecodeCase PromotionCases[] = {
    {"Full",
     R"({"promotions":[{"start_time":1,"end_time":2,"id":3,"contents":[{"target_url":"https://t","language":"en",
         "name":"Sale","banner_url":"https://b","promotion_id":3}]}]})",
     R"({"promotions":[{"start_time":1,"end_time":2,"id":3,"contents":[{"target_url":"https://t","language":"en",
         "name":"Sale","banner_url":"https://b","promotion_id":3}]}]})"},
    {"EmptyBannerListKept", R"({"promotions":[{"id":1,"contents":[]}]})", R"({"promotions":[{"id":1,"contents":[]}]})"},
    {"AbsentBannerList", R"({"promotions":[{"id":1}]})", R"({"promotions":[{"id":1}]})"},
    {"BadPromotionIsSkipped", R"({"promotions":[{"start_time":"soon"},{"id":2}]})", R"({"promotions":[{"id":2}]})"},
    {"PromotionsNotAList", R"({"promotions":{}})", fails()},
};
ZANTARO_DECODE_TABLE(PromotionResultDecoding, PromotionResult, PromotionCases);

const DecodeCase PromotionDetailCases[] = {
    {"BadBannerIsSkipped", R"({"contents":[{"promotion_id":"3"},{"name":"ok"}]})", R"({"contents":[{"name":"ok"}]})"},
    {"EndTimeAsText", R"({"end_time":"2"})", fails()},
};
ZANTARO_DECODE_TABLE(PromotionDetailDecoding, PromotionDetail, PromotionDetailCases);

const DecodeCase FaqCases[] = {
    {"DescriptionMember", R"({"id":1,"url_web":"https://w","description":"How to","icon":"https://i","name":"Start"})",
     R"({"id":1,"url_web":"https://w","description":"How to","icon":"https://i","name":"Start"})"},
    {"FieldNameIsNotTheMember", R"({"descriptionValue":"x"})", R"({})"},
    {"IdAsText", R"({"id":"1"})", fails()},
};
ZANTARO_DECODE_TABLE(FAQModelDecoding, FAQModel, FaqCases);

TEST(FAQModel, EqualityAndHashCoverEveryField) {
    auto entry = decodeJsonText<FAQModel>(R"({"id":1,"url_web":"w","description":"d","icon":"i","name":"n"})");
    ASSERT_TRUE(entry);
    FAQModel otherIcon = *entry;
    otherIcon.icon = "j";
    EXPECT_NE(*entry, otherIcon);
    EXPECT_EQ(*entry, *entry);
    EXPECT_EQ(FAQModel{}, FAQModel{});
    EXPECT_EQ(std::hash<FAQModel>{}(FAQModel{}), std::hash<FAQModel>{}(FAQModel{}));

    // The description and the name trading places is another entry.
    FAQModel a, b;
    a.descriptionValue = "x";
    b.name = "x";
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<FAQModel>{}(a), std::hash<FAQModel>{}(b));

    std::unordered_set<FAQModel> identities{*entry, *entry, otherIcon};
    EXPECT_EQ(identities.size(), 2u);
}

}  // namespace
}  // namespace zantaro::models
