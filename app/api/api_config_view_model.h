// The model behind the API configuration screen and the API guide card: the
// API port field and its debounced restart of the local API, the example
// request lines, the filters with their options, the copy feedback, and
// the sample replies the guide shows. One instance lives as long as the main
// window's model. Main thread only; the sample replies load off it.
#pragma once

#include "api/api_request_lines.h"
#include "lists/proxy_filters.h"

#include "kit/base/kit_scheduler.h"
#include "shell/state/local_api_service.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace zantaro::api {

class APIConfigViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window model")

    // Dropdown rows {id, title, value}; a filter's placeholder row has an
    // empty value.
    Q_PROPERTY(QVariantMap itemCountry READ itemCountry NOTIFY filtersChanged)
    Q_PROPERTY(QVariantMap itemState READ itemState NOTIFY filtersChanged)
    Q_PROPERTY(QVariantMap itemCity READ itemCity NOTIFY filtersChanged)
    Q_PROPERTY(QVariantMap itemISP READ itemISP NOTIFY filtersChanged)
    Q_PROPERTY(QVariantMap itemZip READ itemZip NOTIFY filtersChanged)
    Q_PROPERTY(QVariantList listCountry READ listCountry NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listState READ listState NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listCity READ listCity NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listISP READ listISP NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listZip READ listZip NOTIFY optionsChanged)

    Q_PROPERTY(QString apiPort READ apiPort NOTIFY apiPortChanged)
    // Empty while the API serves where it was last asked to; else why not,
    // with the port's holder, and what is in force, as the core says it;
    // it stays until the core's state changes.
    Q_PROPERTY(QString apiState READ apiState NOTIFY apiPortChanged)
    Q_PROPERTY(QString urlApi READ urlApi NOTIFY urlsChanged)
    Q_PROPERTY(QString urlApiDemo2 READ urlApiDemo2 NOTIFY urlsChanged)

    Q_PROPERTY(bool isShowFullApi READ isShowFullApi WRITE setIsShowFullApi NOTIFY responsePanelChanged)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)
    Q_PROPERTY(ContentTypeSelect contentTypeResponse READ contentTypeResponse WRITE setContentTypeResponse NOTIFY
                   responsePanelChanged)
    // Sample replies {id, title, type, index (null when absent), json, text},
    // json and text null when absent.
    Q_PROPERTY(QVariantList apiResponseDoc READ apiResponseDoc NOTIFY apiResponseDocChanged)
    // The chosen sample reply, or null; its json and text name ports of the
    // forwarding range as it is when it is read, as the examples do.
    Q_PROPERTY(QVariant apiResponseDetail READ apiResponseDetail NOTIFY responsePanelChanged)
    // The guide's examples {title, line}, with ports of the forwarding range
    // as it is when the lines are built.
    Q_PROPERTY(QVariantList guideExamples READ guideExamples NOTIFY urlsChanged)
    Q_PROPERTY(QString numLimit READ numLimit CONSTANT)

public:
    enum ContentTypeSelect { Json, Text };
    Q_ENUM(ContentTypeSelect)

    explicit APIConfigViewModel(QObject* parent = nullptr);
    // The debounce, the restart's delay and the copy feedback run on
    // `scheduler`; tests pass a manual clock.
    APIConfigViewModel(kit::KitScheduler& scheduler, QObject* parent = nullptr);
    ~APIConfigViewModel() override;

    QVariantMap itemCountry() const { return filters_.itemCountry(); }
    QVariantMap itemState() const { return filters_.itemState(); }
    QVariantMap itemCity() const { return filters_.itemCity(); }
    QVariantMap itemISP() const { return filters_.itemISP(); }
    QVariantMap itemZip() const { return filters_.itemZip(); }
    QVariantList listCountry() const { return filters_.listCountry(); }
    QVariantList listState() const { return filters_.listState(); }
    QVariantList listCity() const { return filters_.listCity(); }
    QVariantList listISP() const { return filters_.listISP(); }
    QVariantList listZip() const { return filters_.listZip(); }
    lists::ProxyFilters& filters() { return filters_; }

    QString apiPort() const { return apiPort_; }
    // As the local API service says, from the core's own word.
    QString apiState() const;
    QString urlApi() const { return urlApi_; }
    QString urlApiDemo() const { return lines_.proxy; }
    QString urlApiDemo2() const { return lines_.base; }
    QString urlApiPortFree() const { return lines_.portFree; }
    bool isShowFullApi() const { return isShowFullApi_; }
    void setIsShowFullApi(bool shown);
    int indexSelectButton() const { return indexSelectButton_; }
    bool isCopied() const { return isCopied_; }
    ContentTypeSelect contentTypeResponse() const { return contentTypeResponse_; }
    void setContentTypeResponse(ContentTypeSelect type);
    QVariantList apiResponseDoc() const { return apiResponseDoc_; }
    QVariant apiResponseDetail() const;
    QVariantList guideExamples() const;
    QString numLimit() const;

    // The screen came on screen: request lines from the stored port, and the
    // first time only, the sample replies and the filters' options. From then
    // on until `disappear`, a change of the address format rebuilds the lines
    // (the header moves the API itself, through the local API service).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // Request lines from the port the API last started on.
    Q_INVOKABLE void initData();
    // Request lines from the port field.
    Q_INVOKABLE void refreshDomainAndUrls();
    // Request lines from the port field, and the API restarts on it once the
    // field has been still for 1.5 s.
    Q_INVOKABLE void onApiPortChanged();
    // Every edit of the port field, by the API port's field rule: non-digits
    // go, a number past the last TCP port loses its last digits (with a
    // toast), then a port arms the restart.
    Q_INVOKABLE void onPortTextChanged(const QString& text);
    // The Restart button and the debounce's end: the window's loading
    // indicator while the local API service moves the API to the field's
    // port (it serves on the old one meanwhile). The port is stored once the
    // API serves it; where it cannot be had, the API goes on serving the
    // last port, the lines show that port, the field keeps the port asked
    // for, and the state line (until the core's state changes) and the
    // service's toast name who holds it. Once the API serves, the field and
    // the lines name the port in force (the default for a field that named
    // none), unless another restart was armed meanwhile.
    Q_INVOKABLE void callRestart();

    Q_INVOKABLE void copyToPasteboard();
    Q_INVOKABLE bool isSignedIn() const;

    Q_INVOKABLE void selectCountry(const QVariant& item) { filters_.selectCountry(item); }
    Q_INVOKABLE void clearCountry() { filters_.clearCountry(); }
    Q_INVOKABLE void selectState(const QVariant& item) { filters_.selectState(item); }
    Q_INVOKABLE void clearState();
    Q_INVOKABLE void selectCity(const QVariant& item) { filters_.selectCity(item); }
    Q_INVOKABLE void clearCity();
    Q_INVOKABLE void selectZip(const QVariant& item) { filters_.selectZip(item); }
    Q_INVOKABLE void clearZip();
    Q_INVOKABLE void selectISP(const QVariant& item) { filters_.selectISP(item); }
    Q_INVOKABLE void clearISP();

    // The response-code bar: the sample reply at `position` of
    // `apiResponseDoc` raises the guide's panel; a position out of range does
    // nothing.
    Q_INVOKABLE void selectResponseDoc(int position);
    Q_INVOKABLE bool isResponseDocSelected(int position) const;

    // Every option list at once; `done` runs once all of them have ended.
    void loadDropDownData(std::function<void()> done = {});
    // Reads the sample replies off the interface thread; a missing or
    // undecodable file keeps what was loaded before. Ends with
    // `apiResponseDocLoadFinished`.
    void loadApiResponseDoc();
    void setResponseDocPath(const QString& path) { responseDocPath_ = path; }

signals:
    void filtersChanged();
    void optionsChanged();
    void apiPortChanged();
    void urlsChanged();
    void responsePanelChanged();
    void isCopiedChanged();
    void apiResponseDocChanged();
    void apiResponseDocLoadFinished();

private:
    void setApiPort(const QString& text);
    void buildLines(qint64 port);
    void buildDemoUrl();
    // Where the API serves after a move, whoever asked for it.
    void onServed(const shell::LocalApiService::Outcome& outcome);
    // Where the API stands changed, whoever changed it.
    void onCoreState();
    void setIsCopied(bool copied);

    kit::KitScheduler& scheduler_;
    lists::ProxyFilters filters_;
    QString apiPort_;
    QString urlApi_;
    ApiRequestLines lines_;
    bool isShowFullApi_ = false;
    int indexSelectButton_ = -1;
    bool isCopied_ = false;
    ContentTypeSelect contentTypeResponse_ = Json;
    QVariantList apiResponseDoc_;
    QVariant apiResponseDetail_;
    QString responseDocPath_;

    bool firstInit_ = false;
    QMetaObject::Connection formatChanges_;
    kit::KitScheduler::Ticket restartTimer_ = 0;
    quint64 copyGeneration_ = 0;
};

}  // namespace zantaro::api
