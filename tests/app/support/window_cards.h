// The main window's popups from a test that holds its model only as a
// QObject (found in the window by name): a card, by its name in `HomePopup`
// ("UpdateOffer"), open or not, through the calls the update road uses too.
#pragma once

#include <QObject>
#include <QString>

namespace zantaro::test {

inline bool cardOpen(QObject* homeModel, const char* card) {
    bool open = false;
    QMetaObject::invokeMethod(homeModel, "isOpen", Qt::DirectConnection, Q_RETURN_ARG(bool, open),
                              Q_ARG(QString, QString::fromLatin1(card)));
    return open;
}

inline void setCardOpen(QObject* homeModel, const char* card, bool open) {
    QMetaObject::invokeMethod(homeModel, "setOpen", Qt::DirectConnection, Q_ARG(QString, QString::fromLatin1(card)),
                              Q_ARG(bool, open));
}

}  // namespace zantaro::test
