// The account area at the right of the main window: signed in or not, the
// account's name, the account menu (opened by the account row, closed by the
// next mouse-down outside it, by Escape or by choosing an entry, which acts when the
// click is released over it), the menu's "Update" and the service's
// promotions for the slider. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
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
    // The drawn menu: a mouse-down on it leaves it open for its entries.
    Q_PROPERTY(QQuickItem* menuArea READ menuArea WRITE setMenuArea NOTIFY menuAreaChanged)

public:
    explicit AccountAreaModel(QObject* parent = nullptr);

    bool isLogin() const { return isLogin_; }
    QString accountName() const;
    bool menuOpen() const { return menuOpen_; }
    QVariantList promotions() const { return promotions_; }
    QQuickItem* menuArea() const { return menuArea_; }
    void setMenuArea(QQuickItem* area);

    // A click on the account row. The mouse-down of that click has already
    // closed an open menu, and the click does not open it again, so the row
    // toggles; nor does a click within a tenth of a second of any change.
    Q_INVOKABLE void tapAccountRow();
    // An entry was chosen: the menu closes before the entry acts.
    Q_INVOKABLE void closeMenu();
    // "Update" in the menu: offers the newest version, even one the user
    // skipped before, or says the build is up to date.
    Q_INVOKABLE void checkForUpdate();

signals:
    void changed();
    void menuAreaChanged();

private:
    void setMenuOpen(bool open);
    void onTapAnyWhere();
    void readPromotions();

    bool isLogin_ = false;
    bool menuOpen_ = false;
    double lastMenuChange_ = 0;
    // The mouse-down of the click now under way closed the menu.
    bool pressClosedMenu_ = false;
    QPointer<QQuickItem> menuArea_;
    QVariantList promotions_;
};

}  // namespace zantaro::home
