#include "home/home_left_menu_model.h"

#include "home/home_screens.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"

#include <QUuid>

namespace zantaro::home {
namespace {

// The screens' table's rows that the menu shows, in its order.
QVariantList makeRows() {
    QVariantList list;
    int index = 0;
    for (const HomeScreen& screen : homeScreens()) {
        if (!screen.title) continue;
        list.append(QVariantMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {QStringLiteral("typeItem"), static_cast<int>(screen.item)},
                                {QStringLiteral("titleItem"), screen.title()},
                                {QStringLiteral("iconSelect"), QString::fromLatin1(screen.iconSelected)},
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
