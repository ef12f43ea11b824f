// The application's side of a whole update, as a program of its own: the
// tests copy it into a signed install folder as its bin/zantaro, so the real
// updater's peer check sees a genuine application. It asks the service for
// the version offer, runs the download progress popup's model with the real
// signature check and the real updater client, and writes what became of it
// into the record file, one line each:
//   offer NAME                 the service offered that version
//   failure popup              the update failed and the result popup shows its failure
//   quit NEXT_VERSION_UPDATE   the application quit for the updater (the version it saved)
//
//   update_road_app SOCKET OWNER_UID SERVICE_URL PUBLIC_KEY RECORD_FILE
#include "update/download_process_view_model.h"
#include "update/helper_hand_over.h"
#include "update/manifest_verifier.h"
#include "update/update_popup_state.h"
#include "update/update_services.h"

#include "service/models/app_info_models.h"
#include "service/models/json_reader.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/settings/settings_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <iostream>

namespace {

using namespace zantaro;

QString recordFile;

void record(const QString& line) {
    QFile file(recordFile);
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write((line + QLatin1Char('\n')).toUtf8());
}

std::optional<models::AppVersionResult> versionsFrom(const QByteArray& body) {
    const auto parsed = models::parseJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (!parsed || !parsed->is_object() || !parsed->contains("result")) return std::nullopt;
    auto versions = models::decodeJson<models::AppVersionResult>((*parsed)["result"]);
    if (!versions) return std::nullopt;
    return *versions;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::cerr << "usage: update_road_app SOCKET OWNER_UID SERVICE_URL PUBLIC_KEY RECORD_FILE\n";
        return 2;
    }
    const QString socket = QString::fromLocal8Bit(argv[1]);
    const auto owner = static_cast<uid_t>(QByteArray(argv[2]).toUInt());
    const QString service = QString::fromLocal8Bit(argv[3]);
    const std::string publicKey = argv[4];
    recordFile = QString::fromLocal8Bit(argv[5]);

    auto& services = update::UpdateServices::shared();
    services.verifier = std::make_shared<update::ManifestVerifier>(publicKey);
    update::HelperEndpoint endpoint;
    endpoint.socketPath = socket;
    endpoint.owner = owner;
    // The updater here is current; an installation attempt would be a fault.
    services.handOver = std::make_shared<update::HelperHandOver>(
        update::HelperInstallSettings{endpoint, update::runningInstallFolder(), QStringLiteral("/bin/false")});
    services.runningBuild = [] { return QStringLiteral("1"); };
    services.quitApplication = [] {
        record(QStringLiteral("quit ") + shell::settings::read(shell::settings::nextVersionUpdate));
        QCoreApplication::exit(0);
    };

    update::UpdatePopupState popups;
    update::DownloadProcessViewModel model;
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::downloadFail), &popups,
                                       [&popups](const QVariantMap&) {
                                           popups.downloadFailed();
                                           if (popups.showDownloadFail()) record(QStringLiteral("failure popup"));
                                           QCoreApplication::exit(1);
                                       });

    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(service + QStringLiteral("/app/module_version/v1/versions/get-data?language=en&limit=1"))));
    QObject::connect(reply, &QNetworkReply::finished, &model, [&] {
        reply->deleteLater();
        const auto versions = versionsFrom(reply->readAll());
        if (!versions || !versions->latestVersions || versions->latestVersions->empty()) {
            record(QStringLiteral("no offer"));
            QCoreApplication::exit(2);
            return;
        }
        services.versionRecord = [versions] { return versions; };
        record(QStringLiteral("offer ") + QString::fromStdString(versions->latestVersions->front().name.value_or("")));
        popups.updateNow();
        model.start();
    });
    return app.exec();
}
