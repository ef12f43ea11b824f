#include "popup_slots.h"

#include <initializer_list>
#include <utility>

namespace zantaro::home {
namespace {

using Choice = std::pair<bool, const char*>;

QString firstSet(std::initializer_list<Choice> chain) {
    for (const auto& [set, name] : chain) {
        if (set) return QString::fromLatin1(name);
    }
    return {};
}

}  // namespace

QString accountSlot(const PopupFlags& f) {
    return firstSet({{f.isShowLogin, "isShowLogin"},
                     {f.isShowForward, "isShowForward"},
                     {f.isShowPopupLogout, "isShowPopupLogout"},
                     {f.isShowRequireLogin, "isShowRequireLogin"},
                     {f.isShowHistoryApi, "isShowHistoryApi"}});
}

QString inputSlot(const PopupFlags& f) {
    return firstSet({{f.showPopupShareCode, "showPopupShareCode"},
                     {f.showEditNote, "showEditNote"},
                     {f.showConfirmAutoRefresh, "showConfirmAutoRefresh"},
                     {f.showConfirmLanFormat, "showConfirmLanFormat"}});
}

QString updateSlot(const PopupFlags& f) {
    return firstSet({{f.isShowUpdate, "isShowUpdate"},
                     {f.isShowUpdateProcess, "isShowUpdateProcess"},
                     {f.isShowUpdateDone, "isShowUpdateDone"},
                     {f.showDownloadFail, "showDownloadFail"}});
}

}  // namespace zantaro::home
