// The new-version dialog's model: the offered version's title and change-log
// lines, the control texts, and "Skip this version", which remembers the
// version so the start-up check stops offering it. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zantaro::update {

class ForceUpdateViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString titleText READ titleText NOTIFY recordChanged)
    Q_PROPERTY(QStringList changeLogLines READ changeLogLines NOTIFY recordChanged)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)
    Q_PROPERTY(QString installLaterText READ installLaterText CONSTANT)
    Q_PROPERTY(QString updateNowText READ updateNowText CONSTANT)
    // Whether this copy can update itself; when it cannot, why, and the
    // dialog offers only what can happen here: no "Update Now", no "Install
    // on Next Launch", but "Close" (a forced offer too) and the address of
    // the package when the service names one.
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY recordChanged)
    Q_PROPERTY(QString cannotUpdateText READ cannotUpdateText NOTIFY recordChanged)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    // The offered package's http or https address ("url_download"), or empty.
    Q_PROPERTY(QString packageAddress READ packageAddress NOTIFY recordChanged)
    Q_PROPERTY(bool packageAddressCopied READ packageAddressCopied NOTIFY packageAddressCopiedChanged)

public:
    explicit ForceUpdateViewModel(QObject* parent = nullptr);

    QString titleText() const;
    QStringList changeLogLines() const { return changeLogLines_; }
    QString skipText() const;
    QString installLaterText() const;
    QString updateNowText() const;
    bool canUpdate() const { return cannotUpdateReason_.isEmpty(); }
    QString cannotUpdateText() const;
    QString closeText() const;
    QString packageAddress() const { return packageAddress_; }
    bool packageAddressCopied() const { return packageAddressCopied_; }
    // Puts the package's address on the clipboard.
    Q_INVOKABLE void copyPackageAddress();

    // Reads the version record again (the dialog shows the newest).
    Q_INVOKABLE void reload();
    // Stores the offered version's name under "KEY_SAVE_SKIP_VERSION"; a
    // version without a name is not stored.
    Q_INVOKABLE void skipThisVersion();

signals:
    void recordChanged();
    void packageAddressCopiedChanged();

private:
    QString name_;
    bool hasName_ = false;
    QStringList changeLogLines_;
    QString cannotUpdateReason_;
    QString packageAddress_;
    bool packageAddressCopied_ = false;
};

}  // namespace zantaro::update
