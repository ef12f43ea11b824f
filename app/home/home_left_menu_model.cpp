#include "home/home_left_menu_model.h"

#include "home/home_types.h"

#include "shell/base/app_events.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"

#include <QUuid>

namespace zantaro::home {
namespace {

struct MenuRow {
    HomeMenuItem type;
    const QString& (*title)();
    const char* iconItem;
    const char* iconSelect;
};

QVariantList makeRows() {
    namespace text = shell::L10n::Global;
    const MenuRow rows[] = {
        {HomeMenuItem::proxyList, &text::proxyList, "ic_proxy_list_white", "ic_proxy_list_black"},
        {HomeMenuItem::todayList, &text::todayList, "ic_todo_list_white", "ic_todo_list_black"},
        {HomeMenuItem::favorite, &text::favorite, "ic_favotite_white", "ic_favotite_black"},
        {HomeMenuItem::api, &text::titleApi, "ic_api_v2", "ic_setting_black"},
        {HomeMenuItem::more, &text::more, "ic_more_white", "ic_more_black"},
    };
    QVariantList list;
    int index = 0;
    for (const auto& row : rows) {
        list.append(QVariantMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {QStringLiteral("typeItem"), static_cast<int>(row.type)},
                                {QStringLiteral("titleItem"), row.title()},
                                {QStringLiteral("iconItem"), QString::fromLatin1(row.iconItem)},
                                {QStringLiteral("iconSelect"), QString::fromLatin1(row.iconSelect)},
                                {QStringLiteral("index"), index++}});
    }
    return list;
}

}  // namespace

HomeLeftMenuModel::HomeLeftMenuModel(QObject* parent) : HomeLeftMenuModel(kit::KitScheduler::mainLoop(), parent) {}

HomeLeftMenuModel::HomeLeftMenuModel(kit::KitScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler), listItem_(makeRows()) {
    // The table rebuilds itself on the same notification; each one is
    // answered a moment later from the table as it is then.
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::portStateUpdate), this,
                                       [this](const QVariantMap&) { checkSoon(); });
    // A rebuild that finishes later than that is not missed.
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::portStatesChanged, this,
            &HomeLeftMenuModel::checkSoon);
}

void HomeLeftMenuModel::checkSoon() {
    // A burst of updates (a list forward of many ports) is one check.
    if (checkQueued_) return;
    checkQueued_ = true;
    scheduler_.schedule(this, kPortCheckDelay, [this] {
        checkQueued_ = false;
        refreshProxyStarted();
    });
}

void HomeLeftMenuModel::refreshProxyStarted() {
    shell::GlobalAppStates::shared().setIsProxyStarted(shell::SZantaroState::shared().carriesForwards());
}

}  // namespace zantaro::home
