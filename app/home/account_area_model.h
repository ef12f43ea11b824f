// The account area at the right of the main window: signed in or not, the
// account's name, the account menu (opened by the account row, closed by the
// next mouse-down anywhere), the menu's "Update" and the service's
// promotions for the slider. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace zantaro::home {

class AccountAreaModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isLogin READ isLogin NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
    // Pages of the slider: {banner, target} URLs, empty where not a web link.
    Q_PROPERTY(QVariantList promotions READ promotions NOTIFY changed)

public:
    explicit AccountAreaModel(QObject* parent = nullptr);

    bool isLogin() const { return isLogin_; }
    QString accountName() const;
    bool menuOpen() const { return menuOpen_; }
    QVariantList promotions() const { return promotions_; }

    // A click on the account row. The mouse-down of that click has already
    // closed an open menu; a click within a tenth of a second of that does not
    // open it again, so the row toggles.
    Q_INVOKABLE void tapAccountRow();
    // "Update" in the menu: offers the newest version, even one the user
    // skipped before, or says the build is up to date.
    Q_INVOKABLE void checkForUpdate();

signals:
    void changed();

private:
    void setMenuOpen(bool open);
    void onTapAnyWhere();
    void readPromotions();

    bool isLogin_ = false;
    bool menuOpen_ = false;
    double lastMenuChange_ = 0;
    QVariantList promotions_;
};

}  // namespace zantaro::home
