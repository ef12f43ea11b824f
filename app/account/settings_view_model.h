// The settings screen's model: reads the user's settings when it is made,
// checks what is typed (correcting out-of-range values with a toast), stores
// each change and hands it to the core. The screen only binds and calls.
#pragma once

#include "account/port_report.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace zantaro::kit {
class KitScheduler;
}

namespace zantaro::shell::settings {
struct IntegerSetting;
}

namespace zantaro::account {

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isAutoLaunch READ isAutoLaunch NOTIFY isAutoLaunchChanged)
    Q_PROPERTY(bool isAuthenProxy READ isAuthenProxy NOTIFY isAuthenProxyChanged)
    // Whether the core asks the ports' clients for the saved login: only
    // once the switch is on and a user name and password are set.
    Q_PROPERTY(bool isAuthApplied READ isAuthApplied NOTIFY isAuthAppliedChanged)
    // The switch is on with a saved login whose password the keyring has
    // not given yet: the ports let no program in meanwhile.
    Q_PROPERTY(bool loginWaitsForKeyring READ loginWaitsForKeyring NOTIFY authStatusChanged)
    // What the switch's box and its row say the ports do.
    Q_PROPERTY(QString authSwitchText READ authSwitchText NOTIFY authStatusChanged)
    Q_PROPERTY(QString authStatus READ authStatus NOTIFY authStatusChanged)
    Q_PROPERTY(QVariantList listItem READ listItem CONSTANT)
    Q_PROPERTY(QVariantList listItemHours READ listItemHours CONSTANT)
    Q_PROPERTY(QVariantMap hoursSelected READ hoursSelected WRITE setHoursSelected NOTIFY hoursSelectedChanged)
    Q_PROPERTY(QVariantMap languageSeleted READ languageSeleted WRITE setLanguageSeleted NOTIFY languageSeletedChanged)
    Q_PROPERTY(QString beginPort READ beginPort WRITE setBeginPort NOTIFY beginPortChanged)
    Q_PROPERTY(QString portNumber READ portNumber WRITE setPortNumber NOTIFY portNumberChanged)
    Q_PROPERTY(QString refreshAfter READ refreshAfter WRITE setRefreshAfter NOTIFY refreshAfterChanged)
    Q_PROPERTY(QString maxRefresh READ maxRefresh WRITE setMaxRefresh NOTIFY maxRefreshChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isAutoRefresh READ isAutoRefresh NOTIFY isAutoRefreshChanged)
    Q_PROPERTY(bool isEnableRemoveDuplicate READ isEnableRemoveDuplicate NOTIFY isEnableRemoveDuplicateChanged)
    Q_PROPERTY(QStringList childPortItems READ childPortItems NOTIFY childPortItemsChanged)
    // Why the port range the fields show is not the one in force ("" while
    // it is): the core refused it as a whole, with what to do instead.
    Q_PROPERTY(QString rangeRefusal READ rangeRefusal NOTIFY rangeRefusalChanged)

public:
    // Reads the settings file and shows the proxy login in force (the saved
    // switch, and its wait for the keyring); the password comes from the
    // secrets store off the interface thread and fills `password` when read.
    explicit SettingsViewModel(QObject* parent = nullptr);
    // Delays (the entry filter's rewrites, the port report) run here.
    void setScheduler(kit::KitScheduler& scheduler);

    bool isAutoLaunch() const { return isAutoLaunch_; }
    bool isAuthenProxy() const { return isAuthenProxy_; }
    bool isAuthApplied() const { return isAuthApplied_; }
    bool loginWaitsForKeyring() const;
    QString authSwitchText() const;
    QString authStatus() const;
    QVariantList listItem() const { return listItem_; }
    QVariantList listItemHours() const { return listItemHours_; }
    QVariantMap hoursSelected() const { return hoursSelected_; }
    QVariantMap languageSeleted() const { return languageSeleted_; }
    QString beginPort() const { return beginPort_; }
    QString portNumber() const { return portNumber_; }
    QString refreshAfter() const { return refreshAfter_; }
    QString maxRefresh() const { return maxRefresh_; }
    QString username() const { return username_; }
    QString password() const { return password_; }
    bool isAutoRefresh() const { return isAutoRefresh_; }
    bool isEnableRemoveDuplicate() const { return isEnableRemoveDuplicate_; }
    QVariantMap serverTechSelected() const { return serverTechSelected_; }
    QVariantMap clientTecgSeleted() const { return clientTecgSeleted_; }
    QStringList childPortItems() const { return report_.lines(); }
    QString rangeRefusal() const;

    // A typed change: the field's bound is checked at once (with its toast)
    // and text that is not a plain number is rewritten a moment later.
    void setBeginPort(const QString& text);
    void setPortNumber(const QString& text);
    void setRefreshAfter(const QString& text);
    void setMaxRefresh(const QString& text);
    void setHoursSelected(const QVariantMap& item);
    void setLanguageSeleted(const QVariantMap& item);
    void setUsername(const QString& text);
    void setPassword(const QString& text);

    // The "Set" buttons.
    Q_INVOKABLE void saveRefresh();
    Q_INVOKABLE void savePorts();
    Q_INVOKABLE void saveAuth();
    // The duplicate-proxy rule and its window, with the protocols kept.
    Q_INVOKABLE void saveDropDowns();
    Q_INVOKABLE void setEnableRemoveDuplicate(bool enabled);

    // The switches.
    // A tap on the automatic-refresh toggle: off at once; on only after the
    // main window's confirmation ("enableAutoRefresh").
    Q_INVOKABLE void tapAutoRefresh(bool wantsOn);
    void setAutoRefresh(bool enabled);
    // Writes or removes the login item; the switch shows what happened.
    Q_INVOKABLE void setAutoLaunch(bool enabled);
    // On only with a user name and password that may be saved; off clears them.
    Q_INVOKABLE void setAuthenProxy(bool enabled);

signals:
    void isAutoLaunchChanged();
    void isAuthenProxyChanged();
    void isAuthAppliedChanged();
    void authStatusChanged();
    void hoursSelectedChanged();
    void languageSeletedChanged();
    void beginPortChanged();
    void portNumberChanged();
    void refreshAfterChanged();
    void maxRefreshChanged();
    void usernameChanged();
    void passwordChanged();
    void isAutoRefreshChanged();
    void isEnableRemoveDuplicateChanged();
    void childPortItemsChanged();
    void rangeRefusalChanged();

private:
    // One row per number field: the setting whose declared field rule checks
    // it, the text it shows and its change signal, and how long the entry
    // filter waits before it rewrites text that is not a plain number.
    struct NumberRow {
        const shell::settings::IntegerSetting* setting;
        QString SettingsViewModel::*text;
        void (SettingsViewModel::*changed)();
        double filterDelay;
    };
    static const NumberRow beginPortRow;
    static const NumberRow portNumberRow;
    static const NumberRow refreshAfterRow;
    static const NumberRow maxRefreshRow;
    static const NumberRow* const numberRows[4];

    void assignNumberText(const NumberRow& row, const QString& text);
    // The port range's fields show the range in force (a stored 0 as the
    // default it stands for).
    void showStoredRange();
    // The port check's report of the stored range, as the table has it now
    // (check: report_.begin()'s number).
    void reportPorts(uint64_t check);
    // The login's fields show the one in force (after one was refused).
    void showLoginInForce();
    void scheduleEntryFilter(const NumberRow& row, const QString& typed);
    void showLoginInForceAtFirst();
    void loadPassword();
    // What the read of the stored password found (`unread`: the keyring did
    // not answer).
    void showStoredLogin(bool unread, const QString& stored);
    void setFlag(bool& flag, bool value, void (SettingsViewModel::*changed)());
    // What the core answered to the login it was handed: whether it asks for it.
    void setAuthApplied(bool applied);
    bool credentialsRefused(const QString& user, const QString& password) const;

    kit::KitScheduler* scheduler_;
    PortReport report_;

    bool isAutoLaunch_ = false;
    bool isAuthenProxy_ = false;
    bool isAuthApplied_ = false;
    bool storedAuthProxy_ = false;
    // The user turned the switch while the stored login was still being read:
    // the read no longer decides what the switch shows.
    bool authTurnedByUser_ = false;
    // The switch is stored on with a user name, and the keyring did not
    // answer for the password: asked again, never taken for none.
    bool passwordUnread_ = false;
    // The passwords this screen handed to the secrets store: a read made
    // before the last one no longer says what is saved.
    uint64_t loginSaves_ = 0;
    QVariantList listItem_;
    QVariantList listItemHours_;
    QVariantMap hoursSelected_;
    QVariantMap languageSeleted_;
    QString beginPort_;
    QString portNumber_;
    QString refreshAfter_;
    QString maxRefresh_;
    QString username_;
    QString password_;
    // The password the secrets store holds for the ports' login.
    QString passwordInForce_;
    bool isAutoRefresh_ = false;
    bool isEnableRemoveDuplicate_ = false;
    QVariantMap serverTechSelected_;
    QVariantMap clientTecgSeleted_;
};

}  // namespace zantaro::account
