#include "api/api_config_view_model.h"

#include "api/api_guide.h"
#include "api/api_strings.h"
#include "kit/base/assign_if_changed.h"

#include "service/models/history_models.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/setting_fields.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "threads/executors.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

namespace zantaro::api {
namespace {

constexpr double kRestartDebounce = 1.5;
constexpr double kCopiedFeedback = 3.0;

namespace settings = shell::settings;

// The port the field's text names, or the default where it names none.
qint64 portNamedBy(const QString& text) {
    return settings::editField(settings::httpPort, text).value.value_or(settings::httpPort.fallback);
}

QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariantMap docRow(const models::ResponseProxyDoc& doc) {
    const auto& content = doc.content;
    return {{QStringLiteral("id"), QString::fromStdString(doc.id.toString())},
            {QStringLiteral("title"), QString::fromStdString(doc.title.value_or(std::string()))},
            {QStringLiteral("type"), optionalText(doc.type)},
            {QStringLiteral("index"), doc.index ? QVariant(static_cast<int>(*doc.index)) : QVariant()},
            {QStringLiteral("json"), content ? optionalText(content->json) : QVariant()},
            {QStringLiteral("text"), content ? optionalText(content->text) : QVariant()}};
}

}  // namespace

APIConfigViewModel::APIConfigViewModel(QObject* parent) : APIConfigViewModel(kit::KitScheduler::mainLoop(), parent) {}

APIConfigViewModel::APIConfigViewModel(kit::KitScheduler& scheduler, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      // The Proxy list's filter behaviour: the country, ISP and ZIP options
      // empty as soon as they are asked for again.
      filters_(models::ProxyListKind::proxyList),
      responseDocPath_(QStringLiteral(":/Zantaro/Api/resources/api_response_doc.json")) {
    apiPort_ = QString::number(settings::read(settings::httpPort));
    connect(&shell::LocalApiService::shared(), &shell::LocalApiService::served, this, &APIConfigViewModel::onServed);
    connect(&shell::LocalApiService::shared(), &shell::LocalApiService::stateChanged, this,
            &APIConfigViewModel::onCoreState);
    connect(&filters_, &lists::ProxyFilters::selectionChanged, this, [this] {
        emit filtersChanged();
        buildDemoUrl();
    });
    connect(&filters_, &lists::ProxyFilters::optionsChanged, this, &APIConfigViewModel::optionsChanged);
}

APIConfigViewModel::~APIConfigViewModel() = default;

QVariantList APIConfigViewModel::guideExamples() const {
    QVariantList rows;
    const auto examples =
        api::guideExamples(settings::read(settings::startPort), settings::read(settings::limitPort));
    for (const auto& example : examples) {
        rows.append(QVariantMap{{QStringLiteral("title"), example.title}, {QStringLiteral("line"), example.line}});
    }
    return rows;
}

QString APIConfigViewModel::numLimit() const {
    return guideNumLimit();
}

// --- appearance

void APIConfigViewModel::appear() {
    initData();
    if (!formatChanges_) {
        formatChanges_ = shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::onChangeLocalIP),
                                                            this, [this](const QVariantMap&) {
                                                                // The header moved the API (signed in); the
                                                                // lines and an open sample show the new address.
                                                                refreshDomainAndUrls();
                                                                emit responsePanelChanged();
                                                            });
    }
    if (firstInit_) return;
    firstInit_ = true;
    loadApiResponseDoc();
    loadDropDownData([] { shell::console::debugLine(QStringLiteral("INIT DATA ")); });
}

void APIConfigViewModel::disappear() {
    disconnect(formatChanges_);
    formatChanges_ = {};
}

// --- request lines

void APIConfigViewModel::initData() {
    buildLines(settings::read(settings::httpPort));
}

void APIConfigViewModel::refreshDomainAndUrls() {
    buildLines(portNamedBy(apiPort_));
}

void APIConfigViewModel::buildLines(qint64 port) {
    lines_ = requestLines(shell::AppSetting::shared().ipFormat(), port);
    buildDemoUrl();
}

void APIConfigViewModel::buildDemoUrl() {
    const auto& chosen = filters_.selection();
    const QString line = withFilters(lines_.proxy, {{QStringLiteral("country"), lists::filterValue(chosen.country)},
                                                    {QStringLiteral("city"), lists::filterValue(chosen.city)},
                                                    {QStringLiteral("isp"), lists::filterValue(chosen.isp)},
                                                    {QStringLiteral("state"), lists::filterValue(chosen.state)},
                                                    {QStringLiteral("zip"), lists::filterValue(chosen.zip)}});
    urlApi_ = line;
    emit urlsChanged();
}

// --- the port and the restart

void APIConfigViewModel::setApiPort(const QString& text) {
    if (kit::assignIfChanged(apiPort_, text)) emit apiPortChanged();
}

void APIConfigViewModel::onPortTextChanged(const QString& text) {
    const settings::FieldEdit edit = settings::editField(settings::httpPort, text);
    // Told even when the kept text is unchanged, so that the field drops
    // what was typed.
    apiPort_ = edit.text;
    emit apiPortChanged();
    if (!edit.toast.isEmpty()) shell::showToast(edit.toast, kit::AppAlertType::Error);
    if (edit.value) onApiPortChanged();
}

void APIConfigViewModel::onApiPortChanged() {
    refreshDomainAndUrls();
    scheduler_.cancel(restartTimer_);
    restartTimer_ = scheduler_.schedule(this, kRestartDebounce, [this] {
        restartTimer_ = 0;
        callRestart();
    });
}

void APIConfigViewModel::callRestart() {
    // Sign-out stopped the API; it starts again only with a signed-in user.
    if (!isSignedIn()) return;
    // The button's restart is the one the debounce would make.
    scheduler_.cancel(restartTimer_);
    restartTimer_ = 0;
    shell::GlobalAppStates::shared().setIsShowLoading(true);
    shell::LocalApiService::shared().move(
        portNamedBy(apiPort_), scheduler_,
        [](const shell::LocalApiService::Outcome&) { shell::GlobalAppStates::shared().setIsShowLoading(false); });
}

QString APIConfigViewModel::apiState() const {
    return shell::LocalApiService::shared().notServing();
}

void APIConfigViewModel::onCoreState() {
    emit apiPortChanged();
    // The field follows a port the API came to serve by itself (its wait
    // ended), unless the user is typing, a move is on its way, or the field
    // shows a port asked for that the state line says cannot be had.
    const auto& state = shell::LocalApiService::shared().state();
    if (state.port == 0 || !state.why.isEmpty() || restartTimer_ || shell::LocalApiService::shared().moving()) return;
    setApiPort(QString::number(state.port));
    buildLines(state.port);
}

void APIConfigViewModel::onServed(const shell::LocalApiService::Outcome& outcome) {
    if (outcome.signedOut) return;
    emit apiPortChanged();
    // A restart armed since has the last word: the field keeps what is
    // being typed.
    if (restartTimer_) return;
    // The lines show the port a script can call now: the one the API
    // serves (the default, for a field that named none), or, serving
    // nowhere, the one it waits for. A port that cannot be had stays in
    // the field beside the state line that says why, so that nothing the
    // field does next starts the old port again; Restart asks for it anew.
    const qint64 port = outcome.port != 0 ? outcome.port : shell::LocalApiService::shared().lastGoodPort();
    if (outcome.started) setApiPort(QString::number(port));
    buildLines(port);
}

// --- copy

void APIConfigViewModel::copyToPasteboard() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(urlApi_);
    setIsCopied(true);
    const quint64 generation = ++copyGeneration_;
    scheduler_.schedule(this, kCopiedFeedback, [this, generation] {
        // A later copy keeps the feedback up for its own three seconds.
        if (generation == copyGeneration_) setIsCopied(false);
    });
}

void APIConfigViewModel::setIsCopied(bool copied) {
    if (kit::assignIfChanged(isCopied_, copied)) emit isCopiedChanged();
}

bool APIConfigViewModel::isSignedIn() const {
    return shell::AppDataManager::shared().accessToken().has_value();
}

// --- filters

void APIConfigViewModel::clearState() {
    filters_.selectState(lists::statePlaceholder().toVariant());
}

void APIConfigViewModel::clearCity() {
    filters_.selectCity(lists::cityPlaceholder().toVariant());
}

void APIConfigViewModel::clearZip() {
    filters_.selectZip(lists::zipPlaceholder().toVariant());
}

void APIConfigViewModel::clearISP() {
    filters_.selectISP(lists::ispPlaceholder().toVariant());
}

void APIConfigViewModel::loadDropDownData(std::function<void()> done) {
    filters_.loadFilterOptions(std::move(done));
}

// --- sample replies

void APIConfigViewModel::setIsShowFullApi(bool shown) {
    if (kit::assignIfChanged(isShowFullApi_, shown)) emit responsePanelChanged();
}

void APIConfigViewModel::setContentTypeResponse(ContentTypeSelect type) {
    if (kit::assignIfChanged(contentTypeResponse_, type)) emit responsePanelChanged();
}

void APIConfigViewModel::selectResponseDoc(int position) {
    if (position < 0 || position >= apiResponseDoc_.size()) return;
    const QVariantMap doc = apiResponseDoc_.at(position).toMap();
    apiResponseDetail_ = doc;
    const QVariant index = doc.value(QStringLiteral("index"));
    indexSelectButton_ = index.isValid() ? index.toInt() : 0;
    isShowFullApi_ = true;
    emit responsePanelChanged();
}

QVariant APIConfigViewModel::apiResponseDetail() const {
    if (!apiResponseDetail_.isValid()) return apiResponseDetail_;
    QVariantMap doc = apiResponseDetail_.toMap();
    const qint64 start = settings::read(settings::startPort);
    const qint64 count = settings::read(settings::limitPort);
    for (const QString& key : {QStringLiteral("json"), QStringLiteral("text")}) {
        const QVariant sample = doc.value(key);
        if (sample.isValid()) doc[key] = guideSample(sample.toString(), start, count, shell::AppSetting::shared().ipFormat());
    }
    return doc;
}

bool APIConfigViewModel::isResponseDocSelected(int position) const {
    if (!isShowFullApi_ || position < 0 || position >= apiResponseDoc_.size()) return false;
    const QVariant index = apiResponseDoc_.at(position).toMap().value(QStringLiteral("index"));
    return index.isValid() && index.toInt() == indexSelectButton_;
}

void APIConfigViewModel::loadApiResponseDoc() {
    QPointer<APIConfigViewModel> self(this);
    executors::shortJobs().start([self, path = responseDocPath_] {
        std::optional<QVariantList> rows;
        QFile file(path);
        if (!file.exists()) {
            shell::console::printLine(QStringLiteral("no file"));
        } else if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            auto docs = models::decodeApiResponseDoc(std::string_view(text.constData(), text.size()));
            if (docs) {
                rows.emplace();
                for (const auto& doc : *docs) rows->append(docRow(doc));
            } else {
                shell::console::printLine(QString::fromStdString(docs.error()));
            }
        }
        shell::runOnMainThread([self, rows = std::move(rows)] {
            if (!self) return;
            if (rows) {
                self->apiResponseDoc_ = *rows;
                emit self->apiResponseDocChanged();
            }
            emit self->apiResponseDocLoadFinished();
        });
    });
}

}  // namespace zantaro::api
