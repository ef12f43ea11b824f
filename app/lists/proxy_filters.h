// The filter of one proxy list: the five dropdown choices with their option
// lists and the typed IP. Options load from the service (replies cached for
// 300 s); a new or cleared country resets the choices that depended on it and
// reloads their options. Each option list shows only the reply to its newest
// load. Main thread only.
#pragma once

#include "lists/filter_request.h"

#include "service/models/proxy_models.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

namespace zantaro::lists {

class ProxyFilters : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QVariantMap itemCountry READ itemCountry NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap itemState READ itemState NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap itemCity READ itemCity NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap itemISP READ itemISP NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap itemZip READ itemZip NOTIFY selectionChanged)
    Q_PROPERTY(QString itemIP READ itemIP WRITE setItemIP NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList listCountry READ listCountry NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listState READ listState NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listCity READ listCity NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listISP READ listISP NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList listZip READ listZip NOTIFY optionsChanged)

public:
    enum class Option { country, state, city, isp, zip };
    using Done = std::function<void()>;

    explicit ProxyFilters(models::ProxyListKind kind, QObject* parent = nullptr);

    const FilterSelection& selection() const { return selection_; }
    const kit::DropDownItemList& options(Option option) const { return options_[index(option)].items; }

    QVariantMap itemCountry() const { return selection_.country.toVariant(); }
    QVariantMap itemState() const { return selection_.state.toVariant(); }
    QVariantMap itemCity() const { return selection_.city.toVariant(); }
    QVariantMap itemISP() const { return selection_.isp.toVariant(); }
    QVariantMap itemZip() const { return selection_.zip.toVariant(); }
    QString itemIP() const { return selection_.ip; }
    QVariantList listCountry() const { return variants(Option::country); }
    QVariantList listState() const { return variants(Option::state); }
    QVariantList listCity() const { return variants(Option::city); }
    QVariantList listISP() const { return variants(Option::isp); }
    QVariantList listZip() const { return variants(Option::zip); }

    void setItemIP(const QString& ip);
    // A picked option ({id, title, value}); the state, city, ISP and ZIP
    // choices go back to their placeholders and their options reload, one
    // list after another (cities, states, ISPs, ZIP codes).
    Q_INVOKABLE void selectCountry(const QVariant& item);
    // The country back to its placeholder, with the same reset and reloads.
    Q_INVOKABLE void clearCountry();
    // The other choices replace only themselves.
    Q_INVOKABLE void selectState(const QVariant& item);
    Q_INVOKABLE void selectCity(const QVariant& item);
    Q_INVOKABLE void selectISP(const QVariant& item);
    Q_INVOKABLE void selectZip(const QVariant& item);
    // Each back to its placeholder, alone.
    Q_INVOKABLE void clearState();
    Q_INVOKABLE void clearCity();
    Q_INVOKABLE void clearISP();
    Q_INVOKABLE void clearZip();
    void selectCountryItem(const kit::DropDownItemModel& item);

    // The five loads at once; `done` runs once after the last has finished,
    // whatever each outcome.
    void loadFilterOptions(Done done = {});
    // One load; `done` runs once when its reply was applied, dropped or failed.
    void loadCountries(Done done = {}) { load(Option::country, std::move(done)); }
    void loadCities(Done done = {}) { load(Option::city, std::move(done)); }
    void loadStates(Done done = {}) { load(Option::state, std::move(done)); }
    void loadISPs(Done done = {}) { load(Option::isp, std::move(done)); }
    void loadZipCodes(Done done = {}) { load(Option::zip, std::move(done)); }

    // The request object of the chosen filters (the list adds its own fields).
    std::shared_ptr<models::ProxyParamRequest> request(int64_t excludePages) const {
        return filterRequest(selection_, excludePages);
    }

signals:
    void selectionChanged();
    void optionsChanged();

private:
    struct OptionList {
        kit::DropDownItemList items;
        quint64 generation = 0;  // of the newest load; older replies are dropped
    };

    static size_t index(Option option) { return static_cast<size_t>(option); }
    QVariantList variants(Option option) const;
    void load(Option option, Done done);
    void setOptions(Option option, kit::DropDownItemList items);
    bool emptiesAtRequest(Option option) const;
    void resetDependentChoices();
    void reloadDependentOptions();

    models::ProxyListKind kind_;
    FilterSelection selection_ = FilterSelection::placeholders();
    std::array<OptionList, 5> options_;
};

}  // namespace zantaro::lists
